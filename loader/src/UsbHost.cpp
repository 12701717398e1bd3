// The USB host of this process. The machine gives the suite no USB devices of its own, so the devices on it
// are the EZ-USB units of the simulated bus (libvrnsim), as every other transport of the suite reaches its
// units.
#include <algorithm>

#include "loader/UsbDevice.h"
#include "plat/Clock.h"
#include "sim/EzUsbBus.h"

namespace vrnloadr {

namespace {

// How often a waiting caller looks at the bus again.
constexpr uint32_t kEventPollMs = 10;

UsbStatus FromSim(sim::UsbResult r) {
    switch (r) {
        case sim::UsbResult::Ok:
            return UsbStatus::Success;
        case sim::UsbResult::Stall:
            return UsbStatus::Stall;
        case sim::UsbResult::NoDevice:
            return UsbStatus::NoDevice;
    }
    return UsbStatus::Stall;
}

class HostDevice : public UsbDevice {
  public:
    explicit HostDevice(uint32_t address) : address_(address) {}

    UsbStatus GetDescriptor(uint8_t type, uint8_t index, uint16_t language, std::span<uint8_t> out,
                            size_t& got) override {
        got = 0;
        sim::UsbDeviceDescriptor d;
        const auto r = sim::EzUsbBus::Get().Descriptor(address_, d);
        if (r != sim::UsbResult::Ok) return FromSim(r);
        // These units keep only their device descriptor where a loader can read it.
        if (type != kDeviceDescriptorType || index != 0 || language != 0) return UsbStatus::Stall;
        got = std::min(out.size(), d.size());
        std::copy_n(d.begin(), got, out.begin());
        return UsbStatus::Success;
    }
    UsbStatus VendorOut(uint8_t request, uint16_t value, std::span<const uint8_t> data) override {
        return FromSim(sim::EzUsbBus::Get().VendorOut(address_, request, value, data));
    }
    UsbStatus VendorIn(uint8_t request, uint16_t value, std::span<uint8_t> data, size_t& got) override {
        return FromSim(sim::EzUsbBus::Get().VendorIn(address_, request, value, data, got));
    }

  private:
    uint32_t address_;
};

class Host : public UsbBus {
  public:
    Host() { present_ = sim::EzUsbBus::Get().Watch(cursor_); }

    std::vector<uint32_t> DevicesAtOpen() override { return present_; }

    std::optional<UsbEvent> WaitEvent(uint32_t timeoutMs) override {
        plat::Clock& clock = plat::CurrentClock();
        const uint64_t start = clock.MonotonicMs();
        for (;;) {
            if (auto e = sim::EzUsbBus::Get().NextEvent(cursor_)) {
                const auto kind = e->kind == sim::EzUsbBus::Event::Kind::Arrival ? UsbEvent::Kind::Arrival
                                                                                 : UsbEvent::Kind::Removal;
                return UsbEvent{kind, e->address};
            }
            const uint64_t waited = clock.MonotonicMs() - start;
            if (waited >= timeoutMs) return std::nullopt;
            plat::Sleep(plat::DWORD(std::min<uint64_t>(kEventPollMs, timeoutMs - waited)));
        }
    }

    std::unique_ptr<UsbDevice> Open(uint32_t address) override {
        if (!sim::EzUsbBus::Get().Present(address)) return nullptr;
        return std::make_unique<HostDevice>(address);
    }

  private:
    uint64_t cursor_ = 0;
    std::vector<uint32_t> present_;
};

}  // namespace

std::unique_ptr<UsbBus> OpenUsbHost() {
    return std::make_unique<Host>();
}

}  // namespace vrnloadr
