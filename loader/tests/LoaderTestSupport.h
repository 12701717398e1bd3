#pragma once
// A fresh $LUMO_HOME under a manual clock, with the EZ-USB units of the simulated bus described in it.
#include <string>
#include <vector>

#include "TempHome.h"
#include "loader/UsbDevice.h"
#include "plat/Clock.h"
#include "sim/EzUsbBus.h"

namespace vrnloadr::testing {

class LoaderHome {
  public:
    // Each test starts from a bus as at power-up: the first device it sees is device 1.
    LoaderHome() { sim::EzUsbBus::Get().Reset(); }
    // Writes $LUMO_HOME/sim/units.ini and lets the described units enumerate anew.
    void Describe(const std::string& ini) {
        plat::testing::WriteTextFile(home / "sim/units.ini", ini);
        sim::EzUsbBus::Get().Reload();
    }

    plat::testing::TempHome home;
    plat::ManualClock clock;
    plat::ScopedClock scoped{clock};
};

// "0200" style identity of the device at an address, as the bus reports it.
inline UsbDeviceDescriptor DescriptorAt(uint32_t address) {
    sim::UsbDeviceDescriptor d{};
    sim::EzUsbBus::Get().Descriptor(address, d);
    return d;
}

}  // namespace vrnloadr::testing
