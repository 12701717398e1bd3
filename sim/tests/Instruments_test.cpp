/*
 * Checks that the shared instrument list follows the data root in force: a new SimHome reloads it,
 * and Describe reloads it again from the written description.
 */
#include "sim/Instruments.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "SimTestSupport.h"

namespace {

using sim::testing::SimHome;

TEST(Instruments, UnitsFollowTheDataRoot) {
    std::shared_ptr<sim::Unit> first;
    {
        SimHome sim;
        sim.Describe(
            "[Unit0]\nInterface=port\n[Unit1]\nInterface=usb\nSerialNo=B\n[Unit2]\nInterface=usb\nSerialNo="
            "C\n");
        ASSERT_EQ(sim::Instruments::Get().Units().size(), 3u);
        // The index counts USB units only, so the port unit is skipped: 0 is B, 1 is C and 2 is
        // past the end.
        EXPECT_EQ(sim::Instruments::Get().UsbUnit(1)->Config().serialNo, "C");
        EXPECT_EQ(sim::Instruments::Get().UsbUnit(2), nullptr);
        first = sim::Instruments::Get().Units()[0];
    }
    SimHome next;  // a fresh root without a description: the default unit
    auto units = sim::Instruments::Get().Units();
    ASSERT_EQ(units.size(), 1u);
    EXPECT_NE(units[0], first);
    EXPECT_EQ(units[0]->Config().iface, sim::Interface::Usb);
    EXPECT_EQ(first->Config().iface, sim::Interface::Port);  // a holder keeps its unit alive
}

TEST(Instruments, FlashOfAUnitIsKeptInItsDataRoot) {
    SimHome sim;
    // The result is dropped because only the flash file, named after the default serial number,
    // matters here.
    sim::Instruments::Get().Units();
    EXPECT_TRUE(std::filesystem::exists(sim.home / "sim/flash/SIM1001.bin"));
}

}  // namespace
