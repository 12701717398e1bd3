// The main frame's instrument procedures and auto-calibration commands in the program as main() assembles
// it, with the first device's entry points replaced by a recording unit: the driver calls of each procedure
// in order, the prompts they ask, the posted start-up commands one after the other, the scan loop's
// amplitude-calibration steps and the timing test's worker.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <thread>
#include "AutoCalCommands.h"
#include "AutoCalDialogs.h"
#include "CalibratedProgram.h"
#include "CalibrationEdition.h"
#include "DeviceState.h"
#include "DialogBar.h"
#include "DriverTable.h"
#include "InstrumentProcedures.h"
#include "Lumo32App.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "NextDialog.h"
#include "ProgressDlg.h"
#include "RefBgPromptDlg.h"
#include "Resource.h"
#include "TimingResultsDlg.h"
#include "ValueDlg.h"
#include "ViewAnalysis.h"
#include "ViewOptionDlgs.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"

namespace {

// The unit behind device 0: every call is recorded with its arguments.
struct RecordingUnit {
    std::vector<std::string> calls;
    int probeCmndReg = 0;
    int calSourceRc = 0;
    float refIntTime = 0.25f;
    float intTime = 0.1f;
    // The time the unit's auto-configuration finds; none when 0.
    float configuredTime = 0;
    int16_t trigger = 0;
    int ready = 1;
    std::atomic<int> converts{0};
    int calThreadPolls = 0;
    std::vector<float> axis, spectrum;
    bool liveSpectrum = false;

    int Count(const std::string& call) const { return int(std::count(calls.begin(), calls.end(), call)); }
    // Position of the first call at or after `from` that is `call`; -1 when there is none.
    int Find(const std::string& call, int from = 0) const {
        for (int i = std::max(from, 0); i < int(calls.size()); ++i)
            if (calls[i] == call) return i;
        return -1;
    }
};
RecordingUnit* g_Unit = nullptr;

void Record(const std::string& call) {
    g_Unit->calls.push_back(call);
}
int FloatAsInt(float value) {
    int bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

int ProbeReference(int flag) { return Record("VRN_ProbeReference " + std::to_string(flag)), 0; }
int EnableProbeRef(int flag) { return Record("VRN_EnableProbeRef " + std::to_string(flag)), 0; }
int ShowMessages(int16_t flag) { return Record("VRN_ShowMessages " + std::to_string(flag)), 0; }
void ResetAverage() { Record("VRN_ResetAverage"); }
void SetupAveraging(int16_t n) { Record("VRN_SetupAveraging " + std::to_string(n)); }
void OpticSwitch(int flag) { Record("VRN_OpticSwitch " + std::to_string(flag)); }
void OpticSwitch2(int flag) { Record("VRN_OpticSwitch2 " + std::to_string(flag)); }
int GetProbeMode() { return Record("VRN_GetProbeMode"), 0; }
int GetProbeCmndReg() { return Record("VRN_GetProbeCmndReg"), g_Unit->probeCmndReg; }
int CalSourceRESERVED(float* mean, float* min, float* max, int* shift, int* delta, int reset) {
    Record("VRN_CalSourceRESERVED " + std::to_string(reset));
    *mean = 0.01f, *min = -0.02f, *max = 0.03f;
    *shift = FloatAsInt(0.5f), *delta = FloatAsInt(0.25f);
    return g_Unit->calSourceRc;
}
void ChangeIntTime(float* time, float*) {
    Record("VRN_ChangeIntTime " + plat::CrtFormat("%.4f", double(*time)));
    g_Unit->intTime = *time;
}
void GetIntegrateTime(float* time, float* poll) {
    *time = g_Unit->intTime;
    *poll = 0.1f;
}
int GetInternalArray(int* out, int* count, int selector, int* extra) {
    Record("VRN_GetInternalArray " + std::to_string(selector));
    const std::vector<float>* source = selector == 3 ? &g_Unit->axis : selector == 8 ? &g_Unit->spectrum : nullptr;
    const int n = source ? int(source->size()) : 0;
    if (out && source && n > 0) std::memcpy(out, source->data(), sizeof(float) * n);
    if (count) *count = source ? n : 512;
    if (extra && (selector == 1 || selector == 9)) *extra = FloatAsInt(g_Unit->refIntTime);
    return n;
}
int LoadInternalArray(int*, int selector, int*) { return Record("VRN_LoadInternalArray " + std::to_string(selector)), 0; }
void GetRefBgStatus(float*, float*, int16_t* refStored, float*, float*, int16_t* bgStored) {
    *refStored = *bgStored = 1;
}
void Acqbg() { Record("VRN_Acqbg"); }
void Acqref() { Record("VRN_Acqref"); }
int AutoConfigure(int mode) {
    // The time found once, by the auto-configuration the procedure runs.
    if (g_Unit->configuredTime > 0) g_Unit->intTime = std::exchange(g_Unit->configuredTime, 0.0f);
    return Record("VRN_AutoConfigure " + std::to_string(mode)), 0;
}
void GetTriggerMode(int16_t* mode) {
    *mode = g_Unit->trigger;
}
void ChangeTriggerMode(int16_t* mode) {
    g_Unit->trigger = *mode;
}
int AutoDacBaseline(int mode) { return Record("VRN_AutoDacBaseline " + std::to_string(mode)), 0; }
int16_t Convert(float* y, float*, char* status, float* cycle, int* ready, float* x, int* count, int16_t) {
    ++g_Unit->converts;
    *ready = g_Unit->ready;
    std::strcpy(status, "Integrating ...");
    *cycle = 0.1f;
    // A unit with a spectrum to give hands it over on its axis.
    const int n = g_Unit->liveSpectrum ? int(g_Unit->axis.size()) : 0;
    for (int i = 0; i < n && *ready; ++i) x[i] = g_Unit->axis[i], y[i] = 100.0f;
    if (count) *count = *ready ? n : 0;
    return int16_t(*ready);
}
void SaveDataFile(char* file, float*, int, int, int) { Record(std::string("VRN_SaveDataFile ") + file); }
void LinearizeResponse(int flag) { Record("VRN_LinearizeResponse " + std::to_string(flag)); }
void LinearizeLive(int16_t mode, float*, float*, float*, int) { Record("VRN_LinearizeLive " + std::to_string(mode)); }
void ChangeNoBoard(int flag) { Record("VRN_ChangeNoBoard " + std::to_string(flag)); }
int SkipPacket() { return Record("VRN_USB2_SkipPacket"), 0; }
int GetCounters(int* out) {
    out[0] = 7, out[1] = 9;
    return 0;
}
int EndThread() { return 0; }
int CalSourceThreadedRESERVED(int reset) { return Record("VRN_CalSourceThreadedRESERVED " + std::to_string(reset)), 0; }
int CalSourceThreadStatus(float* o1, float* o2, float* o3, float* o4, float* o5, int* code) {
    *o1 = *o2 = *o3 = 0, *o4 = 0.5f, *o5 = 0.25f;
    *code = g_Unit->calSourceRc;
    return ++g_Unit->calThreadPolls >= 3 ? 100 : 40;
}

int InitCalSourceThreaded(int mode) { return Record("VRN_InitCalSourceThreaded " + std::to_string(mode)), 0; }
int g_AutoCalCounter = 0;
void GetAutoCalSettings(int* warmup, float* start, float* offset, int* averages, int* state, int* used,
                        int* counter, int* alwaysOn) {
    // As the driver: the sixth value is the run's progress; the time the run used comes with its results.
    *warmup = 1500, *start = 0.05f, *offset = 0.5f, *averages = 4, *state = 3, *used = 100;
    *counter = g_AutoCalCounter, *alwaysOn = 1;
}
void GetAutoCalResults(float*, int*, float*, int*, float* intTime, int*, int*, float*, float*, float*) {
    if (intTime) *intTime = 0.06f;
}
void GetCalSourceSettings(int* warmup, float* start) { *warmup = 1500, *start = 0.05f; }

void SetAutoCalSettings(int* warmup, float* start, float* offset, int* averages, int* alwaysOn) {
    Record(plat::CrtFormat("VRN_SetAutoCalSettings %d %.3f %.3f %d %d", *warmup, double(*start), double(*offset),
                           *averages, *alwaysOn));
}

// The driver's calibration lines and where the last calibration found them.
void GetAutoCalConfig(int*, float*, float*, float*, float*, float*, int*, float* nm10, float* pk10,
                      int* mode) {
    const float lines[3] = {1013.975f, 1128.74f, 1529.582f};
    for (int k = 0; k < 10; ++k) {
        if (nm10) nm10[k] = k < 3 ? lines[k] : 0.0f;
        if (pk10) pk10[k] = k < 3 ? lines[k] + 0.1f : 0.0f;
    }
    if (mode) *mode = 0;
}

void Script(DriverTable& t) {
    t.VRN_GetAutoCalConfig = GetAutoCalConfig;
    t.VRN_SetAutoCalSettings = SetAutoCalSettings;
    t.VRN_InitCalSourceThreaded = InitCalSourceThreaded;
    t.VRN_GetAutoCalSettings = GetAutoCalSettings;
    t.VRN_GetAutoCalResults = GetAutoCalResults;
    t.VRN_GetCalSourceSettings = GetCalSourceSettings;
    t.VRN_ProbeReference = ProbeReference;
    t.VRN_EnableProbeRef = EnableProbeRef;
    t.VRN_ShowMessages = ShowMessages;
    t.VRN_ResetAverage = ResetAverage;
    t.VRN_SetupAveraging = SetupAveraging;
    t.VRN_OpticSwitch = OpticSwitch;
    t.VRN_OpticSwitch2 = OpticSwitch2;
    t.VRN_GetProbeMode = GetProbeMode;
    t.VRN_GetProbeCmndReg = GetProbeCmndReg;
    t.VRN_CalSourceRESERVED = CalSourceRESERVED;
    t.VRN_ChangeIntTime = ChangeIntTime;
    t.VRN_GetIntegrateTime = GetIntegrateTime;
    t.VRN_GetInternalArray = GetInternalArray;
    t.VRN_LoadInternalArray = LoadInternalArray;
    t.VRN_GetRefBgStatus = GetRefBgStatus;
    t.VRN_Acqbg = Acqbg;
    t.VRN_Acqref = Acqref;
    t.VRN_AutoConfigure = AutoConfigure;
    t.VRN_GetTriggerMode = GetTriggerMode;
    t.VRN_ChangeTriggerMode = ChangeTriggerMode;
    t.VRN_AutoDacBaseline = AutoDacBaseline;
    t.VRN_Convert = Convert;
    t.VRN_SaveDataFile = SaveDataFile;
    t.VRN_LinearizeResponse = LinearizeResponse;
    t.VRN_LinearizeLive = LinearizeLive;
    t.VRN_ChangeNoBoard = ChangeNoBoard;
    t.VRN_USB2_SkipPacket = SkipPacket;
    t.VRN_USB2_GetCounters = GetCounters;
    t.VRN_USB2_EndThread = EndThread;
    t.VRN_CalSourceThreadedRESERVED = CalSourceThreadedRESERVED;
    t.VRN_CalSourceThreadStatus = CalSourceThreadStatus;
}

// Answers the next value dialog with `text`.
class AnswerValue {
  public:
    explicit AnswerValue(std::string text)
        : next_([this, text](CValueDlg& dialog) {
              caption = dialog.windowTitle().toStdString();
              dialog.Edit()->setText(QString::fromStdString(text));
              dialog.OnOK();
          }) {}
    std::string caption;

  private:
    NextDialog<CValueDlg> next_;
};

class Procedures : public CalibratedProgram {
  protected:
    Procedures() {
        clearQuitRequest = true;
        startProgram = false;
    }
    void PrepareHome() override {
        g_Unit = &unit;
        g_AutoCalCounter = 0;
    }
    void Started() override { Script(Driver(0)); }
    void TearDown() override {
        CalibratedProgram::TearDown();
        g_Unit = nullptr;
    }
    CInstrumentProcedures& Procs() {
        return dynamic_cast<CInstrumentProcedures&>(*frame->Procedures());
    }
    TimingTestResults& Timing() { return frame->GetActiveLumo32Doc()->TimingTest().m_Results; }
    // No conversion runs any more: the worker has been joined.
    void ExpectWorkerEnded() {
        const int converts = unit.converts;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(unit.converts, converts) << "the worker still runs";
    }
    CAutoCalCommands& AutoCal() { return dynamic_cast<CAutoCalCommands&>(*frame->AutoCal()); }

    RecordingUnit unit;
};

TEST_F(Procedures, StartupRunsTheQuietAdjustmentThenTheReferenceInitialisationNotNested) {
    app->SetRegistryKey("VRN Lumo32");
    app->WriteProfileInt("Settings", "AutoCal", 1);
    app->WriteProfileInt("Settings", "InitRef", 2);
    prompts.ExpectMessage("Select YES to run wavelength calibration adjustment.", plat::IDYES);
    // The posted commands run from the event loop: the entry points are scripted before it turns.
    ASSERT_TRUE(app->InitInstance());
    frame = dynamic_cast<CMainFrame*>(app->m_pMainWnd);
    ASSERT_NE(frame, nullptr);
    frame->HoldTimers(true);  // the test steps the scan and status timers itself
    Script(Driver(0));
    for (int i = 0; i < 50 && frame->PostedCount() > 0; ++i) QApplication::processEvents();
    QApplication::processEvents();
    prompts.VerifyAllShown();

    // The adjustment's switching, in order, before anything else the unit is told (the reads of the unit's
    // state around it aside).
    const std::vector<std::string> adjustment = {"VRN_ProbeReference 1", "VRN_OpticSwitch 0",
                                                 "VRN_CalSourceRESERVED 0", "VRN_ProbeReference 0",
                                                 "VRN_OpticSwitch 1"};
    std::vector<std::string> told;
    for (const std::string& call : unit.calls)
        if (call.rfind("VRN_Get", 0) != 0) told.push_back(call);
    ASSERT_GE(told.size(), adjustment.size());
    EXPECT_EQ(std::vector<std::string>(told.begin(), told.begin() + adjustment.size()), adjustment);
    // The reference initialisation starts only after the adjustment ended, and runs once.
    // (The unit's settings are read back, messages off, after each procedure: its background marks the run.)
    const int init = unit.Find("VRN_OpticSwitch 1");
    EXPECT_EQ(unit.Count("VRN_Acqbg"), 1);
    const int bg = unit.Find("VRN_Acqbg", init);
    const int ref = unit.Find("VRN_Acqref", bg);
    ASSERT_GT(bg, init);
    ASSERT_GT(ref, bg);
    EXPECT_GT(unit.Find("VRN_ProbeReference 0", ref), ref);
    EXPECT_EQ(frame->ScanTimer(), kScanTimer);
}

TEST_F(Procedures, InitializeReferenceFollowsTheInitRefAndHideGraphRules) {
    struct Case {
        int initRef, hideGraph;
        const char* prompt;  // null: none asked
        int answer;
        bool runs;
    };
    const Case cases[] = {
        {0, 0, "Ready to initialize the reference.", plat::IDOK, true},
        {0, 0, "Ready to initialize the reference.", plat::IDCANCEL, false},
        {0, 1, nullptr, 0, false},
        {1, 1, "Ready to initialize the reference.", plat::IDOK, true},
        {2, 1, nullptr, 0, true},
    };
    StartProgram();
    for (const Case& c : cases) {
        app->SetRegistryKey("VRN Lumo32");
        app->WriteProfileInt("Settings", "InitRef", c.initRef);
        app->WriteProfileInt("Settings", "HideGraph", c.hideGraph);
        app->m_Settings = ReadAppSettings(*app);
        unit.calls.clear();
        if (c.prompt) prompts.ExpectMessage(c.prompt, c.answer);
        EXPECT_EQ(Procs().OnInitializeReference(), c.runs ? 1 : 0) << c.initRef << " " << c.hideGraph;
        EXPECT_EQ(unit.Count("VRN_Acqref"), c.runs ? 1 : 0);
        prompts.VerifyAllShown();
        frame->OnAbortScan();
    }
    if (!prompts.Seen().empty()) {
        EXPECT_EQ(prompts.Seen()[0].caption, "Initialize System");
    }
}

// On a unit clocked asynchronously the reference is taken in fill-buffer mode, which needs synchronous
// clocking, at the time the auto-configuration found: kept for the reference, and said. Refused at the
// clocking question, the run puts back what it changed.
TEST_F(Procedures, InitializeReferenceSaysWhatItLeavesChangedOrPutsItBack) {
    const struct {
        const char* name;
        int answer;  // to the clocking question
        const char* says;
        int16_t trigger;
        float time;
    } cases[] = {
        {"Yes", plat::IDYES,
         "Initialize Reference took a background and a reference. Left for it: integration time "
         "0.0500 s (was 0.1000 s), synchronous clocking (was asynchronous), Fill Buffer, Show Avg "
         "(was Read Single); scanning continuously.",
         1, 0.05f},
        {"No", plat::IDNO, "Initialize Reference did not complete: no reference taken.", 4, 0.1f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unit.trigger = 4;  // asynchronous clocking, internal trigger
        unit.intTime = 0.1f;
        StartProgram();
        unit.configuredTime = 0.05f;
        app->SetRegistryKey("VRN Lumo32");
        app->WriteProfileInt("Settings", "InitRef", 2);
        app->m_Settings = ReadAppSettings(*app);
        CDialogBar* bar = FindDialogBar(*frame);
        ASSERT_NE(bar, nullptr);
        frame->GetActiveLumo32Doc()->Device(0)->TriggerMode = 4;
        bar->ReadSingleBox()->setChecked(true);
        bar->FillAvgBox()->setChecked(false);
        prompts.ExpectMessage("Multiple spectra buffering not allowed in Asynchronous Clocking Mode.",
                              c.answer);
        ASSERT_TRUE(frame->SendCommand(ID_INITIALIZE_REFERENCE));
        prompts.VerifyAllShown();
        EXPECT_EQ(frame->GetPaneText(kMessagePane), c.says);
        EXPECT_EQ(unit.trigger, c.trigger);
        EXPECT_FLOAT_EQ(unit.intTime, c.time);
        frame->OnAbortScan();
        StopProgram();
    }
}

TEST_F(Procedures, ReferenceAtRefIntTimeRestoresTheTimeAndTheBackground) {
    StartProgram();
    DeviceState& d = *view->GetDocument()->Device(0);
    d.InternalArray(0)[0] = 42.0f;
    unit.intTime = 0.1f;
    frame->SetAutoShutter(1);
    ASSERT_TRUE(frame->SendCommand(ID_ACQUIRE_REF_AT_REFINTTIME));
    const int set = unit.Find("VRN_ChangeIntTime 0.2500");
    const int bg = unit.Find("VRN_Acqbg", set);
    const int ref = unit.Find("VRN_Acqref", bg);
    const int restore = unit.Find("VRN_ChangeIntTime 0.1000", ref);
    ASSERT_GE(set, 0);
    ASSERT_GT(bg, set);
    ASSERT_GT(ref, bg);
    ASSERT_GT(restore, ref);
    EXPECT_GT(unit.Find("VRN_LoadInternalArray 0", restore), restore);
    EXPECT_EQ(d.InternalArray(0)[0], 42.0f);
    EXPECT_EQ(view->BgWaitMsec(), 5000);

    // Dual beam: the background at the reference time is taken once while resampling is off.
    ASSERT_TRUE(frame->SendCommand(ID_ALWAYS_RESAMPLE_BG_DUALBEAM));
    EXPECT_EQ(Procs().m_AlwaysResampleBg, 0);
    unit.calls.clear();
    ASSERT_TRUE(frame->SendCommand(ID_DUALBEAM_REF_AT_REFINTTIME));
    ASSERT_TRUE(frame->SendCommand(ID_DUALBEAM_REF_AT_REFINTTIME));
    EXPECT_EQ(unit.Count("VRN_Acqbg"), 1);
    EXPECT_EQ(unit.Count("VRN_Acqref"), 2);
    EXPECT_EQ(unit.Count("VRN_OpticSwitch2 1"), 2);
}

TEST_F(Procedures, AmplitudeCalibrationSamplingStepsFromTheScanLoop) {
    StartProgram();
    frame->SetAutoShutter(1);
    prompts.ExpectFile((home / "cal.000"));
    unit.intTime = 0.2f;
    view->GetDocument()->Device(0)->IntegrationTime = 0.2f;
    ASSERT_TRUE(frame->SendCommand(ID_SAMPLE_LINEAR_AMP_CAL));
    ASSERT_EQ(frame->AmpCalSampling(), 1);
    EXPECT_EQ(frame->ScanTimer(), kScanTimer);
    EXPECT_EQ(unit.Count("VRN_LinearizeLive 1"), 1);
    // A sample delay of 90 s holds the next step until it has passed.
    {
        AnswerValue delay("90");
        ASSERT_TRUE(frame->SendCommand(ID_AMP_CAL_SAMPLE_DELAY));
        EXPECT_EQ(delay.caption, "Amplitude Cal Sample Delay");
    }
    EXPECT_EQ(Procs().m_SampleDelaySeconds, 90);

    unit.calls.clear();
    frame->OnTimer(kScanTimer);
    EXPECT_EQ(Procs().m_AmpCalStep, 1);
    ASSERT_EQ(unit.Count("VRN_SaveDataFile " + (home / "cal.000")), 1);
    EXPECT_EQ(frame->SampleDelay(), 1);
    frame->OnTimer(kScanTimer);
    EXPECT_EQ(Procs().m_AmpCalStep, 1) << "the delay is pending";
    clock.Advance(91'000);
    frame->OnTimer(kScanTimer);  // the delay ends
    frame->OnTimer(kScanTimer);
    EXPECT_EQ(Procs().m_AmpCalStep, 2);
    // Step 2 is even: 99 % of the base time.
    EXPECT_GE(unit.Find("VRN_ChangeIntTime 0.1980"), 0);

    // Starting it again while it runs stops it without a dialog.
    ASSERT_TRUE(frame->SendCommand(ID_SAMPLE_LINEAR_AMP_CAL));
    EXPECT_EQ(frame->AmpCalSampling(), 0);
    prompts.VerifyAllShown();
}

// A background prompt of a sampling step cancelled ends the run: no later scan goes on saving steps without
// their background, and the base time is back in force.
TEST_F(Procedures, AmplitudeCalibrationSamplingEndsWhenAStepsBackgroundIsCancelled) {
    StartProgram();
    frame->SetAutoShutter(0);
    prompts.ExpectFile((home / "cal.000"));
    unit.intTime = 0.2f;
    DeviceState& d = *view->GetDocument()->Device(0);
    d.IntegrationTime = 0.2f;
    ASSERT_TRUE(frame->SendCommand(ID_SAMPLE_LINEAR_AMP_CAL));
    ASSERT_EQ(frame->AmpCalSampling(), 1);
    // Every background prompt is cancelled; before the run ended a later scan asked again.
    int asked = 0;
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, [&asked] {
        auto* prompt = dynamic_cast<CRefBgPromptDlg*>(QApplication::activeModalWidget());
        if (!prompt || prompt->property("answered").toBool()) return;
        prompt->setProperty("answered", true);
        ++asked;
        prompt->OnCancel();
    });
    cancel.start(5);
    frame->OnTimer(kScanTimer);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Procs().m_AmpCalStep, 1);
    EXPECT_EQ(frame->AmpCalSampling(), 0);
    EXPECT_EQ(d.IntegrationTime, 0.2f);
    unit.calls.clear();
    if (!frame->ScanTimer()) {
        ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
    }
    frame->OnTimer(kScanTimer);
    frame->OnTimer(kScanTimer);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(std::count_if(unit.calls.begin(), unit.calls.end(),
                            [](const std::string& call) { return call.rfind("VRN_SaveDataFile", 0) == 0; }),
              0);
    EXPECT_EQ(Procs().m_AmpCalStep, 1);
}

// The file prompt of Sample Linear Amplitude Cal... is modal: the running scan goes on behind it. Until a file
// is chosen nothing is sampled and no integration time is changed; cancelled, the scan runs on as before.
TEST_F(Procedures, AmplitudeCalibrationSamplingChangesNothingBeforeItsFileIsChosen) {
    StartProgram();
    unit.intTime = 0.2f;
    view->GetDocument()->Device(0)->IntegrationTime = 0.2f;
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
    // The scan ticks while the prompt is up, then the user cancels it.
    struct TickingPrompt : plat::testing::ScriptedPrompt {
        CMainFrame* frame = nullptr;
        int shown = 0;
        std::optional<std::string> ChooseFile(const plat::FileDialogRequest&) override {
            ++shown;
            frame->OnTimer(kScanTimer);
            frame->OnTimer(kScanTimer);
            return std::nullopt;
        }
    } cancelling;
    cancelling.frame = frame;
    unit.calls.clear();
    ASSERT_TRUE(frame->SendCommand(ID_SAMPLE_LINEAR_AMP_CAL));
    EXPECT_EQ(cancelling.shown, 1);
    EXPECT_EQ(frame->AmpCalSampling(), 0);
    EXPECT_EQ(Procs().m_AmpCalStep, 0);
    for (const std::string& call : unit.calls)
        for (const char* changing : {"VRN_SaveDataFile", "VRN_ChangeIntTime", "VRN_LinearizeLive"})
            EXPECT_NE(call.rfind(changing, 0), 0u) << call;
    EXPECT_EQ(view->GetDocument()->Device(0)->IntegrationTime, 0.2f);
    EXPECT_EQ(frame->ScanTimer(), kScanTimer);
}

TEST_F(Procedures, TimingTestRunsOnItsOwnThreadAndIsJoinedAtClose) {
    StartProgram();
    unit.ready = 1;
    {
        AnswerValue samples("25");
        ASSERT_TRUE(frame->SendCommand(ID_TEST_FAST_LOOP));
    }
    // The worker's own time runs on the manual clock; only the wait for its thread is real, and up to a minute
    // long so a busy machine cannot fail it.
    for (int i = 0; i < 60000 && !Timing().finished; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(Timing().finished);
    EXPECT_EQ(Timing().samples, 25);
    EXPECT_EQ(Timing().counters[1], 9);
    EXPECT_EQ(frame->ScanTimer(), 0u);
    // The results come up by themselves once the worker has ended, and again from "Sample Stats".
    for (bool byCommand : {false, true}) {
        SCOPED_TRACE(byCommand ? "Sample Stats" : "at the end");
        QTimer timer;
        std::string samples, full, ibn, start, end;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* dialog = dynamic_cast<CTimingResultsDlg*>(QApplication::activeModalWidget());
            if (!dialog) return;
            timer.stop();
            samples = dialog->SamplesText()->text().toStdString();
            full = dialog->FullText()->text().toStdString();
            ibn = dialog->IbnText()->text().toStdString();
            start = dialog->StartText()->text().toStdString();
            end = dialog->EndText()->text().toStdString();
            dialog->OnOK();
        });
        timer.start(5);
        if (byCommand) {
            ASSERT_TRUE(frame->SendCommand(ID_SHOW_TIMING_RESULTS));
        } else {
            for (int i = 0; i < 12000 && samples.empty(); ++i) {
                QApplication::processEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            EXPECT_EQ(frame->GetPaneText(kMessagePane), "Timing test complete.");
        }
        EXPECT_EQ(samples, "25");
        EXPECT_EQ(full, "7");
        EXPECT_EQ(ibn, "9");
        EXPECT_EQ(start.size(), 8u) << start;  // %H:%M:%S
        EXPECT_EQ(end, start);                 // no time passed on the manual clock
    }

    // Stop (Abort Scan) ends a running test, which then says how far it got and shows its results.
    unit.ready = 0;
    {
        AnswerValue samples("1000");
        ASSERT_TRUE(frame->SendCommand(ID_TEST_FAST_LOOP));
    }
    while (unit.converts < 10) std::this_thread::yield();
    EXPECT_FALSE(frame->QueryCommandUI(ID_SCAN_CONTINUOUS).enabled);
    ASSERT_TRUE(frame->SendCommand(ID_ABORT_SCAN));
    ExpectWorkerEnded();
    prompts.ExpectMessage("The timing test was stopped after 0 of 1000 samples.");
    {
        NextDialog<CTimingResultsDlg> results([](CTimingResultsDlg& d) { d.OnOK(); });
        for (int i = 0; i < 12000 && !results.Shown(); ++i) {
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(results.Shown());
    }
    prompts.VerifyAllShown();
    EXPECT_TRUE(frame->QueryCommandUI(ID_SCAN_CONTINUOUS).enabled);
    // A stopped test is not called complete, and the entry keeps no check once its test has ended.
    EXPECT_EQ(frame->GetPaneText(kMessagePane), "The timing test was stopped after 0 of 1000 samples.");
    EXPECT_EQ(frame->QueryCommandUI(ID_TEST_FAST_LOOP).checked, 0);

    // A unit that never delivers: closing the window asks, then ends and joins the worker.
    {
        AnswerValue samples("1000");
        ASSERT_TRUE(frame->SendCommand(ID_TEST_FAST_LOOP));
    }
    prompts.ExpectMessage("A procedure is running.", plat::IDYES);
    frame->OnClose();
    ExpectWorkerEnded();
}

// The worker reads the document's first device: every way the document closes stops and joins it first, and
// while it runs the commands that would drive the same device are disabled and dropped.
TEST_F(Procedures, TimingTestEndsBeforeItsDocumentCloses) {
    for (ui::UINT close : {ID_FILE_CLOSE_CONFIGURATION, ID_FILE_OPEN_CONFIGURATION}) {
        SCOPED_TRACE(close);
        StartProgram();
        unit.ready = 0;
        {
            AnswerValue samples("1000");
            ASSERT_TRUE(frame->SendCommand(ID_TEST_FAST_LOOP));
        }
        while (unit.converts < 10) std::this_thread::yield();
        for (ui::UINT id : {ID_SCAN_CONTINUOUS, ID_SCAN_SINGLE, ID_ACQUIRE_BG, ID_ACQUIRE_REFERENCE,
                            ID_INITIALIZE_REFERENCE, ID_AUTO_INTEGRATE})
            EXPECT_FALSE(frame->QueryCommandUI(id).enabled) << id;
        unit.calls.clear();
        ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
        ASSERT_TRUE(frame->SendCommand(ID_ACQUIRE_BG));
        EXPECT_EQ(frame->ScanTimer(), 0u);
        EXPECT_EQ(unit.Count("VRN_Acqbg"), 0);

        // The running test is asked about like every running procedure: No leaves it and the configuration.
        prompts.ExpectMessage("A procedure is running.", plat::IDNO);
        ASSERT_TRUE(frame->SendCommand(close));
        EXPECT_TRUE(frame->GetActiveLumo32Doc()->TimingTest().Running());
        // Yes ends it, and the command goes on once it has ended; the open's file chooser names the same
        // configuration.
        prompts.ExpectMessage("A procedure is running.", plat::IDYES);
        if (close == ID_FILE_OPEN_CONFIGURATION) prompts.ExpectFile(app->m_ConfigPath);
        ASSERT_TRUE(frame->SendCommand(close));
        ExpectWorkerEnded();
        for (int i = 0; i < 100; ++i) {
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        prompts.VerifyAllShown();
        // The stopped test's count is not taken from the configuration opened after it.
        EXPECT_EQ(frame->GetPaneText(kMessagePane), "");
        EXPECT_EQ(frame->GetActiveLumo32Doc() != nullptr, close == ID_FILE_OPEN_CONFIGURATION);
        StopProgram();
        prompts.VerifyAllShown();
    }
}

TEST_F(Procedures, NoBoardSwitchStopsAContinuousScanOrSwitchesEveryDevice) {
    StartProgram();
    ASSERT_TRUE(frame->SendCommand(ID_SET_NOBOARD_FLAG));
    EXPECT_EQ(unit.Count("VRN_ChangeNoBoard 1"), 1);
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
    ASSERT_TRUE(frame->SendCommand(ID_SET_NOBOARD_FLAG));
    EXPECT_EQ(frame->ScanTimer(), 0u);
    EXPECT_EQ(unit.Count("VRN_ChangeNoBoard 1"), 1);
    // The switch shows that it is on, says so, and the next pick turns it off again.
    EXPECT_EQ(frame->QueryCommandUI(ID_SET_NOBOARD_FLAG).checked, 1);
    EXPECT_NE(frame->GetPaneText(kMessagePane).find("No board"), std::string::npos);
    ASSERT_TRUE(frame->SendCommand(ID_SET_NOBOARD_FLAG));
    EXPECT_EQ(unit.Count("VRN_ChangeNoBoard 0"), 1);
    EXPECT_EQ(frame->QueryCommandUI(ID_SET_NOBOARD_FLAG).checked, 0);
}

TEST_F(Procedures, QuietAdjustmentReportsFailuresAndLeavesAReferenceThatWasOnAlone) {
    StartProgram();
    app->SetRegistryKey("VRN Lumo32");
    app->WriteProfileInt("Settings", "AutoCal", 2);
    app->m_Settings = ReadAppSettings(*app);
    unit.probeCmndReg = 4;  // the reference is on already
    unit.calSourceRc = -1;
    prompts.ExpectMessage("MeanError= 0.010", plat::IDOK);
    ASSERT_TRUE(frame->SendCommand(ID_AUTOCAL_QUIET));
    prompts.VerifyAllShown();
    EXPECT_EQ(prompts.Seen()[0].caption, "Calibration adjustment could not be completed.  Check light source.");
    EXPECT_EQ(unit.Count("VRN_ProbeReference 1"), 0);
    EXPECT_EQ(unit.Count("VRN_ProbeReference 0"), 0);
    EXPECT_EQ(unit.Count("VRN_OpticSwitch 1"), 0);
}

TEST_F(Procedures, VerifyCalSourceAddsTheSpectrumAndReportsLinesWithoutAPeak) {
    StartProgram();
    // A spectrum without peaks: every line of the table is "Not Found".
    for (int i = 0; i < 512; ++i) {
        unit.axis.push_back(900.0f + float(i));
        unit.spectrum.push_back(100.0f);
    }
    const int traces = view->TraceCount();
    prompts.ExpectMessage("Connect the input to dark", plat::IDOK);
    prompts.ExpectMessage("", plat::IDOK);  // the fit report
    QTimer timer;
    std::string report;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dialog = dynamic_cast<CReportDlg*>(QApplication::activeModalWidget());
        if (!dialog) return;
        timer.stop();
        report = dialog->m_Edit->toPlainText().toStdString();
        dialog->OnCancel();
    });
    timer.start(10);
    ASSERT_TRUE(frame->SendCommand(ID_VERIFY_CAL_SOURCE));
    prompts.VerifyAllShown();
    EXPECT_EQ(unit.Count("VRN_CalSourceThreadedRESERVED 0"), 1);
    EXPECT_EQ(view->TraceCount(), traces + 1);
    EXPECT_EQ(report.find("Hg Line\tMeasured\tError(nm)\tFWHM(nm)"), 0u) << report;
    EXPECT_NE(report.find("1013.975\t---\t---\tNot Found"), std::string::npos) << report;
    EXPECT_NE(report.find("1529.582\t---"), std::string::npos) << report;
    EXPECT_EQ(report.find("-1.0"), std::string::npos) << report;
}

TEST_F(Procedures, AutocalSamplingModesAskFetchTheirArraysAndAnsweringNoClearsAlwaysOn) {
    StartProgram();
    // No to the initialise question: always on cleared, no thread polled.
    prompts.ExpectMessage("Select YES to SET wtc_AlwaysOn", plat::IDNO);
    prompts.ExpectMessage("wtc_AlwaysOn = FALSE", plat::IDOK);
    ASSERT_TRUE(frame->SendCommand(ID_INITIALIZE_AUTOCAL));
    prompts.VerifyAllShown();
    EXPECT_EQ(unit.Count("VRN_InitCalSourceThreaded 0"), 1);
    EXPECT_EQ(unit.calThreadPolls, 0);
    EXPECT_EQ(unit.Count("VRN_ProbeReference 0"), 1) << "the bracket is closed";

    // A single spectrum: the running accumulation until the counter reaches the averages.
    struct Case {
        int counter;
        const char* array;
        bool completed;
    };
    for (const Case& c : {Case{1, "VRN_GetInternalArray 15", false}, Case{4, "VRN_GetInternalArray 8", true}}) {
        unit.calls.clear();
        unit.calThreadPolls = 0;
        g_AutoCalCounter = c.counter;
        const int traces = view->TraceCount();
        prompts.ExpectMessage("Select OK to Sample A SINGLE SPECTRUM", plat::IDOK);
        prompts.ExpectMessage("AutoCal Integration Time = 0.050000 sec", plat::IDOK);
        if (c.completed) prompts.ExpectMessage("Sample Average Completed.", plat::IDOK);
        ASSERT_TRUE(frame->SendCommand(ID_SAMPLE_AUTOCAL_SPECTRUM));
        prompts.VerifyAllShown();
        EXPECT_EQ(unit.Count("VRN_InitCalSourceThreaded 3"), 1);
        EXPECT_EQ(unit.calThreadPolls, 3);
        EXPECT_EQ(unit.Count(c.array), 1) << c.counter;
        EXPECT_EQ(view->TraceCount(), traces + 1);
    }
    EXPECT_EQ(prompts.Seen().back().caption, "Average Complete.");
}

TEST_F(Procedures, GetAutocalSettingsShowsTheDriversValues) {
    StartProgram();
    prompts.ExpectMessage("WarmupMsec= 1500\r\tStartIntTime= 0.0500\r\tOffsetVolts= 0.5000\r\tAverages= "
                          "4\r\nInitCalSource= 3\r\nIntTime= 0.0600\r\tAccumCtr= 0",
                          plat::IDOK);
    ASSERT_TRUE(frame->SendCommand(ID_GET_AUTOCAL_SETTINGS));
    prompts.VerifyAllShown();
}

TEST_F(Procedures, SetAutocalAveragesShowsTheDriversSettingsAndWritesTheEditedOnes) {
    StartProgram();
    QTimer timer;
    std::string state, used;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dialog = dynamic_cast<CAutocalSamplingDlg*>(QApplication::activeModalWidget());
        if (!dialog) return;
        timer.stop();
        state = dialog->m_StateText->text().toStdString();
        used = dialog->m_UsedText->text().toStdString();
        dialog->m_AveragesEdit->setText("16");
        dialog->m_AlwaysOnBox->setChecked(false);
        dialog->OnOK();
    });
    timer.start(10);
    ASSERT_TRUE(frame->SendCommand(ID_SET_AUTOCAL_AVERAGES));
    EXPECT_EQ(state, "3");
    EXPECT_EQ(used, "0.0600");
    EXPECT_EQ(unit.Count("VRN_SetAutoCalSettings 1500 0.050 0.500 16 0"), 1);
}

TEST_F(Procedures, AutocalTestAndLogRunsFromTheScanLoopWhenTheLogTimeHasCome) {
    StartProgram();
    for (int i = 0; i < 64; ++i) {
        unit.axis.push_back(1000.0f + float(i));
        unit.spectrum.push_back(5.0f);
    }
    ASSERT_TRUE(frame->SendCommand(ID_AUTOCAL_TEST_AND_LOG));
    ASSERT_EQ(Procs().m_AutocalLogging, 1);
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
    clock.Advance(60'000);
    frame->OnTimer(kScanTimer);
    // The driver's calibration thread takes the frames, so the window answers while they come.
    EXPECT_EQ(unit.Count("VRN_CalSourceThreadedRESERVED 0"), 1);
    EXPECT_EQ(unit.Count("VRN_CalSourceRESERVED 0"), 0);
    EXPECT_GT(frame->NextLogTime(), 0);
    const std::string log = plat::MakePath("", ProgramFolder(), "VRN_LogI", ".log");
    EXPECT_TRUE(plat::FileExists(log)) << log;
    // Not again before the interval has passed.
    frame->OnTimer(kScanTimer);
    EXPECT_EQ(unit.Count("VRN_CalSourceThreadedRESERVED 0"), 1);
    ASSERT_TRUE(frame->SendCommand(ID_AUTOCAL_TEST_AND_LOG));
    EXPECT_EQ(Procs().m_AutocalLogging, 0);
    // The pick's word is read while scanning: the next samples do not cover it with "Sample Complete" at
    // once.
    EXPECT_EQ(frame->GetPaneText(kMessagePane), "AutoCal Test and Log off.");
    unit.ready = 1;
    clock.Advance(100);
    frame->OnTimer(kScanTimer);
    EXPECT_EQ(frame->GetPaneText(kMessagePane), "AutoCal Test and Log off.");
    clock.Advance(5'000);
    frame->OnTimer(kScanTimer);
    EXPECT_EQ(frame->GetPaneText(kMessagePane), "Sample Complete");
}

TEST_F(Procedures, VerifyHgLinesWithoutPeaksGivesNotFoundRows) {
    StartProgram();
    const int n = view->PointsPerTrace();
    ASSERT_GE(n, 2);
    for (int i = 0; i < n; ++i) {
        view->GetTraceX(0)[i] = 250.0f + float(i);
        view->TraceValuesToWrite(0)[i] = 10.0f;
    }
    QTimer timer;
    std::string report, caption;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dialog = dynamic_cast<CReportDlg*>(QApplication::activeModalWidget());
        if (!dialog) return;
        timer.stop();
        report = dialog->m_Edit->toPlainText().toStdString();
        caption = dialog->windowTitle().toStdString();
        dialog->OnCancel();
    });
    timer.start(10);
    ASSERT_TRUE(frame->SendCommand(ID_VERIFY_HG_LINES));
    EXPECT_EQ(caption, "Verify Hg Peaks");
    EXPECT_NE(report.find("253.652\t---\t---\t---\tNot Found"), std::string::npos) << report;
    EXPECT_NE(report.find("1013.975\t---\t---\t---\tNot Found"), std::string::npos) << report;
}

TEST_F(Procedures, QuietSampleOfAUnitThatNeverCompletesFailsInsteadOfWaitingForEver) {
    StartProgram();
    unit.ready = 0;
    EXPECT_EQ(frame->SampleSignalLevel(false), 0);
    unit.ready = 1;
    EXPECT_EQ(frame->SampleSignalLevel(false), 1);
}

TEST_F(Procedures, LogCalPeaksLogsEachNewSpectrumWhileOn) {
    StartProgram();
    for (int i = 0; i < 512; ++i) unit.axis.push_back(1000.0f + float(i));
    unit.liveSpectrum = true;
    const std::string trace = home / "source.dat";
    TraceLoggingSettings logging = view->Logger().settings;
    logging.rootPath = trace;
    view->SetTraceLogging(logging);
    ASSERT_TRUE(frame->SendCommand(ID_LOG_CAL_PEAKS));
    ASSERT_EQ(view->LogCalPeaks(), 1);
    auto scan = [&] {
        ASSERT_TRUE(frame->SendCommand(ID_SCAN_SINGLE));
        for (int tick = 0; tick < 20 && frame->ScanTimer(); ++tick) frame->OnTimer(kScanTimer);
    };
    const int traces = view->TraceCount();
    scan();
    EXPECT_EQ(view->TraceCount(), traces + 1);
    clock.Advance(1000);
    scan();
    EXPECT_EQ(view->TraceCount(), traces + 2);

    // The spectrum shows no peaks: each calibration line is logged with -1 for what was not found.
    const std::string log = plat::testing::ReadTextFile(home / "source.log");
    EXPECT_EQ(log.find("Date\tOriginal\tMeasured\tChange\tFWHM(nm)\tBoardC\tSerialNo.\r\n"), 0u) << log;
    EXPECT_EQ(log.find("Date\t", 1), std::string::npos) << "one header";
    size_t rows = 0;
    for (size_t at = log.find("\t1013.975\t-1.000\t-1.0000\t-1.0000\t"); at != std::string::npos;
         at = log.find("\t1013.975\t-1.000\t", at + 1))
        ++rows;
    EXPECT_EQ(rows, 2u) << log;
    EXPECT_NE(log.find("\t1529.582\t-1.000"), std::string::npos) << log;
    // Each spectrum saved beside the log.
    int spectra = 0;
    for (const auto& entry : std::filesystem::directory_iterator(home.path()))
        if (entry.path().extension() == ".dat" && entry.path() != trace &&
            plat::testing::ReadTextFile(entry.path()).find("Calibration Source") != std::string::npos)
            ++spectra;
    EXPECT_EQ(spectra, 2);

    // Off again: the next spectrum is not logged.
    ASSERT_TRUE(frame->SendCommand(ID_LOG_CAL_PEAKS));
    EXPECT_EQ(view->LogCalPeaks(), 0);
    scan();
    EXPECT_EQ(view->TraceCount(), traces + 2);
}

// Does `leave` once, from inside the event loop of the next progress dialog that shows.
class WhileProgressShows {
  public:
    explicit WhileProgressShows(std::function<void()> leave) {
        QObject::connect(&timer_, &QTimer::timeout, [this, leave] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* progress = dynamic_cast<CProgressDlg*>(widget);
                if (!progress || !progress->isVisible()) continue;
                timer_.stop();
                status = progress->Status();
                leave();
                return;
            }
        });
        // Every pass of the dialog's pump: the manual clock lets a procedure run through in no time.
        timer_.start(0);
    }
    std::string status;  // the stage's status line when it happened

  private:
    QTimer timer_;
};

constexpr const char* kProcedureRunningQuestion = "A procedure is running.";

// The window manager's close request: the platform window's close, as a click on the close box sends it.
void CloseBox(CMainFrame& frame) {
    ASSERT_NE(frame.windowHandle(), nullptr);
    frame.windowHandle()->close();
}

struct ProcedureCase {
    const char* name;
    ui::UINT command;
    const char* confirmation;  // the question the procedure asks first, answered OK; null for none
    const char* afterCancel;   // what a cancelled run tells, answered OK; null for nothing
    std::function<bool(const RecordingUnit&)> finished;  // the run got to its end
};

const ProcedureCase kProcedureCases[] = {
    {"Acquire BG", ID_ACQUIRE_BG, nullptr, nullptr,
     [](const RecordingUnit& u) { return u.Count("VRN_Acqbg") > 0; }},
    {"Acquire Reference", ID_ACQUIRE_REFERENCE, nullptr, nullptr,
     [](const RecordingUnit& u) { return u.Count("VRN_Acqref") > 0; }},
    {"Acquire Ref and BG", ID_ACQUIRE_REF_AND_BG, nullptr, "Background not stored.",
     [](const RecordingUnit& u) { return u.Count("VRN_Acqref") > 0; }},
    {"Auto Integrate", ID_AUTO_INTEGRATE, "Connect input to the maximum signal intensity", nullptr,
     [](const RecordingUnit& u) { return u.Count("VRN_AutoConfigure 0") == 0; }},
    {"Set DAC Baseline", ID_SET_DAC_BASELINE, "Connect Input to Dark Signal", nullptr,
     [](const RecordingUnit& u) { return u.Count("VRN_AutoDacBaseline 2") > 0; }},
    {"Initialize Reference", ID_INITIALIZE_REFERENCE, "Ready to initialize the reference.", nullptr,
     [](const RecordingUnit& u) { return u.Count("VRN_Acqref") > 0; }},
    {"Acquire Ref at RefIntTime", ID_ACQUIRE_REF_AT_REFINTTIME, nullptr, nullptr,
     [](const RecordingUnit& u) { return u.Count("VRN_Acqref") > 0; }},
    {"DB Ref", ID_DUALBEAM_REF_AT_REFINTTIME, nullptr, nullptr,
     [](const RecordingUnit& u) { return u.Count("VRN_Acqref") > 0; }},
};

// The close box while a procedure shows its progress asks whether to cancel it. No: the procedure runs to
// its end and the program runs on. Yes: the procedure ends at its next check without a second question, and
// the window closes once it has ended. Before, the close freed the view, the document and the drivers under
// the running procedure, which then read them (a crash).
TEST_F(Procedures, TheCloseBoxDuringAProcedureAsksToCancelItAndClosesOnlyOnceItHasEnded) {
    // Let run, the procedures follow one another in one program; each cancelled one ends its program.
    for (const int answer : {plat::IDNO, plat::IDYES}) {
        for (const ProcedureCase& c : kProcedureCases) {
            SCOPED_TRACE(std::string(c.name) + (answer == plat::IDYES ? ", cancelled" : ", let run"));
            if (!frame) StartProgram();
            frame->SetAutoShutter(1);
            unit.calls.clear();
            if (c.confirmation) prompts.ExpectMessage(c.confirmation, plat::IDOK);
            prompts.ExpectMessage(kProcedureRunningQuestion, answer);
            if (answer == plat::IDYES && c.afterCancel) prompts.ExpectMessage(c.afterCancel, plat::IDOK);
            // The backgrounds and references the runs before took are not the question here.
            if (answer == plat::IDYES) ForgetTakenRefBg(*app);
            WhileProgressShows close([this] { CloseBox(*frame); });
            ASSERT_TRUE(frame->SendCommand(c.command));
            EXPECT_FALSE(close.status.empty()) << "no progress was shown";
            EXPECT_EQ(c.finished(unit), answer == plat::IDNO);
            // The window is still there when the procedure has ended; the close follows from the event loop.
            EXPECT_TRUE(app->HasOpenDocument());
            for (int i = 0; i < 20; ++i) QApplication::processEvents();
            EXPECT_EQ(app->HasOpenDocument(), answer == plat::IDNO);
            EXPECT_EQ(frame->isVisible(), answer == plat::IDNO);
            prompts.VerifyAllShown();
            for (const plat::testing::PromptRecord& shown : prompts.Seen())
                EXPECT_EQ(shown.text.find("Are you sure you want to Cancel?"), std::string::npos);
            if (answer == plat::IDYES) StopProgram();
        }
    }
}

// The scan loop runs a procedure too: the background of an amplitude-calibration step. Closed during it, the
// step ends with its cancelled background (and the sampling with it) before anything goes.
TEST_F(Procedures, TheCloseBoxDuringAnAmplitudeCalibrationStepWaitsForTheStep) {
    StartProgram();
    frame->SetAutoShutter(1);
    prompts.ExpectFile((home / "cal.000"));
    ASSERT_TRUE(frame->SendCommand(ID_SAMPLE_LINEAR_AMP_CAL));
    ASSERT_EQ(frame->AmpCalSampling(), 1);
    unit.calls.clear();
    prompts.ExpectMessage(kProcedureRunningQuestion, plat::IDYES);
    WhileProgressShows close([this] { CloseBox(*frame); });
    frame->OnTimer(kScanTimer);
    EXPECT_FALSE(close.status.empty()) << "no progress was shown";
    EXPECT_EQ(unit.Count("VRN_Acqbg"), 0);
    EXPECT_EQ(frame->AmpCalSampling(), 0);
    EXPECT_TRUE(app->HasOpenDocument());
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    EXPECT_FALSE(app->HasOpenDocument());
    prompts.VerifyAllShown();
}

// Every way that frees what a procedure holds waits for its end the same way: Exit, Open Configuration (its
// file chooser comes once the procedure has ended) and Close Configuration.
TEST_F(Procedures, ExitOpenAndCloseConfigurationDuringAProcedureWaitForItsEnd) {
    struct Way {
        const char* name;
        ui::UINT command;
        bool reopens, frameStays;
    };
    const Way ways[] = {{"Exit", ui::ID_APP_EXIT, false, false},
                        {"Open Configuration", ID_FILE_OPEN_CONFIGURATION, true, true},
                        {"Close Configuration", ID_FILE_CLOSE_CONFIGURATION, false, true}};
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        StartProgram();
        frame->SetAutoShutter(1);
        unit.calls.clear();
        prompts.ExpectMessage(kProcedureRunningQuestion, plat::IDYES);
        if (way.reopens) prompts.ExpectFile(app->m_ConfigPath);
        CLumo32Doc* before = view->GetDocument();
        WhileProgressShows leave([this, &way] { frame->SendCommand(way.command); });
        ASSERT_TRUE(frame->SendCommand(ID_ACQUIRE_BG));
        EXPECT_EQ(unit.Count("VRN_Acqbg"), 0);
        EXPECT_EQ(frame->GetActiveLumo32Doc(), before) << "nothing went while the procedure ran";
        for (int i = 0; i < 20; ++i) QApplication::processEvents();
        prompts.VerifyAllShown();
        EXPECT_EQ(app->HasOpenDocument(), way.reopens);
        EXPECT_EQ(frame->isVisible(), way.frameStays);
        StopProgram();
    }
}

}  // namespace
