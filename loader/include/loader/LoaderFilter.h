#pragma once
// The loader's filter on top of a USB device's stack: what the kernel filter driver did with the requests the
// system handed it. A start request starts the device (the firmware download); a capabilities query goes down
// and comes back with surprise removal allowed; power requests and every other request go down unchanged. It
// counts the requests inside it: once a remove request has come, every new request is answered "delete
// pending", and the remove goes down to the device, and the filter off the stack, only when none is left.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "loader/FirmwareDownload.h"
#include "loader/IoRequest.h"
#include "loader/UsbDevice.h"

namespace vrnloadr {

// The last start request of a device.
struct StartResult {
    bool started = false;  // the device below started and its descriptor was read
    std::string error;     // why it did not start
    std::optional<UsbDeviceDescriptor> descriptor;
    DownloadResult download;
};

// The device descriptor (type 1, index 0, language 0), checked whole; the request's outcome to `status`.
std::optional<UsbDeviceDescriptor> ReadDeviceDescriptor(UsbDevice& device, std::string& error,
                                                        UsbStatus* status = nullptr);

// The bus driver's device for a device on the bus; null when the device is not (or no longer) there.
std::shared_ptr<BusDevice> OpenBusDevice(UsbBus& bus, uint32_t address);

class LoaderFilter : public DeviceObject {
public:
    // Add device: the filter for the bus's device, attached on top of it, one request (its own) counted.
    explicit LoaderFilter(std::shared_ptr<BusDevice> physical);
    ~LoaderFilter() override;
    LoaderFilter(const LoaderFilter&) = delete;
    LoaderFilter& operator=(const LoaderFilter&) = delete;

    // Every request the system hands the filter, on any thread; plug-and-play requests come one at a time.
    NtStatus Dispatch(IoRequest& request) override;

    // Requests inside the filter, its own one included until a remove drops it.
    int32_t OutstandingRequests() const { return outstanding_.load(); }
    bool Removing() const { return removing_.load(); }
    // The remove went down and the filter left the stack: the device object is gone for the system.
    bool Deleted() const { return deleted_.load(); }
    const StartResult& LastStart() const { return lastStart_; }
    // The bus driver's device the filter sits on.
    BusDevice& Physical() const { return *physical_; }

private:
    // False (and the request answered "delete pending") once a remove has come.
    bool TakeReference(IoRequest& request);
    void DropReference();
    NtStatus PassDown(IoRequest& request);
    // Down to the device below, waiting for its completion; the request is not completed.
    NtStatus ForwardAndWait(IoRequest& request);
    NtStatus Start(IoRequest& request);
    NtStatus QueryCapabilities(IoRequest& request);
    NtStatus Remove(IoRequest& request);

    std::shared_ptr<BusDevice> physical_;
    DeviceObject* lower_ = nullptr;
    BusDevice* usb_ = nullptr;  // the same device below, for the USB requests
    std::atomic<int32_t> outstanding_{1};
    NotificationEvent removeEvent_;
    std::atomic<bool> removing_{false};
    std::atomic<bool> deleted_{false};
    // Kept for the life of the filter, as read at the last start.
    std::unique_ptr<UsbDeviceDescriptor> descriptor_;
    StartResult lastStart_;
};

}  // namespace vrnloadr
