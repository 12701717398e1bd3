// The installation and removal sequence against the registry store and the service manager: what is read
// at start, what an install writes for each Windows family and interface, the device folders with their
// library copies, and removal.
#include <filesystem>

#include "InstallFixture.h"
#include "ScriptedPrompt.h"
#include "VrnReg.h"
#include "install/DeviceInstall.h"
#include "plat/Paths.h"

namespace {

using install::Configuration;
using plat::testing::ReadTextFile;
using plat::testing::WriteTextFile;

// Written in the Windows form that the registry stores. On disk the tests find its folder as
// c/VRN32 under home, so a change of folder here must be made in the checks below too.
constexpr const char* kDriverPath = "C:\\VRN32\\VarnelDrv.sys";

// Adds builders for configurations, library files and key names to the base fixture. A usual test
// picks a Windows family with UseWindows, hands the code it returns to the install functions, and
// then reads the registry and the folders below home.
class DeviceInstall : public InstallTest {
  protected:
    // Fills the device entries from 0 on in the order of the list and leaves the rest at their
    // defaults. Two types give devices 0 and 1 the serial numbers SN0 and SN1. The list must not
    // be longer than the devices array, as nothing checks n.
    Configuration Pages(std::initializer_list<int> interfaceTypes) {
        Configuration config;
        config.driver.driverFilePath = kDriverPath;
        int n = 0;
        for (int type : interfaceTypes) {
            config.devices[n].interfaceType = type;
            config.devices[n].serialNo = "SN" + std::to_string(n);
            ++n;
        }
        return config;
    }
    // Device 0's folder holds the libraries the other devices get copies of.
    void ShipDevice0() {
        // The two libraries get different contents, so a copy stored under the other's name would
        // show.
        WriteTextFile(home / "c/VRN32/Device0/libVRN32.so", "usb driver");
        WriteTextFile(home / "c/VRN32/Device0/libVrn32nt.so", "board driver");
    }
    // Key of one device below the parameters key; Device(1) ends in \Device1.
    std::string Device(int n) { return std::string(kParametersKey) + "\\Device" + std::to_string(n); }
};

TEST_F(DeviceInstall, WindowsVersionCodes) {
    const struct {
        plat::DWORD platform, major, minor;
        int code;
    } cases[] = {
        {plat::VER_PLATFORM_WIN32_WINDOWS, 4, 0, 2},  {plat::VER_PLATFORM_WIN32_WINDOWS, 3, 9, 2},
        {plat::VER_PLATFORM_WIN32_WINDOWS, 4, 10, 3}, {plat::VER_PLATFORM_WIN32_WINDOWS, 5, 0, 3},
        {plat::VER_PLATFORM_WIN32_NT, 3, 51, 4},      {plat::VER_PLATFORM_WIN32_NT, 4, 0, 4},
        {plat::VER_PLATFORM_WIN32_NT, 5, 1, 5},       {plat::VER_PLATFORM_WIN32_NT, 6, 1, 6},
        {plat::VER_PLATFORM_WIN32_NT, 10, 0, 1},      {plat::VER_PLATFORM_WIN32s, 3, 1, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(UseWindows(c.platform, c.major, c.minor), c.code) << c.major;
    // With both the extended and the plain query failing there is nothing to judge by, and the
    // code must be 0, which none of the cases above yields.
    plat::OsVersionInfo none;
    none.extendedQueryOk = none.plainQueryOk = false;
    plat::SetOsVersionForTest(none);
    EXPECT_EQ(install::CurrentOsCode(), 0);
}

TEST_F(DeviceInstall, FlagsWordFromTheBoxes) {
    install::DriverSettings driver;
    // The bits work in reverse: a box that is set clears its bit. With no box set the word is 0x80
    // + 0x20 + 0x10 = 0xB0.
    EXPECT_EQ(install::FlagsWord(driver), 0xB0u);
    driver.timerResolution = driver.realtime = driver.pause = 1;
    EXPECT_EQ(install::FlagsWord(driver), 0u);
    // Only the timer box is cleared again, so the one bit that returns, 0x20, must be its own.
    driver.timerResolution = 0;
    EXPECT_EQ(install::FlagsWord(driver), 0x20u);
}

TEST_F(DeviceInstall, AFreshMachineOpensWithOneDevicePreset) {
    // The preset interface follows the Windows family: NT 5 opens with USB, NT 4 with the direct
    // ISA card. The remaining values are the same for both.
    for (auto [major, type] : {std::pair{5, install::kInterfaceUsb}, {4, install::kInterfaceDirectIsa}}) {
        Configuration config;
        // Nothing has been installed in this test, so the values below come from the presets and
        // not from a stored device.
        install::ReadConfiguration(UseWindows(plat::VER_PLATFORM_WIN32_NT, major, 0), config);
        EXPECT_EQ(config.devices[0].interfaceType, type);
        EXPECT_EQ(config.devices[0].boardAddress, "310");
        // The preset stops after device 0; an unset type is also what ends the count of devices.
        EXPECT_EQ(config.devices[1].interfaceType, install::kInterfaceUnset);
        EXPECT_EQ(config.driver.poolSizeBytes, 524288u);
        EXPECT_EQ(config.driver.timerResolution, 1);
        EXPECT_EQ(config.driver.pause, 1);
        EXPECT_EQ(config.driver.realtime, 0);
    }
}

TEST_F(DeviceInstall, DevicesAfterAGapAreIgnored) {
    const int os = UseWindows(plat::VER_PLATFORM_WIN32_NT, 5, 0);
    ShipDevice0();
    // Device 3 is a complete USB entry on purpose: it is left out only because device 2 before it
    // has no connection.
    Configuration config = Pages({install::kInterfaceUsb, install::kInterfaceUsb,
                                  install::kInterfaceNoConnection, install::kInterfaceUsb});
    // Counting stops at the first entry without a connection, so the result is 2 and not the 3 USB
    // entries in the list.
    EXPECT_EQ(install::CountDevices(config), 2);
    plat::testing::ScriptedPrompt prompts;
    EXPECT_EQ(install::InstallDevices(config, os), "Driver successfully installed.\n");
    EXPECT_EQ(Dword(kParametersKey, "DeviceCount"), 2u);
    EXPECT_TRUE(KeyExists(Device(1)));
    // Neither the gap nor the device behind it may leave a key, and the folder checks at the end
    // ask the same of the disk.
    EXPECT_FALSE(KeyExists(Device(2)));
    EXPECT_FALSE(KeyExists(Device(3)));
    EXPECT_EQ(ReadTextFile(home / "c/VRN32/Device1/libVRN32.so"), "usb driver");
    EXPECT_EQ(ReadTextFile(home / "c/VRN32/Device1/libVrn32nt.so"), "board driver");
    EXPECT_FALSE(std::filesystem::exists(home / "c/VRN32/Device2"));
    EXPECT_FALSE(std::filesystem::exists(home / "c/VRN32/Device3"));
}

TEST_F(DeviceInstall, AllUsbOnWindows2000NeedsNoServiceAndNoRestart) {
    const int os = UseWindows(plat::VER_PLATFORM_WIN32_NT, 5, 0);
    ShipDevice0();
    Configuration config = Pages({install::kInterfaceUsb, install::kInterfaceUsb});
    // Pages leaves the driver's boxes clear, so this is the only one set when the flags word is
    // checked below.
    config.driver.realtime = 1;
    config.driver.poolSizeBytes = 0x100000;
    plat::testing::ScriptedPrompt prompts;
    install::InstallDevices(config, os);
    prompts.VerifyAllShown();
    // No message was scripted and none may have appeared, the request for a restart included.
    EXPECT_TRUE(prompts.Seen().empty());
    EXPECT_FALSE(ServiceExists());
    // The service's key is filled in although no service was created, so a test of the key alone
    // does not tell whether the service exists.
    EXPECT_EQ(Text(kServiceKey, "ImagePath"), kDriverPath);
    EXPECT_TRUE(KeyExists("SYSTEM\\CurrentControlSet\\Services\\EventLog\\System\\VarnelDrv"));
    // Realtime alone is set, which takes 0x10 from the full word: 0xB0 - 0x10 = 0xA0.
    EXPECT_EQ(Dword(kParametersKey, "Reserved"), 0xA0u);
    EXPECT_EQ(Dword(kParametersKey, "NonpagedBufferSizeBytes"), 0x100000u);
    EXPECT_EQ(Dword(Device(1), "InterfaceType"), 4u);
    // Pages sets no addresses, so these are the usual ones. The text form is hexadecimal without a
    // prefix: "310" is stored as 0x310.
    EXPECT_EQ(Dword(Device(1), "BaseAddress"), 0x310u);
    EXPECT_EQ(Dword(Device(1), "DioBaseAddress"), 0x210u);
    EXPECT_EQ(Dword(Device(1), "ScanSizeBytes"), 4096u);
    EXPECT_EQ(Text(Device(1), "SerialNo"), "SN1");
    EXPECT_TRUE(std::filesystem::exists(home / "c/VRN32/Device1/libVRN32.so"));
}

TEST_F(DeviceInstall, ADio24OnWindows2000InstallsAndStartsTheServiceAndAsksForARestart) {
    const int os = UseWindows(plat::VER_PLATFORM_WIN32_NT, 5, 0);
    // One card that is not USB is enough to need the service, in contrast to the test above on the
    // same Windows.
    Configuration config = Pages({install::kInterfacePcDio24});
    config.devices[0].dioBaseAddress = "2A0";
    // The text consists of hexadecimal digits and could be read as 0xBAD, so the check on
    // BaseAddress further down shows that being a readable number is not enough.
    config.devices[0].boardAddress = "bad";
    plat::testing::ScriptedPrompt prompts;
    // What to do here, where the original asked for a restart of Windows.
    prompts.ExpectMessage("Close Lumo32 if it runs and start it again for changes to take effect.");
    EXPECT_EQ(install::InstallDevices(config, os), "Driver successfully installed.\n");
    prompts.VerifyAllShown();
    // The caption is compared separately, since the expectation above names only the message text.
    EXPECT_EQ(prompts.Seen().at(0).caption, "Restart Lumo32");
    EXPECT_TRUE(ServiceExists());
    EXPECT_TRUE(ServiceRunning());
    EXPECT_EQ(Dword(kServiceKey, "Start"), 2u);  // automatic
    EXPECT_EQ(Text(kServiceKey, "DisplayName"), "VarnelDrv Varnel");
    EXPECT_EQ(Dword(Device(0), "DioBaseAddress"), 0x2A0u);
    // An address the helpers do not know is stored as the usual one.
    EXPECT_EQ(Dword(Device(0), "BaseAddress"), 0x310u);
    // Devices from 1 on get folders; device 0's is left as it is.
    EXPECT_FALSE(std::filesystem::exists(home / "c/VRN32/Device0"));
}

TEST_F(DeviceInstall, PcmciaCardOnNt4) {
    const int os = UseWindows(plat::VER_PLATFORM_WIN32_NT, 4, 0);
    Configuration config = Pages({install::kInterfaceDaqCard});
    plat::testing::ScriptedPrompt prompts;
    // Two messages are expected in this order, the one about the card before the one about the
    // restart. The caption check below tells which came first.
    prompts.ExpectMessage("");
    prompts.ExpectMessage(install::kRestartMessage);
    install::InstallDevices(config, os);
    prompts.VerifyAllShown();
    EXPECT_EQ(prompts.Seen().at(0).caption, "PCMCIA Configuration");
    EXPECT_TRUE(ServiceExists());
    // The key ends in the card's maker and product names, and its Driver value must hold the name
    // under which the service is registered.
    EXPECT_EQ(
        Text("SYSTEM\\CurrentControlSet\\Services\\Pcmcia\\DataBase\\National Instruments\\DAQCard-DIO-24",
             "Driver"),
        "VarnelDrv");
}

// Installs two unlike cards and reads the registry into a fresh Configuration, so a value that is
// lost on the way out or back shows as a default.
TEST_F(DeviceInstall, WhatWasInstalledReadsBackIntoThePages) {
    const int os = UseWindows(plat::VER_PLATFORM_WIN32_NT, 5, 1);
    Configuration config = Pages({install::kInterfacePci6503, install::kInterfaceDirectIsa});
    config.devices[0].busNumber = 3;
    config.devices[0].pciAuto = 1;
    config.devices[1].boardAddress = "3F0";
    config.devices[1].scanSizeBytes = 8192;
    config.driver.timerResolution = 1;
    config.driver.pause = 0;
    plat::testing::ScriptedPrompt prompts;
    // Which messages appear is not the subject here, so each one is answered with OK.
    prompts.AnswerAllMessages(plat::IDOK);
    install::InstallDevices(config, os);

    Configuration read;
    install::ReadConfiguration(os, read);
    EXPECT_EQ(read.driver.timerResolution, 1);
    EXPECT_EQ(read.driver.pause, 0);
    EXPECT_EQ(read.driver.realtime, 0);
    EXPECT_EQ(read.devices[0].interfaceType, install::kInterfacePci6503);
    // The test sets the automatic box but no slot number; 256 is the slot expected to come back
    // together with that box.
    EXPECT_EQ(read.devices[0].slotNumber, 256);
    EXPECT_EQ(read.devices[0].pciAuto, 1);
    EXPECT_EQ(read.devices[0].busNumber, 3);
    // The address passes through a number on its way: "3F0" is stored as 0x3F0 and written out
    // again in lower case. Comparing it with the text entered would fail.
    EXPECT_EQ(read.devices[1].boardAddress, "3f0");
    EXPECT_EQ(read.devices[1].dioBaseAddress, "210");
    EXPECT_EQ(read.devices[1].scanSizeBytes, 8192u);
    EXPECT_EQ(read.devices[1].serialNo, "SN1");
    EXPECT_EQ(read.devices[2].interfaceType, install::kInterfaceUnset);

    // A stored type the list does not know reads as unset, so the device is not counted.
    ASSERT_EQ(WriteRegistryDeviceN("VarnelDrv", 1, 0x300, 0, 4096, 0, 0, 0, 9, 0x210, "SN1"), 1);
    Configuration strange;
    install::ReadConfiguration(os, strange);
    EXPECT_EQ(strange.devices[1].interfaceType, install::kInterfaceUnset);
    // Device 0 is still the PCI card from the install above, and the unset device 1 ends the count
    // after it.
    EXPECT_EQ(install::CountDevices(strange), 1);
}

TEST_F(DeviceInstall, RemovalOnWindows98) {
    const int os = UseWindows(plat::VER_PLATFORM_WIN32_WINDOWS, 4, 10);
    plat::testing::ScriptedPrompt prompts;
    install::InstallDevices(Pages({install::kInterfaceUsb}), os);
    // Makes sure the path was stored, as its absence after the removal would otherwise prove
    // nothing.
    ASSERT_EQ(Text(kServiceKey, "ImagePath"), kDriverPath);
    // The setup file and its precompiled partner are both planted, as removal has to delete the
    // pair.
    WriteTextFile(home / "c/WINDOWS/INF/VRNUSB2K.inf", "inf");
    WriteTextFile(home / "c/WINDOWS/INF/VRNUSB2K.pnf", "pnf");
    EXPECT_NE(install::RemoveDevices(os).find("Driver removed:"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(home / "c/WINDOWS/INF/VRNUSB2K.inf"));
    EXPECT_FALSE(std::filesystem::exists(home / "c/WINDOWS/INF/VRNUSB2K.pnf"));
    EXPECT_EQ(Text(kServiceKey, "ImagePath"), std::nullopt);
    // Removal takes the driver's path away but keeps the parameters, so the device count of the
    // install is still there.
    EXPECT_EQ(Dword(kParametersKey, "DeviceCount"), 1u);
    EXPECT_TRUE(prompts.Seen().empty());
}

TEST_F(DeviceInstall, DriverFilePath) {
    UseWindows(plat::VER_PLATFORM_WIN32_NT, 5, 0);
    // With no path given and nothing installed yet, the usual location is the answer.
    EXPECT_EQ(install::FindDriverFilePath(""), "C:\\VRN32\\VarnelDrv.sys");
    plat::testing::ScriptedPrompt prompts;
    // The 5 is the code that the UseWindows call above gives for NT 5.0.
    install::InstallDevices(Pages({install::kInterfaceUsb}), 5);
    EXPECT_EQ(install::FindDriverFilePath(""), "C:\\VRN32\\VarnelDrv.sys");
    // A path that is passed in supplies only the folder; the file name is replaced by the driver's
    // own.
    EXPECT_EQ(install::FindDriverFilePath("D:\\drivers\\other.sys"), "D:\\drivers\\VarnelDrv.sys");
    // Surrounding quotes are dropped and the space inside the folder name is kept.
    EXPECT_EQ(install::FindDriverFilePath("\"E:\\my dir\\x.sys\""), "E:\\my dir\\VarnelDrv.sys");
    // The result ends in a backslash, so a file name can be appended directly.
    EXPECT_EQ(install::DeviceFolder("D:\\drivers\\VarnelDrv.sys", 12), "D:\\drivers\\Device12\\");
}

// Every install with a card deletes and re-creates the service's key; what the network dialog stored for each
// device must come through, or a second run of the installer loses the network units' addresses.
TEST_F(DeviceInstall, NetworkSettingsOutliveTheServiceReinstall) {
    const int os = UseWindows(plat::VER_PLATFORM_WIN32_NT, 5, 0);
    // The second device is there to force the service: with USB alone on this Windows its key
    // would not be re-created and the test would prove nothing.
    Configuration config = Pages({install::kInterfaceUsb, install::kInterfacePcDio24});
    plat::testing::ScriptedPrompt prompts;
    prompts.AnswerAllMessages(plat::IDOK);
    install::InstallDevices(config, os);
    // The whole 64-byte buffer is written, zero padding included, and must read back as the short
    // text.
    const char address[64] = "10.1.2.3";
    const plat::DWORD method = 1, port = 5000;
    // The four arrays run in parallel: entry i of each describes one value, and the last argument
    // of WriteArbitrary is their common length, 3.
    const char* names[] = {"IPAddress", "IPMethod", "Port0"};
    const plat::DWORD types[] = {kVrnRegSz, kVrnRegDword, kVrnRegDword};
    const void* data[] = {address, &method, &port};
    const plat::DWORD sizes[] = {sizeof address, 4, 4};
    ASSERT_EQ(WriteArbitrary("VarnelDrv", "Parameters\\Device0", names, types, data, sizes, 3), 1);

    // The same configuration again. It holds none of the three network values, so they can only
    // survive if the install carries them over from the old key.
    install::InstallDevices(config, os);
    EXPECT_TRUE(ServiceRunning());
    EXPECT_EQ(Text(Device(0), "IPAddress"), "10.1.2.3");
    EXPECT_EQ(Dword(Device(0), "IPMethod"), 1u);
    EXPECT_EQ(Dword(Device(0), "Port0"), 5000u);
    // The values of the install itself are written beside the ones carried over.
    EXPECT_EQ(Dword(Device(0), "InterfaceType"), 4u);
    // A device that is no longer counted does not come back for its settings.
    ASSERT_EQ(WriteArbitrary("VarnelDrv", "Parameters\\Device1", names, types, data, sizes, 3), 1);
    // Only device 0 is counted now, while the key of device 1 has just been given settings worth
    // keeping.
    install::InstallDevices(Pages({install::kInterfacePcDio24}), os);
    EXPECT_FALSE(KeyExists(Device(1)));
}

// A data root whose registry cannot be written: the report says so instead of claiming success.
TEST_F(DeviceInstall, ARegistryThatCannotBeWrittenIsReported) {
    const int os = UseWindows(plat::VER_PLATFORM_WIN32_NT, 5, 0);
    // Replaces the registry's folder with a plain file. Nothing can be created below a file,
    // whatever the user's rights are, so the writes fail for an administrator as well.
    std::filesystem::remove_all(home / "registry");
    WriteTextFile(home / "registry", "not a folder");
    plat::testing::ScriptedPrompt prompts;
    // Starts as true, so the check for false shows that the install really set it.
    bool written = true;
    const std::string report = install::InstallDevices(Pages({install::kInterfaceUsb}), os, &written);
    EXPECT_FALSE(written);
    EXPECT_EQ(report.find("Driver successfully installed."), std::string::npos);
    EXPECT_NE(report.find("could not be written to the registry"), std::string::npos) << report;
    EXPECT_NE(report.find(home / "registry"), std::string::npos) << report;
}

// The driver copies are installed files: each device folder's copy follows the installation's library when it
// is missing or differs (an update reaches the driver the program runs), and one that is the same is left as
// it is. A copy the first start made had stayed for good, whatever was installed later.
TEST_F(DeviceInstall, TheDriverCopiesFollowTheInstallation) {
    namespace fs = std::filesystem;
    // The folder built plays the installation's library folder, the source that the device folders
    // are compared with.
    WriteTextFile(home / "built/libVRN32.so", "usb driver 2");
    WriteTextFile(home / "built/libVrn32nt.so", "board driver 2");
    const std::string device0 = home / "c/VRN32/Device0", device1 = home / "c/VRN32/Device1";
    WriteTextFile(device0 + "/libVRN32.so", "usb driver 1");      // the first installation's
    WriteTextFile(device0 + "/libVrn32nt.so", "board driver 2");  // the same as installed
    WriteTextFile(device1 + "/libVRN32.so", "usb driver 1");
    // The contents would be equal after a needless copy too; only the time of the last write tells
    // that the file was left alone.
    const auto sameBefore = fs::last_write_time(device0 + "/libVrn32nt.so");
    EXPECT_TRUE(install::FillDeviceZero(kDriverPath, home / "built"));
    EXPECT_EQ(ReadTextFile(device0 + "/libVRN32.so"), "usb driver 2");
    EXPECT_EQ(ReadTextFile(device0 + "/libVrn32nt.so"), "board driver 2");
    EXPECT_EQ(fs::last_write_time(device0 + "/libVrn32nt.so"), sameBefore);
    EXPECT_EQ(ReadTextFile(device1 + "/libVRN32.so"), "usb driver 1");  // device 0's only

    // A start with three devices registered: every device folder follows, the missing one is filled.
    WriteTextFile(home / "built/libVRN32.so", "usb driver 3");
    // The 3 is a number of devices, not the last index: Device0 to Device2 are served, and Device3
    // must not appear.
    EXPECT_TRUE(install::FollowInstalledDrivers(kDriverPath, home / "built", 3));
    for (const char* device : {"Device0", "Device1", "Device2"}) {
        SCOPED_TRACE(device);
        const std::string folder = home / "c/VRN32/" + device;
        EXPECT_EQ(ReadTextFile(folder + "/libVRN32.so"), "usb driver 3");
        EXPECT_EQ(ReadTextFile(folder + "/libVrn32nt.so"), "board driver 2");
    }
    EXPECT_FALSE(fs::exists(home / "c/VRN32/Device3"));
    // Neither the source folder nor the driver's folder holds a library here, so there is nothing
    // to fill from and the result is false.
    EXPECT_FALSE(install::FillDeviceZero("C:\\Other\\VarnelDrv.sys", home / "nowhere"));
}

TEST_F(DeviceInstall, ALibraryCopyIsWholeOrAbsent) {
    WriteTextFile(home / "src/libVRN32.so", "library");
    // The library is asked for by its Windows name and arrives as libVRN32.so. The target folder
    // does not exist before the call.
    EXPECT_TRUE(install::CopyDriverLibrary(home / "src/libVRN32.so", "C:\\X\\Device1\\", "VRN32.DLL"));
    EXPECT_EQ(ReadTextFile(home / "c/X/Device1/libVRN32.so"), "library");
    WriteTextFile(home / "c/X/Device2/libVRN32.so", "old");
    // A source that cannot be read must fail before the target is touched, or the device would
    // lose the copy it has.
    EXPECT_FALSE(install::CopyDriverLibrary(home / "src/missing.so", "C:\\X\\Device2\\", "VRN32.DLL"));
    EXPECT_EQ(ReadTextFile(home / "c/X/Device2/libVRN32.so"), "old");
}

}  // namespace
