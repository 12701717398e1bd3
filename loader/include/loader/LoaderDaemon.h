#pragma once
// What the plug-and-play manager did for the kernel filter, done in user space: the daemon watches the USB
// bus; for every device whose identity is bound to the loader as it enumerates it puts the loader's filter
// on the device's stack, asks the stack for its capabilities and starts it (the filter reads the device
// descriptor and downloads the firmware); when the device leaves the bus it hands the stack the surprise
// removal and the remove. Requests go to a device one at a time on the caller's thread, as the manager
// handed them. When the daemon stops, every device it still holds is powered down and removed.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "loader/FirmwareDownload.h"
#include "loader/LoaderFilter.h"
#include "loader/UsbDevice.h"

namespace vrnloadr {

// The identities the loader is bound to: the instruments before their firmware runs and the bare cores.
bool BoundToLoader(uint16_t vendor, uint16_t product);

// The loader's filter on the device and a start request: a device that cannot be opened gets no request at
// all. The filter leaves the stack afterwards.
StartResult StartDevice(UsbBus& bus, uint32_t address);

class LoaderDaemon {
  public:
    using Log = std::function<void(const std::string&)>;
    LoaderDaemon(UsbBus& bus, Log log);
    ~LoaderDaemon();

    // Takes the devices that were on the bus when it was opened.
    void TakePresentDevices();
    // Handles the next bus event, waiting at most `timeoutMs`; false when none came.
    bool HandleNextEvent(uint32_t timeoutMs);
    // Powers down and removes every device it holds, as the system does before the driver goes.
    void Stop();

    // The filters of the devices on the bus, by address.
    const std::map<uint32_t, std::unique_ptr<LoaderFilter>>& Devices() const { return devices_; }

  private:
    void Arrived(uint32_t address);
    void Removed(uint32_t address);
    void Remove(uint32_t address, LoaderFilter& filter);

    UsbBus& bus_;
    Log log_;
    std::map<uint32_t, std::unique_ptr<LoaderFilter>> devices_;
};

}  // namespace vrnloadr
