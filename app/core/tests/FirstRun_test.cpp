// The first run on a fresh machine: one simulated USB unit installed as the installer would, and nothing
// touched once a device is registered or simulated units are described.
#include <gtest/gtest.h>

#include <filesystem>

#include "DeviceRegistry.h"
#include "FirstRun.h"
#include "IniReaders.h"
#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "plat/Home.h"
#include "plat/Module.h"
#include "plat/Paths.h"

namespace {

using plat::testing::TempHome;
using plat::testing::WriteTextFile;

TEST(FirstRun, FreshMachineGetsOneSimulatedUsbUnit) {
    TempHome home;
    WriteTextFile(home / "built/libVRN32.so", "driver image");
    ASSERT_TRUE(InstallSimulatedUnitOnFreshMachine(home / "built/libVRN32.so"));
    EXPECT_EQ(plat::testing::ReadTextFile(home / "c/WINNT/System32/drivers/Device0/libVRN32.so"),
              "driver image");
    int found = 0;
    EXPECT_EQ(ReadConfigInt(found, home / "setup$1.txt", "LUMO32", "nSources", 0), 1);
    EXPECT_EQ(ReadConfigInt(found, home / "setup$1.txt", "Source0", "DeviceNum", -1), 0);
    // Installed once: a second start leaves it as it is.
    EXPECT_FALSE(InstallSimulatedUnitOnFreshMachine(home / "built/libVRN32.so"));

#ifdef LUMO_WITH_VRNREG
    // Start-up reads it back through VrnReg as one USB unit whose library is the copy.
    std::optional<VrnRegApi> api = BindVrnReg();
    ASSERT_TRUE(api);
    DeviceRegistry registry;
    plat::testing::ScriptedPrompt prompts;
    ASSERT_EQ(ReadDeviceRegistry(&*api, 5, "/prog/", registry), 0);
    EXPECT_EQ(registry.DeviceCount, 1u);
    EXPECT_EQ(registry.Devices[0].InterfaceType, kInterfaceUsb);
    EXPECT_EQ(registry.Devices[0].BaseAddress, 0x310u);
    EXPECT_EQ(registry.Devices[0].SerialNo, "SIM1001");
    EXPECT_EQ(plat::ResolvePath(registry.Devices[0].DriverPath),
              home / "c/WINNT/System32/drivers/Device0/VRN32.DLL");
#endif
}

TEST(FirstRun, DescribedUnitsOrAMissingDriverLeaveTheMachineAlone) {
    TempHome home;
    WriteTextFile(home / "sim/units.ini", "[Unit0]\r\nInterface=port\r\n");
    WriteTextFile(home / "built/libVRN32.so", "driver image");
    EXPECT_FALSE(InstallSimulatedUnitOnFreshMachine(home / "built/libVRN32.so"));
    std::filesystem::remove(home / "sim/units.ini");
    EXPECT_FALSE(InstallSimulatedUnitOnFreshMachine(home / "built/none.so"));
    EXPECT_FALSE(plat::FileExists(home / "setup$1.txt"));
}

}  // namespace
