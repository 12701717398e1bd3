// The first run on a fresh machine: one simulated USB unit installed as the installer would, and nothing
// touched once a device is registered or simulated units are described. Over the real driver and the setup
// files made at build time, the configuration then opens without a question.
#include <gtest/gtest.h>

#include <filesystem>

#include "DeviceMemory.h"
#include "DeviceRegistry.h"
#include "DriverInstall.h"
#include "DriverTable.h"
#include "FirstRun.h"
#include "IniReaders.h"
#include "Lumo32Doc.h"
#include "OsVersionCode.h"
#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "install/DeviceInstall.h"
#include "plat/Home.h"
#include "plat/Paths.h"
#include "plat/Registry.h"
#ifdef LUMO_WITH_VRN32
#include "sim/UnitConfig.h"
#endif

namespace {

using plat::testing::TempHome;
using plat::testing::WriteTextFile;

void ShipSetupFiles(const TempHome& home) {
    WriteTextFile(home / "built/share/default.stp", "unit setup");
    WriteTextFile(home / "built/share/default.s$$", "default setup");
    WriteTextFile(home / "built/share/default.wc", "wavelengths");
}

// A driver path an earlier installer stored relative ("vrnsetup --help" took the option for a file) names no
// folder of its own: a start fills none, wherever it is started.
TEST(FirstRun, ARelativeRegisteredDriverPathFillsNoFolderWhereTheProgramStarts) {
    TempHome home;
    WriteTextFile(home / "built/libVRN32.so", "driver image");
    ShipSetupFiles(home);
    const char* service = "SYSTEM\\CurrentControlSet\\Services\\VarnelDrv";
    const std::string parameters = std::string(service) + "\\Parameters";
    plat::HKEY key = nullptr;
    ASSERT_EQ(plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE, service, 0, plat::KEY_ALL_ACCESS, &key, nullptr),
              plat::ERROR_SUCCESS);
    plat::RegSetValueEx(key, "ImagePath", plat::REG_EXPAND_SZ, "VarnelDrv.sys", 14);
    plat::RegCloseKey(key);
    ASSERT_EQ(plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE, parameters.c_str(), 0, plat::KEY_ALL_ACCESS,
                                   &key, nullptr),
              plat::ERROR_SUCCESS);
    const plat::DWORD one = 1;
    plat::RegSetValueEx(key, "DeviceCount", plat::REG_DWORD, &one, sizeof one);
    plat::RegCloseKey(key);

    const std::filesystem::path startedIn = home / "started-here";
    std::filesystem::create_directories(startedIn);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(startedIn);
    InstallSimulatedUnitOnFreshMachine(home / "built/libVRN32.so", home / "built/share");
    std::filesystem::current_path(previous);
    EXPECT_TRUE(std::filesystem::is_empty(startedIn)) << "driver copies where the program started";
}

TEST(FirstRun, FreshMachineGetsOneSimulatedUsbUnit) {
    TempHome home;
    WriteTextFile(home / "built/libVRN32.so", "driver image");
    ShipSetupFiles(home);
    // A file the machine already has stays.
    WriteTextFile(home / "default.wc", "own wavelengths");
    ASSERT_TRUE(InstallSimulatedUnitOnFreshMachine(home / "built/libVRN32.so", home / "built/share"));
    EXPECT_EQ(plat::testing::ReadTextFile(home / "c/WINNT/System32/drivers/Device0/libVRN32.so"),
              "driver image");
    EXPECT_EQ(plat::testing::ReadTextFile(home / "default.stp"), "unit setup");
    EXPECT_EQ(plat::testing::ReadTextFile(home / "default.s$$"), "default setup");
    EXPECT_EQ(plat::testing::ReadTextFile(home / "default.wc"), "own wavelengths");
    int found = 0;
    EXPECT_EQ(lumo32ini::ReadConfigInt(found, home / "setup$1.txt", "LUMO32", "nSources", 0), 1);
    EXPECT_EQ(lumo32ini::ReadConfigInt(found, home / "setup$1.txt", "Source0", "DeviceNum", -1), 0);
    // Installed once: a second start leaves it as it is.
    EXPECT_FALSE(InstallSimulatedUnitOnFreshMachine(home / "built/libVRN32.so", home / "built/share"));

#ifdef LUMO_WITH_VRNREG
    // Start-up reads it back through VrnReg as one USB unit whose library is the copy.
    std::optional<VrnRegApi> api = BindVrnReg();
    ASSERT_TRUE(api);
    DeviceRegistry registry;
    plat::testing::ScriptedPrompt prompts;
    ASSERT_EQ(ReadDeviceRegistry(&*api, 5, "/prog/", registry), 0);
    EXPECT_EQ(registry.DeviceCount, 1u);
    EXPECT_EQ(registry.Devices[0].InterfaceType, kInterfaceUsb);
    EXPECT_EQ(registry.Devices[0].BaseAddress, 0x300u);
    EXPECT_EQ(registry.Devices[0].SerialNo, "SNKT1001");
    EXPECT_EQ(plat::ResolvePath(registry.Devices[0].DriverPath),
              home / "c/WINNT/System32/drivers/Device0/VRN32.DLL");
#endif
}

TEST(FirstRun, DescribedUnitsOrAMissingDriverOrSetupLeaveTheMachineAlone) {
    TempHome home;
    WriteTextFile(home / "sim/units.ini", "[Unit0]\r\nInterface=port\r\n");
    WriteTextFile(home / "built/libVRN32.so", "driver image");
    ShipSetupFiles(home);
    EXPECT_FALSE(InstallSimulatedUnitOnFreshMachine(home / "built/libVRN32.so", home / "built/share"));
    std::filesystem::remove(home / "sim/units.ini");
    EXPECT_FALSE(InstallSimulatedUnitOnFreshMachine(home / "built/none.so", home / "built/share"));
    EXPECT_FALSE(InstallSimulatedUnitOnFreshMachine(home / "built/libVRN32.so", home / "built/none"));
    EXPECT_FALSE(plat::FileExists(home / "setup$1.txt"));
    EXPECT_FALSE(plat::FileExists(home / "default.stp"));
}

// A data root that takes no files: the first start says which file could not be written and where, instead
// of going on to "no devices installed" as if nothing were wrong.
TEST(FirstRun, ADataRootThatCannotBeWrittenIsReported) {
    struct Case {
        const char* blocked;  // made a file, so nothing can be written below it
        const char* named;    // what the message names
    };
    const Case cases[] = {{"c", "c/WINNT/System32/drivers/Device0"}, {"registry", "registry"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocked);
        TempHome home;
        WriteTextFile(home / "built/libVRN32.so", "driver image");
        ShipSetupFiles(home);
        std::filesystem::remove_all(home / c.blocked);
        WriteTextFile(home / c.blocked, "not a folder");
        plat::testing::ScriptedPrompt prompts;
        prompts.ExpectMessage("could not be written");
        bool notWritten = false;
        EXPECT_FALSE(InstallSimulatedUnitOnFreshMachine(home / "built/libVRN32.so", home / "built/share",
                                                        &notWritten));
        prompts.VerifyAllShown();
        EXPECT_TRUE(notWritten);
        ASSERT_FALSE(prompts.Seen().empty());
        EXPECT_NE(prompts.Seen().at(0).text.find(home / c.named), std::string::npos)
            << prompts.Seen().at(0).text;
        EXPECT_NE(prompts.Seen().at(0).text.find("Check that the data folder " + home.path()),
                  std::string::npos);
    }
}

#if defined(LUMO_WITH_VRN32) && defined(LUMO_WITH_VRNREG) && defined(LUMO_DEFAULT_SETUP_DIR)
class FirstRunOpen : public DocumentTest {
  protected:
    void TearDown() override {
        app.reset();
        DiscardDeviceMemory();
    }
};

// Start-up's road over what the first run installed: the registry read through VrnReg, then the
// configuration "setup$1.txt" opened; any prompt fails the test.
TEST_F(FirstRunOpen, TheSimulatedUnitComesUpFromItsInstalledSetup) {
    ASSERT_TRUE(InstallSimulatedUnitOnFreshMachine(VRN32_FILE, LUMO_DEFAULT_SETUP_DIR));
    std::optional<VrnRegApi> api = BindVrnReg();
    ASSERT_TRUE(api);
    ASSERT_EQ(ReadDeviceRegistry(&*api, g_OsVersionCode, home / "", app->m_DeviceRegistry), 0);
    ASSERT_EQ(app->m_DeviceRegistry.DeviceCount, 1u);

    plat::testing::ScriptedPrompt prompts;
    CLumo32Doc doc;
    doc.SetConfigurationPath(home / "setup$1.txt");
    ASSERT_EQ(doc.LoadConfiguration(), 0);
    EXPECT_FALSE(doc.NoHardware());

    const DriverTable& driver = *doc.Driver(0);
    ASSERT_NE(driver.module, nullptr);
    ASSERT_NE(driver.VRN_Init, nullptr);
    const DeviceState& d = *doc.Device(0);
    // 2048 words a frame, the first the dark word: 2047 pixels.
    EXPECT_EQ(d.NumPoints, 2047);
    EXPECT_EQ(d.SetupInfo.serial, 1001);
    EXPECT_EQ(d.SetupInfo.lineSize, 2048);
    EXPECT_EQ(d.HardwareInfo.serial, 1001);
    // The silicon unit's pixel 1 lies at 200.44 nm, pixel 2047 at 200 + 0.44 x 2047 nm, as the simulator's
    // description installed beside the setup says.
    EXPECT_NEAR(d.LiveSpectrum()[0], 200.44f, 0.01f);
    EXPECT_NEAR(d.LiveSpectrum()[2046], 1100.68f, 0.01f);
    EXPECT_TRUE(plat::FileExists(home / "sim/units.ini"));

    // Settings from the setup file, the unit's identity read from its flash and matching it: "loaded".
    std::vector<float> x(kSpectrumPoints);
    int points = 0;
    EXPECT_EQ(driver.VRN_Init((home / "default.stp").c_str(), x.data(), &points, -1, 0x300), 0);
    EXPECT_EQ(points, 2047);
}

// The installer run before the program's first start on a fresh data root: it registers the unit but leaves
// Device 0's folder empty and writes no configuration. The first start fills both driver libraries into
// Device 0 and writes what is missing, and the configuration then opens with the unit bound.
TEST_F(FirstRunOpen, InstallerBeforeTheFirstStart) {
    install::Configuration config;
    const int os = install::CurrentOsCode();
    install::ReadConfiguration(os, config);
    config.driver.driverFilePath = install::FindDriverFilePath("");
    config.devices[0].interfaceType = install::kInterfaceUsb;
    // The serial the installer offers: the one the attached unit reports, none being described yet. The
    // first start describes its unit under that serial.
    ASSERT_FALSE(plat::FileExists(home / "sim/units.ini"));
    const std::vector<sim::UnitConfig> attached = sim::LoadSimConfig(home.path()).units;
    ASSERT_EQ(attached.size(), 1u);
    config.devices[0].serialNo = attached.front().serialNo;
    {
        plat::testing::ScriptedPrompt prompts;
        prompts.AnswerAllMessages(plat::IDOK);
        install::InstallDevices(config, os);
    }
    EXPECT_FALSE(InstallSimulatedUnitOnFreshMachine(VRN32_FILE, LUMO_DEFAULT_SETUP_DIR));
    EXPECT_TRUE(plat::FileExists(home / "c/VRN32/Device0/libVRN32.so"));
#ifdef VRN32NT_FILE
    EXPECT_TRUE(plat::FileExists(home / "c/VRN32/Device0/libVrn32nt.so"));
#endif
    ASSERT_TRUE(plat::FileExists(home / "setup$1.txt"));

    std::optional<VrnRegApi> api = BindVrnReg();
    ASSERT_TRUE(api);
    ASSERT_EQ(ReadDeviceRegistry(&*api, g_OsVersionCode, home / "", app->m_DeviceRegistry), 0);
    // The unit the first start described replaced the simulator's default one, and Device 0 follows it.
    EXPECT_EQ(app->m_DeviceRegistry.Devices[0].SerialNo, "SNKT1001");
    plat::testing::ScriptedPrompt prompts;
    CLumo32Doc doc;
    doc.SetConfigurationPath(home / "setup$1.txt");
    ASSERT_EQ(doc.LoadConfiguration(), 0);
    EXPECT_FALSE(doc.NoHardware());
    ASSERT_NE(doc.Driver(0)->module, nullptr);
    EXPECT_EQ(doc.Device(0)->SetupInfo.serial, 1001);
    EXPECT_TRUE(doc.Device(0)->NotRunning.empty());
    // A second start changes nothing.
    EXPECT_FALSE(InstallSimulatedUnitOnFreshMachine(VRN32_FILE, LUMO_DEFAULT_SETUP_DIR));
}

// The same with the units attached (described) before the installer ran: the first start still adds the setup
// files and the configuration it needs, and leaves the units' description as it is.
TEST_F(FirstRunOpen, InstallerBeforeTheFirstStartWithUnitsAttached) {
    const std::string units = "[Unit0]\r\nInterface=usb\r\nSerialNo=SNKT1001\r\n";
    WriteTextFile(home / "sim/units.ini", units);
    install::Configuration config;
    const int os = install::CurrentOsCode();
    install::ReadConfiguration(os, config);
    config.driver.driverFilePath = install::FindDriverFilePath("");
    config.devices[0].interfaceType = install::kInterfaceUsb;
    config.devices[0].serialNo = "SNKT1001";
    {
        plat::testing::ScriptedPrompt prompts;
        prompts.AnswerAllMessages(plat::IDOK);
        install::InstallDevices(config, os);
    }
    EXPECT_FALSE(InstallSimulatedUnitOnFreshMachine(VRN32_FILE, LUMO_DEFAULT_SETUP_DIR));
    EXPECT_TRUE(plat::FileExists(home / "default.stp"));
    ASSERT_TRUE(plat::FileExists(home / "setup$1.txt"));
    EXPECT_EQ(plat::testing::ReadTextFile(home / "sim/units.ini"), units);

    std::optional<VrnRegApi> api = BindVrnReg();
    ASSERT_TRUE(api);
    ASSERT_EQ(ReadDeviceRegistry(&*api, g_OsVersionCode, home / "", app->m_DeviceRegistry), 0);
    plat::testing::ScriptedPrompt prompts;
    CLumo32Doc doc;
    doc.SetConfigurationPath(home / "setup$1.txt");
    ASSERT_EQ(doc.LoadConfiguration(), 0);
    EXPECT_EQ(doc.Device(0)->SetupInfo.serial, 1001);
    EXPECT_TRUE(doc.Device(0)->NotRunning.empty());
}
#endif

}  // namespace
