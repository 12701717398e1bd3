// The spectrum view's device settings and probe commands over a configuration opened the way start-up
// opens it, with the device's entry points replaced by a scripted unit: which entry points each command
// calls with which values, what a cancelled or refused dialog leaves alone, and the menu states.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "AcquisitionSettingDlgs.h"
#include "AmplitudeCalDlg.h"
#include "CalibrationMenu.h"
#include "ChartTransfer.h"
#include "DeviceSettingsCommands.h"
#include "DialogBar.h"
#include "DriverTable.h"
#include "InstrumentProcedures.h"
#include "KineticSampleDlg.h"
#include "Lumo32App.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "NextDialog.h"
#include "ProcessingDlgs.h"
#include "ProgramFixture.h"
#include "Resource.h"
#include "ScriptedPrompt.h"
#include "SerialTitle.h"
#include "TriggerModeDlg.h"
#include "ValueDialogTable.h"
#include "ValueDlg.h"
#include "plat/Clock.h"
#include "plat/NumberText.h"

namespace {

using plat::testing::ScriptedPrompt;
using plat::testing::WriteTextFile;

// State shared by the scripted entry points below and the tests. An entry that logs appends its
// name and arguments to `calls`, so a test can compare the exact order of calls; several getters
// answer without logging, so polling them for a menu state leaves the list alone. A test changes
// the other fields to decide what the unit reports next.
struct Unit {
    std::vector<std::string> calls;
    // Integration time in seconds that the unit holds. Many expected lists contain "ChangeIntTime
    // 0.1" because of this start value, so changing it breaks them.
    float time = 0.1f;
    int16_t mode = 0;
    int avgSamples = 4;
    int probeReg = 0;
    int probeMode = 0;
    // Spectra the unit buffers. FlashCommands expects this 10 to be put back after a save to
    // flash.
    int bufferSize = 10;
    // What SaveEESetup returns: 1 is taken by the commands as success and 0 as failure.
    int flashResult = 1;
    int counters = 0;
    // Last offset the unit accepted, which SetShowoffFlag reports back. It differs from the count
    // sent when that count was out of range.
    float offsetInForce = 0;
};
// The driver table takes plain function pointers, which cannot carry an object, so the entry
// points reach their state through this global. DeviceCommands::PrepareHome replaces it with a
// fresh Unit for each test.
Unit g_Unit;

void Log(const std::string& call) {
    g_Unit.calls.push_back(call);
}
// "%g" gives at most six significant digits, so 0.1f, which widens to 0.10000000149, logs as "0.1"
// and 16385 logs whole. A whole number of seven or more digits would turn to exponent form, such
// as 1e+06, and expected texts have to allow for that.
std::string Num(double value) {
    return plat::CrtFormat("%g", value);
}

// The unit keeps integration times from 4 ms to 60 s.
void ChangeIntTime(float* t, float* second) {
    // The log takes the time asked for, before the clamp. A test can therefore see both halves:
    // 0.001 is logged as "ChangeIntTime 0.001" while the unit holds 0.004, which the next
    // GetIntegrateTime returns.
    Log("ChangeIntTime " + Num(*t));
    // The time in force goes back through `second`; `*t` keeps what the caller asked for.
    g_Unit.time = std::clamp(*t, 0.004f, 60.0f);
    *second = g_Unit.time;
}
void GetIntegrateTime(float* t, float* second) {
    Log("GetIntegrateTime");
    *t = g_Unit.time, *second = g_Unit.time;
}
int EndThread() {
    Log("USB2_EndThread");
    return 0;
}
void ResetAverage() {
    Log("ResetAverage");
}
// Logs the count without storing it, so GetAvgSamples goes on answering g_Unit.avgSamples. A test
// that finds a new AvgSamples in the device record therefore knows it came from the command's own
// entry.
void SetupAveraging(int16_t n) {
    Log("SetupAveraging " + Num(n));
}
int GetAvgSamples() {
    return g_Unit.avgSamples;
}
void GetTriggerMode(int16_t* m) {
    *m = g_Unit.mode;
}
void ChangeTriggerMode(int16_t* m) {
    Log("ChangeTriggerMode " + Num(*m));
    // Kept so that GetTriggerMode answers with the mode last set, as a command that reads the mode
    // back expects.
    g_Unit.mode = *m;
}
int SetBufferSize(int n) {
    Log("SetBufferSize " + Num(n));
    // A count of 0 or less changes nothing and works as a query, since the size in force is
    // returned either way. Above 50 the unit holds 50: a request for 81 returns 50, and this is
    // the number the device record must take.
    if (n > 0) g_Unit.bufferSize = std::min(n, 50);
    return g_Unit.bufferSize;
}
int AvgBufferFifoData(int f) {
    Log("AvgBufferFifoData " + Num(f));
    return 0;
}
int BufferFifoData(int f) {
    Log("BufferFifoData " + Num(f));
    return 0;
}
// Reports an empty status text and no spectrum ready, and leaves the other buffers untouched. A
// command that ends by asking for a conversion thus finishes without new data to plot.
int16_t Convert(float*, float*, char* status, float*, int* ready, float*, int*, int16_t) {
    Log("Convert");
    status[0] = '\0';
    *ready = 0;
    return 0;
}
int ModeCtl(int16_t m) {
    Log("USB2_ModeCtl " + Num(m));
    return 0;
}
// Not logged, because menu states read the register too and would add entries to the exact call
// lists. ProbeLamp1 and ProbeReference do not change the register either, so a test sets probeReg
// itself to show the unit's new state.
int GetProbeCmndReg() {
    return g_Unit.probeReg;
}
int GetProbeMode() {
    return g_Unit.probeMode;
}
void ChangeProbeMode(int m) {
    Log("ChangeProbeMode " + Num(m));
}
int ProbeLamp1(int f) {
    Log("ProbeLamp1 " + Num(f));
    return 0;
}
int ProbeReference(int f) {
    Log("ProbeReference " + Num(f));
    return 0;
}
void OpticSwitch(int f) {
    Log("OpticSwitch " + Num(f));
}
int FanConfig(int c) {
    Log("Set_FanCtl_Config " + Num(c));
    return 0;
}
int FanToti(float t) {
    Log("Set_FanCtl_Toti " + Num(t));
    return 0;
}
int FanThyst(float h) {
    Log("Set_FanCtl_Thyst " + Num(h));
    return 0;
}
int FanOn() {
    Log("Set_FanSwitch_ON");
    return 0;
}
int FanOff() {
    Log("Set_FanSwitch_OFF");
    return 0;
}
void ProbeExtSource(int f) {
    Log("ProbeExtSource " + Num(f));
}
int FreeRunning(int f) {
    Log("FreeRunningManual " + Num(f));
    return 0;
}
int16_t SaveEESetup(int16_t page) {
    Log("SaveEESetup " + Num(page));
    return static_cast<int16_t>(g_Unit.flashResult);
}
int GetCounters(int* out) {
    // Zero tells the caller that there are no counters, and `out` is left unwritten. With counters
    // on, the first value is the full counter and the second the Ibn counter, in the order the
    // message shows them.
    if (!g_Unit.counters) return 0;
    out[0] = 12, out[1] = 34;
    return 1;
}
// The unit keeps its offset voltage for counts outside its range, as the driver does.
constexpr float kUnitOffsetRange = 30000.0f;
void ChangeOffset(float* counts) {
    Log("ChangeOffset " + Num(*counts));
    // Counts beyond plus or minus 30000 leave the earlier offset in force: after 0, a request for
    // 50000 is logged but SetShowoffFlag still answers 0. The command learns from that difference
    // that the unit refused the value.
    if (std::fabs(*counts) <= kUnitOffsetRange) g_Unit.offsetInForce = *counts;
}
int16_t SetShowoffFlag(int, float* offsetCounts) {
    *offsetCounts = g_Unit.offsetInForce;
    return 0;
}

void ReadMuxAll(float* array, float* board, float* teca, float* ext, float* vref, int cached) {
    Log("ReadMuxAll " + Num(cached));
    *array = -10.0f, *board = 31.25f, *teca = 1.5f, *ext = 4.0f, *vref = 2048.0f;
}
void GetCCDTempCommand(float* setpoint, int* cooler) {
    *setpoint = -15.0f, *cooler = 1;
}
int GetVRefEn() {
    return 0;
}

// The decode stays 1 whatever ChangeMux was sent, so the gain dialog opens with its radio 1 ticked
// on each use.
void GetMuxDecode(float* values, int* decode) {
    values[0] = 10.0f, values[1] = 20.0f;
    *decode = 1;
}
void ChangeMux(int reg) {
    Log("ChangeDetectorMuxSettings " + Num(reg));
}
void LinearizeResponse(int f) {
    Log("LinearizeResponse " + Num(f));
}
// Reported as the fifth flag of GetMiscFlags. It lies outside g_Unit and PrepareHome does not
// reset it, so a test that depends on it has to set it first.
int g_LinearizationActive = 0;
int GetMiscFlags(int* a, int* b, int* c, int* d, int* e, int* f, int* g, int* h) {
    *a = *b = *c = *d = *f = *g = *h = 0;
    *e = g_LinearizationActive;
    return 0;
}
void StoreCopylive(int background, int recompute) {
    Log("OnStoreCopylive " + Num(background) + " " + Num(recompute));
}
// Logs the selector and the room offered but writes no values. Tests that need contents install
// FillInternalArray instead, whose log line has no count, so the expected texts differ between the
// two.
int GetInternalArray(int*, int* count, int selector, int*) {
    Log("GetInternalArray " + Num(selector) + " " + Num(*count));
    return 0;
}
void SetCCDTemp(float* setpoint, int enable) {
    Log("SetCCDTemp " + Num(*setpoint) + " " + Num(enable));
}
void Read8bitMuxADC(float* a, float* b, float* c, float* d) {
    *a = -5.0f, *b = 30.0f, *c = 1.0f, *d = 25.0f;
}

// The driver's own dual-beam state, separate from the DualbeamMode in the device record. It is not
// reset between tests, so a test that reads it has to set it first.
int16_t g_Dualbeam = 0;
void GetDualbeamMode(int16_t* mode) {
    *mode = g_Dualbeam;
}
int16_t SetupDualbeam(int flag) {
    Log("SetupDualbeam " + Num(flag));
    g_Dualbeam = static_cast<int16_t>(flag);
    return 0;
}

// Gives the same answer however often ChangeCompensation ran: unit 2, 2856 K and the file
// "cal.dat". A unit other than 2 found in the device record after the dialog was accepted
// therefore came from the dialog and not from this read.
void GetCompensation(float* degK, float* mult, int16_t* cal, int16_t* bg, int16_t* ref, char* refFile,
                     char* binRefFile) {
    Log("GetCompensation");
    *degK = 2856.0f, *mult = 1.0f, *cal = 2, *bg = 0, *ref = 0;
    // The bound of 260 relies on the caller's name buffer being at least that long.
    std::snprintf(refFile, 260, "%s", "cal.dat");
    binRefFile[0] = '\0';
}
void ChangeCompensation(float* degK, float*, int16_t* cal, int16_t*, int16_t* ref, char* refFile, char*) {
    // The multiplier, the background flag and the binary file name are left out of the log, so no
    // test here can see what was sent for them.
    Log("ChangeCompensation " + Num(*degK) + " " + Num(*cal) + " " + Num(*ref) + " " + refFile);
}
int LoadInternalArray(int*, int selector, int*) {
    Log("LoadInternalArray " + Num(selector));
    return 0;
}
// Array k holds k*1000 + pixel; the wavelength array 400 + pixel.
int FillInternalArray(int* into, int* count, int selector, int*) {
    Log("GetInternalArray " + Num(selector));
    // The entry point is declared with an int pointer but carries 32-bit floats, so the buffer is
    // written through a float pointer.
    auto* values = reinterpret_cast<float*>(into);
    // The values tell which array and pixel they came from: index 3 of array 5 is 5003, and index
    // 10 of the wavelength array 3 is 410. `*count` bounds the fill and has to match the room in
    // the caller's buffer.
    for (int i = 0; i < *count; ++i) values[i] = selector == 3 ? 400.0f + i : selector * 1000.0f + i;
    return 0;
}
// Script does not install this entry; the kinetic test sets it on both drivers itself. An empty
// file name leaves two spaces in the log, as in "SetKineticMode  0 0".
int SetKineticMode(const char* file, int seconds, int preTriggerMs) {
    Log("SetKineticMode " + std::string(file) + " " + Num(seconds) + " " + Num(preTriggerMs));
    return 0;
}
void AreaBinAllRows(int f) {
    Log("AreaBinAllRows " + Num(f));
}
void OpticSwitch2(int f) {
    Log("OpticSwitch2 " + Num(f));
}
// Answer of both paddle entries: 1 for a paddle that responds, 0 for one that does not.
// PrepareHome sets it back to 1.
int g_PaddleResult = 1;
int InitPaddle(int port) {
    Log("InitPaddle " + Num(port));
    return g_PaddleResult;
}
int OutputPaddle(int c) {
    // The command is a character code, so it is logged as the character: the code 51 appears as
    // "OutputPaddle 3".
    Log(std::string("OutputPaddle ") + static_cast<char>(c));
    return g_PaddleResult;
}

// The unit keeps 25 % of each peak over 5 pixels, interpolated.
int SetupCentroid(int direction, float* ratio, int* pixels, int* interpolate) {
    // One entry point works both ways: direction 1 fills the caller's values, anything else takes
    // them. What is written is logged but not kept, so the next read again gives 0.25, 5 and 1.
    if (direction == 1) {
        *ratio = 0.25f, *pixels = 5, *interpolate = 1;
        Log("SetupCentroid read");
    } else {
        Log("SetupCentroid " + Num(*ratio) + " " + Num(*pixels) + " " + Num(*interpolate));
    }
    return 1;
}

int OnCalcSavGolay(int kind, int points, int enable) {
    Log("OnCalcSavGolay " + Num(kind) + " " + Num(points) + " " + Num(enable));
    return 1;
}

// Replaces entries in a table that start-up has already filled; an entry not named here keeps the
// function it had. A command that starts to use another entry point needs a line here, or its call
// goes past the log.
void Script(DriverTable& t) {
    t.VRN_SetupCentroid = SetupCentroid;
    t.VRN_OnCalcSavGolay = OnCalcSavGolay;
    t.VRN_GetCompensation = GetCompensation;
    t.VRN_ChangeCompensation = ChangeCompensation;
    t.VRN_LoadInternalArray = LoadInternalArray;
    t.VRN_OpticSwitch2 = OpticSwitch2;
    t.VRN_AreaBinAllRows = AreaBinAllRows;
    t.VRN_InitPaddle = InitPaddle;
    t.VRN_OutputPaddle = OutputPaddle;
    t.VRN_GetDualbeamMode = GetDualbeamMode;
    t.VRN_SetupDualbeam = SetupDualbeam;
    t.VRN_GetDetectorMuxDecode = GetMuxDecode;
    t.VRN_ChangeDetectorMuxSettings = ChangeMux;
    t.VRN_LinearizeResponse = LinearizeResponse;
    t.VRN_GetMiscFlags = GetMiscFlags;
    t.VRN_OnStoreCopylive = StoreCopylive;
    t.VRN_GetInternalArray = GetInternalArray;
    t.VRN_SetCCDTemp = SetCCDTemp;
    t.VRN_Read8bitMuxADC = Read8bitMuxADC;
    t.VRN_ReadMuxAll = ReadMuxAll;
    t.VRN_GetCCDTempCommand = GetCCDTempCommand;
    t.VRN_GetVRefEn = GetVRefEn;
    t.VRN_ChangeIntTime = ChangeIntTime;
    t.VRN_GetIntegrateTime = GetIntegrateTime;
    t.VRN_USB2_EndThread = EndThread;
    t.VRN_ResetAverage = ResetAverage;
    t.VRN_SetupAveraging = SetupAveraging;
    t.VRN_GetAvgSamples = GetAvgSamples;
    t.VRN_GetTriggerMode = GetTriggerMode;
    t.VRN_ChangeTriggerMode = ChangeTriggerMode;
    t.VRN_SetBufferSize = SetBufferSize;
    t.VRN_AvgBufferFifoData = AvgBufferFifoData;
    t.VRN_BufferFifoData = BufferFifoData;
    t.VRN_Convert = Convert;
    t.VRN_USB2_ModeCtl = ModeCtl;
    t.VRN_GetProbeCmndReg = GetProbeCmndReg;
    t.VRN_GetProbeMode = GetProbeMode;
    t.VRN_ChangeProbeMode = ChangeProbeMode;
    t.VRN_ProbeLamp1 = ProbeLamp1;
    t.VRN_ProbeReference = ProbeReference;
    t.VRN_OpticSwitch = OpticSwitch;
    t.VRN_Set_FanCtl_Config = FanConfig;
    t.VRN_Set_FanCtl_Toti = FanToti;
    t.VRN_Set_FanCtl_Thyst = FanThyst;
    t.VRN_Set_FanSwitch_ON = FanOn;
    t.VRN_Set_FanSwitch_OFF = FanOff;
    t.VRN_ProbeExtSource = ProbeExtSource;
    t.VRN_FreeRunningManual = FreeRunning;
    t.VRN_SaveEESetup = SaveEESetup;
    t.VRN_USB2_GetCounters = GetCounters;
    t.VRN_ChangeOffset = ChangeOffset;
    t.VRN_SetShowoffFlag = SetShowoffFlag;
}

// A value dialog answered with `text`, or cancelled without one.
std::unique_ptr<NextDialog<CValueDlg>> AnswerValue(std::optional<std::string> text, std::string* label = nullptr) {
    // The helper must exist before the command is sent, because SendCommand returns only when the
    // modal dialog has closed, and the callback answers it in between. It holds `text` by value,
    // but `label` as a pointer, so the caller's string has to outlive the returned object.
    return std::make_unique<NextDialog<CValueDlg>>([text, label](CValueDlg& d) {
        // The prompt and the window title are joined into one string, for example "Samples to
        // average: / Sample Averaging".
        if (label) *label = d.m_Label + " / " + d.windowTitle().toStdString();
        // An empty optional means Cancel. The early return also keeps the code below from reading
        // a text that is not there.
        if (!text) {
            d.OnCancel();
            return;
        }
        d.Edit()->setText(QString::fromStdString(*text));
        d.OnOK();
    });
}

// What every settings command ends with: the trigger settings applied again for the dialog bar (read
// single, mode `mode`), with the integration time the unit reads back.
std::vector<std::string> Reapplied(const std::string& time, int mode = 0) {
    // Both times the acquisition is ended before a setting changes: once ahead of the buffer flags
    // and the mode, once ahead of the time. `time` is text in the form Num gives, so 4 ms is
    // passed as "0.004".
    return {"USB2_EndThread", "AvgBufferFifoData 0", "BufferFifoData 0", "ChangeTriggerMode " + Num(mode),
            "USB2_EndThread", "GetIntegrateTime",   "ChangeIntTime " + time, "Convert"};
}
std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Runs the program with its main window and view, but with the driver entries replaced by the
// functions above. PrepareHome resets the unit and Started installs the entries, so a test body
// begins with an empty call list unless a frame timer has called the unit. Tests drive the program
// through menu commands and dialog bar controls, then compare Calls() and the device record.
class DeviceCommands : public ProgramFixture {
  protected:
    // No scan is stepped by hand here: the frame's timers run as they do in the program.
    DeviceCommands() {
        clearQuitRequest = true;
        holdTimers = false;
    }
    void PrepareHome() override {
        // A fresh Unit drops the calls and settings of the test before; without it the exact list
        // comparisons would depend on the order of the tests.
        g_Unit = Unit{};
        g_PaddleResult = 1;
    }
    void Started() override {
        // Each device's table gets the same functions, so with two devices both log into the one
        // list. Tests that must tell the devices apart install their own entries.
        for (int n = 0; n < Devices(); ++n) Script(Driver(n));
        bar = FindDialogBar(*frame);
        ASSERT_NE(bar, nullptr);
    }
    // Device 0 of the document, whatever the view's list puts first. The two-device tests reach
    // the second one through the document.
    DeviceState& Device() { return *view->GetDocument()->Device(0); }
    std::vector<std::string>& Calls() { return g_Unit.calls; }

    CDialogBar* bar = nullptr;
};

TEST_F(DeviceCommands, IntegrationTimeIsSetAndReadBackOrLeftAloneOnCancel) {
    {
        auto answer = AnswerValue(std::nullopt);
        ASSERT_TRUE(frame->SendCommand(ID_INTEGRATION_TIME));
        ASSERT_TRUE(answer->Shown());
    }
    // The dialog asks the unit for its present time before it opens, so one read is expected even
    // when the user cancels.
    EXPECT_EQ(Calls(), std::vector<std::string>{"GetIntegrateTime"});
    Calls().clear();
    // Below the unit's range: held by it, and said.
    prompts.ExpectMessage("outside the unit's integration time range");
    {
        auto answer = AnswerValue("0.001");
        ASSERT_TRUE(frame->SendCommand(ID_INTEGRATION_TIME));
    }
    prompts.VerifyAllShown();
    // The typed 0.001 goes to the unit as it is, because the program leaves the range to the unit.
    // The read that follows returns 0.004, and the settings applied again use this value, not the
    // typed one.
    EXPECT_EQ(Calls(), Joined({"GetIntegrateTime", "USB2_EndThread", "ChangeIntTime 0.001", "GetIntegrateTime"},
                              Reapplied("0.004")));
    EXPECT_FLOAT_EQ(Device().IntegrationTime, 0.004f) << "the time the unit took";
    EXPECT_EQ(bar->TimeEdit()->text().toStdString(), "0.004000") << "the dialog bar shows it";
}

// Setup > Integration Time... takes typed times as the dialog bar does: no time above 0 is refused with its
// message and nothing reaches the unit; a time outside the unit's range is held by it and said.
TEST_F(DeviceCommands, IntegrationTimeDialogRefusesTimesTheUnitCannotTake) {
    const char* const kNotATime = "The integration time must be a number of seconds greater than 0.";
    const struct {
        const char* entry;
        const char* message;
        float inForce;
    } cases[] = {{"-1", kNotATime, 0.1f}, {"0", kNotATime, 0.1f}, {"200", "outside the unit's integration time range", 60.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        // The record and the bar are both put back to 0.1 because both are compared below, and the
        // case before may have changed them.
        Device().IntegrationTime = 0.1f;
        DialogBarValues shown = bar->Shown();
        shown.integrationTime = 0.1f;
        bar->Show(shown);
        Calls().clear();
        prompts.ExpectMessage(c.message);
        {
            auto answer = AnswerValue(c.entry);
            ASSERT_TRUE(frame->SendCommand(ID_INTEGRATION_TIME));
        }
        prompts.VerifyAllShown();
        // A refused entry leaves 0.1 in force, so this condition picks the refused cases. The read
        // made for the dialog's preset is then the whole list. The entry 200 does reach the unit,
        // which holds it at 60.
        if (c.inForce == 0.1f) {
            EXPECT_EQ(Calls(), std::vector<std::string>{"GetIntegrateTime"}) << "nothing reached the unit";
        }
        EXPECT_FLOAT_EQ(Device().IntegrationTime, c.inForce);
        EXPECT_EQ(bar->TimeEdit()->text().toStdString(), plat::CrtFormat("%.6f", double(c.inForce)));
    }
}

// A count made whole says so: the part dropped is not lost without a word.
TEST_F(DeviceCommands, SampleAveragingRoundsHalfUpAndRefusesNoSamples) {
    struct Case {
        const char* entry;
        const char* setup;  // null: refused
        const char* said;   // in the status bar
    };
    // The range is checked after rounding: 0.2 becomes 0 and is refused, as is 1e12, which lies
    // above 32767. The status text appears when rounding changed the number, so 5 leaves the pane
    // empty.
    const Case cases[] = {{"2.5", "SetupAveraging 3", "Samples to average: 2.5 taken as 3."},
                          {"2.4", "SetupAveraging 2", "Samples to average: 2.4 taken as 2."},
                          {"5", "SetupAveraging 5", ""},
                          {"0.2", nullptr, ""},
                          {"1e12", nullptr, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        Calls().clear();
        frame->SetPaneText(kMessagePane, "");
        // Differs from each accepted count, so a refused entry that still wrote to the record
        // would show.
        Device().AvgSamples = 7;
        std::string label;
        if (!c.setup) prompts.ExpectMessage("Samples to average must be between 1 and 32767.");
        auto answer = AnswerValue(c.entry, &label);
        ASSERT_TRUE(frame->SendCommand(ID_SAMPLE_AVERAGING));
        EXPECT_EQ(label, "Samples to average: / Sample Averaging");
        if (!c.setup) {
            // The check comes before the first driver call, so not even the running average is
            // reset by a refused count.
            EXPECT_TRUE(Calls().empty());
            EXPECT_EQ(Device().AvgSamples, 7);
            continue;
        }
        EXPECT_EQ(Calls(), Joined({"ResetAverage", c.setup}, Reapplied("0.1")));
        // "SetupAveraging " is 15 characters long, so the pointer stands on the number:
        // "SetupAveraging 3" gives 3.
        EXPECT_EQ(Device().AvgSamples, std::atoi(c.setup + 15));
        EXPECT_EQ(frame->GetPaneText(kMessagePane), c.said);
    }
}

// Every value dialog of the Setup and Acquire menus, given what users type by mistake (ValueDialogTable.h).
TEST_F(DeviceCommands, ValueDialogsRefuseEntriesOutsideTheirRange) {
    // What each command keeps, as the user can see it.
    auto lastFan = [this](const char* kind) {
        // The fan settings are checked through the log, so what was kept is read from the text
        // after the last matching call. "Set_FanCtl_Toti -127" gives "-127", and the answer is
        // "none" when no such call was made since the list was cleared.
        std::string last = "none";
        for (const std::string& call : Calls())
            if (call.rfind(kind, 0) == 0) last = call.substr(std::strlen(kind) + 1);
        return last;
    };
    auto presetOf = [this](plat::UINT id) {
        std::string shown;
        // Sends the command again, reads the preset of the dialog it opens and cancels it, so that
        // asking for the value does not change it. The helper is local, and the command returns
        // only after the dialog closed, so `shown` is filled before it is returned.
        NextDialog<CValueDlg> read([&shown](CValueDlg& d) {
            shown = d.Edit()->text().toStdString();
            d.OnCancel();
        });
        EXPECT_TRUE(frame->SendCommand(id));
        return shown;
    };
    // Needs an entry for each id in the table below, because the probe looks ids up with at(),
    // which throws for an id that is missing. The DAC command has a constant here; its row lists
    // no accepted entries, so no kept value is expected to change.
    const std::map<plat::UINT, std::function<std::string()>> kept = {
        {ID_INTEGRATION_TIME, [this] { return Num(Device().IntegrationTime); }},
        {ID_SAMPLE_AVERAGING, [this] { return Num(Device().AvgSamples); }},
        {ID_SET_BUFFER_SIZE, [this] { return Num(Device().TransferBufferSize); }},
        {ID_CHANGE_OFFSET, [this] { return Num(Device().OffsetCounts); }},
        {ID_PROBE_MODE, [this] { return Num(Device().ProbeMode); }},
        {ID_REF_INPUT_INT_TIME, [this] { return Num(Device().RefInputIntTime); }},
        {ID_FAN_TOTI, [&] { return lastFan("Set_FanCtl_Toti"); }},
        {ID_FAN_THYST, [&] { return lastFan("Set_FanCtl_Thyst"); }},
        {ID_FAN_CONFIG, [&] { return lastFan("Set_FanCtl_Config"); }},
        {ID_SET_DAC_COUNTS, [] { return std::string("-"); }},
        {ID_AMP_CAL_SAMPLE_DELAY,
         [this] { return Num(dynamic_cast<CInstrumentProcedures&>(*frame->Procedures()).m_SampleDelaySeconds); }},
        {ID_LOG_TIME_INTERVAL, [&] { return presetOf(ID_LOG_TIME_INTERVAL); }},
        {ID_TEST_FAST_LOOP, [this] { return Num(view->GetDocument()->TimingTest().Running()); }},
    };
    // Each row gives the command, entries that are not numbers, the message that refuses them,
    // numbers outside the range, and accepted entries with the value kept and an optional message.
    // The treatment of fractions differs by row: averaging rounds 2.5 to 3, the offset cuts -40.9
    // to -40, and the hysteresis keeps -3.5. The fast loop row lists refusals only, and they must
    // not start a run.
    const std::vector<ValueDialogRow> table = {
        {ID_INTEGRATION_TIME, {"abc", ""}, "The integration time must be a number of seconds greater than 0.",
         {"-2", "0"}, {{"1e9", "60", "outside the unit's integration time range"}}},
        {ID_SAMPLE_AVERAGING, {"x", ""}, "Samples to average must be between 1 and 32767.",
         {"-5", "-3", "0", "0.4", "99999999"}, {{"2.5", "3"}, {"1.4", "1"}}},
        {ID_SET_BUFFER_SIZE, {"ten"}, "Spectra collected in fill buffer mode must be between 1 and",
         {"-4", "0", "1e9"}, {{"7", "7"}}},
        // Counts the unit cannot take are said, with the offset it keeps.
        {ID_CHANGE_OFFSET, {"abc"}, "Offset counts must be between -2147483648 and 2147483647.", {"1e12"},
         {{"-40.9", "-40"},
          {"0", "0"},
          {"50000", "50000", "50000 counts are outside the unit's offset range.\r\nThe offset stays at 0 counts."}}},
        {ID_PROBE_MODE, {""}, "Probe mode must be between 0 and 8.", {"-1", "9", "12", "1e10"},
         {{"8", "8"}, {"0", "0"}}},
        {ID_REF_INPUT_INT_TIME, {"abc"}, "Reference input integration time (ms) must be between 1 and",
         {"-5", "0", "1e12"}, {{"250", "250"}}},
        {ID_FAN_TOTI, {"warm"}, "Fan switch temperature must be between -128 and 127.", {"300", "-200"},
         {{"0", "0"}, {"-127", "-127"}}},
        {ID_FAN_THYST, {""}, "Fan switch hysteresis must be between -128 and 127.", {"1e6"}, {{"-3.5", "-3.5"}}},
        {ID_FAN_CONFIG, {"abc"}, "Fan switch configuration must be between -128 and 255.",
         {"-300", "1000", "70000", "-40000"}, {{"0", "0"}, {"-127", "-127"}, {"255", "255"}}},
        {ID_SET_DAC_COUNTS, {"abc"}, "DAC command counts must be between 0 and 65535.", {"-1", "70000"}, {}},
        {ID_AMP_CAL_SAMPLE_DELAY, {"soon"}, "Sample delay (seconds) must be between 0 and 2147483647.",
         {"-10", "1e12"}, {{"90", "90"}, {"0", "0"}}},
        {ID_LOG_TIME_INTERVAL, {"abc", "", "0.2abc"}, "Log time interval (seconds) must be between 1 and 86400.",
         {"-5", "0", "1e9", "1e12"}, {{"90", "90"}, {"2", "2"}}},
        {ID_TEST_FAST_LOOP, {"many"}, "Number of samples to collect must be between 1 and 2147483647.",
         {"0", "-20", "1e12"}, {}},
    };
    ValueDialogProbes probes;
    probes.kept = [&kept](plat::UINT id) { return kept.at(id)(); };
    probes.startCalls = [this] { Calls().clear(); };
    // Reads are allowed on a refused entry, so calls whose name begins with "Get" are dropped and
    // the rest count as changes. A new reading entry point with another prefix would be counted as
    // a change.
    probes.changes = [this] {
        std::vector<std::string> changes;
        for (const std::string& call : Calls())
            if (call.rfind("Get", 0) != 0) changes.push_back(call);
        return changes;
    };
    WalkValueDialogs(*frame, prompts, table, probes);
}

TEST_F(DeviceCommands, TriggerModeAppliesTheDialogsModeToTheDevice) {
    // These three fields decide the calls made ahead of the mode: a high-speed unit gets
    // USB2_ModeCtl with the sensor flag, here 0, and the buffer size of 20 is sent again.
    Device().HiSpeed = 1;
    Device().ExtTriggerSensor = 0;
    Device().TransferBufferSize = 20;
    g_Unit.mode = 0;
    {
        NextDialog<CLinearTriggerModeDlg> answer([](CLinearTriggerModeDlg& d) {
            EXPECT_EQ(d.windowTitle().toStdString(), "Linear Array Trigger Mode");
            // Radio 2 fills the buffer and shows all spectra. With the unit in mode 0 this choice
            // gives mode 1, fill value 2 and show-all 1, as checked below.
            d.BufferRadio(2)->setChecked(true);
            d.OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(ID_TRIGGER_MODE));
        ASSERT_TRUE(answer.Shown());
    }
    // The dialog's settings, then once more as the dialog bar applies them.
    const std::vector<std::string> applied = {"AvgBufferFifoData 0", "BufferFifoData 1", "ChangeTriggerMode 1",
                                              "USB2_EndThread",      "GetIntegrateTime", "ChangeIntTime 0.1",
                                              "Convert"};
    // The dialog ends the frame thread, sends the buffer size and sensor flag, and applies its
    // settings; the dialog bar then repeats the common part after ending the thread again. An
    // entry point left out of either pass shows up here as a shorter list.
    EXPECT_EQ(Calls(), Joined(Joined({"USB2_EndThread", "SetBufferSize 20", "USB2_ModeCtl 0"}, applied),
                              Joined({"USB2_EndThread"}, applied)));
    EXPECT_EQ(Device().TriggerMode, 1);
    EXPECT_EQ(view->FillValue(), 2);
    EXPECT_EQ(view->ShowAll(), 1);
    EXPECT_EQ(view->ChartRebuild(), 1);
    EXPECT_TRUE(bar->FillAllBox()->isChecked());

    // Cancelled: only the frame thread ended.
    Calls().clear();
    // The next update rebuilds the chart and clears the request.
    view->OnUpdate(nullptr, 0, nullptr);
    // Without a cleared request the check after Cancel would still see the rebuild asked for by
    // the accepted dialog.
    ASSERT_EQ(view->ChartRebuild(), 0);
    {
        NextDialog<CLinearTriggerModeDlg> answer([](CLinearTriggerModeDlg& d) { d.OnCancel(); });
        ASSERT_TRUE(frame->SendCommand(ID_TRIGGER_MODE));
    }
    EXPECT_EQ(Calls(), std::vector<std::string>{"USB2_EndThread"});
    EXPECT_EQ(Device().TriggerMode, 1);
    EXPECT_EQ(view->ChartRebuild(), 0);
}

TEST_F(DeviceCommands, AreaDetectorsGetTheAreaDialog) {
    // Class 5 marks an area detector. The helper waits for the area dialog's type, so Shown()
    // would stay false if the linear array dialog opened instead.
    Device().SetupInfo.unitClass = 5;
    NextDialog<CAreaTriggerModeDlg> answer([](CAreaTriggerModeDlg& d) { d.OnCancel(); });
    ASSERT_TRUE(frame->SendCommand(ID_TRIGGER_MODE));
    EXPECT_TRUE(answer.Shown());
}

TEST_F(DeviceCommands, ProbeLampFollowsTheRegister) {
    // The register bit is inverted: 1 means that the lamp is off, so the menu shows no tick and
    // the command sends 1 to switch it on. The scripted ProbeLamp1 leaves the register as it is,
    // so the test clears the bit itself before the second half.
    g_Unit.probeReg = 1;  // lamp 1 off
    EXPECT_EQ(frame->QueryCommandUI(ID_PROBE_LAMP1).checked, 0);
    ASSERT_TRUE(frame->SendCommand(ID_PROBE_LAMP1));
    EXPECT_EQ(Calls(), std::vector<std::string>{"ProbeLamp1 1"});
    g_Unit.probeReg = 0;
    EXPECT_EQ(frame->QueryCommandUI(ID_PROBE_LAMP1).checked, 1);
    Calls().clear();
    ASSERT_TRUE(frame->SendCommand(ID_PROBE_LAMP1));
    EXPECT_EQ(Calls(), std::vector<std::string>{"ProbeLamp1 0"});
}

TEST_F(DeviceCommands, ProbeReferenceSenseDependsOnTheProbeMode) {
    EXPECT_FALSE(frame->QueryCommandUI(ID_PROBE_REFERENCE).enabled) << "no probe mode";
    struct Case {
        int mode, reg;
        int checked;
        const char* call;
    };
    // The menu tick follows bit 4 of the register directly in probe mode 9 and inverted in mode 1.
    // The command sends the opposite of the tick: mode 9 with the bit set shows a tick and sends
    // 0, while mode 1 with the same register shows none and sends 1.
    const Case cases[] = {{9, 4, 1, "ProbeReference 0"}, {9, 0, 0, "ProbeReference 1"},
                          {1, 4, 0, "ProbeReference 1"}, {1, 0, 1, "ProbeReference 0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.reg));
        view->SetProbeMode(c.mode);
        g_Unit.probeReg = c.reg;
        Calls().clear();
        EXPECT_TRUE(frame->QueryCommandUI(ID_PROBE_REFERENCE).enabled);
        EXPECT_EQ(frame->QueryCommandUI(ID_PROBE_REFERENCE).checked, c.checked);
        ASSERT_TRUE(frame->SendCommand(ID_PROBE_REFERENCE));
        EXPECT_EQ(Calls(), std::vector<std::string>{c.call});
    }
}

TEST_F(DeviceCommands, FanCommandsGoToTheFirstDevice) {
    {
        auto answer = AnswerValue(std::string("-127"));
        ASSERT_TRUE(frame->SendCommand(ID_FAN_CONFIG));
    }
    {
        auto answer = AnswerValue(std::string("35.5"));
        ASSERT_TRUE(frame->SendCommand(ID_FAN_TOTI));
    }
    ASSERT_TRUE(frame->SendCommand(ID_FAN_SWITCH));
    EXPECT_EQ(frame->QueryCommandUI(ID_FAN_SWITCH).checked, 1);
    ASSERT_TRUE(frame->SendCommand(ID_FAN_SWITCH));
    // In probe mode 9 the same menu command drives the probe's external source instead of the fan
    // switch. The fan was switched off just before, so the toggle sends 1.
    view->SetProbeMode(9);
    ASSERT_TRUE(frame->SendCommand(ID_FAN_SWITCH));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Set_FanCtl_Config -127", "Set_FanCtl_Toti 35.5",
                                                 "Set_FanSwitch_ON", "Set_FanSwitch_OFF", "ProbeExtSource 1"}));
}

TEST_F(DeviceCommands, FreeRunningAndHighSpeedPlottingToggle) {
    // Enabled for USB units on the NT platform.
    EXPECT_TRUE(frame->QueryCommandUI(ID_FREE_RUNNING).enabled);
    // The command toggles a state kept by the program, starting from off; the log shows 1 and then
    // 0.
    ASSERT_TRUE(frame->SendCommand(ID_FREE_RUNNING));
    EXPECT_EQ(frame->QueryCommandUI(ID_FREE_RUNNING).checked, 1);
    ASSERT_TRUE(frame->SendCommand(ID_FREE_RUNNING));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"FreeRunningManual 1", "FreeRunningManual 0"}));

    EXPECT_EQ(frame->QueryCommandUI(ID_HIGH_SPEED_PLOTTING).checked, 0);
    ASSERT_TRUE(frame->SendCommand(ID_HIGH_SPEED_PLOTTING));
    // 1e40 is larger than a float can hold, so the threshold has to stay a double on its way to
    // this check.
    EXPECT_EQ(view->PlottingThreshold(), 1e40);
    EXPECT_EQ(frame->QueryCommandUI(ID_HIGH_SPEED_PLOTTING).checked, 1);
}

TEST_F(DeviceCommands, ExternalTriggerSensorOnlyReachesHighSpeedUnits) {
    // The flag flips even though no call is made on a unit without high speed. That is why the
    // second command, now on a high-speed unit, turns it off and sends 0, and why the third shows
    // the tick.
    ASSERT_TRUE(frame->SendCommand(ID_USE_EXT_TRIGGER_SENSOR));
    EXPECT_TRUE(Calls().empty());
    Device().HiSpeed = 1;
    ASSERT_TRUE(frame->SendCommand(ID_USE_EXT_TRIGGER_SENSOR));
    EXPECT_EQ(Calls(), std::vector<std::string>{"USB2_ModeCtl 0"});
    EXPECT_EQ(frame->QueryCommandUI(ID_USE_EXT_TRIGGER_SENSOR).checked, 0);
    ASSERT_TRUE(frame->SendCommand(ID_USE_EXT_TRIGGER_SENSOR));
    EXPECT_EQ(frame->QueryCommandUI(ID_USE_EXT_TRIGGER_SENSOR).checked, 1);
}

TEST_F(DeviceCommands, BufferSizeIsWhatTheUnitTook) {
    {
        auto answer = AnswerValue(std::string("80.5"));
        ASSERT_TRUE(frame->SendCommand(ID_SET_BUFFER_SIZE));
    }
    // 80.5 is rounded up to 81 and sent. The unit holds 50 and returns it, and the record takes
    // the returned size, not the typed one.
    EXPECT_EQ(Calls(), std::vector<std::string>{"SetBufferSize 81"});
    EXPECT_EQ(Device().TransferBufferSize, 50);
}

TEST_F(DeviceCommands, FlashCommands) {
    // Erasing needs the calibration edition.
    ASSERT_TRUE(frame->SendCommand(ID_ERASE_FLASH));
    EXPECT_TRUE(Calls().empty());
    // The command reaches the confirmation question once this edition is set. Answering No must
    // leave the flash untouched, which the empty call list shows.
    app->m_Settings.Calversion = kCalibrationEdition;
    prompts.ExpectMessage("This will delete all data in the on-board flash memory.", plat::IDNO);
    ASSERT_TRUE(frame->SendCommand(ID_ERASE_FLASH));
    EXPECT_TRUE(Calls().empty());
    // A result of 0 makes the driver call fail, so the confirmed erase has to report an error.
    // Page 1000 in the log is the value that asks for erasing instead of saving.
    g_Unit.flashResult = 0;
    prompts.ExpectMessage("This will delete all data", plat::IDYES).ExpectMessage("Error erasing flash.");
    ASSERT_TRUE(frame->SendCommand(ID_ERASE_FLASH));
    EXPECT_EQ(Calls(), std::vector<std::string>{"SaveEESetup 1000"});

    // Saving keeps the buffer size the unit had.
    EXPECT_TRUE(frame->QueryCommandUI(ID_SAVE_SETUP_FLASH).enabled);
    Calls().clear();
    g_Unit.flashResult = 1;
    prompts.ExpectMessage("Setup successfully saved to flash.");
    {
        NextDialog<CFlashSetupDlg> answer([](CFlashSetupDlg& d) {
            d.Radio(4)->setChecked(true);
            d.OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(ID_SAVE_SETUP_FLASH));
    }
    // The size is first read with the query value 0, then page 4 is written, then the 10 that was
    // read goes back to the unit. Saving must not leave the unit with another buffer size.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetBufferSize 0", "SaveEESetup 4", "SetBufferSize 10"}));
    prompts.VerifyAllShown();
}

TEST_F(DeviceCommands, Usb2CountersAreShownWhenAvailable) {
    prompts.ExpectMessage("not available - not using EP2\r\nThis unit's connection keeps no transfer counters.");
    ASSERT_TRUE(frame->SendCommand(ID_SHOW_USB2_COUNTERS));
    // The first command found no counters and said so; from here the unit answers 12 and 34, and
    // the same command shows them.
    g_Unit.counters = 1;
    prompts.ExpectMessage("FullCounter = 12\r\nIbnCounter = 34");
    ASSERT_TRUE(frame->SendCommand(ID_SHOW_USB2_COUNTERS));
    prompts.VerifyAllShown();
}

TEST_F(DeviceCommands, AnalogOffsetGoesToTheDriverAsCounts) {
    auto answer = AnswerValue(std::string("12.7"));
    ASSERT_TRUE(frame->SendCommand(ID_CHANGE_OFFSET));
    // The fraction is cut off, not rounded as for sample averaging: 12.7 is sent as 12, and the
    // record holds 12 as well.
    EXPECT_EQ(Calls(), std::vector<std::string>{"ChangeOffset 12"});
    EXPECT_EQ(Device().OffsetCounts, 12);
}

TEST_F(DeviceCommands, DialogBarAppliesTheEditsOfOneDeviceAtOnce) {
    bar->TimeEdit()->setText("0.25");
    // With one device in the view, leaving the edit is enough to apply it. The edit is then
    // rewritten from the value in force with six decimals, so "0.25" becomes "0.250000".
    bar->OnIntegrationTimeFocusLost();
    EXPECT_EQ(bar->TimeEdit()->text().toStdString(), "0.250000");
    EXPECT_FLOAT_EQ(Device().IntegrationTime, 0.25f);
    bar->AveragesEdit()->setText("5");
    bar->OnAveragesFocusLost();
    EXPECT_EQ(Device().AvgSamples, 5);
    EXPECT_EQ(bar->AveragesEdit()->text().toStdString(), "5");
    // Text that is more than a number is refused whole, not taken in part.
    prompts.ExpectMessage("Samples to average must be between 1 and 32767.");
    // Reading just the leading digits would give 9, which lies in the range. The edit must go back
    // to 5, the count in force, and the record must keep it.
    bar->AveragesEdit()->setText("9x");
    bar->OnAveragesFocusLost();
    prompts.VerifyAllShown();
    EXPECT_EQ(Device().AvgSamples, 5);
    EXPECT_EQ(bar->AveragesEdit()->text().toStdString(), "5");
    // A count below one is refused as Setup > Sample Averaging refuses it.
    prompts.ExpectMessage("Samples to average must be between 1 and 32767.");
    bar->AveragesEdit()->setText("-3");
    bar->OnAveragesFocusLost();
    prompts.VerifyAllShown();
    EXPECT_EQ(bar->AveragesEdit()->text().toStdString(), "5");
    EXPECT_EQ(Device().AvgSamples, 5);
}

// The Enter key in an edit of the dialog bar: a value is applied, clamped by the unit and said so, or
// refused with its range and the value in force shown again.
TEST_F(DeviceCommands, DialogBarEnterAppliesTypedValuesOrRefusesThemWithTheirRange) {
    struct Case {
        bool time;            // else the averages edit
        const char* entry;
        const char* message;  // null: none
        const char* shown;
    };
    const char* const kNotATime = "The integration time must be a number of seconds greater than 0.";
    const char* const kNotACount = "Samples to average must be between 1 and 32767.";
    const char* const kOutside = "outside the unit's integration time range";
    // The time cases separate a refusal by the program from the unit's own limits. "0.0000001" is
    // above 0, so it is sent and held at 0.004, and 200 is held at 60. "1e300" does not fit a
    // float and is refused, as is "nan". For averages 32767 is the last count taken, and 2.5
    // becomes 3.
    const Case cases[] = {
        {true, "0.25", nullptr, "0.250000"},   {true, "abc", kNotATime, "0.100000"},
        {true, "", kNotATime, "0.100000"},     {true, "-1", kNotATime, "0.100000"},
        {true, "0", kNotATime, "0.100000"},    {true, "nan", kNotATime, "0.100000"},
        {true, "1e300", kNotATime, "0.100000"}, {true, "200", kOutside, "60.000000"},
        {true, "0.001", kOutside, "0.004000"}, {true, "0.0000001", kOutside, "0.004000"},
        {true, "0.2abc", kNotATime, "0.100000"}, {false, "5x", kNotACount, "7"},
        {false, "12", nullptr, "12"},
        {false, "abc", kNotACount, "7"},       {false, "", kNotACount, "7"},
        {false, "99999999", kNotACount, "7"},  {false, "32768", kNotACount, "7"},
        {false, "32767", nullptr, "32767"},    {false, "0", kNotACount, "7"},
        {false, "-5", kNotACount, "7"},        {false, "2.5", nullptr, "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.time ? "time " : "averages ") + c.entry);
        // A refused entry must bring back the value in force, so the bar and the record both start
        // from 0.1 s and 7 averages, the values the refused cases expect to see again.
        DialogBarValues shown = bar->Shown();
        shown.integrationTime = 0.1f;
        shown.averages = 7;
        bar->Show(shown);
        Device().IntegrationTime = 0.1f;
        Device().AvgSamples = 7;
        Calls().clear();
        if (c.message) prompts.ExpectMessage(c.message);
        QLineEdit* edit = c.time ? bar->TimeEdit() : bar->AveragesEdit();
        edit->setText(c.entry);
        // A real key event goes to the edit, so the path from the key to the handler is tested as
        // well, not just the handler.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(edit, &enter);
        prompts.VerifyAllShown();
        EXPECT_EQ(edit->text().toStdString(), c.shown);
        // The record is formatted like the edit, so one expected text checks both, and a bar that
        // shows something other than the time in force fails.
        if (c.time) {
            EXPECT_EQ(plat::CrtFormat("%.6f", static_cast<double>(Device().IntegrationTime)), c.shown);
        } else {
            EXPECT_EQ(std::to_string(Device().AvgSamples), c.shown);
        }
    }
}

TEST_F(DeviceCommands, DialogBarBufferModesSetTheViewsAcquisitionMode) {
    // Mode 8 stays 8 when a full buffer is chosen, so the list below checks that the bar reads the
    // unit's mode and does not put its own default in its place.
    g_Unit.mode = 8;
    bar->FillAllBox()->click();
    EXPECT_EQ(view->FillValue(), 2);
    EXPECT_EQ(view->ShowAll(), 1);
    EXPECT_TRUE(bar->FillAllBox()->isChecked());
    EXPECT_FALSE(bar->ReadSingleBox()->isChecked());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"USB2_EndThread", "AvgBufferFifoData 0", "BufferFifoData 1",
                                                 "ChangeTriggerMode 8", "USB2_EndThread", "GetIntegrateTime",
                                                 "ChangeIntTime 0.1", "Convert"}));
    Calls().clear();
    g_Unit.mode = 0;
    bar->ReadSingleBox()->click();
    EXPECT_EQ(view->FillValue(), 0);
    EXPECT_EQ(view->ShowAll(), 0);
    EXPECT_TRUE(bar->ReadSingleBox()->isChecked());
    EXPECT_FALSE(bar->FillAllBox()->isChecked());
    // Entry 0 is the end of the frame thread, so the two buffer flags are at 1 and 2; both are 0
    // for single reads.
    EXPECT_EQ(Calls()[1], "AvgBufferFifoData 0");
    EXPECT_EQ(Calls()[2], "BufferFifoData 0");
}

// The bar's buffer choice goes through the trigger dialog's own computation with the unit's mode: the mode
// the unit is given follows from clocking, trigger and buffering, and an illegal pair asks first.
TEST_F(DeviceCommands, DialogBarBufferChoiceGoesThroughTheTriggerDialogsMapping) {
    // Each case names the unit's class and mode, the choice made, the question expected and what
    // must follow. An accepted question changes either the mode or the choice: a linear unit in
    // mode 4 with an averaged buffer moves to mode 1, while an area unit in mode 27 with the same
    // choice stays in 27 and falls back to single reads, so its fill is 0.
    const struct {
        int unitClass, mode, buffer;   // the unit's class and mode, the bar's choice (0 single, 1 avg, 2 all)
        const char* question;          // null: none
        int answer;
        int expectedMode;              // -1: refused, nothing sent
        int fill, showAll;
    } cases[] = {
        {0, 0, 1, nullptr, 0, 1, 1, 0},       // internal, synchronous: averaged buffer is mode 1
        {0, 0, 2, nullptr, 0, 1, 2, 1},       // return all shows every spectrum
        {0, 5, 0, nullptr, 0, 5, 0, 0},       // external, asynchronous single stays 5
        {0, 8, 0, "Single spectrum sampling not allowed in Synchronous Clocking Mode.", plat::IDYES, 5, 0, 0},
        {0, 8, 0, "Single spectrum sampling not allowed in Synchronous Clocking Mode.", plat::IDNO, -1, 2, 1},
        {0, 4, 1, "Multiple spectra buffering not allowed in Asynchronous Clocking Mode.", plat::IDYES, 1, 1, 0},
        {5, 0, 0, nullptr, 0, 15, 0, 0},      // area: synchronous internal read
        {5, 27, 2, "Multiple spectra display not allowed in Asynchronous Mode.", plat::IDYES, 8, 2, 1},
        {5, 27, 1, "Multiple spectra collection / display not allowed", plat::IDYES, 27, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.unitClass << " mode " << c.mode << " buffer " << c.buffer);
        Device().SetupInfo.unitClass = c.unitClass;
        // Set for all cases, though it is passed on for area units alone, where the expected list
        // gains "AreaBinAllRows 1".
        Device().AreaBinAllRows = 1;
        g_Unit.mode = static_cast<int16_t>(c.mode);
        // Start from "Fill Buffer, Show All" as the bar shows it.
        view->SetBufferDisplay(2, 1);
        // The bar has to agree with the view before the choice, because a refused question must
        // leave Fill Buffer, Show All ticked and that is checked below.
        DialogBarValues shown = bar->Shown();
        shown.fillMode = 2, shown.fillAll = 1;
        bar->Show(shown);
        Calls().clear();
        if (c.question) prompts.ExpectMessage(c.question, c.answer);
        // Choices 0 and 1 are made by clicking the bar. Fill Buffer, Show All is already ticked in
        // the starting state, so choice 2 calls ApplyTriggerSettings directly with fill 2, the
        // mode and show-all 1.
        if (c.buffer == 0) bar->ReadSingleBox()->click();
        else if (c.buffer == 1) bar->FillAvgBox()->click();
        else ApplyTriggerSettings(*view, 2, c.mode, 1);
        prompts.VerifyAllShown();
        EXPECT_EQ(view->FillValue(), c.fill);
        EXPECT_EQ(view->ShowAll(), c.showAll);
        // A refused question must stop everything before the first call, including the end of the
        // frame thread, so the list is empty.
        if (c.expectedMode < 0) {
            EXPECT_TRUE(Calls().empty());
            EXPECT_TRUE(bar->FillAllBox()->isChecked()) << "the bar keeps what still applies";
            continue;
        }
        // Builds the expected list from the fill value. The averaging flag is 1 for fill 1 alone,
        // and the buffer flag is 0 for fill 0 alone, so returning all spectra gives 0 and then 1.
        std::vector<std::string> expected{"USB2_EndThread"};
        if (c.unitClass == 5) expected.push_back("AreaBinAllRows 1");
        for (const char* call : {c.fill == 0   ? "AvgBufferFifoData 0"
                                 : c.fill == 1 ? "AvgBufferFifoData 1"
                                               : "AvgBufferFifoData 0",
                                 c.fill == 0 ? "BufferFifoData 0" : "BufferFifoData 1"})
            expected.push_back(call);
        expected.push_back("ChangeTriggerMode " + Num(c.expectedMode));
        for (const char* call : {"USB2_EndThread", "GetIntegrateTime", "ChangeIntTime 0.1", "Convert"})
            expected.push_back(call);
        EXPECT_EQ(Calls(), expected);
        EXPECT_EQ(Device().TriggerMode, c.expectedMode);
    }
}

// After a settings command the dialog bar holds the mode the unit now runs in and whether the unit triggers
// itself: not in the internally retriggered modes, nor (area arrays) in mode 15 without a fill buffer.
TEST_F(DeviceCommands, DialogBarShowsTheTriggerModeAndTheInternalTriggerIndicator) {
    // The mode comes from the device record and is mapped again when the settings are applied: a
    // linear unit's mode 2 becomes 4, and an area unit's mode 0 becomes 15. The rows with class 5
    // and mode 0 differ in the fill alone, and that decides whether the internal trigger is shown:
    // 0 without a buffer, 1 with one.
    const struct {
        int unitClass, mode, fill;
        int shownMode, internalTrigger;
    } cases[] = {
        {0, 0, 0, 0, 1},  {0, 4, 0, 4, 0},   {0, 2, 0, 4, 0},  // mode 2 is the dialog's asynchronous read, 4
        {0, 8, 2, 8, 1},  {5, 0, 0, 15, 0},  {5, 0, 1, 15, 1}, {5, 23, 0, 23, 0}, {5, 27, 0, 27, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.unitClass << " mode " << c.mode << " fill " << c.fill);
        Device().SetupInfo.unitClass = c.unitClass;
        Device().TriggerMode = static_cast<int16_t>(c.mode);
        view->SetBufferDisplay(c.fill, c.fill == 2 ? 1 : 0);
        // Integration Time stands for the settings commands in general here. The value 0.1 is the
        // one already in force, so what changes in the bar comes from applying the trigger
        // settings again.
        auto answer = AnswerValue("0.1");
        ASSERT_TRUE(frame->SendCommand(ID_INTEGRATION_TIME));
        EXPECT_EQ(bar->Shown().triggerMode, c.shownMode);
        EXPECT_EQ(Device().TriggerMode, c.shownMode);
        EXPECT_EQ(bar->Shown().internalTrigger, c.internalTrigger);
        EXPECT_EQ(bar->Shown().fillMode, c.fill);
    }
}

TEST_F(DeviceCommands, SubmenuNeedsTheProcessMenu) {
    // A menu whose popup is not called "Process" exactly takes no extended entries.
    frame->RecalcMenu();
    // The popup is found by its title without the mnemonic mark, so "&Process" matches. The title
    // is saved with the mark still in it and put back before the second half, or the command would
    // go on finding no such menu.
    QMenu* process = nullptr;
    for (QMenu* popup : frame->MenuPopups(frame->CurrentMenuId()))
        if (popup->title().remove('&') == "Process") process = popup;
    ASSERT_NE(process, nullptr);
    const QString title = process->title();
    process->setTitle("Processing");
    ASSERT_TRUE(frame->SendCommand(ID_SHOW_SUBMENU));
    EXPECT_EQ(bar->SecondValue(), 5000) << "no Process menu: nothing changes";
    process->setTitle(title);
    ASSERT_TRUE(frame->SendCommand(ID_SHOW_SUBMENU));
    EXPECT_EQ(bar->SecondValue(), 30000);
}

// One view that lists devices 0 and 1. Devices() makes the fixture prepare two drivers, and both
// log into the same list, so each call of a command that goes through the view's devices appears
// there.
class TwoDeviceCommands : public DeviceCommands {
  protected:
    int Devices() const override { return 2; }
    std::string ConfigText() const override {
        return "[Lumo32]\r\nnSources=2\r\nnViews=1\r\n[Source0]\r\nDeviceNum=0\r\n[Source1]\r\nDeviceNum="
               "1\r\n"
               "[View0]\r\nGrCode=3\r\nSourceListSize=2\r\n"
               "ndxSource0=0\r\nndxSource1=1\r\n";
    }
};

TEST_F(TwoDeviceCommands, EditsWaitForEnterWithSeveralDevices) {
    ASSERT_EQ(view->ViewDeviceCount(), 2);
    bar->TimeEdit()->setText("0.5");
    // Yes means that the user will press Enter: nothing is sent, and the edit returns to the value
    // in force. No applies the typed value at once, as the last part of the test shows.
    prompts.ExpectMessage("You must press the Enter key to change the integration time", plat::IDYES);
    bar->OnIntegrationTimeFocusLost();
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(bar->TimeEdit()->text().toStdString(), "0.100000") << "the frame's value again";

    bar->TimeEdit()->setText("0.5");
    bar->AveragesEdit()->setText("3");
    // Enter applies both edits to all devices of the view, so the second device is the one to
    // check: a command that stopped after the first would leave its record as it was.
    bar->OnEnter();
    EXPECT_FLOAT_EQ(view->GetDocument()->Device(1)->IntegrationTime, 0.5f);
    EXPECT_EQ(view->GetDocument()->Device(1)->AvgSamples, 3);
    // The focus leaving either edit after Enter asks nothing.
    bar->OnIntegrationTimeFocusLost();
    bar->OnAveragesFocusLost();
    prompts.VerifyAllShown();
    // The single prompt seen is the first question, so leaving the edits after Enter raised no
    // other.
    EXPECT_EQ(prompts.Seen().size(), 1u);

    // No applies at once.
    Calls().clear();
    bar->AveragesEdit()->setText("6");
    prompts.ExpectMessage("You must press the Enter key to change the sample averages", plat::IDNO);
    bar->OnAveragesFocusLost();
    EXPECT_EQ(view->GetDocument()->Device(0)->AvgSamples, 6);
}

// Two joined units, each shown from 400 to 650 nm.
class JoinedDeviceCommands : public TwoDeviceCommands {
  protected:
    std::string ConfigText() const override {
        return "[Lumo32]\r\nnSources=2\r\nnViews=1\r\n[Source0]\r\nDeviceNum=0\r\n[Source1]\r\nDeviceNum="
               "1\r\n"
               "[View0]\r\nGrCode=2\r\nSourceListSize=2\r\n"
               "ndxSource0=0\r\nWavelenStart0=400\r\nWavelenStop0=650\r\n"
               "ndxSource1=1\r\nWavelenStart1=400\r\nWavelenStop1=650\r\n";
    }
};

// Open Setup on joined units whose second file is refused for its range: the first unit's new setup is in
// force, so the bar, the trigger settings and the views follow it (they kept the old setup's), and the status
// says which file was refused and which loaded. Refused for the first unit, nothing changes.
TEST_F(JoinedDeviceCommands, OpenSetupRefusedForTheSecondUnitLeavesTheFirstOnesInForceShown) {
    // The wide file runs from 300 to 900 nm and covers the 400 to 650 nm the joined view shows;
    // the narrow one starts at 450 and is refused.
    const std::string wide = home / "wide.stp", narrow = home / "narrow.stp";
    WriteTextFile(wide,
                  "[Setup]\r\nLinearizeLive=1\r\nXstart=300\r\nXstop=900\r\nNumPtsUsed=512\r\nXincr=1\r\n");
    WriteTextFile(narrow,
                  "[Setup]\r\nLinearizeLive=1\r\nXstart=450\r\nXstop=700\r\nNumPtsUsed=512\r\nXincr=1\r\n");
    CLumo32Doc* doc = view->GetDocument();
    const std::string second = doc->Device(1)->SetupFilename;
    // `chosen` holds the files picked in device order. A refusal for the first unit ends the
    // command, so that case has one file and the second unit is not asked.
    const struct {
        const char* name;
        std::vector<std::string> chosen;
        bool loaded;
    } cases[] = {{"refused for the first unit", {narrow}, false},
                 {"refused for the second", {wide, narrow}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Read anew for each case, since the setup file of the first unit is what a refused case
        // must leave unchanged.
        const std::string first = doc->Device(0)->SetupFilename;
        for (const std::string& file : c.chosen) prompts.ExpectFile(file);
        prompts.ExpectMessage("Wavelength Range not compatible with multi-unit view. File not loaded.");
        // A marker for whether the bar was refreshed. When nothing was loaded the typed 9.9 stays;
        // when the first unit has a new setup the bar is filled again and shows 0.100000.
        bar->TimeEdit()->setText("9.9");
        frame->SetPaneText(kMessagePane, "");
        ASSERT_TRUE(frame->SendCommand(ID_OPEN_SETUP));
        prompts.VerifyAllShown();
        EXPECT_EQ(doc->Device(0)->SetupFilename, c.loaded ? wide : first);
        EXPECT_EQ(doc->Device(1)->SetupFilename, second);
        EXPECT_EQ(bar->TimeEdit()->text().toStdString(), c.loaded ? "0.100000" : "9.9");
        EXPECT_EQ(
            frame->GetPaneText(kMessagePane),
            c.loaded ? "Setup file " + narrow + " not loaded for device 1; loaded for device 0: " + wide + "."
                     : "");
    }
}

// The view's device lookup, which every command goes through: entry k is the configured device the view's list
// names, with that device's record and driver, and past the list there is none (not device 0).
class ReversedDeviceList : public TwoDeviceCommands {
  protected:
    std::string ConfigText() const override {
        return "[Lumo32]\r\nnSources=2\r\nnViews=1\r\n[Source0]\r\nDeviceNum=0\r\n[Source1]\r\nDeviceNum="
               "1\r\n"
               "[View0]\r\nGrCode=3\r\nSourceListSize=2\r\n"
               "ndxSource0=1\r\nndxSource1=0\r\n";
    }
};

TEST_F(ReversedDeviceList, EntriesAnswerTheDevicesTheListNamesAndNothingPastIt) {
    ASSERT_EQ(view->ViewDeviceCount(), 2);
    CLumo32Doc* doc = view->GetDocument();
    for (int k : {0, 1}) {
        SCOPED_TRACE(k);
        // The list is reversed, so entry 0 is device 1 and entry 1 is device 0. Code that mixed up
        // the entry number and the device index would pass with a list in order but fails here.
        const int index = 1 - k;
        const std::optional<ViewDeviceRef> e = view->ViewDeviceAt(k);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->index, index);
        // Addresses are compared, so the entry has to refer to the document's own record. Changes
        // made through a copy would be lost to the rest of the program.
        EXPECT_EQ(&e->device, doc->Device(index));
        EXPECT_EQ(&e->driver, doc->Driver(index));
        EXPECT_EQ(view->ViewDeviceIndex(k), index);
        EXPECT_EQ(view->ViewDevice(k), doc->Device(index));
        EXPECT_EQ(view->ViewDriver(k), doc->Driver(index));
        EXPECT_EQ(view->ViewDevices().at(static_cast<size_t>(k)).index, index);
    }
    EXPECT_EQ(view->CurrentDevice(), doc->Device(1));
    EXPECT_EQ(view->ViewDevices().size(), 2u);
    // kViewDevices - 1 is an entry the view has room for but that lies past this list's two
    // devices, so the length of the list has to be checked as well as the size of the room.
    for (int k : {-1, 2, kViewDevices - 1, kViewDevices}) {
        SCOPED_TRACE(k);
        EXPECT_FALSE(view->ViewDeviceAt(k));
        EXPECT_EQ(view->ViewDeviceIndex(k), -1);
        EXPECT_EQ(view->ViewDevice(k), nullptr);
        EXPECT_EQ(view->ViewDriver(k), nullptr);
    }
    // The document's own access is checked the same way.
    for (int i : {-1, kMaxConfiguredDevices}) {
        EXPECT_EQ(doc->Device(i), nullptr);
        EXPECT_EQ(doc->Driver(i), nullptr);
        // This helper returns a table instead of a pointer, so an index out of range is answered
        // with a table whose module is null.
        EXPECT_EQ(DeviceDriver(doc, i).module, nullptr);
    }
    EXPECT_EQ(doc->Definition(-1), nullptr);
    EXPECT_EQ(doc->Definition(kViewDefinitions), nullptr);
    EXPECT_NE(doc->Definition(kViewDefinitions - 1), nullptr);
}

// Kinetic Sample Settings: one dialog per device of the view, each starting from the entries made for the
// device before; its driver gets the file, the sample length in seconds and the pre-trigger interval in
// milliseconds, or an empty name and zeros when sampling is off. Cancel leaves that device alone.
TEST_F(TwoDeviceCommands, KineticSampleSettingsAreAskedPerDeviceAndSentToItsDriver) {
    for (int n = 0; n < 2; ++n) Driver(n).VRN_SetKineticMode = SetKineticMode;
    const std::string file = home / "run.dat";
    // Seven answers, used in order over three commands. The first command takes two, one per
    // device; the second takes two; the third takes three, because its refused dialog stays open
    // and needs a second answer before the other device's dialog appears.
    std::vector<std::function<void(CKineticSampleDlg&)>> answers = {
        [&](CKineticSampleDlg& d) {
            EXPECT_EQ(d.windowTitle().toStdString(), "Kinetic Sample Settings");
            d.OnBrowse();
            EXPECT_EQ(d.FileEdit()->text().toStdString(), file);
            d.EnableBox()->setChecked(true);
            d.SampleLengthEdit()->setText("5");
            d.PreTriggerEdit()->setText("250");
            d.OnOK();
        },
        [&](CKineticSampleDlg& d) {
            EXPECT_EQ(d.FileEdit()->text().toStdString(), file) << "the first device's entries";
            EXPECT_EQ(d.SampleLengthEdit()->text().toStdString(), "5");
            EXPECT_TRUE(d.EnableBox()->isChecked());
            d.EnableBox()->setChecked(false);
            d.OnOK();
        },
        [&](CKineticSampleDlg& d) { d.OnCancel(); },
        [&](CKineticSampleDlg& d) {
            d.EnableBox()->setChecked(true);
            d.OnOK();
        },
        // A negative length is refused in the dialog, which stays open; then both devices are cancelled.
        [&](CKineticSampleDlg& d) {
            d.EnableBox()->setChecked(false);
            d.SampleLengthEdit()->setText("-5");
            d.OnOK();
        },
        [&](CKineticSampleDlg& d) { d.OnCancel(); },
        [&](CKineticSampleDlg& d) { d.OnCancel(); },
    };
    size_t next = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // A modal widget of another type gives null here and the tick is skipped. `next` is
        // advanced before the answer runs, so a tick that arrives while the answer is still at
        // work, for example inside its file dialog, does not repeat the same one.
        auto* dialog = dynamic_cast<CKineticSampleDlg*>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible() && next < answers.size()) answers[next++](*dialog);
    });
    timer.start(1);
    prompts.ExpectFile(file);
    ASSERT_TRUE(frame->SendCommand(ID_KINETIC_MODE));
    EXPECT_EQ(prompts.Seen().back().caption, "Save Kinetic Data File");
    // The second device was switched off in its dialog, so its driver gets an empty name and two
    // zeros, although the dialog still held the file, the 5 and the 250.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetKineticMode " + file + " 5 250", "SetKineticMode  0 0"}));
    EXPECT_EQ(dynamic_cast<CInstrumentProcedures&>(*frame->Procedures()).m_Kinetic[0], 1);
    EXPECT_EQ(dynamic_cast<CInstrumentProcedures&>(*frame->Procedures()).m_Kinetic[1], 0);

    // Cancelled for the first device: it keeps sampling as it was set; the second is switched on.
    Calls().clear();
    ASSERT_TRUE(frame->SendCommand(ID_KINETIC_MODE));
    EXPECT_EQ(next, 4u);
    // The cancelled first dialog sends nothing, so this single call belongs to the second device.
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(dynamic_cast<CInstrumentProcedures&>(*frame->Procedures()).m_Kinetic[0], 1);
    EXPECT_EQ(dynamic_cast<CInstrumentProcedures&>(*frame->Procedures()).m_Kinetic[1], 1);

    Calls().clear();
    prompts.ExpectMessage("Please enter an integer between 0 and");
    ASSERT_TRUE(frame->SendCommand(ID_KINETIC_MODE));
    EXPECT_EQ(next, answers.size());
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(dynamic_cast<CInstrumentProcedures&>(*frame->Procedures()).m_Kinetic[0], 1);
    EXPECT_EQ(dynamic_cast<CInstrumentProcedures&>(*frame->Procedures()).m_Kinetic[1], 1);
    prompts.VerifyAllShown();
}

TEST_F(TwoDeviceCommands, TecVrefIsSwitchedOnTheDeviceWhoseDialogWasAccepted) {
    // Function pointers accept only lambdas without captures, so the list has to be static. It is
    // cleared because a static keeps its contents when the test is run again in the same process.
    static std::vector<std::string> switched;
    switched.clear();
    Driver(0).VRN_VRefEnable = [](int f) { switched.push_back("D0 " + std::to_string(f)); };
    Driver(1).VRN_VRefEnable = [](int f) { switched.push_back("D1 " + std::to_string(f)); };
    int shown = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* d = dynamic_cast<CTecVrefDlg*>(QApplication::activeModalWidget());
        if (!d) return;
        // The first dialog is cancelled and the second accepted, so a switch that went to the
        // wrong device, or to both, would show in the list as "D0".
        if (++shown == 1) {
            // The reference voltage in volts, then its counts.
            EXPECT_EQ(d->Field(1)->text().toStdString(), "31.250");
            EXPECT_EQ(d->Field(4)->text().toStdString(), "5.000");
            EXPECT_EQ(d->Field(5)->text().toStdString(), "2048.000");
            EXPECT_EQ(d->Field(6)->text().toStdString(), "-15.0");
            d->OnCancel();
            return;
        }
        // Stopped before OK, so that no later tick finds the closing dialog and answers it a
        // second time.
        timer.stop();
        d->EnableBox()->setChecked(true);
        d->OnOK();
    });
    timer.start(1);
    ASSERT_TRUE(frame->SendCommand(ID_TEC_VREF));
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(switched, std::vector<std::string>{"D1 1"});
    // Each dialog reads the multiplexer twice, with 0 and then with 1, and the cancelled dialog
    // reads as much as the accepted one.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ReadMuxAll 0", "ReadMuxAll 1", "ReadMuxAll 0", "ReadMuxAll 1"}));
}

TEST_F(DeviceCommands, NirGainNeedsAnNirDetectorAndTellsWhetherLinearizationCameBack) {
    EXPECT_FALSE(frame->QueryCommandUI(ID_NIR_HIGH_GAIN).enabled);
    Device().SetupInfo.unitClass = 1;
    Device().SetupStatus = 0;
    EXPECT_TRUE(frame->QueryCommandUI(ID_NIR_HIGH_GAIN).enabled);
    // The calls are the same in both rounds: the gain is changed, then linearization is asked for
    // again. What differs is the flag read back afterwards, which decides between the two
    // messages.
    for (int active : {1, 0}) {
        SCOPED_TRACE(active);
        Calls().clear();
        g_LinearizationActive = active;
        prompts.ExpectMessage(active ? "Response Linearization is active."
                                     : "Detector response linearization is not available for the selected gain");
        NextDialog<CMuxSettingsDlg> answer([](CMuxSettingsDlg& d) {
            EXPECT_TRUE(d.Radio(1)->isChecked());
            d.Radio(0)->setChecked(true);
            d.OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(ID_NIR_HIGH_GAIN));
        EXPECT_EQ(Calls(), (std::vector<std::string>{"ChangeDetectorMuxSettings 0", "LinearizeResponse 1"}));
        EXPECT_EQ(prompts.Seen().back().caption, "Detector Settings Changed");
    }
    prompts.VerifyAllShown();
}

TEST_F(DeviceCommands, StoringTheReferenceReadsTheInternalArraysBack) {
    {
        NextDialog<CCopyLiveDlg> answer([](CCopyLiveDlg& d) { d.OnCancel(); });
        ASSERT_TRUE(frame->SendCommand(ID_STORE_REF_BG));
    }
    EXPECT_TRUE(Calls().empty());
    {
        NextDialog<CCopyLiveDlg> answer([](CCopyLiveDlg& d) {
            // click() also emits the clicked signal, which setChecked() does not, so what the
            // dialog connects to the button runs as it would for a user.
            d.Radio(1)->click();
            d.OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(ID_STORE_REF_BG));
    }
    // The first 0 says that the reference, not the background, is stored. Arrays 0, 1 and 4 are
    // then read back, so that the program's copies match what the driver computed from the stored
    // spectrum.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"OnStoreCopylive 0 1", "GetInternalArray 0 16385",
                                                 "GetInternalArray 1 16385", "GetInternalArray 4 16385"}));
}

TEST_F(DeviceCommands, TemperatureSetpointIsAskedPerDevice) {
    NextDialog<CTempSetpointDlg> answer([](CTempSetpointDlg& d) {
        EXPECT_EQ(d.windowTitle().toStdString(), "Device 0 Temperature");
        EXPECT_TRUE(d.CoolerBox()->isChecked());
        d.SetpointEdit()->setText("-25");
        d.OnOK();
    });
    ASSERT_TRUE(frame->SendCommand(ID_TEMPERATURE_SETPOINT));
    // The new setpoint goes out with the cooler still on, because the box opened ticked from the
    // state the unit reported and was not touched.
    EXPECT_EQ(Calls(), std::vector<std::string>{"SetCCDTemp -25 1"});
    EXPECT_EQ(Device().CCDTempCommand, -25.0f);
    EXPECT_EQ(Device().BoardC, 30.0f) << "the temperatures were read for the dialog";
}

TEST_F(DeviceCommands, DualBeamModeFollowsTheMenuSettingAndTheDriver) {
    g_Dualbeam = 0;
    // A regular axis from 400 to 800 nm for the check that follows the switch into dual-beam mode.
    Device().Xinit = 400.0f, Device().Xstop = 800.0f, Device().Xincr = 1.0f;
    EXPECT_FALSE(frame->QueryCommandUI(ID_DUALBEAM_MODE).enabled);
    app->m_Settings.ShowDualbeamMenu = 1;
    EXPECT_TRUE(frame->QueryCommandUI(ID_DUALBEAM_MODE).enabled);
    EXPECT_FALSE(frame->QueryCommandUI(ID_REF_INPUT_INT_TIME).enabled) << "not in dual-beam mode yet";
    ASSERT_TRUE(frame->SendCommand(ID_DUALBEAM_MODE));
    // The axis is checked against the configuration again and the last spectrum processed anew.
    ASSERT_GE(Calls().size(), 2u);
    // The order matters: the driver has to be in the new mode before the last spectrum is loaded
    // back and processed again.
    EXPECT_EQ(Calls()[0], "SetupDualbeam 1");
    EXPECT_EQ(Calls()[1], "LoadInternalArray 2");
    EXPECT_EQ(frame->QueryCommandUI(ID_DUALBEAM_MODE).checked, 1);
    EXPECT_TRUE(frame->QueryCommandUI(ID_REF_INPUT_INT_TIME).enabled);
    // The reference-input time is entered in the milliseconds it is kept in.
    {
        std::string label;
        NextDialog<CValueDlg> answer([&label](CValueDlg& d) {
            label = d.Label()->text().toStdString();
            d.Edit()->setText("250");
            d.OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(ID_REF_INPUT_INT_TIME));
        EXPECT_NE(label.find("(ms)"), std::string::npos) << label;
        EXPECT_EQ(Device().RefInputIntTime, 250);
    }
    Calls().clear();
    // The driver's own state decides what the toggle starts from.
    g_Dualbeam = 0;
    Calls().clear();
    ASSERT_TRUE(frame->SendCommand(ID_DUALBEAM_MODE));
    // The program believed dual-beam mode was on, but the driver had been set back to 0 behind it.
    // Toggling the program's own copy would have sent 0 here; the command reads the driver's state
    // first and sends 1.
    EXPECT_EQ(Calls().front(), "SetupDualbeam 1");
}

// The dialog opens whole on the screen, OK and Cancel included, over a main window that reaches below the
// screen's bottom (a 1000-pixel screen under a window sized for a larger one): centred over the window, its
// buttons sat below the screen.
TEST_F(DeviceCommands, AmplitudeCalibrationOpensWholeOnTheScreen) {
    const QRect screen = frame->screen()->availableGeometry();
    // The window keeps the full screen height but starts halfway down, so its lower half lies off
    // the screen and its centre sits at the bottom edge.
    frame->setGeometry(screen.left(), screen.top() + screen.height() / 2, screen.width(), screen.height());
    NextDialog<CAmplitudeCalDlg> answer([&](CAmplitudeCalDlg& d) {
        // Pending events have to be handled first so that the dialog has its final place and frame
        // before it is measured.
        QApplication::processEvents();
        EXPECT_TRUE(screen.contains(d.frameGeometry()))
            << d.frameGeometry().y() << " + " << d.frameGeometry().height() << " on " << screen.height();
        // The position is mapped to screen coordinates because a button's own geometry is relative
        // to its parent. Hidden buttons are skipped, as they have no place the user could see.
        for (QPushButton* button : d.findChildren<QPushButton*>()) {
            if (!button->isVisible()) continue;
            EXPECT_TRUE(screen.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())))
                << button->text().toStdString();
        }
        d.OnCancel();
    });
    ASSERT_TRUE(frame->SendCommand(ID_AMPLITUDE_CALIBRATION));
    ASSERT_TRUE(answer.Shown());
}

TEST_F(DeviceCommands, AmplitudeCalibrationSendsTheDialogsUnitToTheDevice) {
    {
        NextDialog<CAmplitudeCalDlg> answer([](CAmplitudeCalDlg& d) { d.OnCancel(); });
        ASSERT_TRUE(frame->SendCommand(ID_AMPLITUDE_CALIBRATION));
        ASSERT_TRUE(answer.Shown());
    }
    // Opening the dialog reads the driver's compensation; cancelling must not write anything back.
    EXPECT_EQ(Calls(), std::vector<std::string>{"GetCompensation"});
    Calls().clear();
    {
        NextDialog<CAmplitudeCalDlg> answer([](CAmplitudeCalDlg& d) {
            EXPECT_TRUE(d.UnitRadio(2)->isChecked()) << "the unit the driver reported";
            EXPECT_EQ(d.CalFileEdit()->text().toStdString(), "cal.dat");
            d.UnitRadio(3)->setChecked(true);
            d.ReferenceRadio(2)->setChecked(true);
            d.TemperatureEdit()->setText("3000");
            EXPECT_TRUE(d.ConvertBox()->isChecked()) << "converting is the first answer offered";
            d.ConvertBox()->setChecked(false);
            d.OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(ID_AMPLITUDE_CALIBRATION));
    }
    ASSERT_GE(Calls().size(), 3u);
    EXPECT_EQ(Calls()[0], "GetCompensation");
    // The logged fields are the temperature, the amplitude unit, the reference choice and the
    // calibration file. The file was not edited, so the name the driver reported goes back
    // unchanged.
    EXPECT_EQ(Calls()[1], "ChangeCompensation 3000 3 2 cal.dat");
    EXPECT_EQ(Calls()[2], "GetCompensation");
    // The record holds the unit chosen in the dialog, although the scripted GetCompensation goes
    // on reporting 2 when it is read again.
    EXPECT_EQ(Device().AmplitudeUnit, 3);
    EXPECT_EQ(ChartGetString(view->Chart(), chartprop::YLabel), "Absorbance Units (AU)");
}

// The convert box takes the stored traces along through counts to the new unit, and the chart gets them;
// unticked, the traces stay as they were and the box's answer is offered next time.
TEST_F(DeviceCommands, AmplitudeCalibrationConvertsTheStoredTracesWhenAsked) {
    Driver(0).VRN_GetInternalArray = FillInternalArray;
    ASSERT_EQ(view->ReplaceTraceSet([&](float* x, float* y) { return SetChartSubsets(view->Chart(), x, y, 2) ? 1 : 0; }),
              1);
    view->TakeCountsFromChart();
    const int n = view->PointsPerTrace();
    ASSERT_GT(n, 10);
    // Raw counts 2000 above the background, which is `pixel` counts (array 0).
    float* raw = view->TraceValuesToWrite(1);
    // Array 0 gives pixel i a background of i counts, so 2000 + i becomes a flat 2000 once the
    // background is taken off. An error in matching pixels would show as a slope.
    for (int i = 0; i < n; ++i) view->GetTraceX(1)[i] = 400.0f + i, raw[i] = 2000.0f + i;
    raw[n - 1] = kNoValueMarker;
    Device().AmplitudeUnit = 0;
    const auto choose = [&](int unit, bool convert) {
        NextDialog<CAmplitudeCalDlg> answer([unit, convert](CAmplitudeCalDlg& d) {
            d.UnitRadio(unit)->setChecked(true);
            d.ConvertBox()->setChecked(convert);
            d.OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(ID_AMPLITUDE_CALIBRATION));
        ASSERT_TRUE(answer.Shown());
    };
    // The chart returns the values of all traces in one array, trace after trace, so trace 1
    // starts at index n. Reading them back from the chart proves that the converted values were
    // handed over and not just changed in the view.
    const auto charted = [&](int i) {
        std::vector<float> y(static_cast<size_t>(view->TraceCount()) * n);
        EXPECT_EQ(ChartGetArray(view->Chart(), chartprop::YData, y.data()), static_cast<int>(y.size()));
        return y[static_cast<size_t>(n) + i];
    };

    choose(1, true);  // background subtracted
    // This pointer is used after the later commands too, so the test relies on the conversion
    // changing the trace in place without replacing its storage.
    const float* y = view->GetTraceY(1);
    for (int i : {0, 7, n - 2}) EXPECT_EQ(y[i], 2000.0f) << i;
    EXPECT_EQ(y[n - 1], kNoValueMarker) << "points after the trace's end stay markers";
    EXPECT_EQ(charted(7), 2000.0f);

    choose(2, true);  // percent: net counts times the compensation multiplier (array 5)
    // The values are percent numbers reached through net counts: at pixel 7 the trace goes from
    // 2000 to 2000 times 5007, which is 10014000. Index n - 2 is the last real point before the
    // marker.
    for (int i : {0, 7, n - 2}) EXPECT_EQ(y[i], 2000.0f * (5000.0f + i)) << i;
    EXPECT_EQ(charted(7), 2000.0f * 5007.0f);

    Calls().clear();
    choose(0, false);
    EXPECT_EQ(y[7], 2000.0f * 5007.0f) << "not converted";
    // Unticked, the command has no use for the driver's arrays, so it must not read them either.
    // The unit in the record still changes to 0, as checked at the end.
    EXPECT_EQ(std::count_if(Calls().begin(), Calls().end(),
                            [](const std::string& c) { return c.rfind("GetInternalArray", 0) == 0; }),
              0);
    NextDialog<CAmplitudeCalDlg> again([](CAmplitudeCalDlg& d) {
        EXPECT_FALSE(d.ConvertBox()->isChecked());
        d.OnCancel();
    });
    ASSERT_TRUE(frame->SendCommand(ID_AMPLITUDE_CALIBRATION));
    EXPECT_EQ(Device().AmplitudeUnit, 0);
}

TEST_F(DeviceCommands, ExternalFileUnitsLabelTheYAxis) {
    WriteTextFile(home / "ext.cal", "\r\nUnits\tmW/nm\t\r\n**HeaderEnd**\r\n400\t1\r\n");
    DeviceState d;
    // Unit 6 takes its label from the "Units" line in the header of the calibration file, without
    // the tabs around it. When the file cannot be read the label falls back to "Counts". Unit 7
    // has a fixed label, so the missing file does not matter to it.
    d.AmplitudeUnit = 6;
    d.RefFile = (home / "ext.cal");
    EXPECT_EQ(YAxisLabel(d), "mW/nm");
    d.RefFile = (home / "missing.cal");
    EXPECT_EQ(YAxisLabel(d), "Counts");
    d.AmplitudeUnit = 7;
    EXPECT_EQ(YAxisLabel(d), "Watts/sq m");
}

TEST_F(DeviceCommands, OpenSetupLoadsTheChosenFileUnlessAJoinedViewNeedsMoreRange) {
    const std::string setup = (home / "narrow.stp");
    WriteTextFile(home / "narrow.stp",
                  "[Setup]\r\nLinearizeLive=1\r\nXstart=450\r\nXstop=700\r\nNumPtsUsed=512\r\nXincr=1\r\n");
    const std::string before = Device().SetupFilename;
    // Cancel: nothing changes.
    prompts.ExpectFile(std::nullopt);
    ASSERT_TRUE(frame->SendCommand(ID_OPEN_SETUP));
    EXPECT_EQ(Device().SetupFilename, before);

    // A joined view that shows the device from 400 nm refuses the narrower file.
    CLumo32Doc* doc = view->GetDocument();
    // A graph code of 2 marks a joined view, whose entry gives the wavelengths it must be able to
    // show. The file starts at 450 nm, above the 400 asked for, so it is refused.
    doc->Definition(0)->GrCode = 2;
    doc->Definition(0)->Entries[0] = ViewEntry{0, 400.0f, 650.0f};
    prompts.ExpectFile(setup).ExpectMessage(
        "Wavelength Range not compatible with multi-unit view. File not loaded.");
    ASSERT_TRUE(frame->SendCommand(ID_OPEN_SETUP));
    EXPECT_EQ(Device().SetupFilename, before);
    EXPECT_EQ(prompts.Seen().back().caption, "Setup File Error");

    // Without live linearization the axis is the companion ".wc" table: 450 .. 600 nm does not reach 650.
    const std::string raw = home / "raw.stp";
    WriteTextFile(home / "raw.stp",
                  "[Setup]\r\nLinearizeLive=0\r\nXstart=300\r\nXstop=900\r\nNumPtsUsed=3\r\nXincr=1\r\n");
    // The setup file claims 300 to 900 nm, which would be wide enough. The refusal shows that the
    // range comes from the table, whose last point is 600.
    const float table[3] = {450.0f, 525.0f, 600.0f};
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the command reads it.
    std::ofstream(std::filesystem::path(home / "raw.wc"), std::ios::binary)
        .write(reinterpret_cast<const char*>(table), sizeof table);
    doc->Definition(0)->Entries[0] = ViewEntry{0, 500.0f, 650.0f};
    prompts.ExpectFile(raw).ExpectMessage("Wavelength Range not compatible with multi-unit view.");
    ASSERT_TRUE(frame->SendCommand(ID_OPEN_SETUP));
    EXPECT_EQ(Device().SetupFilename, before);

    // The entry still asks for 500 to 650 nm from the step before, and the file's 450 to 700
    // covers it, so the same file that was refused above now loads.
    prompts.ExpectFile(setup);
    ASSERT_TRUE(frame->SendCommand(ID_OPEN_SETUP));
    EXPECT_EQ(Device().SetupFilename, setup);
    // The path for graph files follows the setup file, without its extension.
    EXPECT_EQ(view->GraphFilePath(), (home / "narrow"));
    EXPECT_EQ(ChartGetString(view->Chart(), chartprop::Title), view->SerialText());
    EXPECT_EQ(view->SerialText().substr(0, 2), "SN");
    doc->Definition(0)->GrCode = 1;
    prompts.VerifyAllShown();
}

TEST_F(DeviceCommands, SerialTitleFollowsTheModelWords) {
    struct Case {
        int unitClass, lineSize;
        const char* title;
    };
    // The title is "SN", the letters for the unit class and the serial number padded to four
    // digits, so 42 becomes 0042. Class 0 adds no letters, and classes 2 and 4 share the same
    // ones.
    const Case cases[] = {{0, 256, "SN0042"},   {2, 256, "SNKT0042"}, {4, 256, "SNKT0042"},
                          {5, 256, "SNGM0042"}, {1, 128, "SNGN0042"}, {3, 256, "SNQN0042"}};
    for (const Case& c : cases) {
        Device().SetupInfo.serial = 42;
        Device().SetupInfo.unitClass = c.unitClass;
        Device().SetupInfo.lineSize = c.lineSize;
        UpdateSerialTitle(*view);
        EXPECT_EQ(view->SerialText(), c.title);
        EXPECT_EQ(ChartGetString(view->Chart(), chartprop::Title), c.title);
    }
}

TEST_F(DeviceCommands, OpenSetupFromFlashOffersThePagesOfTheUnitsFlashClass) {
    // The dialog takes its flash class from this version. In class 3 page 1 cannot be chosen,
    // while page 4 can, and the chosen page ends up in FlashFileNum.
    Device().FlashVersion = 3;
    int flashClass = 0;
    prompts.ExpectMessage("Setup successfully loaded from flash.");
    {
        NextDialog<CFlashSetupDlg> answer([&flashClass](CFlashSetupDlg& d) {
            flashClass = d.m_FlashClass;
            EXPECT_FALSE(d.Radio(1)->isEnabled());
            d.Radio(4)->setChecked(true);
            d.OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(ID_OPEN_SETUP_FLASH));
    }
    EXPECT_EQ(flashClass, 3);
    EXPECT_EQ(Device().FlashFileNum, 4);
    EXPECT_EQ(ChartGetString(view->Chart(), chartprop::XLabel), "nanometers");
    prompts.VerifyAllShown();
}

TEST_F(DeviceCommands, DualbeamArraysAreSavedOneFileEachAndAFailedWriteIsTold) {
    Driver(0).VRN_GetInternalArray = FillInternalArray;
    // Four pixels per array keep the files short; the fill function writes as many values as it is
    // asked for.
    Device().NumPoints = 4;
    prompts.ExpectFile(std::nullopt);
    ASSERT_TRUE(frame->SendCommand(ID_SAVE_DUALBEAM_ARRAYS));
    // The file name is asked for before an array is read, so Cancel leaves the driver alone.
    EXPECT_TRUE(Calls().empty());
    // A folder where the reference file should go makes that one write fail; the others are written.
    std::filesystem::create_directory(std::filesystem::path(home / "db_ref.dat"));
    // The chosen name is a base: the suffix goes before the extension, so "db.dat" becomes
    // "db_bg.dat", "db_ref.dat" and so on.
    prompts.ExpectFile((home / "db.dat")).ExpectMessage("Error. Could not write trace data.");
    ASSERT_TRUE(frame->SendCommand(ID_SAVE_DUALBEAM_ARRAYS));
    EXPECT_EQ(prompts.Seen().back().caption, (home / "db_ref.dat"));
    // The text names the file and why it was not written.
    EXPECT_EQ(prompts.Seen().back().text,
              "Error. Could not write trace data.\r\n" + (home / "db_ref.dat") + ": Is a directory");
    // The wavelengths, array 3, are read first since each file pairs them with its values. The
    // reads go on after array 1, whose file could not be written, so one failure does not cost the
    // user the other files.
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"GetInternalArray 3", "GetInternalArray 0", "GetInternalArray 1",
                                        "GetInternalArray 5", "GetInternalArray 9", "GetInternalArray 10",
                                        "GetInternalArray 11", "GetInternalArray 2"}));
    for (const char* suffix : {"_bg", "_gaincal", "_dbcorrected", "_dbrefratio", "_dbref", "_rawcts"})
        EXPECT_TRUE(std::filesystem::is_regular_file(
            std::filesystem::path(home / (std::string("db") + suffix + ".dat"))))
            << suffix;
    // Each line holds a wavelength and a value. The first pair, 400 and 5000, proves that the gain
    // file was written from array 5 against the wavelength array.
    std::ifstream gain(std::filesystem::path(home / "db_gaincal.dat"));
    float x = 0, y = 0;
    gain >> x >> y;
    EXPECT_EQ(x, 400.0f);
    EXPECT_EQ(y, 5000.0f);
    prompts.VerifyAllShown();
}

TEST_F(DeviceCommands, ShowInternalArrayAddsItAsATrace) {
    Driver(0).VRN_GetInternalArray = FillInternalArray;
    // The new trace takes its x values from the record's own copy of the wavelength array, so this
    // copy is filled here: index 10 gives the 410 expected below.
    for (int i = 0; i < 512; ++i) Device().InternalArray(3)[i] = 400.0f + i;
    const int traces = view->TraceCount();
    {
        NextDialog<CInternalArrayDlg> answer([](CInternalArrayDlg& d) { d.OnCancel(); });
        ASSERT_TRUE(frame->SendCommand(ID_SHOW_INTERNAL_ARRAY));
        ASSERT_TRUE(answer.Shown());
    }
    EXPECT_EQ(view->TraceCount(), traces);
    {
        NextDialog<CInternalArrayDlg> answer([](CInternalArrayDlg& d) {
            d.Radio(7)->setChecked(true);
            d.OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(ID_SHOW_INTERNAL_ARRAY));
    }
    ASSERT_EQ(view->TraceCount(), traces + 1);
    const float* y = view->GetTraceY(traces);
    EXPECT_EQ(y[0], 7000.0f);
    EXPECT_EQ(y[10], 7010.0f);
    EXPECT_EQ(view->GetTraceX(traces)[10], 410.0f);
    // The trace has as many real points as both the device and the chart's trace length allow,
    // whichever is smaller.
    EXPECT_EQ(view->CountTracePoints(traces), std::min(Device().NumPoints, view->PointsPerTrace()));

    // With all 256 traces in use, trace 1 makes room and the array becomes the last trace.
    ASSERT_EQ(view->ReplaceTraceSet(
                  [&](float* x, float* y) { return SetChartSubsets(view->Chart(), x, y, kMaxTraces) ? 1 : 0; }),
              1);
    view->TakeCountsFromChart();
    // Marks trace 2, so that its move to place 1 can be seen when the oldest stored trace is
    // dropped. The count stays at kMaxTraces, and the new array, whose index 3 is 5003, takes the
    // last place.
    view->TraceValuesToWrite(2)[0] = 123.0f;
    {
        NextDialog<CInternalArrayDlg> answer([](CInternalArrayDlg& d) {
            d.Radio(5)->setChecked(true);
            d.OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(ID_SHOW_INTERNAL_ARRAY));
    }
    ASSERT_EQ(view->TraceCount(), kMaxTraces);
    EXPECT_EQ(view->GetTraceY(1)[0], 123.0f) << "trace 2 moved down";
    EXPECT_EQ(view->GetTraceY(kMaxTraces - 1)[3], 5003.0f);
}

TEST_F(DeviceCommands, DualbeamProbeReferenceSwitchesToTheReferenceInputAndBack) {
    Driver(0).VRN_GetInternalArray = FillInternalArray;
    Device().DualbeamMode = 1;
    Device().RefInputIntTime = 250;
    Device().IntegrationTime = 0.1f;
    // No probe mode is set here; in dual-beam mode the command is available without one.
    EXPECT_TRUE(frame->QueryCommandUI(ID_PROBE_REFERENCE).enabled);
    // No background at the reference time yet: the user is asked; No takes none.
    prompts.ExpectMessage("Acquire Background at reference integration time?", plat::IDNO);
    ASSERT_TRUE(frame->SendCommand(ID_PROBE_REFERENCE));
    // The optics are switched first, then the unit's present time is read before the reference
    // time replaces it. The record holds 250 ms, and the driver takes seconds, so 0.25 is sent.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"OpticSwitch 0", "OpticSwitch2 1", "GetIntegrateTime",
                                                 "GetInternalArray 9", "ChangeIntTime 0.25"}));
    EXPECT_EQ(prompts.Seen().back().caption, "Ref Input Background");
    Calls().clear();
    ASSERT_TRUE(frame->SendCommand(ID_PROBE_REFERENCE));
    // The way back undoes both switches, restores the 0.1 s used before and loads array 0, the
    // background, which belongs to that integration time.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"OpticSwitch 1", "OpticSwitch2 0", "ChangeIntTime 0.1",
                                                 "LoadInternalArray 0"}));
    // With a background held and no new reference, it is loaded back without asking.
    frame->HoldDualbeamBackground();
    Calls().clear();
    ASSERT_TRUE(frame->SendCommand(ID_PROBE_REFERENCE));
    EXPECT_EQ(Calls().back(), "LoadInternalArray 0");
    prompts.VerifyAllShown();
}

TEST_F(DeviceCommands, SerialPaddleMustBeEnabledBeforeItMoves) {
    prompts.ExpectMessage("Paddle not enabled.");
    // Without an enabled port the command stops at the message and no character is sent.
    ASSERT_TRUE(frame->SendCommand(ID_REF_PADDLE));
    EXPECT_TRUE(Calls().empty());
    g_PaddleResult = 0;
    prompts.ExpectMessage("Could not enable paddle");
    {
        NextDialog<CComPortDlg> answer([](CComPortDlg& d) {
            // The box opens on index 1, and the index is passed on as the port number, as
            // "InitPaddle 1" and "InitPaddle 2" show at the end.
            EXPECT_EQ(d.PortBox()->currentIndex(), 1);
            d.OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(ID_ENABLE_SERIAL_PADDLE));
    }
    EXPECT_EQ(frame->QueryCommandUI(ID_ENABLE_SERIAL_PADDLE).checked, 0);
    g_PaddleResult = 1;
    prompts.ExpectMessage("Paddle enabled successfully");
    {
        NextDialog<CComPortDlg> answer([](CComPortDlg& d) {
            d.PortBox()->setCurrentIndex(2);
            d.OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(ID_ENABLE_SERIAL_PADDLE));
    }
    EXPECT_EQ(frame->QueryCommandUI(ID_ENABLE_SERIAL_PADDLE).checked, 1);
    ASSERT_TRUE(frame->SendCommand(ID_REF_PADDLE));
    EXPECT_EQ(frame->QueryCommandUI(ID_REF_PADDLE).checked, 1);
    // A paddle that does not answer keeps its state.
    g_PaddleResult = 0;
    prompts.ExpectMessage("Could not output paddle command.");
    ASSERT_TRUE(frame->SendCommand(ID_REF_PADDLE));
    EXPECT_EQ(frame->QueryCommandUI(ID_REF_PADDLE).checked, 1);
    g_PaddleResult = 1;
    ASSERT_TRUE(frame->SendCommand(ID_REF_PADDLE));
    EXPECT_EQ(frame->QueryCommandUI(ID_REF_PADDLE).checked, 0);
    // The paddle goes in with 3 and out with 4. The first 4 failed and left the menu tick in
    // place, so the next command sends 4 again and not 3; a state changed before the answer was
    // known would send 3.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"InitPaddle 1", "InitPaddle 2", "OutputPaddle 3",
                                                 "OutputPaddle 4", "OutputPaddle 4"}));
    prompts.VerifyAllShown();
}

TEST_F(DeviceCommands, CentroidParametersAreShownInPercentAndWrittenAsAFraction) {
    app->m_Settings.Calversion = kCalibrationEdition;
    {
        NextDialog<CCentroidDlg> answer([](CCentroidDlg& d) {
            EXPECT_EQ(d.PercentEdit()->text().toStdString(), "25");
            EXPECT_TRUE(d.InterpolatedBox()->isChecked());
            d.OnCancel();
        });
        ASSERT_TRUE(frame->SendCommand(ID_CENTROID_PARAMETERS));
        ASSERT_TRUE(answer.Shown());
    }
    EXPECT_EQ(Calls(), std::vector<std::string>{"SetupCentroid read"});
    Calls().clear();
    // A percentage above 100 keeps the dialog open with the range message; 50 then goes as 0.5.
    prompts.ExpectMessage("Please enter a number between 0 and 100.");
    {
        NextDialog<CCentroidDlg> answer([](CCentroidDlg& d) {
            d.PercentEdit()->setText("150");
            d.OnOK();
            EXPECT_TRUE(d.isVisible());
            d.PercentEdit()->setText("50");
            d.PixelsEdit()->setText("7");
            d.OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(ID_CENTROID_PARAMETERS));
    }
    // The driver is read each time the dialog opens and written once, after the valid entry. 50
    // percent goes out as 0.5, and the interpolation flag keeps the 1 that was read.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetupCentroid read", "SetupCentroid 0.5 7 1"}));
    prompts.VerifyAllShown();
}

TEST(SavGolDlg, TraceFollowsTheChartsTraceCountAndTheMethodList) {
    ChartHandle chart = ChartCreate(304, QRect(0, 0, 100, 100), nullptr, 1);
    // Three traces are numbered 0 to 2, so 2 is the highest the dialog may take. The test needs
    // just a chart, without the program's window, and destroys it itself at the end.
    ChartSetInt(chart, chartprop::Subsets, 3);
    CSavGolDlg d(nullptr, chart);
    d.m_Method = 4;
    d.m_Points = 9;
    // A trace above the last is refused, not taken as the last one; the last one is taken.
    plat::testing::ScriptedPrompt prompts;
    prompts.ExpectMessage("Please enter an integer between 0 and 2.");
    NextDialog<CSavGolDlg> answer([](CSavGolDlg& dialog) {
        EXPECT_EQ(dialog.TraceSpin()->maximum(), 2);
        EXPECT_EQ(dialog.MethodBox()->currentText().toStdString(), "First Derivative, Degree 3 or 4");
        EXPECT_EQ(dialog.MethodBox()->count(), 8);
        dialog.TraceEdit()->setText("7");
        dialog.OnlineBox()->setChecked(true);
        dialog.OnOK();
        // A refused trace must leave the dialog open with no result, so that the user can correct
        // the entry; DoModal returns IDOK for the second OK.
        EXPECT_TRUE(dialog.isVisible());
        dialog.TraceEdit()->setText("2");
        dialog.OnOK();
    });
    ASSERT_EQ(d.DoModal(), plat::IDOK);
    prompts.VerifyAllShown();
    EXPECT_EQ(d.m_Trace, 2);
    EXPECT_EQ(d.m_Online, 1);
    EXPECT_EQ(d.m_Points, 9);
    ChartDestroy(chart);
}

TEST_F(DeviceCommands, OnlineSavitzkyGolayIsTheDriversLiveFilter) {
    {
        NextDialog<CSavGolDlg> answer([](CSavGolDlg& d) { d.OnCancel(); });
        ASSERT_TRUE(frame->SendCommand(ID_DERIVATIVE));
        ASSERT_TRUE(answer.Shown());
    }
    EXPECT_TRUE(Calls().empty());
    {
        NextDialog<CSavGolDlg> answer([](CSavGolDlg& d) {
            d.MethodBox()->setCurrentIndex(1);
            d.PointsEdit()->setText("9");
            d.OnlineBox()->setChecked(true);
            d.OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(ID_DERIVATIVE));
    }
    ASSERT_FALSE(Calls().empty());
    // The second entry of the method list reaches the driver as kind 0, followed by the 9 points
    // and the enable flag.
    EXPECT_EQ(Calls().front(), "OnCalcSavGolay 0 9 1");
    EXPECT_EQ(Device().SavGolayEnable, 1);
    Calls().clear();
    {
        NextDialog<CSavGolDlg> answer([](CSavGolDlg& d) {
            EXPECT_TRUE(d.OnlineBox()->isChecked());
            d.OnlineBox()->setChecked(false);
            d.OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(ID_DERIVATIVE));
    }
    // Only the box was changed in this dialog, so the method and the points come from the entries
    // accepted before, and the same filter is sent with its enable flag at 0.
    EXPECT_EQ(Calls().front(), "OnCalcSavGolay 0 9 0");
}

}  // namespace
