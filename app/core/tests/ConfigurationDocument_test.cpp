// The configuration document against stand-in driver copies: binding, VRN_Init outcomes with their prompts in
// both editions, the read-back of every setting, saving and refusing malformed files.
#include <gtest/gtest.h>

#include <algorithm>

#include "ConfigurationCheck.h"
#include "DriverInstall.h"
#include "DriverTable.h"
#include "Lumo32Doc.h"
#include "MainFrame.h"
#include "Menus.h"
#include "OsVersionCode.h"
#include "ProgramEnd.h"
#include "Resource.h"
#include "ScriptedPrompt.h"
#include "plat/NumberText.h"
#include "plat/Registry.h"
#include "ui/Frame.h"

namespace {

using plat::testing::ReadTextFile;
using plat::testing::ScriptedPrompt;

// Builds the configuration text for a list of devices. The section name carries the position and
// the key carries the device number, so Sources({2}) gives nSources=1 and [Source0] with
// DeviceNum=2. One view is declared without a [View0] section, which leaves its settings to the
// defaults.
std::string Sources(const std::vector<int>& deviceNums, const std::string& setup = "c:\\setups\\unit.stp") {
    std::string text = "[Lumo32]\r\nnSources=" + std::to_string(deviceNums.size()) + "\r\nnViews=1\r\n";
    for (size_t i = 0; i < deviceNums.size(); ++i) {
        text += "[Source" + std::to_string(i) + "]\r\nSetupFilename=" + setup +
                "\r\nDeviceNum=" + std::to_string(deviceNums[i]) + "\r\n";
    }
    return text;
}

// Holds the document as a member so that a test can destroy it at a chosen moment, to check what
// its end releases or before opening the next one. The reference that Open returns is valid only
// until doc is reset or replaced.
class ConfigurationDocument : public DocumentTest {
  protected:
    // A document over `text` with every device of `deviceNums` registered and given the full stand-in.
    CLumo32Doc& Open(const std::vector<int>& deviceNums, const std::string& setup = "c:\\setups\\unit.stp") {
        // A number that occurs twice, as in {0, 0}, simply passes through here twice.
        for (int n : deviceNums) {
            // A device the test has already registered keeps its interface type, which is how the
            // tests with cards get through Open. Otherwise it becomes a USB unit with an address
            // of its own: device 2 gets 0x300 + 0x20, which is 800 in the driver log.
            if (app->m_DeviceRegistry.Devices[n].DriverPath.empty())
                Register(n, kInterfaceUsb, 0x300 + 0x10 * n);
            InstallDriverCopy(FAKE_DRIVER_FULL, n);
        }
        // The new document is constructed before the assignment destroys the old one. Tests that
        // open several in turn therefore reset doc first, so that two documents never hold the
        // driver copies together.
        doc = std::make_unique<CLumo32Doc>();
        // Only the path is set here. Nothing is bound or asked until LoadConfiguration, which
        // leaves the test time to queue its prompts.
        doc->SetConfigurationPath(Config("config.txt", Sources(deviceNums, setup)));
        return *doc;
    }
    std::unique_ptr<CLumo32Doc> doc;
};

// The driver calls one device receives during a load, in order. The list is compared whole, so an
// extra, missing or swapped call fails the test. VRN_GetInternalArray stands here eight times in a
// row and once more later because these names leave out the arguments; the full log lines tell the
// calls apart by selector.
const std::vector<std::string> kReadBackOrder = {
    "VRN_Init",
    "VRN_ShowMessages",
    "VRN_GetIntegrateTime",
    "VRN_SetShowoffFlag",
    "VRN_GetTriggerMode",
    "VRN_GetCCDTempCommand",
    "VRN_GetAvgSamples",
    "VRN_GetLinearizeLive",
    "VRN_GetSavGolay",
    "VRN_GetMiscFlags",
    "VRN_GetAreaClamp",
    "VRN_GetAreaBinning",
    "VRN_AutoConfigure",
    "VRN_AutoDacBaseline",
    "VRN_GetDualbeamMode",
    "VRN_ComputePeakData",
    "VRN_GetColorimetryEx",
    "VRN_GetCompensation",
    "VRN_GetUnitInfo",
    "VRN_GetHWInfo",
    "VRN_GetFlashVersion",
    "VRN_GetPixelIndexArray",
    "VRN_GetInternalArray",
    "VRN_GetInternalArray",
    "VRN_GetInternalArray",
    "VRN_GetInternalArray",
    "VRN_GetInternalArray",
    "VRN_GetInternalArray",
    "VRN_GetInternalArray",
    "VRN_GetInternalArray",
    "VRN_FreeRunningManual",
    "VRN_GetXunits",
    "VRN_GetProbeMode",
    "VRN_GetProbeCmndReg",
    "VRN_GetMiscSetupVars",
    "VRN_GetInternalArray",
    "VRN_GetDetectorID",
    "VRN_GetPartNumber",
    "VRN_USB2_IsHiSpeed",
    "VRN_SetBufferSize",
};

TEST_F(ConfigurationDocument, ThreeDevicesEachGetTheirOwnCopyAndRecord) {
    // Answers are given per device number. Device 0 has no section, so what is checked on it below
    // comes from the fake driver's own defaults.
    FakeAnswers("[Device1]\r\nIntTimeMs=250\r\nNumPts=1024\r\n[Device2]\r\nHiSpeed=1\r\nSerial=77\r\n");
    CLumo32Doc& d = Open({0, 1, 2});
    ScriptedPrompt prompts;
    ASSERT_EQ(d.LoadConfiguration(), 0);

    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(d.Driver(i)->module, nullptr) << i;
        // A USB device binds the common set and the port-and-USB set, while the names of the board
        // library must stay null in its table.
        for (const char* name : kCommonEntryPoints) EXPECT_NE(d.Driver(i)->Find(name), nullptr) << name;
        for (const char* name : kPortAndUsbEntryPoints) EXPECT_NE(d.Driver(i)->Find(name), nullptr) << name;
        for (const char* name : kBoardLibraryEntryPoints)
            EXPECT_EQ(d.Driver(i)->Find(name), nullptr) << name;
        EXPECT_EQ(CallNames(i), kReadBackOrder) << "device " << i;
    }
    EXPECT_NE(d.Driver(0)->module, d.Driver(1)->module);
    EXPECT_NE(d.Driver(1)->module, d.Driver(2)->module);

    std::vector<std::string> calls = Calls();
    // A log line is the device, the function and its arguments. The last argument of VRN_Init is
    // the board address in decimal: 0x300, 0x310 and 0x320 from Open appear as 768, 784 and 800.
    for (const char* init :
         {"D0 VRN_Init c:\\setups\\unit.stp -1 768", "D1 VRN_Init c:\\setups\\unit.stp -1 784",
          "D2 VRN_Init c:\\setups\\unit.stp -1 800"}) {
        // The search compares whole lines, so the setup path and both numbers have to match
        // exactly.
        EXPECT_NE(std::find(calls.begin(), calls.end(), init), calls.end()) << init;
    }
    for (const char* selectors : {"D0 VRN_GetInternalArray 0", "D0 VRN_GetInternalArray 9"}) {
        EXPECT_NE(std::find(calls.begin(), calls.end(), selectors), calls.end()) << selectors;
    }

    // The driver answers in milliseconds and the record holds seconds: 250 becomes 0.25.
    EXPECT_FLOAT_EQ(d.Device(1)->IntegrationTime, 0.25f);
    EXPECT_EQ(d.Device(1)->NumPoints, 1024);
    EXPECT_EQ(d.Device(2)->HiSpeed, 1);
    EXPECT_EQ(d.Device(2)->SetupInfo.serial, 77);
    EXPECT_EQ(d.Device(2)->DetectorID, 42);
    EXPECT_EQ(d.Device(2)->PartNumber, "PN-2");
    EXPECT_EQ(d.Device(0)->TransferBufferSize, 64);
    EXPECT_EQ(d.Device(0)->BoardAddress, 0x300);
    EXPECT_FLOAT_EQ(d.Device(0)->WavelengthStart, 400.0f);
    // 511 intervals of 0.5 above 400 end at 655.5. The step expected next is that span of 255.5
    // divided by 512, about 0.499 and not 0.5, so the two expectations use different divisors.
    EXPECT_FLOAT_EQ(d.Device(0)->WavelengthStop, 400.0f + 0.5f * 511);
    EXPECT_FLOAT_EQ(d.Device(0)->WavelengthStep, 0.5f * 511 / 512);
    EXPECT_EQ(d.Device(0)->SetupStatus, 2) << "ConfigSaved 0 makes every status word 2";
    EXPECT_EQ(d.Device(0)->LiveSpectrum()[5], 5.0f) << "VRN_Init fills the live spectrum";
    // Loading takes no scan: the live spectrum has values while the same point of the kept
    // spectrum still holds the marker.
    EXPECT_EQ(d.Device(0)->Spectrum()[5], kNoValueMarker);
}

// Two entries for one device must end up with the same module, each holding its own reference to
// it.
TEST_F(ConfigurationDocument, TheSameDeviceTwiceSharesOneCopy) {
    Register(1);
    CLumo32Doc& d = Open({0, 0});
    ScriptedPrompt prompts;
    ASSERT_EQ(d.LoadConfiguration(), 0);
    EXPECT_EQ(d.Driver(0)->module, d.Driver(1)->module);
    // The address is kept so that the loader can be asked about it after the document is gone. It
    // is only looked up, not called.
    const plat::FARPROC init = d.Driver(0)->Find("VRN_Init");
    ASSERT_NE(plat::ModuleFromAddress(reinterpret_cast<const void*>(init)), nullptr);
    // After the count drops to one, the second entry lies outside it but still holds its
    // reference. A document that released just the counted entries would leave the copy loaded,
    // and the last check would find it.
    d.SetCounts(1, d.ViewCount());  // the second entry's copy goes with the document
    doc.reset();
    // Both references are let go: the loader no longer holds the copy.
    EXPECT_EQ(plat::ModuleFromAddress(reinterpret_cast<const void*>(init)), nullptr);
}

// The counterpart of the unsaved case, where the status is 2 whatever VRN_Init answers. With
// ConfigSaved at 1 the answer 1 comes through as it is.
TEST_F(ConfigurationDocument, StatusWordFollowsTheResultOnceAConfigurationWasSaved) {
    app->m_Settings.ConfigSaved = 1;
    FakeAnswers("[Device0]\r\nInitResult=1\r\n");
    CLumo32Doc& d = Open({0});
    ScriptedPrompt prompts;
    ASSERT_EQ(d.LoadConfiguration(), 0);
    EXPECT_EQ(d.Device(0)->SetupStatus, 1);
}

// The configured path does not exist, but a file of the same name lies in the home directory. The
// document takes that one and records its full path in place of the configured one.
TEST_F(ConfigurationDocument, SetupFoundBesideTheConfigurationIsTakenSilently) {
    plat::testing::WriteTextFile(home / "unit.stp", "[Setup]\r\n");
    CLumo32Doc& d = Open({0}, "c:\\gone\\unit.stp");
    ScriptedPrompt prompts;
    ASSERT_EQ(d.LoadConfiguration(), 0);
    EXPECT_EQ(d.Device(0)->SetupFilename, home / "unit.stp");
}

// One expected message box: a piece of its text, enough to recognise it, and the button the script
// presses.
struct Prompted {
    const char* text;
    int answer;
};

// One row of the outcome table. A Calversion of 0 or 100 selects the edition, and the prompts are
// listed in the order they appear. Where ends is true, loadResult and noHardware are not looked
// at, because LoadConfiguration does not return.
struct InitCase {
    const char* name;
    int calversion;
    const char* answers;  // fake driver answers for device 0
    std::vector<Prompted> prompts;
    int files;  // setup dialogs, all cancelled
    bool ends;
    int loadResult;  // of LoadConfiguration when it does not end
    bool noHardware;
    bool noBoard;
};

// Runs each answer of VRN_Init through the choices a user has, and checks the messages shown, the
// number of setup dialogs, the result and whether the program ends.
TEST_F(ConfigurationDocument, EveryInitOutcomeInBothEditions) {
    const char* noHw = "No Hardware Connected.";
    // The first number comes from HWSerial=1002 in the answers of the row; the setup file's number
    // 1001 is the fake driver's own.
    const char* mismatch = "The unit serial number is SNKT1002 and the setup file is for SNKT1001.";
    const char* required = "Initialization Failed. A valid setup file is required.";
    // The two editions' texts differ by a single space after "failed.", so matching them also
    // shows that the right edition's text was chosen. Keep the double space in the second one.
    const char* flashStd = "Load from onboard flash failed. A valid setup file is required.";
    const char* flashCal = "Load from onboard flash failed.  A valid setup file is required.";
    const char* notRunning = "Device 0 does not scan: it has no valid setup file.";
    // As an example, "mismatch, other file" goes like this: YES to the mismatch opens a dialog,
    // which is cancelled; YES to the demand for a setup file opens a second, also cancelled; then
    // the notice that device 0 does not scan appears. That makes three messages and two dialogs,
    // and the load still returns 0.
    const std::vector<InitCase> cases = {
        {"loaded", 0, "InitResult=0", {}, 0, false, 0, false, false},
        {"loaded from flash", 100, "InitResult=1", {}, 0, false, 0, false, false},
        {"no hardware, continue",
         0,
         "InitResult=-1",
         {{"Installer,\r\nand select", plat::IDYES}},
         0,
         false,
         0,
         true,
         false},
        {"no hardware, exit", 0, "InitResult=-1", {{noHw, plat::IDNO}}, 0, true, 0, false, false},
        {"cal: no hardware, continue",
         100,
         "InitResult=-1",
         {{"Installer,and select", plat::IDYES}},
         0,
         false,
         0,
         true,
         false},
        {"cal: no board access",
         100,
         "InitResult=-1",
         {{"all board access", plat::IDNO}},
         0,
         false,
         0,
         false,
         true},
        {"cal: no hardware, exit", 100, "InitResult=-1", {{noHw, plat::IDCANCEL}}, 0, true, 0, false, false},
        // No file chosen either time: the device goes on without a setup that loaded, and says so once.
        {"mismatch, other file",
         0,
         "InitResult=2\r\nHWSerial=1002",
         {{mismatch, plat::IDYES}, {required, plat::IDYES}, {notRunning, plat::IDOK}},
         2,
         false,
         0,
         false,
         false},
        {"mismatch, flash",
         0,
         "InitResult=2\r\nHWSerial=1002",
         {{"CANCEL to exit the program.", plat::IDNO}},
         0,
         false,
         0,
         false,
         false},
        {"mismatch, flash fails, exit",
         0,
         "InitResult=2\r\nHWSerial=1002\r\nLoadEE=0",
         {{mismatch, plat::IDNO}, {flashStd, plat::IDNO}},
         0,
         true,
         0,
         false,
         false},
        // YES continues with the setup file loaded, as the question says, and asks for no file.
        {"cal: mismatch, flash fails, continue",
         100,
         "InitResult=2\r\nHWSerial=1002\r\nLoadEE=0",
         {{mismatch, plat::IDNO}, {flashCal, plat::IDYES}},
         0,
         false,
         0,
         false,
         false},
        {"mismatch, flash fails, continue",
         0,
         "InitResult=2\r\nHWSerial=1002\r\nLoadEE=0",
         {{mismatch, plat::IDNO}, {flashStd, plat::IDYES}},
         0,
         false,
         0,
         false,
         false},
        {"mismatch, exit",
         0,
         "InitResult=2\r\nHWSerial=1002",
         {{mismatch, plat::IDCANCEL}},
         0,
         true,
         0,
         false,
         false},
        {"cal: mismatch, keep",
         100,
         "InitResult=2\r\nHWSerial=1002",
         {{"continue using the incorrect setup file loaded.", plat::IDCANCEL}},
         0,
         false,
         0,
         false,
         false},
        {"bad board address",
         0,
         "InitResult=-2",
         {{"Illegal hardware address.", plat::IDOK}},
         0,
         true,
         0,
         false,
         false},
        {"no setup, browse, then give up",
         0,
         "InitResult=-3",
         {{required, plat::IDYES}, {required, plat::IDNO}},
         1,
         false,
         -3,
         false,
         false},
        {"no setup, exit", 100, "InitResult=-3", {{required, plat::IDNO}}, 0, true, 0, false, false},
    };
    for (const InitCase& c : cases) {
        SCOPED_TRACE(c.name);
        app->m_Settings.Calversion = c.calversion;
        FakeAnswers(std::string("[Device0]\r\n") + c.answers + "\r\n");
        // The log would otherwise carry over from the row before, and the VRN_ChangeNoBoard call
        // of the "no board access" row would be counted again in later ones.
        std::remove((home / "fakedriver.log").c_str());
        CLumo32Doc& d = Open({0});
        ScriptedPrompt prompts;
        for (const Prompted& p : c.prompts) {
            prompts.ExpectMessage(p.text, p.answer);
            // YES to either of these two questions opens a setup dialog, so a cancelled one is
            // queued right behind the message. Rows that recognise the mismatch by another piece
            // of its text, such as "CANCEL to exit the program.", answer differently and queue
            // none.
            if (std::string(p.text) == required && p.answer == plat::IDYES) prompts.ExpectFile(std::nullopt);
            if (std::string(p.text) == mismatch && p.answer == plat::IDYES) prompts.ExpectFile(std::nullopt);
        }
        bool ended = false;
        // No row expects 99, so a load that ends the program when it should have returned cannot
        // pass for a real result.
        int result = 99;
        // Under test the end of the program arrives as an exception, which lets the loop record it
        // and go on to the next row.
        try {
            result = d.LoadConfiguration();
        } catch (const ProgramEnded&) {
            ended = true;
        }
        prompts.VerifyAllShown();
        EXPECT_EQ(ended, c.ends);
        if (!c.ends) {
            EXPECT_EQ(result, c.loadResult);
            EXPECT_EQ(d.NoHardware(), c.noHardware);
        }
        int files = 0;
        for (const auto& seen : prompts.Seen()) {
            if (seen.kind == plat::testing::PromptRecord::Kind::File) {
                ++files;
                EXPECT_EQ(seen.caption, "Device0 Setup File");
                EXPECT_EQ(seen.text, kSetupFilter);
            } else {
                // A message must carry one of these three captions; the row does not say which
                // one.
                EXPECT_TRUE(seen.caption == "Hardware Communication Error" ||
                            seen.caption == kLoadSetupCaption || seen.caption == "Illegal Address")
                    << seen.caption;
            }
        }
        EXPECT_EQ(files, c.files);
        std::vector<std::string> calls = Calls();
        // The call must be logged exactly once when board access is given up and not at all in the
        // other rows.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "D0 VRN_ChangeNoBoard 1"), c.noBoard ? 1 : 0);
        // The driver copy has to be let go before the next row opens the same device with other
        // answers.
        doc.reset();
    }
}

// A unit other than device 0 with a bad board address is named as the installer names it: its program and the
// tab "Device 2"; device 0 keeps the message as it always read.
TEST_F(ConfigurationDocument, ABadBoardAddressNamesTheInstallersTabOfItsDevice) {
    const struct {
        int device;
        const char* text;
    } cases[] = {
        {0,
         "Illegal hardware address. Run VRN Driver Installer and select Device0 tab to correct device0 "
         "settings - "
         "Board Address. The program will terminate."},
        {2,
         "Illegal hardware address. Run vrnsetup (the driver installer) and select Device 2 tab to correct "
         "device 2 settings - Board Address. The program will terminate."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        FakeAnswers(plat::CrtFormat("[Device%d]\r\nInitResult=-2\r\n", c.device));
        // Device 2 is the sole entry and so stands at position 0. A message built from the
        // position instead of the device number would say device 0 and fail.
        CLumo32Doc& d = Open({c.device});
        ScriptedPrompt prompts;
        prompts.ExpectMessage(c.text, plat::IDOK);
        try {
            d.LoadConfiguration();
        } catch (const ProgramEnded&) {
        }
        prompts.VerifyAllShown();
        ASSERT_FALSE(prompts.Seen().empty());
        // ExpectMessage accepts a piece of the text, so the comparison with the recorded prompt is
        // what holds the wording to the whole sentence.
        EXPECT_EQ(prompts.Seen().front().text, c.text);
        doc.reset();
    }
}

// ConfigSaved is 1 here, so the 2 that an unsaved configuration gives to its status words cannot
// be the source of the status checked below.
TEST_F(ConfigurationDocument, FlashSetupAfterAMismatchSetsStatusTwo) {
    app->m_Settings.ConfigSaved = 1;
    FakeAnswers("[Device0]\r\nInitResult=2\r\nHWSerial=1002\r\n");
    CLumo32Doc& d = Open({0});
    ScriptedPrompt prompts;
    prompts.ExpectMessage("does not match the serial number", plat::IDNO);
    ASSERT_EQ(d.LoadConfiguration(), 0);
    EXPECT_EQ(d.Device(0)->SetupStatus, 2);
    std::vector<std::string> calls = Calls();
    // VRN_Init answered 2 as well, so the status alone does not show what happened. This line
    // proves that NO led to the load from flash.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "D0 VRN_LoadEESetup 0"), calls.end());
}

// With no setup named, the first VRN_Init gets default.stp from the home directory. When that
// fails, the file the user picks is stored in the record, and the message says it takes effect at
// the next opening.
TEST_F(ConfigurationDocument, EmptySetupNameTriesTheProgramDefaultThenAsks) {
    FakeAnswers("[Device0]\r\nInitResult=-3\r\n");
    CLumo32Doc& d = Open({0}, "");
    ScriptedPrompt prompts;
    prompts.ExpectMessage("Initialization Failed.", plat::IDYES)
        .ExpectFile(home / "picked.stp")
        .ExpectMessage(
            "Device 0 does not scan: it has no valid setup file. The setup file chosen is loaded when "
            "the configuration is opened again.");
    ASSERT_EQ(d.LoadConfiguration(), 0);
    EXPECT_EQ(d.Device(0)->SetupFilename, home / "picked.stp");
    std::vector<std::string> calls = Calls();
    // rfind with position 0 tests whether the line starts with the text. The first hit is the
    // first attempt, made before the user was asked.
    auto init = std::find_if(calls.begin(), calls.end(),
                             [](const std::string& line) { return line.rfind("D0 VRN_Init", 0) == 0; });
    ASSERT_NE(init, calls.end());
    // The division binds before the addition, so the arguments are appended together with the file
    // name: home, then "default.stp -1 768".
    EXPECT_EQ(*init, "D0 VRN_Init " + home / "default.stp -1 768");
}

// Device 0 is missing and device 1 answers well. The later success must not clear the flag that
// the first device set.
TEST_F(ConfigurationDocument, NoHardwareOnAnyDeviceKeepsTheFlag) {
    FakeAnswers("[Device0]\r\nInitResult=-1\r\nHWClass=10000\r\n[Device1]\r\nInitResult=0\r\n");
    CLumo32Doc& d = Open({0, 1});
    ScriptedPrompt prompts;
    prompts.ExpectMessage("No Hardware Connected.", plat::IDYES);
    ASSERT_EQ(d.LoadConfiguration(), 0);
    EXPECT_TRUE(d.NoHardware());
    EXPECT_EQ(d.Device(0)->HardwareInfo.unitClass, kNoHardwareClass);
}

// A unit missing at start is named by its own device number, in both editions' texts, and the device is
// known as not answering (its view says so rather than naming the unit of its setup file).
TEST_F(ConfigurationDocument, AMissingUnitIsNamedByItsDevice) {
    for (int calversion : {0, 100}) {
        SCOPED_TRACE(calversion);
        app->m_Settings.Calversion = calversion;
        FakeAnswers("[Device0]\r\nInitResult=0\r\n[Device4]\r\nInitResult=-1\r\nHWClass=10000\r\n");
        // Device 4 stands at position 1, so the record is read below as Device(1) while the
        // message has to say Device 4.
        CLumo32Doc& d = Open({0, 4});
        ScriptedPrompt prompts;
        // The installer's own name and its tab's, as the user finds them.
        prompts.ExpectMessage("select Device 4 tab to check device 4 settings", plat::IDYES);
        ASSERT_EQ(d.LoadConfiguration(), 0);
        prompts.VerifyAllShown();
        EXPECT_EQ(prompts.Seen()[0].text.find("Device0"), std::string::npos);
        EXPECT_NE(prompts.Seen()[0].text.find("run vrnsetup (the driver installer)"), std::string::npos);
        EXPECT_FALSE(d.Device(0)->NotResponding);
        EXPECT_TRUE(d.Device(1)->NotResponding);
        doc.reset();
    }
}

// The device is registered but no library file is put in place, so binding fails at the loader.
// The message shows Error -1 from the binding, while LoadConfiguration itself returns -2.
TEST_F(ConfigurationDocument, MissingLibraryIsReportedAndTheLoadFails) {
    Register(0);
    doc = std::make_unique<CLumo32Doc>();
    doc->SetConfigurationPath(Config("config.txt", Sources({0})));
    ScriptedPrompt prompts;
    prompts.ExpectMessage("C:\\WINNT\\System32\\drivers\\Device0\\VRN32.DLL").ExpectMessage("Error -1");
    EXPECT_EQ(doc->LoadConfiguration(), -2);
    EXPECT_EQ(prompts.Seen()[0].caption, "LoadLibrary VRN32 failed");
    // The loader's reason follows the path.
    EXPECT_NE(prompts.Seen()[0].text.find("libVRN32.so"), std::string::npos) << prompts.Seen()[0].text;
    EXPECT_EQ(prompts.Seen()[1].caption, "InitDllFunctionPointers Failed.");

    // Opening it offers to go on without hardware.
    ScriptedPrompt open;
    // Opening repeats the two messages of the failed load and then asks. YES makes OnOpenDocument
    // return true although no driver is bound.
    open.ExpectMessage("C:\\WINNT")
        .ExpectMessage("Error -1")
        .ExpectMessage("Driver dll not loaded", plat::IDYES);
    auto other = std::make_unique<CLumo32Doc>();
    EXPECT_TRUE(other->OnOpenDocument(doc->ConfigurationPath()));
}

// A DIO-24 card on NT goes through VRN32NT, where a USB device uses VRN32, so both the path and
// the caption must name the board library.
TEST_F(ConfigurationDocument, CardOnNtNamesTheBoardLibraryWhenMissing) {
    Register(0, kInterfaceDio24);
    doc = std::make_unique<CLumo32Doc>();
    doc->SetConfigurationPath(Config("config.txt", Sources({0})));
    ScriptedPrompt prompts;
    prompts.ExpectMessage("Device0\\VRN32NT.DLL").ExpectMessage("Error -1");
    EXPECT_EQ(doc->LoadConfiguration(), -2);
    EXPECT_EQ(prompts.Seen()[0].caption, "LoadLibrary VRN32NT failed");
}

// A configuration naming a device the installer has since removed: the message gives the reason, never an
// empty one after the library's caption.
TEST_F(ConfigurationDocument, ARemovedDeviceIsNamedWithItsReason) {
    Register(0);
    InstallDriverCopy(FAKE_DRIVER_FULL, 0);
    doc = std::make_unique<CLumo32Doc>();
    // Device 2 has no registration, while device 0 is registered and installed but not named by
    // the configuration. The reason must be about the device asked for.
    doc->SetConfigurationPath(Config("config.txt", Sources({2})));
    ScriptedPrompt prompts;
    prompts.ExpectMessage("No driver library is registered for this device.").ExpectMessage("Error -1");
    EXPECT_EQ(doc->LoadConfiguration(), -2);
    prompts.VerifyAllShown();
    EXPECT_EQ(prompts.Seen().at(0).caption, "LoadLibrary VRN32NT failed");
}

// Binding stops at the first name the library lacks. Pointers filled before it stay usable, the
// later ones stay null, and the load still returns 0 because calls through a null entry are
// skipped.
TEST_F(ConfigurationDocument, MissingEntryPointEndsTheBindingAndNothingCallsThroughIt) {
    Register(0);
    InstallDriverCopy(FAKE_DRIVER_PARTIAL, 0);
    doc = std::make_unique<CLumo32Doc>();
    doc->SetConfigurationPath(Config("config.txt", Sources({0})));
    ScriptedPrompt prompts;
    prompts.ExpectMessage("Couldn't load function: VRN_GetNumPtsLive");
    ASSERT_EQ(doc->LoadConfiguration(), 0);
    EXPECT_EQ(prompts.Seen()[0].caption, "VRN32");
    const DriverTable& t = *doc->Driver(0);
    EXPECT_NE(t.VRN_GetIntegrateTime, nullptr);
    EXPECT_EQ(t.VRN_GetNumPtsLive, nullptr);
    EXPECT_EQ(t.VRN_GetUnitInfo, nullptr);
    EXPECT_EQ(t.VRN_ChangeBoardAddr, nullptr) << "the port-and-USB set is not bound after a missing name";
    // Bound entry points answered; the others left the record as it was.
    EXPECT_FLOAT_EQ(doc->Device(0)->IntegrationTime, 0.1f);
    EXPECT_EQ(doc->Device(0)->DetectorID, 0);
    std::vector<std::string> names = CallNames(0);
    // The read-back reaches VRN_GetUnitInfo in its usual order, but the null entry keeps the call
    // from arriving at the driver.
    EXPECT_EQ(std::count(names.begin(), names.end(), "VRN_GetUnitInfo"), 0);
}

// The rule that lets the read-back run over a partly bound table: a call through a null entry
// returns 0 and leaves its output variables alone. Callers must therefore set their outputs
// beforehand, since a 0 does not mean that they were written.
TEST(DriverTableCall, UnboundEntryPointWritesNothingAndAnswersZero) {
    DriverTable table;
    int serial = 5;
    EXPECT_EQ(table.Call(&DriverTable::VRN_GetUnitInfo, &serial, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(serial, 5);
    float time = 3.0f;
    table.Call(&DriverTable::VRN_GetIntegrateTime, &time, nullptr);
    EXPECT_EQ(time, 3.0f);
    EXPECT_EQ(table.Call(&DriverTable::VRN_USB2_IsHiSpeed), 0);
    // Storing under a name the table does not have is refused with false.
    EXPECT_FALSE(table.Store("VRN_NoSuchName", nullptr));
}

TEST_F(ConfigurationDocument, FirmwarePaneNamesDeviceZerosInterface) {
    RegisterLumo32Menus(app->Parts().secondaryViews);
    auto* frame = new CMainFrame;
    ASSERT_TRUE(frame->LoadFrame(IDR_MAINFRAME, ui::WS_OVERLAPPEDWINDOW));
    // The test creates the frame itself, so it also deletes it at the end and clears this pointer,
    // which would otherwise refer to a destroyed window.
    app->m_pMainWnd = frame;
    struct Case {
        plat::DWORD interfaceType;
        const char* answers;
        const char* pane;
    };
    // The USB text depends on the HiSpeed answer, while the cards are named by interface type
    // alone. Type 7 has no name, so the pane keeps just its label.
    const Case cases[] = {
        {kInterfaceUsb, "HiSpeed=1", "Firmware: USB 2.0 HiSpeed"},
        {kInterfaceUsb, "HiSpeed=0", "Firmware: USB 1.0/1.1"},
        {kInterfaceDio24, "", "Firmware: DIO-24"},
        {kInterfacePci6503, "", "Firmware: PCI-6503"},
        {kInterfacePcmcia, "", "Firmware: PCMCIA"},
        {7, "", "Firmware: "},
    };
    // With this code the cards load the VRN32 copy that Open installs. On NT a card would look for
    // VRN32NT and the load would fail before the pane is written.
    g_OsVersionCode = 3;  // the 9x platform drives every device through VRN32
    for (const Case& c : cases) {
        // Registering again replaces the interface of the previous row. Open then finds a driver
        // path and leaves the type as it is.
        Register(0, c.interfaceType);
        FakeAnswers(std::string("[Device0]\r\n") + c.answers + "\r\n");
        CLumo32Doc& d = Open({0});
        ScriptedPrompt prompts;
        ASSERT_EQ(d.LoadConfiguration(), 0);
        EXPECT_EQ(frame->GetPaneText(6), c.pane);
        doc.reset();
    }
    delete frame;
    app->m_pMainWnd = nullptr;
}

// A configuration that leaves device 0 out names its first device's board: the pane does not keep the USB
// text of the configuration opened before it.
TEST_F(ConfigurationDocument, FirmwarePaneOfAConfigurationWithoutDeviceZero) {
    RegisterLumo32Menus(app->Parts().secondaryViews);
    auto* frame = new CMainFrame;
    ASSERT_TRUE(frame->LoadFrame(IDR_MAINFRAME, ui::WS_OVERLAPPEDWINDOW));
    app->m_pMainWnd = frame;
    g_OsVersionCode = 3;
    Register(0, kInterfaceUsb);
    Register(1, kInterfaceDio24);
    FakeAnswers("[Device0]\r\nHiSpeed=0\r\n");
    ScriptedPrompt prompts;
    // The USB text is put there first so that the next load has something to replace. A pane left
    // untouched would still show it and fail.
    ASSERT_EQ(Open({0}).LoadConfiguration(), 0);
    EXPECT_EQ(frame->GetPaneText(6), "Firmware: USB 1.0/1.1");
    doc.reset();
    ASSERT_EQ(Open({1}).LoadConfiguration(), 0);
    EXPECT_EQ(frame->GetPaneText(6), "Firmware: DIO-24");
    doc.reset();
    // Device 0 is the second entry here and still decides the text, ahead of the card listed
    // first.
    ASSERT_EQ(Open({1, 0}).LoadConfiguration(), 0);
    EXPECT_EQ(frame->GetPaneText(6), "Firmware: USB 1.0/1.1") << "device 0 wherever it stands";
    doc.reset();
    delete frame;
    app->m_pMainWnd = nullptr;
}

// Two kinds of device in one document: the card at position 0 binds the common names plus the
// board set, and the USB unit at position 1 the port-and-USB set. Each table must lack the other's
// names.
TEST_F(ConfigurationDocument, CardOnNtGetsTheBoardSetAndUsbKeepsThePortSet) {
    Register(0, kInterfaceDio24);
    Register(1, kInterfaceUsb);
    InstallDriverCopy(FAKE_DRIVER_BOARD, 0, "libVrn32nt.so");
    InstallDriverCopy(FAKE_DRIVER_FULL, 1);
    doc = std::make_unique<CLumo32Doc>();
    doc->SetConfigurationPath(Config("config.txt", Sources({0, 1})));
    ScriptedPrompt prompts;
    // The message about the event is shown but does not stop the load, which still returns 0.
    prompts.ExpectMessage("Could not open event VRNdeviceXevent");
    ASSERT_EQ(doc->LoadConfiguration(), 0);
    for (const char* name : kBoardLibraryEntryPoints) {
        EXPECT_NE(doc->Driver(0)->Find(name), nullptr) << name;
        EXPECT_EQ(doc->Driver(1)->Find(name), nullptr) << name;
    }
    for (const char* name : kPortAndUsbEntryPoints) {
        EXPECT_EQ(doc->Driver(0)->Find(name), nullptr) << name;
        EXPECT_NE(doc->Driver(1)->Find(name), nullptr) << name;
    }
    std::vector<std::string> board = CallNames(0);
    // These two calls belong to the read-back of a USB device; the card goes without them.
    EXPECT_EQ(std::count(board.begin(), board.end(), "VRN_FreeRunningManual"), 0);
    EXPECT_EQ(std::count(board.begin(), board.end(), "VRN_GetProbeMode"), 0);
    std::vector<std::string> calls = Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "D0 VRN_InquaryDriverHardware"), calls.end());
}

TEST_F(ConfigurationDocument, IdentificationLibraryFollowsTheBasisSetting) {
    CLumo32Doc& d = Open({0});
    {
        // The inner block ends this script before the next one is created, so the two do not
        // overlap.
        ScriptedPrompt prompts;
        ASSERT_EQ(d.LoadConfiguration(), 0);
        EXPECT_EQ(d.Rexid().module, nullptr) << "an empty Basis never loads it";
    }
#ifdef LUMO_WITH_VRN32
    doc.reset();
    app->m_Settings.Basis = "c:\\basis.bas";
    app->Parts().rexidLibrary = REXID_FILE;
    {
        CLumo32Doc& again = Open({0});
        ScriptedPrompt prompts;
        ASSERT_EQ(again.LoadConfiguration(), 0);
        ASSERT_NE(again.Rexid().module, nullptr);
        EXPECT_NE(again.Rexid().REXID_SaveBasis, nullptr);
        EXPECT_NE(again.Rexid().REXID_GetBasisTarget, nullptr);
    }
#endif
    doc.reset();
    app->m_Settings.Basis = "c:\\basis.bas";
    // The partial fake driver is loaded as the identification library and lacks REXID_FindMatch.
    // Unlike a partly bound device driver, which keeps the pointers it has, this library is
    // dropped whole and the load goes on.
    app->Parts().rexidLibrary = FAKE_DRIVER_PARTIAL;
    CLumo32Doc& partial = Open({0});
    ScriptedPrompt prompts;
    prompts.ExpectMessage("Couldn't load function: REXID_FindMatch");
    ASSERT_EQ(partial.LoadConfiguration(), 0);
    EXPECT_EQ(prompts.Seen()[0].caption, "REXID");
    EXPECT_EQ(partial.Rexid().module, nullptr) << "a partly bound library counts as absent";
    EXPECT_EQ(partial.Rexid().REXID_SaveBasis, nullptr);
}

TEST_F(ConfigurationDocument, SaveAsCancelledStillSavesAndConfigSavedIsSet) {
    CLumo32Doc& d = Open({0});
    {
        ScriptedPrompt prompts;
        ASSERT_EQ(d.LoadConfiguration(), 0);
    }
    const std::string path = d.ConfigurationPath();
    // The file is deleted first, so what is read back can come only from the save.
    std::remove(path.c_str());
    ScriptedPrompt prompts;
    // No name is chosen. The document keeps its path and the configuration is written there all
    // the same.
    prompts.ExpectFile(std::nullopt);
    d.OnSaveConfigurationAs();
    EXPECT_EQ(prompts.Seen()[0].caption, kSaveConfigurationTitle);
    EXPECT_EQ(d.ConfigurationPath(), path);
    std::string saved = ReadTextFile(path);
    EXPECT_NE(saved.find("nSources=1"), std::string::npos) << saved;
    // The address is written in decimal: 0x300 is 768.
    EXPECT_NE(saved.find("Addr=768"), std::string::npos) << saved;
    // The graph beside the configuration, named relative to the data root.
    EXPECT_NE(saved.find("GraphFilename=config.g00\r\n"), std::string::npos) << saved;
    EXPECT_EQ(app->m_Settings.ConfigSaved, 1);
    // The setting must reach the stored profile as well as memory, because it decides at later
    // loads whether the status words follow VRN_Init.
    EXPECT_EQ(app->GetProfileInt("Settings", "ConfigSaved", 0), 1);

    // Choosing a name both writes the new file and moves the document to it.
    prompts.ExpectFile(home / "other.txt");
    d.OnSaveConfigurationAs();
    EXPECT_EQ(d.ConfigurationPath(), home / "other.txt");
    EXPECT_NE(ReadTextFile(home / "other.txt").find("DeviceNum=0"), std::string::npos);
}

TEST_F(ConfigurationDocument, ClosingAModifiedConfigurationAsksAndSaves) {
    CLumo32Doc& d = Open({0});
    ScriptedPrompt prompts;
    ASSERT_EQ(d.LoadConfiguration(), 0);
    // A copy of the path, so the check after closing does not need the document.
    const std::string path = d.ConfigurationPath();
    std::remove(path.c_str());
    d.SetModifiedFlag(true);
    prompts.ExpectMessage(
        "Configuration or graph data has changed.\r\nDo you wish to save changes to " + path + "?",
        plat::IDYES);
    d.OnCloseDocument();
    EXPECT_EQ(prompts.Seen().back().caption, "Close Configuration");
    EXPECT_NE(ReadTextFile(path).find("nSources=1"), std::string::npos);
}

TEST_F(ConfigurationDocument, ViewsRoundTripWithTheirDefaults) {
    Register(0);
    Register(1);
    InstallDriverCopy(FAKE_DRIVER_FULL, 0);
    InstallDriverCopy(FAKE_DRIVER_FULL, 1);
    doc = std::make_unique<CLumo32Doc>();
    // The file name has no extension, which matters for the graph name at the end. View 0 sets a
    // few keys only: entry 1 gets a source and a start wavelength, and the rest must come out as
    // the defaults 200 and 2200.
    doc->SetConfigurationPath(Config(
        "views", Sources({0, 1}) +
                     "[View0]\r\nGrCode=2\r\nSourceListSize=2\r\nndxSource1=1\r\nWavelenStart1=900.5\r\n"));
    ScriptedPrompt prompts;
    ASSERT_EQ(doc->LoadConfiguration(), 0);
    const ViewDefinition& view = *doc->Definition(0);
    EXPECT_EQ(view.GrCode, 2);
    EXPECT_EQ(view.Entries[1].source, 1);
    EXPECT_FLOAT_EQ(view.Entries[0].wavelenStart, 200.0f);
    EXPECT_FLOAT_EQ(view.Entries[0].wavelenStop, 2200.0f);
    EXPECT_FLOAT_EQ(view.Entries[1].wavelenStart, 900.5f);
    EXPECT_EQ(doc->Definition(5)->SourceListSize, 16) << "unread definitions keep their defaults";
    // Without an extension the graph name stays as read.
    doc->WriteConfigurationFile(doc->ConfigurationPath());
    std::string text = ReadTextFile(doc->ConfigurationPath());
    // Values the file left out are written with their defaults. Numbers are written in their
    // shortest form, so 200 has no decimals and 900.5 keeps its one.
    for (const char* line : {"WavelenStart0=200\r\n", "WavelenStop0=2200\r\n", "WavelenStart1=900.5\r\n",
                             "WavelenStop1=2200\r\n", "SourceListSize=2\r\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    }
    EXPECT_NE(text.find("GraphFilename=\r\n"), std::string::npos) << text;
}

// The rows go past the limits on counts, list size, source index and device number: a list of 17,
// an index of 3 with a single source, a device number of 16 or below zero.
TEST_F(ConfigurationDocument, MalformedConfigurationsAreRefusedAndChangeNothing) {
    // The last row opens normally, so device 0 needs its registration and driver copy, or messages
    // about a missing library would appear.
    Register(0);
    InstallDriverCopy(FAKE_DRIVER_FULL, 0);
    const char* files[] = {
        "[Lumo32]\r\nnSources=0\r\n",
        "[Lumo32]\r\nnSources=abc\r\n",
        "[Lumo32]\r\nnSources=99\r\nnViews=1\r\n",
        "[Lumo32]\r\nnSources=-4\r\n",
        "[Lumo32]\r\nnSources=1\r\nnViews=0\r\n",
        "[Lumo32]\r\nnSources=1\r\nnViews=40\r\n",
        "[Lumo32]\r\nnSources=1\r\nnViews=1\r\n[View0]\r\nSourceListSize=17\r\n",
        "[Lumo32]\r\nnSources=1\r\nnViews=1\r\n[View0]\r\nSourceListSize=2\r\nndxSource1=3\r\n",
        "[Lumo32]\r\nnSources=1\r\nnViews=1\r\n[Source0]\r\nDeviceNum=16\r\n",
        "[Lumo32]\r\nnSources=1\r\nnViews=1\r\n[Source0]\r\nDeviceNum=-2\r\n",
        "[Lumo32]\r\nnSources=1\r\nnViews=1\r\n[Source0]\r\nDevic",
    };
    for (const char* text : files) {
        SCOPED_TRACE(text);
        std::string path = Config("bad.txt", text);
        ScriptedPrompt prompts;
        // A truncated key reads as missing: the file is usable with its defaults.
        const bool usable = std::string(text).find("Devic") != std::string::npos &&
                            std::string(text).find("DeviceNum") == std::string::npos;
        if (!usable) prompts.ExpectMessage(kIllegalConfigurationMessage);
        auto d = std::make_unique<CLumo32Doc>();
        EXPECT_EQ(d->OnOpenDocument(path), usable);
        if (!usable) {
            EXPECT_EQ(prompts.Seen()[0].caption, kConfigurationErrorCaption);
            // Refusal comes before any binding, so the first entry has no module.
            EXPECT_EQ(d->Driver(0)->module, nullptr);
        }
        // Opening must not write to the file, whether it was refused or accepted with defaults.
        EXPECT_EQ(ReadTextFile(path), text);
        d.reset();
    }
}

}  // namespace
