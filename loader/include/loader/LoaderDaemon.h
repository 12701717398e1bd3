#pragma once
// What the plug-and-play manager did for the kernel filter, done in user space: the daemon watches the USB
// bus, takes every device whose identity is bound to the loader as it enumerates, starts it (open, read the
// device descriptor, download the firmware) and forgets it when it leaves the bus. Devices are handled one
// at a time on the caller's thread, as the manager handed the filter one request at a time.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "loader/FirmwareDownload.h"
#include "loader/UsbDevice.h"

namespace vrnloadr {

// The identities the loader is bound to: the instruments before their firmware runs and the bare cores.
bool BoundToLoader(uint16_t vendor, uint16_t product);

// The start request of one device.
struct StartResult {
    bool started = false;  // opened and its descriptor read
    std::string error;     // why it did not start
    std::optional<UsbDeviceDescriptor> descriptor;
    DownloadResult download;
};

// Opens the device and reads its device descriptor; a device that cannot be opened gets no request at all.
// Then downloads its firmware.
StartResult StartDevice(UsbBus& bus, uint32_t address);

class LoaderDaemon {
  public:
    using Log = std::function<void(const std::string&)>;
    LoaderDaemon(UsbBus& bus, Log log);

    // Takes the devices that were on the bus when it was opened.
    void TakePresentDevices();
    // Handles the next bus event, waiting at most `timeoutMs`; false when none came.
    bool HandleNextEvent(uint32_t timeoutMs);

    // Devices started and still on the bus, by address.
    const std::map<uint32_t, StartResult>& Devices() const { return devices_; }

  private:
    void Arrived(uint32_t address);
    void Removed(uint32_t address);

    UsbBus& bus_;
    Log log_;
    std::map<uint32_t, StartResult> devices_;
};

}  // namespace vrnloadr
