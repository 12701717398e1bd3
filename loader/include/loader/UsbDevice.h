#pragma once
// The USB device interface the loader drives: the standard get-descriptor request, vendor control transfers
// on the default pipe, and the bus's arrival and removal notices. It stands where the bus driver stood below
// the kernel filter; every call returns at once with the transfer's outcome.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vrnloadr {

enum class UsbStatus {
    Success,
    Stall,     // the device refused the request
    NoDevice,  // the device is no longer on the bus
};

// "stalled", "device removed".
std::string StatusText(UsbStatus status);

constexpr uint8_t kDeviceDescriptorType = 1;
constexpr size_t kDeviceDescriptorBytes = 18;
using UsbDeviceDescriptor = std::array<uint8_t, kDeviceDescriptorBytes>;

// Identity fields of a device descriptor (little-endian words at 8, 10 and 12).
inline uint16_t DescriptorVendor(const UsbDeviceDescriptor& d) {
    return uint16_t(d[8] | d[9] << 8);
}
inline uint16_t DescriptorProduct(const UsbDeviceDescriptor& d) {
    return uint16_t(d[10] | d[11] << 8);
}
inline uint16_t DescriptorRelease(const UsbDeviceDescriptor& d) {
    return uint16_t(d[12] | d[13] << 8);
}

class UsbDevice {
  public:
    virtual ~UsbDevice() = default;
    // GET_DESCRIPTOR into `out`; `got` is the byte count the device returned.
    virtual UsbStatus GetDescriptor(uint8_t type, uint8_t index, uint16_t language, std::span<uint8_t> out,
                                    size_t& got) = 0;
    // Vendor requests to the device (Index 0).
    virtual UsbStatus VendorOut(uint8_t request, uint16_t value, std::span<const uint8_t> data) = 0;
    virtual UsbStatus VendorIn(uint8_t request, uint16_t value, std::span<uint8_t> data, size_t& got) = 0;
};

struct UsbEvent {
    enum class Kind { Arrival, Removal } kind = Kind::Arrival;
    uint32_t address = 0;  // bus address, never reused while the bus is open
};

class UsbBus {
  public:
    virtual ~UsbBus() = default;
    // The devices that were on the bus when it was opened; later changes come as events.
    virtual std::vector<uint32_t> DevicesAtOpen() = 0;
    // The next arrival or removal, waiting at most `timeoutMs` on the clock in force.
    virtual std::optional<UsbEvent> WaitEvent(uint32_t timeoutMs) = 0;
    // Opens a device for requests; null when it is not (or no longer) on the bus.
    virtual std::unique_ptr<UsbDevice> Open(uint32_t address) = 0;
};

// The USB host of this process.
std::unique_ptr<UsbBus> OpenUsbHost();

}  // namespace vrnloadr
