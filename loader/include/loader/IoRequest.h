#pragma once
// What the system's plug-and-play and power managers hand the drivers of a device stack, in user space: a
// request with the status and information of its completion, completed once, with a completion routine the
// driver that passed it down may set; the device objects of the stack; and the bus driver's device for one
// USB device, at the bottom of the stack the loader's filter sits on.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "loader/UsbDevice.h"

namespace vrnloadr {

// Request status values as the kernel defines them; success values are not negative.
using NtStatus = int32_t;
constexpr NtStatus kStatusSuccess = 0x00000000;
constexpr NtStatus kStatusPending = 0x00000103;
constexpr NtStatus kStatusUnsuccessful = static_cast<NtStatus>(0xC0000001);
constexpr NtStatus kStatusNoSuchDevice = static_cast<NtStatus>(0xC000000E);
constexpr NtStatus kStatusMoreProcessingRequired = static_cast<NtStatus>(0xC0000016);
constexpr NtStatus kStatusNoMemory = static_cast<NtStatus>(0xC0000017);
constexpr NtStatus kStatusDeletePending = static_cast<NtStatus>(0xC0000056);
constexpr NtStatus kStatusNotSupported = static_cast<NtStatus>(0xC00000BB);
inline bool NtSuccess(NtStatus status) {
    return status >= 0;
}
// "success", "delete pending", ... or the value in hexadecimal.
std::string StatusText(NtStatus status);

enum class RequestKind { PlugAndPlay, Power };
// Plug-and-play minor codes.
constexpr uint8_t kPnpStartDevice = 0x00;
constexpr uint8_t kPnpRemoveDevice = 0x02;
constexpr uint8_t kPnpQueryCapabilities = 0x09;
constexpr uint8_t kPnpSurpriseRemoval = 0x17;
// Power minor code and the device power states it sets.
constexpr uint8_t kPowerSetPower = 0x02;
constexpr int kPowerDeviceD0 = 1;
constexpr int kPowerDeviceD3 = 4;

// The device's capabilities record of a capabilities query; records before version 1 have no fields the
// drivers of the stack may fill.
struct DeviceCapabilities {
    uint16_t version = 1;
    bool removable = false;
    bool surpriseRemovalOK = false;
};

class IoRequest {
public:
    IoRequest(RequestKind kind, uint8_t minor);
    IoRequest(const IoRequest&) = delete;
    IoRequest& operator=(const IoRequest&) = delete;

    RequestKind Kind() const { return kind_; }
    uint8_t Minor() const { return minor_; }
    // The record a capabilities query fills (null for other requests).
    DeviceCapabilities* capabilities = nullptr;
    // The device power state a set-power request asks for.
    int powerState = 0;

    // The driver that passes the request down may have its routine run when the driver below completes it;
    // a routine that answers kStatusMoreProcessingRequired stops the completion: that driver completes the
    // request itself later.
    using CompletionRoutine = std::function<NtStatus(IoRequest&)>;
    void SetCompletionRoutine(CompletionRoutine routine);
    // Sets the status and information and completes the request, its routine first. A request completes once.
    void Complete(NtStatus status, uintptr_t information = 0);

    // As the last completion left them; a new plug-and-play request is "not supported" until a driver takes it.
    NtStatus Status() const;
    uintptr_t Information() const;
    bool Completed() const;
    // The sender's wait for the completion.
    NtStatus WaitCompleted() const;

private:
    const RequestKind kind_;
    const uint8_t minor_;
    mutable std::mutex mutex_;
    mutable std::condition_variable done_;
    CompletionRoutine routine_;
    NtStatus status_;
    uintptr_t information_ = 0;
    bool completed_ = false;
};

// A kernel notification event: not signalled at first; once set it stays set, and every wait on it returns.
class NotificationEvent {
public:
    void Set();
    void Wait();
    bool IsSet() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

// A device object of a stack: the drivers of the stack hand requests down through them.
class DeviceObject {
public:
    virtual ~DeviceObject() = default;
    // Takes the request: its status once the request was completed, or kStatusPending when it will be
    // completed later, on another thread.
    virtual NtStatus Dispatch(IoRequest& request) = 0;
};

// The bus driver's device for one USB device at the bottom of its stack: it answers the system's requests as
// a bus driver does (a start, a capabilities query and the power requests succeed while the device is on the
// bus; the removals always), and carries the USB requests of the drivers above to the device.
class BusDevice : public DeviceObject, public UsbDevice {
public:
    explicit BusDevice(std::unique_ptr<UsbDevice> usb);
    NtStatus Dispatch(IoRequest& request) override;
    UsbStatus GetDescriptor(uint8_t type, uint8_t index, uint16_t language, std::span<uint8_t> out,
                            size_t& got) override;
    UsbStatus VendorOut(uint8_t request, uint16_t value, std::span<const uint8_t> data) override;
    UsbStatus VendorIn(uint8_t request, uint16_t value, std::span<uint8_t> data, size_t& got) override;

    // The bus saw the device leave.
    void MarkGone() { gone_ = true; }
    // A filter attaches on top of the device and detaches as it goes; the device returned is the one below it.
    DeviceObject* Attach() {
        ++attached_;
        return this;
    }
    void Detach() { --attached_; }
    int Attached() const { return attached_; }

private:
    std::unique_ptr<UsbDevice> usb_;
    std::atomic<bool> gone_{false};
    std::atomic<int> attached_{0};
};

}  // namespace vrnloadr
