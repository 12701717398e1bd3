#pragma once
// The USB bus of this process as far as EZ-USB loader targets go: the cores described in units.ini enumerate
// on it (at their ArriveMs), are reached by their bus address, and leave it when unplugged or when the
// firmware they were given makes them enumerate again under a new address with its own identity. Addresses
// are never reused in a process, so a handle on a device that left never reaches another one.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/EzUsbCore.h"

namespace sim {

// Started firmware leaves the bus this long after the CPU was let run (the disconnect delay of its boot
// code), so the host's request that started it completes first.
constexpr uint32_t kRenumerateDelayMs = 50;

class EzUsbBus {
  public:
    struct Event {
        enum class Kind { Arrival, Removal } kind = Kind::Arrival;
        uint32_t address = 0;
    };

    // Built from $LUMO_HOME/sim/units.ini on first use and again when $LUMO_HOME changes.
    static EzUsbBus& Get();
    // Reads the description again from the current $LUMO_HOME; every device leaves, the described ones
    // enumerate anew.
    void Reload();
    // A bus as at power-up, for a test of its own: no device, no event kept, addresses from 1 again; then
    // the units described under the current $LUMO_HOME enumerate.
    void Reset();

    // The devices on the bus now, and the place in the event stream right after them.
    std::vector<uint32_t> Watch(uint64_t& cursor);
    // The next event after `cursor`, which moves past it; none when nothing happened since.
    std::optional<Event> NextEvent(uint64_t& cursor);

    UsbResult Descriptor(uint32_t address, UsbDeviceDescriptor& out);
    UsbResult VendorOut(uint32_t address, uint8_t request, uint16_t value, std::span<const uint8_t> data);
    UsbResult VendorIn(uint32_t address, uint8_t request, uint16_t value, std::span<uint8_t> data,
                       size_t& got);
    bool Present(uint32_t address);

    // Pulls the device at `address` off the bus.
    void Unplug(uint32_t address);
    // The core of the n-th described device, wherever it is on the bus now (null before it arrived).
    std::shared_ptr<EzUsbCore> DescribedCore(int index);
    // The address the n-th described device is present at now.
    std::optional<uint32_t> AddressOf(int index);

  private:
    EzUsbBus() = default;
    struct Attachment {
        uint32_t address = 0;
        int described = 0;
        std::shared_ptr<EzUsbCore> core;
        UsbDeviceDescriptor descriptor{};
        uint32_t requests = 0;
        // Set while the firmware just started is about to drop off the bus and enumerate anew.
        std::optional<UsbDeviceDescriptor> renumeration;
        uint64_t renumerateAtMs = 0;
    };
    struct Pending {
        int described = 0;
        EzUsbConfig config;
    };

    void EnsureCurrent();
    void LoadLocked(const std::string& home);
    void PollLocked();
    Attachment* FindLocked(uint32_t address);
    void AttachLocked(int described, std::shared_ptr<EzUsbCore> core, const UsbDeviceDescriptor& descriptor);
    void DetachLocked(uint32_t address);
    void PushLocked(Event::Kind kind, uint32_t address);
    // After a vendor request: the unit that vanishes, or the firmware that asks to enumerate again.
    void AfterRequestLocked(uint32_t address);

    std::mutex mutex_;
    bool loaded_ = false;
    std::string envHome_;
    uint64_t startMs_ = 0;
    std::vector<Pending> pending_;
    std::vector<std::shared_ptr<EzUsbCore>> cores_;  // by described index, once arrived
    std::vector<Attachment> attached_;
    std::deque<Event> events_;
    uint64_t firstEvent_ = 0;  // sequence number of events_.front()
    uint32_t nextAddress_ = 1;
};

}  // namespace sim
