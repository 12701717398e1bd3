// vrnsetup's whole run with the sheet answered by the test: the fresh machine's presets, an install with its
// report, a removal without one, Cancel leaving everything alone, and the main program's last file forgotten.
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "DeviceSheet.h"
#include "DriverSetupApp.h"
#include "InstallFixture.h"
#include "ReadOnlyFolder.h"
#include "ScriptedPrompt.h"
#include "install/DeviceInstall.h"
#include "plat/Paths.h"
#include "plat/Registry.h"

namespace {

constexpr const char* kRecentFiles = "Software\\Vrn Lumo32\\Lumo32\\Recent File List";

class DriverSetupRun : public InstallTest {
  protected:
    DriverSetupRun() {
        UseWindows(plat::VER_PLATFORM_WIN32_NT, 5, 0);
        plat::HKEY key = nullptr;
        plat::RegCreateKeyEx(plat::HKEY_CURRENT_USER, kRecentFiles, 0, plat::KEY_ALL_ACCESS, &key, nullptr);
        plat::RegSetValueEx(key, "File1", plat::REG_SZ, "c:\\a.txt", 9);
        plat::RegCloseKey(key);
    }
    ~DriverSetupRun() override { g_RunSetupSheet = nullptr; }

    // A run of the installer whose sheet `fill` sets before OK, every message answered OK; the texts shown.
    static std::vector<std::string> InstallThroughTheSheet(const std::function<void(CDeviceSheet&)>& fill) {
        g_RunSetupSheet = [fill](CDeviceSheet& sheet) {
            sheet.InitDialog();
            fill(sheet);
            sheet.OnOK();
            return sheet.Result();
        };
        plat::testing::ScriptedPrompt prompts;
        prompts.AnswerAllMessages(plat::IDOK);
        CDriverSetupApp app;
        app.InitInstance();
        std::vector<std::string> shown;
        for (const auto& seen : prompts.Seen()) shown.push_back(seen.text);
        return shown;
    }

    // The sheet closed with OK after "Remove Driver" is picked.
    static void SheetAnsweredWithRemove() {
        g_RunSetupSheet = [](CDeviceSheet& sheet) {
            sheet.InitDialog();
            sheet.m_DriverPage->m_Remove->setChecked(true);
            sheet.OnOK();
            return sheet.Result();
        };
    }

    static bool RecentFileKept() {
        plat::HKEY key = nullptr;
        plat::RegOpenKeyEx(plat::HKEY_CURRENT_USER, kRecentFiles, 0, plat::KEY_READ, &key);
        const bool kept =
            plat::RegQueryValueEx(key, "File1", nullptr, nullptr, nullptr) == plat::ERROR_SUCCESS;
        plat::RegCloseKey(key);
        return kept;
    }
};

TEST_F(DriverSetupRun, InstallOnAFreshMachine) {
    g_RunSetupSheet = [this](CDeviceSheet& sheet) {
        sheet.InitDialog();
        // Presets of a machine without a configuration; the simulated unit's serial is on offer.
        // Where the file really is, not a Windows path.
        EXPECT_EQ(sheet.m_DriverPage->m_DriverPath, home / "c/VRN32/VarnelDrv.sys");
        EXPECT_EQ(sheet.m_DevicePages[0]->m_InterfaceType, install::kInterfaceUsb);
        sheet.SetActivePage(1);
        CDevicePage* p = sheet.m_DevicePages[0];
        p->RebuildSerialList();
        EXPECT_EQ(p->m_SerialList->itemText(0).toStdString(), "SIM1001");
        p->m_SerialList->setCurrentIndex(0);
        sheet.OnOK();
        return sheet.Result();
    };
    plat::testing::ScriptedPrompt prompts;
    prompts.ExpectMessage("Driver successfully installed.");
    CDriverSetupApp app;
    EXPECT_FALSE(app.InitInstance());
    prompts.VerifyAllShown();
    EXPECT_EQ(prompts.Seen().at(0).caption, "VarnelDrv Installation");
    EXPECT_EQ(app.m_UsbSerialNumbers[0], "SIM1001");
    EXPECT_EQ(Dword(kParametersKey, "DeviceCount"), 1u);
    EXPECT_EQ(Dword(kParametersKey, "Reserved"), 0x10u);
    EXPECT_EQ(Text(std::string(kParametersKey) + "\\Device0", "SerialNo"), "SIM1001");
    EXPECT_EQ(Text(kServiceKey, "ImagePath"), "C:\\VRN32\\VarnelDrv.sys");
    EXPECT_FALSE(RecentFileKept());
}

// One unit, one device: a serial number given to a second device is refused and the sheet comes back, and so
// is a second USB device without one (the driver gave it the first unit: two devices on one unit); with each
// device on its own unit the install goes on. A lone USB device may leave its serial number empty.
TEST_F(DriverSetupRun, ASerialGivenToAnotherDeviceIsRefused) {
    const struct {
        const char* name;
        std::vector<std::string> firstTry;  // the serial numbers of the USB devices, refused
        const char* said;
    } cases[] = {
        {"repeated",
         {"SIM1001", "SIM1001"},
         "The unit serial number SIM1001 is given to Device 0 and to Device 1."},
        {"empty on the second",
         {"SIM1001", ""},
         "Device 1 has no unit serial number, and the driver would give"},
        {"empty on both", {"", ""}, "Device 1 has no unit serial number"},
        {"a lone device without one", {""}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t devices = c.firstTry.size();
        std::vector<std::string> accepted = c.firstTry;
        if (c.said) accepted = {"SIM1001", "SIM2002"};
        int runs = 0;
        g_RunSetupSheet = [&](CDeviceSheet& sheet) {
            if (runs++ == 0) sheet.InitDialog();
            for (size_t n = 0; n < 2; ++n) {
                sheet.m_DevicePages[n]->m_InterfaceType =
                    n < devices ? install::kInterfaceUsb : install::kInterfaceNoConnection;
                sheet.m_DevicePages[n]->m_SerialNo =
                    n < devices ? (runs == 1 ? c.firstTry : accepted)[n] : "";
            }
            sheet.OnOK();
            return sheet.Result();
        };
        plat::testing::ScriptedPrompt prompts;
        if (c.said) prompts.ExpectMessage(c.said);
        prompts.ExpectMessage("Driver successfully installed.");
        CDriverSetupApp app;
        EXPECT_FALSE(app.InitInstance());
        prompts.VerifyAllShown();
        EXPECT_EQ(runs, c.said ? 2 : 1);
        EXPECT_EQ(Dword(kParametersKey, "DeviceCount"), devices);
        for (size_t n = 0; n < devices; ++n)
            EXPECT_EQ(Text(std::string(kParametersKey) + "\\Device" + std::to_string(n), "SerialNo"),
                      accepted[n]);
    }
}

// On a fresh data root the installer fills Device 0 with the suite's driver libraries, so the devices it
// adds get their copies and the main program started afterwards finds its driver.
TEST_F(DriverSetupRun, AFreshDataRootGetsTheDriverLibraries) {
    plat::testing::WriteTextFile(home / "built/libVRN32.so", "usb driver");
    plat::testing::WriteTextFile(home / "built/libVrn32nt.so", "board driver");
    g_RunSetupSheet = [](CDeviceSheet& sheet) {
        sheet.InitDialog();
        sheet.m_DevicePages[1]->m_InterfaceType = install::kInterfaceUsb;
        sheet.m_DevicePages[1]->m_SerialNo = "SIM2002";
        sheet.OnOK();
        return sheet.Result();
    };
    plat::testing::ScriptedPrompt prompts;
    prompts.AnswerAllMessages(plat::IDOK);
    CDriverSetupApp app;
    app.m_LibraryFolder = home / "built";
    app.InitInstance();
    EXPECT_EQ(Dword(kParametersKey, "DeviceCount"), 2u);
    for (const char* device : {"Device0", "Device1"}) {
        const std::string folder = std::string("c/VRN32/") + device;
        EXPECT_EQ(plat::testing::ReadTextFile(home / (folder + "/libVRN32.so")), "usb driver");
        EXPECT_EQ(plat::testing::ReadTextFile(home / (folder + "/libVrn32nt.so")), "board driver");
    }
}

TEST_F(DriverSetupRun, ARegistryThatCannotBeWrittenIsNoSuccess) {
    g_RunSetupSheet = [](CDeviceSheet& sheet) {
        sheet.InitDialog();
        sheet.OnOK();
        return sheet.Result();
    };
    std::filesystem::remove_all(home / "registry");
    plat::testing::WriteTextFile(home / "registry", "not a folder");
    plat::testing::ScriptedPrompt prompts;
    prompts.ExpectMessage("The device configuration could not be written to the registry");
    CDriverSetupApp app;
    app.InitInstance();
    prompts.VerifyAllShown();
    EXPECT_EQ(prompts.Seen().at(0).caption, "Registry Error");
}

// On a read-only data root the sheet shows the devices installed there, not a fresh machine's presets, and
// OK reports that nothing could be written instead of success.
TEST_F(DriverSetupRun, AReadOnlyDataRootShowsWhatIsInstalledAndSaysItCannotBeWritten) {
    InstallThroughTheSheet([](CDeviceSheet& sheet) {
        sheet.m_DevicePages[0]->m_InterfaceType = install::kInterfaceUsb;
        sheet.m_DevicePages[0]->m_SerialNo = "SNKT7777";
    });
    ASSERT_EQ(Text(std::string(kParametersKey) + "\\Device0", "SerialNo"), "SNKT7777");

    const int result = plat::testing::RunWithFolderReadOnly(home.path(), [] {
        std::string shown;
        const std::vector<std::string> messages =
            InstallThroughTheSheet([&shown](CDeviceSheet& sheet) { shown = sheet.m_DevicePages[0]->m_SerialNo; });
        if (shown != "SNKT7777") return 1;
        for (const std::string& text : messages) {
            if (text.find("Driver successfully installed.") != std::string::npos) return 2;
            if (text.find("could not be written") != std::string::npos) return 0;
        }
        return 3;
    });
    if (result == plat::testing::kNoReadOnlyView) {
        GTEST_SKIP() << "no mount namespace can be made here";
    }
    EXPECT_EQ(result, 0) << "1: a fresh machine shown, 2: success reported, 3: no report of the failure";
}

TEST_F(DriverSetupRun, RemoveWithNothingInstalledSaysSo) {
    SheetAnsweredWithRemove();
    plat::testing::ScriptedPrompt prompts;
    prompts.ExpectMessage("Nothing was removed: the VarnelDrv driver is not installed.\n", plat::IDOK);
    CDriverSetupApp app;
    app.m_Arguments = {"D:\\drv\\setup.exe"};
    app.InitInstance();
    prompts.VerifyAllShown();
    EXPECT_FALSE(KeyExists(kParametersKey));
    EXPECT_FALSE(RecentFileKept());
}

// Remove Driver after an install of a USB unit and a DIO-24 card: the USB driver's setup information files
// and the service's image path go, and the final message names each and what stays; the devices' values
// and the service itself stay.
TEST_F(DriverSetupRun, RemoveAfterAnInstallTakesOnlyTheImagePathAndTheSetupInformation) {
    InstallThroughTheSheet([](CDeviceSheet& sheet) {
        sheet.m_DevicePages[0]->m_InterfaceType = install::kInterfaceUsb;
        sheet.m_DevicePages[1]->m_InterfaceType = install::kInterfacePcDio24;
    });
    ASSERT_EQ(Dword(kParametersKey, "DeviceCount"), 2u);
    ASSERT_TRUE(ServiceExists());
    plat::testing::WriteTextFile(home / "c/WINDOWS/INF/VRNUSB2K.inf", "inf");
    plat::testing::WriteTextFile(home / "c/WINDOWS/INF/VRNUSB2K.pnf", "pnf");
    const std::string image = plat::ResolvePath(*Text(kServiceKey, "ImagePath"));
    SheetAnsweredWithRemove();
    plat::testing::ScriptedPrompt prompts;
    prompts.ExpectMessage(
        "Driver removed:\n"
        "  the USB driver's setup information file " + home / "c/WINDOWS/INF/VRNUSB2K.inf" + "\n"
        "  the USB driver's setup information file " + home / "c/WINDOWS/INF/VRNUSB2K.pnf" + "\n"
        "  the registration of the VarnelDrv driver (" + image + ")\n"
        "The device settings and the driver copies in the Device folders are kept for a later \"Install "
        "Driver\".\nLumo32 cannot reach the devices until vrnsetup installs the driver again.\n",
        plat::IDOK);
    CDriverSetupApp app;
    app.InitInstance();
    prompts.VerifyAllShown();
    EXPECT_EQ(prompts.Seen().at(0).caption, "VarnelDrv Installation");
    EXPECT_EQ(Text(kServiceKey, "ImagePath"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(home / "c/WINDOWS/INF/VRNUSB2K.inf"));
    EXPECT_FALSE(std::filesystem::exists(home / "c/WINDOWS/INF/VRNUSB2K.pnf"));
    EXPECT_EQ(Dword(kParametersKey, "DeviceCount"), 2u);
    EXPECT_EQ(Dword(std::string(kParametersKey) + "\\Device1", "InterfaceType"),
              static_cast<plat::DWORD>(install::kInterfacePcDio24));
    EXPECT_TRUE(ServiceExists());
}

// A driver path that is not full would be taken from whatever folder a program starts in: one named on the
// command line is made full from the working folder, one typed on the driver page is refused, and nothing is
// made in the working folder either way.
TEST_F(DriverSetupRun, ARelativeDriverPathIsNeverStored) {
    const std::filesystem::path startedIn = home / "started-here";
    std::filesystem::create_directories(startedIn);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(startedIn);
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string typedPath;  // on the driver page, when not empty
        bool installed;
    };
    const Case cases[] = {
        {"a relative file on the command line", {"drivers/setup.exe"}, "", true},
        {"a relative path typed on the page", {}, "VarnelDrv.sys", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_RunSetupSheet = [&c](CDeviceSheet& sheet) {
            sheet.InitDialog();
            if (!c.typedPath.empty())
                sheet.m_DriverPage->m_PathEdit->setText(QString::fromStdString(c.typedPath));
            sheet.OnOK();
            return sheet.Result();
        };
        plat::testing::ScriptedPrompt prompts;
        prompts.AnswerAllMessages(plat::IDOK);
        CDriverSetupApp app;
        app.m_Arguments = c.arguments;
        app.InitInstance();
        ASSERT_FALSE(prompts.Seen().empty());
        const std::optional<std::string> image = Text(kServiceKey, "ImagePath");
        if (c.installed) {
            EXPECT_EQ(plat::ResolvePath(image.value_or("")), (startedIn / "drivers/VarnelDrv.sys").string());
            EXPECT_EQ(prompts.Seen().back().text, "Driver successfully installed.\n");
        } else {
            EXPECT_NE(prompts.Seen().back().text.find("is not a full path: nothing was installed"),
                      std::string::npos)
                << prompts.Seen().back().text;
        }
        EXPECT_TRUE(image && install::IsFullPath(*image)) << image.value_or("(none)");
        EXPECT_FALSE(std::filesystem::exists(startedIn / "Device0")) << "driver copies in the working folder";
    }
    std::filesystem::current_path(previous);
}

TEST_F(DriverSetupRun, CancelChangesNothing) {
    g_RunSetupSheet = [](CDeviceSheet& sheet) {
        sheet.InitDialog();
        sheet.OnCancel();
        return sheet.Result();
    };
    plat::testing::ScriptedPrompt prompts;
    CDriverSetupApp app;
    app.InitInstance();
    EXPECT_FALSE(KeyExists(kParametersKey));
    EXPECT_TRUE(RecentFileKept());

    // An unknown Windows version ends before anything is shown.
    plat::OsVersionInfo none;
    none.extendedQueryOk = none.plainQueryOk = false;
    plat::SetOsVersionForTest(none);
    bool shown = false;
    g_RunSetupSheet = [&](CDeviceSheet&) {
        shown = true;
        return plat::IDOK;
    };
    EXPECT_FALSE(app.InitInstance());
    EXPECT_FALSE(shown);
}

}  // namespace
