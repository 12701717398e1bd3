// Start-up of Lumo32 against a temporary $LUMO_HOME and a prepared registry store: the device registry, the
// choice of the configuration file, the menus, the priority rule, the posted commands and the real window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <filesystem>
#include <set>

#include "ChildFrame.h"
#include "DriverInstall.h"
#include "FakeVrnReg.h"
#include "Lumo32App.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "OsVersionCode.h"
#include "ProgramIcon.h"
#include "ProgramRooms.h"
#include "Resource.h"
#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "plat/Clock.h"
#include "plat/OsVersion.h"
#include "ui/Frame.h"

namespace {

using plat::testing::ScriptedPrompt;
using plat::testing::TempHome;
using plat::testing::WriteTextFile;

// The application under test with two outside effects replaced: the registry library is bound to
// the fake table, and the priority raise is only counted. Everything else InitInstance does is the
// program's own code, so a test drives a start by preparing the store and the files first.
class TestApp : public CLumo32App {
  public:
    TestApp() : CLumo32App(WithProgramRooms()) {
        // The binder is replaced in the constructor, so it is in place before a test calls
        // InitInstance. It always hands back a table, so a test without devices depends on what
        // the store holds and not on a failed binding.
        m_BindVrnReg = [] { return std::optional<VrnRegApi>(FakeVrnReg()); };
    }
    // Counting instead of raising keeps the test process at its own priority and lets a test tell
    // one raise from none.
    void RaiseToRealTimePriority() override { ++raised; }
    int raised = 0;
};

// Both leading flags are true, which stands for a version that could be read; with both false the
// version code becomes 0 and the start ends. The minor version is fixed at 0 because the NT cases
// here differ only in the major one.
plat::OsVersionInfo Nt(plat::DWORD major) {
    return {true, true, plat::VER_PLATFORM_WIN32_NT, major, 0};
}
// The major version stays 4 and the minor one tells the systems apart: 0 gives version code 2 and
// 10 gives code 3.
plat::OsVersionInfo Win9x(plat::DWORD minor) {
    return {true, true, plat::VER_PLATFORM_WIN32_WINDOWS, 4, minor};
}

// Each test gets its own home folder, a manual clock and a fixed system version. The usual order
// is PrepareDeviceRegistry, Config, Start, then any profile values or arguments, then the script
// of expected prompts, and InitInstance last, because the start reads all of them.
class Startup : public ::testing::Test {
  protected:
    // Without a fixed version the results would follow the machine the tests run on. A test that
    // needs another system sets it again before its Start.
    void SetUp() override { plat::SetOsVersionForTest(Nt(5)); }
    void TearDown() override {
        // The application goes first, while the home folder, the clock and the set version still
        // exist. Events left over from its windows are then handled before the version is given
        // back, so nothing carries over into the next test.
        app.reset();
        QApplication::processEvents();
        plat::SetOsVersionForTest(std::nullopt);
    }
    // The configuration file, and a stand-in driver copy installed for each device it may name. Several
    // sources are each described (on device 0) unless `extra` describes them.
    std::string Config(const std::string& name, int sources, const std::string& extra = {}) {
        // Devices 0 and 1 get their drivers even when fewer sources are asked for: Config(name, 0)
        // and Config(name, 1) both run for n = 0 and 1. Both driver files are put in place for
        // each device, since the interface type decides which of the two is loaded.
        for (int n = 0; n < std::max(sources, 2); ++n) {
            InstallDriverCopy(FAKE_DRIVER_FULL, n);
            InstallDriverCopy(FAKE_DRIVER_BOARD, n, "libVrn32nt.so");
        }
        std::string described;
        // A single source may stay undescribed and still starts, but several undescribed ones are
        // refused, so sections are added from two upwards. Config("recent.txt", 2) gets [Source0]
        // and [Source1], both with DeviceNum=0; a test that passes its own [Source sections in
        // extra gets none added.
        if (sources > 1 && extra.find("[Source") == std::string::npos)
            for (int i = 0; i < sources; ++i)
                described += "[Source" + std::to_string(i) + "]\r\nDeviceNum=0\r\n";
        std::string path = home / name;
        WriteTextFile(
            path, "[Lumo32]\r\nnSources=" + std::to_string(sources) + "\r\nnViews=1\r\n" + described + extra);
        return path;
    }
    // Builds the application but does not run it, so the caller can still set the registry key,
    // profile values and arguments before InitInstance. The returned reference is valid only until
    // the next Start or app.reset().
    TestApp& Start() {
        // Assigning the new pointer alone would construct the second application before the first
        // is destroyed, so the old one has to be released in a step of its own.
        app.reset();  // one application object at a time
        app = std::make_unique<TestApp>();
        return *app;
    }

    // The order of these members matters: scopedClock refers to clock and must follow it, and app
    // stands last so that it is destroyed before the clock and the folder it uses.
    TempHome home;
    plat::ManualClock clock;
    plat::ScopedClock scopedClock{clock};
    std::unique_ptr<TestApp> app;
};

// The store is left unprepared. The first message comes from reading the device registry, the
// second from the start that gives up on it, and the null m_pMainWnd shows that this happens
// before a main window is made.
TEST_F(Startup, NoDevicesShowsBothMessagesInOrderAndEnds) {
    ScriptedPrompt prompts;
    prompts.ExpectMessage("Registry Error: No devices installed.").ExpectMessage(kNoDevicesMessage);
    EXPECT_FALSE(Start().InitInstance());
    ASSERT_EQ(prompts.Seen().size(), 2u);
    EXPECT_EQ(prompts.Seen()[0].caption, "ERROR");
    EXPECT_EQ(prompts.Seen()[1].caption, kDeviceNotFoundCaption);
    EXPECT_EQ(app->m_pMainWnd, nullptr);
}

// Here the store is prepared but counts 0 devices, which must end in the same two messages as a
// store that was never prepared.
TEST_F(Startup, DeviceCountOfZeroIsNoDevice) {
    PrepareDeviceRegistry(0, 0, {});
    ScriptedPrompt prompts;
    prompts.ExpectMessage("Registry Error: No devices installed.").ExpectMessage(kNoDevicesMessage);
    EXPECT_FALSE(Start().InitInstance());
}

// With neither a recent entry nor an argument, the default path and the opened path are the same
// file. nViews=1 then gives exactly one child window, which is shown maximized.
TEST_F(Startup, EmptyRecentListOpensSetup1FromTheProgramFolder) {
    PrepareDeviceRegistry(1, 0, {{}});
    std::string setup1 = Config("setup$1.txt", 1);
    ScriptedPrompt prompts;
    ASSERT_TRUE(Start().InitInstance());
    EXPECT_EQ(app->m_DefaultConfigPath, setup1);
    EXPECT_EQ(app->m_ConfigPath, setup1);
    ASSERT_NE(app->m_pLastDocument, nullptr);
    EXPECT_EQ(app->m_pLastDocument->GetPathName(), setup1);
    // Kept relative to the data root, where it lies.
    EXPECT_EQ(app->GetProfileString("Recent File List", "File1"), "setup$1.txt");
    ASSERT_EQ(app->m_pMainWnd->Children().size(), 1u);
    EXPECT_TRUE(app->m_pMainWnd->Children().front()->isMaximized());
    EXPECT_EQ(app->m_pMainWnd->CurrentMenuId(), IDR_LUMO32TYPE);
}

TEST_F(Startup, StaleRecentEntryFallsBackSilently) {
    PrepareDeviceRegistry(1, 0, {{}});
    std::string setup1 = Config("setup$1.txt", 1);
    TestApp& a = Start();
    // The registry key has to be set before any profile value is written, so that the values land
    // where InitInstance later reads them.
    a.SetRegistryKey("VRN Lumo32");
    a.WriteProfileString("Recent File List", "File1", home / "gone.txt");
    ScriptedPrompt prompts;
    ASSERT_TRUE(a.InitInstance());
    EXPECT_EQ(a.m_ConfigPath, setup1);
}

// The order of choice is the command line first, then the most recent file, then setup$1.txt. The
// first start proves that the recent entry beats the default; the second finds that entry still in
// the list and must prefer the argument, which then moves to the front.
TEST_F(Startup, RecentEntryAndCommandLineChooseTheFile) {
    PrepareDeviceRegistry(2, 0, {{}, {}});
    Config("setup$1.txt", 1);
    std::string recent = Config("recent.txt", 2);
    std::string given = Config("given.txt", 1);
    {
        // The inner block ends the life of the reference before the second Start destroys the
        // application it refers to.
        TestApp& a = Start();
        a.SetRegistryKey("VRN Lumo32");
        a.WriteProfileString("Recent File List", "File1", recent);
        ScriptedPrompt prompts;
        ASSERT_TRUE(a.InitInstance());
        EXPECT_EQ(a.m_ConfigPath, recent);
    }
    TestApp& b = Start();
    b.m_Arguments = {given};
    ScriptedPrompt prompts;
    ASSERT_TRUE(b.InitInstance());
    EXPECT_EQ(b.m_ConfigPath, given);
    EXPECT_EQ(b.RecentFiles().front(), given);
}

// The configuration named again in another spelling (a command line, a shortcut) is still one file: the
// recent-file list holds it once, by its name in the data root, after every start.
TEST_F(Startup, RecentFileListNamesAConfigurationOnceHoweverItIsSpelt) {
    PrepareDeviceRegistry(1, 0, {{}});
    const std::string setup1 = Config("setup$1.txt", 1);
    const std::string folder = std::filesystem::path(setup1).parent_path().string();
    // Leaves the folder and enters it again, so for a home /t/h the spelling is /t/h/../h, which
    // names the same place with different text.
    const std::string up = folder + "/../" + std::filesystem::path(folder).filename().string();
    for (const std::string& spelt : {setup1, folder + "/./setup$1.txt", folder + "//setup$1.txt", up + "/setup$1.txt"}) {
        SCOPED_TRACE(spelt);
        TestApp& a = Start();
        a.m_Arguments = {spelt};
        ScriptedPrompt prompts;
        ASSERT_TRUE(a.InitInstance());
        a.CloseAllDocuments(true);
        std::vector<std::string> listed;
        // The store outlives each application, so the list builds up over the four starts.
        // Collecting every filled slot from File1 to File4 shows a second spelling wherever it was
        // entered, not only at the front.
        for (int i = 1; i <= 4; ++i)
            if (std::string f = a.GetProfileString("Recent File List", "File" + std::to_string(i)); !f.empty())
                listed.push_back(f);
        EXPECT_EQ(listed, std::vector<std::string>{"setup$1.txt"});
    }
}

// The file asks for device 1 while only device 0 is installed. The cancelled file dialog leads to
// the OK/Cancel question, OK leads back to the dialog, and the pick ends the loop. Seen()
// therefore holds the message at 0, the dialog at 1, the question at 2 and the second dialog at 3.
TEST_F(Startup, MoreSourcesThanInstalledAsksForAnotherFileUntilOneIsPicked) {
    PrepareDeviceRegistry(1, 0, {{}});
    Config("setup$1.txt", 2, "[Source0]\r\nDeviceNum=0\r\n[Source1]\r\nDeviceNum=1\r\n");
    std::string single = Config("single.txt", 1);
    ScriptedPrompt prompts;
    prompts.ExpectMessage(kDevicesNotInstalledMessage)
        .ExpectFile(std::nullopt)
        .ExpectMessage("Lumo32 requires a valid configuration file to initialize.", plat::IDOK)
        .ExpectFile(single);
    ASSERT_TRUE(Start().InitInstance());
    EXPECT_EQ(app->m_ConfigPath, single);
    // The picked file also replaces the default path, so setup$1.txt is no longer the fallback of
    // this run.
    EXPECT_EQ(app->m_DefaultConfigPath, single);
    EXPECT_EQ(prompts.Seen()[1].caption, kOpenConfigurationTitle);
    EXPECT_EQ(prompts.Seen()[1].text, kConfigurationFilter);
    EXPECT_EQ(prompts.Seen()[2].caption, kInvalidConfigurationCaption);
    // The mask leaves only the button set, so the check does not depend on the icon bits of the
    // message type.
    EXPECT_EQ(prompts.Seen()[2].type & plat::MB_TYPEMASK, plat::MB_OKCANCEL);
}

// Cancelling the dialog alone does not end the program; it takes Cancel in the question that
// follows, and InitInstance then returns false.
TEST_F(Startup, CancelInTheFileLoopEnds) {
    PrepareDeviceRegistry(1, 0, {{}});
    Config("setup$1.txt", 3,
           "[Source0]\r\nDeviceNum=0\r\n[Source1]\r\nDeviceNum=1\r\n[Source2]\r\nDeviceNum=1\r\n");
    ScriptedPrompt prompts;
    prompts.ExpectMessage(kDevicesNotInstalledMessage)
        .ExpectFile(std::nullopt)
        .ExpectMessage("Lumo32 requires", plat::IDCANCEL);
    EXPECT_FALSE(Start().InitInstance());
}

// Calversion 100 decides alone, whatever Basis holds. Below that, a filled Basis gives 137 and an
// empty one 129; the 99 case pins the limit, as it behaves like 0.
TEST_F(Startup, MainTemplateMenuFollowsEditionAndBasis) {
    struct Case {
        int calversion;
        const char* basis;
        plat::UINT menu;
    };
    const Case cases[] = {
        {100, "c:\\b.bas", 206}, {100, "", 206}, {0, "c:\\b.bas", 137}, {0, "", 129}, {99, "", 129}};
    PrepareDeviceRegistry(1, 0, {{}});
    Config("setup$1.txt", 1);
    for (const Case& c : cases) {
        TestApp& a = Start();
        a.SetRegistryKey("VRN Lumo32");
        // Profile values persist from one pass to the next, so both are written in every case,
        // even when they are 0 or empty.
        a.WriteProfileInt("Settings", "Calversion", c.calversion);
        a.WriteProfileString("Settings", "Basis", c.basis);
        ScriptedPrompt prompts;
        ASSERT_TRUE(a.InitInstance());
        EXPECT_EQ(a.m_MainMenuId, c.menu) << c.calversion << " " << c.basis;
        EXPECT_EQ(a.m_pMainWnd->CurrentMenuId(), c.menu);
    }
}

// Two conditions must hold together: an NT platform and bit 0x10 in the reserved value. 0x11 has
// the bit among others and raises once, 0x0F has only the bits below it and does not, and 0xFF has
// it but on Win9x counts for nothing.
TEST_F(Startup, RealTimePriorityOnlyOnNtWithFlag) {
    struct Case {
        plat::OsVersionInfo os;
        plat::DWORD reserved;
        int raised;
    };
    const Case cases[] = {
        {Nt(5), 0x10, 1}, {Nt(4), 0x11, 1}, {Nt(5), 0x0F, 0}, {Win9x(10), 0x10, 0}, {Win9x(0), 0xFF, 0}};
    Config("setup$1.txt", 1);
    for (const Case& c : cases) {
        // The flags live in the store, so the store is prepared anew for each case before the
        // application reads it.
        PrepareDeviceRegistry(1, c.reserved, {{}});
        plat::SetOsVersionForTest(c.os);
        ScriptedPrompt prompts;
        ASSERT_TRUE(Start().InitInstance());
        EXPECT_EQ(app->raised, c.raised)
            << c.os.platformId << "." << c.os.majorVersion << " flags " << c.reserved;
    }
}

// With both flags false the version code is 0. No device is prepared either, and no message is
// expected, so the version has to be checked before the device registry is read, which would
// report the missing devices.
TEST_F(Startup, UnknownOsVersionEndsWithoutMessage) {
    plat::SetOsVersionForTest(plat::OsVersionInfo{false, false, plat::VER_PLATFORM_WIN32_NT, 5, 0});
    ScriptedPrompt prompts;
    EXPECT_FALSE(Start().InitInstance());
}

TEST_F(Startup, PostsStartupCommandsInOrder) {
    // The commands themselves run with the program's handlers in the program's tests; here only what start-up
    // posts.
    PrepareDeviceRegistry(1, 0, {{}});
    Config("setup$1.txt", 1);
    TestApp& a = Start();
    a.SetRegistryKey("VRN Lumo32");
    // AutoCal is on with 1, and InitRef counts as on with 2 as well. ShowExtMenu differs: it posts
    // only for exactly 1, as the test with 2 shows.
    a.WriteProfileInt("Settings", "AutoCal", 1);
    a.WriteProfileInt("Settings", "InitRef", 2);
    a.WriteProfileInt("Settings", "ShowExtMenu", 1);
    ScriptedPrompt prompts;
    ASSERT_TRUE(a.InitInstance());
    // No events are processed after InitInstance, so the commands are still waiting and can be
    // compared in their order.
    EXPECT_EQ(a.m_pMainWnd->PostedCommands(),
              (std::vector<ui::UINT>{ID_AUTOCAL_QUIET, ID_INITIALIZE_REFERENCE, ID_SHOW_SUBMENU}));
}

TEST_F(Startup, NoHardwareSkipsCalibrationAndReferenceButNotTheSubmenu) {
    // The configuration's setup loading reports a unit without hardware while the document opens.
    struct NoHardwareApp : TestApp {
        // The base opens the document first and the flag is set on the result, which is before
        // InitInstance decides what to post. The cast leaves a failed open, or a document of
        // another type, unchanged.
        ui::CDocument* OpenDocumentFile(const std::string& path) override {
            ui::CDocument* document = TestApp::OpenDocumentFile(path);
            if (auto* doc = dynamic_cast<CLumo32Doc*>(document)) doc->SetNoHardware(true);
            return document;
        }
    };
    PrepareDeviceRegistry(1, 0, {{}});
    Config("setup$1.txt", 1);
    // Start() can only build a TestApp, so its two steps are repeated here by hand, again with the
    // old application released first.
    app.reset();
    app = std::make_unique<NoHardwareApp>();
    app->SetRegistryKey("VRN Lumo32");
    app->WriteProfileInt("Settings", "AutoCal", 1);
    app->WriteProfileInt("Settings", "InitRef", 1);
    app->WriteProfileInt("Settings", "ShowExtMenu", 1);
    ScriptedPrompt prompts;
    ASSERT_TRUE(app->InitInstance());
    // Only "Show Submenu" is posted; it runs with the dialog bar's own handler.
    EXPECT_EQ(app->m_pMainWnd->PostedCount(), 1u);
    // The limit of ten rounds makes a command that never leaves the queue fail the check below
    // instead of hanging the test.
    for (int i = 0; i < 10 && app->m_pMainWnd->PostedCount() > 0; ++i) QApplication::processEvents();
    EXPECT_EQ(app->m_pMainWnd->PostedCount(), 0u);
}

TEST_F(Startup, ShowExtMenuOtherThanOnePostsNothing) {
    PrepareDeviceRegistry(1, 0, {{}});
    Config("setup$1.txt", 1);
    TestApp& a = Start();
    a.SetRegistryKey("VRN Lumo32");
    a.WriteProfileInt("Settings", "ShowExtMenu", 2);
    ScriptedPrompt prompts;
    ASSERT_TRUE(a.InitInstance());
    EXPECT_EQ(a.m_pMainWnd->PostedCount(), 0u);
}

// A configuration that cannot be used would end every start: it is named, kept under a name of its own, and
// the program opens a new one made as a first start makes it.
TEST_F(Startup, CorruptedConfigurationIsSetAsideAndMadeAnew) {
    PrepareDeviceRegistry(1, 0, {{}});
    // Zero sources makes the file well formed but out of range. Config still installs the drivers
    // of devices 0 and 1, which the new configuration of device 0 needs in order to open.
    const std::string path = Config("setup$1.txt", 0);
    // The contents are read before the start, because the start replaces the file at this path and
    // the kept copy has to be compared with the original text.
    const std::string damaged = plat::testing::ReadTextFile(path);
    ScriptedPrompt prompts;
    prompts.ExpectMessage("Configuration file " + path +
                          " holds counts or indices out of range.\r\nIt is kept as " +
                          home / "setup$1.damaged.txt" + ".\r\nA new configuration of device 0 is opened");
    EXPECT_TRUE(Start().InitInstance());
    prompts.VerifyAllShown();
    EXPECT_EQ(prompts.Seen()[0].caption, "configuration file error");
    EXPECT_EQ(plat::testing::ReadTextFile(home / "setup$1.damaged.txt"), damaged);
    EXPECT_NE(plat::testing::ReadTextFile(path).find("nSources=1"), std::string::npos);
    ASSERT_NE(app->m_pLastDocument, nullptr);
    EXPECT_EQ(app->m_pLastDocument->GetPathName(), path);

    // A second damaged one is kept beside the first, which stays as it is.
    app.reset();
    // An empty file is a different cause from a bad count, so the message changes while the
    // handling stays the same. The name setup$1.damaged.txt is taken by now, hence damaged2.
    WriteTextFile(path, "");
    ScriptedPrompt again;
    // The expected text is only part of the message shown. The / of TempHome binds tighter than +,
    // so the full path is built before the strings are joined.
    again.ExpectMessage("is empty.\r\nIt is kept as " + home / "setup$1.damaged2.txt");
    EXPECT_TRUE(Start().InitInstance());
    EXPECT_EQ(plat::testing::ReadTextFile(home / "setup$1.damaged.txt"), damaged);
    EXPECT_TRUE(std::filesystem::exists(home / "setup$1.damaged2.txt"));
}

// A configuration of five sources that describes none is told at start by the cause the menu gives for it (it
// was "devices not installed. Run vrnsetup.", and the file stayed to end every start): as the program's own
// file it is set aside and made anew; named on the command line it is named, and the program's own opens.
TEST_F(Startup, AConfigurationOfUndescribedSourcesIsToldByItsCauseAtStart) {
    // Two devices are installed, fewer than the five sources, so both complaints would be
    // possible; the missing [Source0] section is the one that must be told.
    PrepareDeviceRegistry(2, 0, {{}, {}});
    const std::string five = "[Lumo32]\r\nnSources=5\r\nnViews=1\r\n";
    const std::string cause = " names 5 sources and holds no [Source0] section.\r\n";
    const struct {
        const char* name;
        bool commandLine;
        std::string said;
    } cases[] = {
        {"as the program's own", false,
         "Configuration file " + home / "setup$1.txt" + cause + "It is kept as " +
             home / "setup$1.damaged.txt"},
        {"on the command line", true,
         "Configuration file " + home / "five.txt" + cause + "The configuration " + home / "setup$1.txt" +
             " is opened instead."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each pass begins with a sound setup$1.txt and without a kept copy. Otherwise the first
        // case would leave its copy behind, and a later one set aside would get another name than
        // the one expected.
        Config("setup$1.txt", 1);
        std::filesystem::remove(home / "setup$1.damaged.txt");
        // The same text goes either over the program's own file or beside it. In both cases
        // setup$1.txt is what ends up open: made anew in the first, untouched in the second.
        WriteTextFile(c.commandLine ? home / "five.txt" : home / "setup$1.txt", five);
        TestApp& a = Start();
        if (c.commandLine) a.m_Arguments = {home / "five.txt"};
        ScriptedPrompt prompts;
        prompts.ExpectMessage(c.said);
        ASSERT_TRUE(a.InitInstance());
        prompts.VerifyAllShown();
        EXPECT_EQ(prompts.Seen().at(0).caption, "configuration file error");
        ASSERT_NE(a.m_pLastDocument, nullptr);
        EXPECT_EQ(a.m_pLastDocument->GetPathName(), home / "setup$1.txt");
        a.CloseAllDocuments(true);
    }
}

TEST_F(Startup, OpenConfigurationClosesAndOpensTheChosenFile) {
    PrepareDeviceRegistry(1, 0, {{}});
    Config("setup$1.txt", 1);
    std::string other = Config("other.txt", 1);
    ScriptedPrompt prompts;
    ASSERT_TRUE(Start().InitInstance());
    // The prompts are scripted only after the start, as the start itself should show none. The
    // handler announces itself with a message before it opens the file dialog.
    prompts.ExpectMessage("Call OnFileOpen").ExpectFile(other);
    EXPECT_TRUE(app->m_pMainWnd->SendCommand(ID_FILE_CREATE));
    EXPECT_EQ(prompts.Seen()[0].caption, "OnFileCreate");
    ASSERT_NE(app->m_pLastDocument, nullptr);
    EXPECT_EQ(app->m_pLastDocument->GetPathName(), other);
    EXPECT_FALSE(app->m_pLastDocument->IsModified());
    // One document is left, so the earlier configuration was closed and not merely covered by the
    // new one.
    EXPECT_EQ(app->m_pMainTemplate->Documents().size(), 1u);

    // Without the dialog the current path is reopened and the document marked modified.
    app->m_OpenWithoutDialog = true;
    EXPECT_TRUE(app->m_pMainWnd->SendCommand(ID_FILE_OPEN_CONFIGURATION));
    EXPECT_TRUE(app->m_pLastDocument->IsModified());
    EXPECT_FALSE(app->m_OpenWithoutDialog);

    // The question appears because the reopening above marked the document modified. IDNO drops
    // the changes and lets the close go on; with no document left the frame returns to its own
    // menu.
    prompts.ExpectMessage("Configuration or graph data has changed.", plat::IDNO);
    EXPECT_TRUE(app->m_pMainWnd->SendCommand(ID_FILE_CLOSE_CONFIGURATION));
    EXPECT_TRUE(app->m_pMainTemplate->Documents().empty());
    EXPECT_EQ(app->m_pMainWnd->CurrentMenuId(), IDR_MAINFRAME);
}

// A configuration whose sources cannot load here is refused with its own cause before the working one
// closes: the open configuration, with what it shows, stays, and no browse-or-exit question follows.
TEST_F(Startup, OpenConfigurationRefusesSourcesThatCannotLoadBeforeAnythingCloses) {
    PrepareDeviceRegistry(1, 0, {{}});
    const std::string working = Config("setup$1.txt", 1);
    // The third case counts sources against devices: both sections name device 0, yet two sources
    // need two installed devices. The fourth passes that count with one source and fails on the
    // device number, and the fifth passes both and fails on its setup file.
    const struct {
        const char* name;
        std::string text;
        std::string cause;
    } cases[] = {
        {"five sources, none described", "[Lumo32]\r\nnSources=5\r\nnViews=1\r\n",
         "names 5 sources and holds no [Source0] section."},
        {"a second source not described",
         "[Lumo32]\r\nnSources=2\r\nnViews=1\r\n[Source0]\r\nDeviceNum=0\r\n",
         "names 2 sources and holds no [Source1] section."},
        {"more sources than devices",
         "[Lumo32]\r\nnSources=2\r\nnViews=1\r\n[Source0]\r\nDeviceNum=0\r\n[Source1]\r\nDeviceNum=0\r\n",
         "names 2 sources, and 1 device is installed. Run vrnsetup."},
        {"a device not installed", "[Lumo32]\r\nnSources=1\r\nnViews=1\r\n[Source0]\r\nDeviceNum=3\r\n",
         "names device 3, and 1 device is installed. Run vrnsetup."},
        // Its setup file moved: the working configuration had closed first, and the trace with it.
        {"a setup file that moved",
         "[Lumo32]\r\nnSources=1\r\nnViews=1\r\n[Source0]\r\nDeviceNum=0\r\n"
         "SetupFilename=/nowhere/unit.stp\r\n",
         "names the setup file /nowhere/unit.stp for source 0, which is not found, neither there nor "
         "beside the configuration."},
    };
    ScriptedPrompt prompts;
    ASSERT_TRUE(Start().InitInstance());
    // The pointer is kept to compare identity: the same path alone would not tell an untouched
    // document from one that was closed and opened again.
    ui::CDocument* open = app->m_pLastDocument;
    ASSERT_NE(open, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string other = home / "other.txt";
        WriteTextFile(other, c.text);
        prompts.ExpectFile(other).ExpectMessage("Configuration file " + other + " " + c.cause);
        EXPECT_TRUE(app->m_pMainWnd->SendCommand(ID_FILE_OPEN_CONFIGURATION));
        prompts.VerifyAllShown();
        // One prompt script serves all cases and Seen() keeps growing, so the message of the
        // current case is the last entry.
        EXPECT_EQ(prompts.Seen().back().caption, "configuration file error");
        EXPECT_EQ(app->m_pLastDocument, open);
        ASSERT_EQ(app->m_pMainTemplate->Documents().size(), 1u);
        EXPECT_EQ(app->m_pMainTemplate->Documents().front(), open);
        EXPECT_EQ(open->GetPathName(), working);
    }
}

TEST_F(Startup, EveryViewDefinitionGetsItsOwnChildFrame) {
    PrepareDeviceRegistry(1, 0, {{}});
    std::string path = Config("setup$1.txt", 1);
    // Config has put the drivers in place and written nViews=1; only the text is replaced, so that
    // the file asks for three views, numbered 0 to 2.
    WriteTextFile(path, "[Lumo32]\r\nnSources=1\r\nnViews=3\r\n");
    ScriptedPrompt prompts;
    ASSERT_TRUE(Start().InitInstance());
    std::vector<int> definitions;
    for (ui::CMDIChildWnd* child : app->m_pMainWnd->Children()) {
        auto* view = dynamic_cast<CLumo32View*>(child->View());
        ASSERT_NE(view, nullptr);
        definitions.push_back(view->ViewDefinitionIndex());
    }
    // The framework's own frame, made before the load, shows the last definition.
    EXPECT_EQ(definitions, (std::vector<int>{2, 0, 1}));
}

TEST_F(Startup, MainWindowShowsTheTemplateMenusAndIsNotBlank) {
    PrepareDeviceRegistry(1, 0, {{}});
    Config("setup$1.txt", 1);
    ScriptedPrompt prompts;
    ASSERT_TRUE(Start().InitInstance());
    ui::CMDIFrameWnd* frame = app->m_pMainWnd;
    // A fixed size and one round of events let the layout and painting settle before the window is
    // grabbed.
    frame->resize(900, 600);
    QApplication::processEvents();
    std::vector<std::string> menus;
    for (QAction* a : frame->menuBar()->actions()) menus.push_back(a->text().toStdString());
    EXPECT_EQ(menus, (std::vector<std::string>{"&File", "&Acquire", "&Setup", "&Graph", "&Process", "A&nalysis",
                                               "&Window", "&Help"}));
    EXPECT_EQ(frame->windowTitle().toStdString(), "Lumo32 - setup$1.txt");

    QImage image = frame->grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(QString::fromStdString(home.Picture("lumo32_main_window.png"))));
    // Every fourth pixel in both directions is enough: a 900 by 600 image gives 225 by 150
    // samples. A window that painted nothing would yield one colour or very few.
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y));
    }
    EXPECT_GT(colours.size(), 4u) << "the window shows more than a flat fill";

    // The main window and every child window carry the program's icon, not the toolkit's.
    const QImage icon = Lumo32Icon().pixmap(32).toImage();
    EXPECT_EQ(frame->windowIcon().pixmap(32).toImage(), icon);
    const QList<QMdiSubWindow*> children = frame->findChildren<QMdiSubWindow*>();
    // Without this check a frame with no child windows would pass the loop below without testing
    // anything.
    ASSERT_FALSE(children.empty());
    for (QMdiSubWindow* child : children) EXPECT_EQ(child->windowIcon().pixmap(32).toImage(), icon);
}

#ifdef LUMO_WITH_VRNREG
TEST_F(Startup, ProgramBindsTheRealVrnRegByOrdinal) {
    std::vector<PreparedDevice> devices(2);
    devices[1].InterfaceType = kInterfaceDio24;
    devices[1].SerialNo = "SNKT0042";
    PrepareDeviceRegistry(2, 0, devices);
    Config("setup$1.txt", 2);
    ScriptedPrompt prompts;
    app.reset();
    app = std::make_unique<TestApp>();
    // Puts the real binding back in place of the fake one set by the TestApp constructor; it has
    // to happen before InitInstance, which uses it.
    app->m_BindVrnReg = BindVrnReg;
    ASSERT_TRUE(app->InitInstance());
    EXPECT_EQ(app->m_DeviceRegistry.DeviceCount, 2u);
    EXPECT_EQ(app->m_DeviceRegistry.ImagePath, "C:\\WINNT\\System32\\drivers\\VarnelDrv.sys");
    EXPECT_EQ(app->m_DeviceRegistry.Devices[0].DriverPath,
              "C:\\WINNT\\System32\\drivers\\Device0\\VRN32.DLL");
    EXPECT_EQ(app->m_DeviceRegistry.Devices[1].DriverPath,
              "C:\\WINNT\\System32\\drivers\\Device1\\VRN32NT.DLL");
    EXPECT_EQ(app->m_DeviceRegistry.Devices[1].SerialNo, "SNKT0042");
}
#endif

// The file name of the image path is cut off and Device3 and the library are added. USB gets
// VRN32.DLL under codes 5 and 2 alike, while DIO24 under 5 and PCMCIA under 4 get VRN32NT.DLL.
TEST(DeviceRegistryRead, DriverLibraryByInterfaceTypeAndPlatform) {
    struct Case {
        plat::DWORD interfaceType;
        int osCode;
        const char* path;
    };
    const Case cases[] = {
        {kInterfaceUsb, 5, "C:\\WINNT\\System32\\drivers\\Device3\\VRN32.DLL"},
        {kInterfaceUsb, 2, "C:\\WINNT\\System32\\drivers\\Device3\\VRN32.DLL"},
        {kInterfaceDio24, 5, "C:\\WINNT\\System32\\drivers\\Device3\\VRN32NT.DLL"},
        {kInterfacePcmcia, 4, "C:\\WINNT\\System32\\drivers\\Device3\\VRN32NT.DLL"},
        {kInterfacePci6503, 3, "C:\\WINNT\\System32\\drivers\\Device3\\VRN32.DLL"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            DriverLibraryPath("C:\\WINNT\\System32\\drivers\\VarnelDrv.sys", 3, c.interfaceType, c.osCode),
            c.path);
    }
}

// Twenty devices are stored and sixteen are kept, so index 15 is the last one that can be read.
// The image path becomes Vrn32.dll in the program folder, and the driver paths follow from it:
// "/prog/" plus "Device0\VRN32.DLL", which is why both kinds of separator appear.
TEST(DeviceRegistryRead, CountAboveSixteenIsClampedAndImagePathFallsBack) {
    TempHome home;
    std::vector<PreparedDevice> devices(20);
    devices[1].InterfaceType = kInterfaceDio24;
    devices[15].SerialNo = "SN0015";
    PrepareDeviceRegistry(20, 0x10, devices, "");
    VrnRegApi api = FakeVrnReg();
    DeviceRegistry registry;
    ScriptedPrompt prompts;
    ASSERT_EQ(ReadDeviceRegistry(&api, 5, "/prog/", registry), 0);
    EXPECT_EQ(registry.DeviceCount, 16u);
    EXPECT_EQ(registry.Reserved, 0x10u);
    EXPECT_EQ(registry.ImagePath, "/prog/Vrn32.dll");
    EXPECT_EQ(registry.Devices[0].DriverPath, "/prog/Device0\\VRN32.DLL");
    EXPECT_EQ(registry.Devices[1].DriverPath, "/prog/Device1\\VRN32NT.DLL");
    EXPECT_EQ(registry.Devices[15].SerialNo, "SN0015");
    EXPECT_EQ(registry.Devices[0].BaseAddress, 0x310u);
}

// A null table is a valid argument and means that no registry library is there. It gives the same
// message as a store without devices and returns -2, where a successful read returns 0.
TEST(DeviceRegistryRead, WithoutVrnRegNoDeviceIsInstalled) {
    DeviceRegistry registry;
    ScriptedPrompt prompts;
    prompts.ExpectMessage("Registry Error: No devices installed.");
    EXPECT_EQ(ReadDeviceRegistry(nullptr, 5, "/prog/", registry), -2);
}

// Win9x is told apart by the minor version, NT by the major one: 3 gives code 4, 5 gives 5 and 6
// gives 6. The last two cases differ only in the second flag: with it set the version still
// counts, with both false the code is 0.
TEST(OsVersion, CodeByPlatformAndVersion) {
    struct Case {
        plat::OsVersionInfo os;
        int code;
    };
    const Case cases[] = {
        {Win9x(0), 2},
        {Win9x(10), 3},
        {Nt(3), 4},
        {Nt(5), 5},
        {Nt(6), 6},
        {{true, true, plat::VER_PLATFORM_WIN32s, 3, 1}, 1},
        {{false, true, plat::VER_PLATFORM_WIN32_NT, 5, 0}, 5},
        {{false, false, plat::VER_PLATFORM_WIN32_NT, 5, 0}, 0},
    };
    for (const Case& c : cases) {
        plat::SetOsVersionForTest(c.os);
        EXPECT_EQ(GetOsVersionCode(), c.code)
            << c.os.platformId << "." << c.os.majorVersion << "." << c.os.minorVersion;
    }
    // This test has no fixture to restore the version for it, so it does so itself. The loop uses
    // EXPECT and not ASSERT, so a failed case does not skip this line.
    plat::SetOsVersionForTest(std::nullopt);
}

}  // namespace
