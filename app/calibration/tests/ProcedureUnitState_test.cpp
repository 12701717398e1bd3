// Every instrument procedure of the menus through its menu command on the simulated unit, run to its end (or
// cancelled where a person's hand is needed to go on): the unit runs afterwards with what it ran with before -
// integration time, amplitude unit, lamp, averaging, probe mode and outputs, trigger mode, response
// linearization - and the dialog bar, its units box and the graph's axis label show what the driver holds.
#include "tests/InstrumentProcedureRun.h"
#if defined(LUMO_WITH_VRN32) && defined(LUMO_WITH_VRNREG)
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <ostream>

#include "AutoCalCommands.h"
#include "CalibrationMenu.h"
#include "DeviceSettingsCommands.h"
#include "DialogBar.h"
#include "DriverArrays.h"
#include "InstalledCard.h"
#include "Lumo32Doc.h"
#include "MainFrame.h"
#include "ProgramRooms.h"
#include "PeakVerifyDlg.h"
#include "ProgressDlg.h"
#include "Resource.h"
#include "chart/ChartProperties.h"
#include "plat/Paths.h"

namespace {

// What the driver runs the unit with.
struct DriverUnitState {
    float time = 0;
    int16_t trigger = 0;
    int averages = 0;
    int16_t unit = 0;
    int lamp = 0, linearized = 0;
    int probeMode = 0, probeRegister = 0;
    // The live axis: resampled onto a grid (and which) or the calibration's own.
    int liveAxis = 0;
    float step = 0, stop = 0, start = 0;
    // The axis the spectra carry: its first point and first step.
    float firstX = 0, firstStep = 0;
    bool operator==(const DriverUnitState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const DriverUnitState& s) {
    return out << "time " << s.time << ", trigger " << s.trigger << ", averages " << s.averages << ", unit "
               << s.unit << ", lamp " << s.lamp << ", linearized " << s.linearized << ", probe mode "
               << s.probeMode << " register " << s.probeRegister << ", live axis " << s.liveAxis << " ("
               << s.start << " to " << s.stop << " by " << s.step << "), axis from " << s.firstX << " by "
               << s.firstStep;
}

DriverUnitState ReadDriver(const DriverTable& t) {
    DriverUnitState s;
    float second = 0;
    t.Call(&DriverTable::VRN_GetIntegrateTime, &s.time, &second);
    t.Call(&DriverTable::VRN_GetTriggerMode, &s.trigger);
    s.averages = t.Call(&DriverTable::VRN_GetAvgSamples);
    float degK = 0, multiplier = 0;
    int16_t bgnd = 0, ref = 0;
    char refFile[256] = {}, binRefFile[256] = {};
    t.Call(&DriverTable::VRN_GetCompensation, &degK, &multiplier, &s.unit, &bgnd, &ref, refFile, binRefFile);
    int f[8] = {};
    t.Call(&DriverTable::VRN_GetMiscFlags, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7]);
    s.linearized = f[4];
    s.lamp = f[5];
    s.probeMode = t.Call(&DriverTable::VRN_GetProbeMode);
    s.probeRegister = t.Call(&DriverTable::VRN_GetProbeCmndReg);
    char status[2] = {};
    int points = 0;
    t.Call(&DriverTable::VRN_GetLinearizeLive, status, &s.step, &s.stop, &s.start, &points);
    s.liveAxis = status[0] == 0 ? 1 : 0;
    // The grid means nothing while the axis is the calibration's own.
    if (!s.liveAxis) s.step = s.stop = s.start = 0;
    const std::vector<float> x = DriverArray(t, 3);
    if (x.size() > 1) s.firstX = x[0], s.firstStep = x[1] - x[0];
    return s;
}

// The bar, the units box, the label and the lamp against the driver of the view's first device.
void ExpectShownAsDriverHasIt(CMainFrame& frame, CLumo32View& view, const char* name) {
    const DriverUnitState s = ReadDriver(*view.ViewDriver(0));
    CDialogBar* bar = FindDialogBar(frame);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->TimeEdit()->text().toStdString(), plat::CrtFormat("%.6f", double(s.time))) << name;
    EXPECT_EQ(bar->AveragesEdit()->text().toStdString(), std::to_string(s.averages)) << name;
    EXPECT_EQ(bar->CalCombo()->currentIndex(), s.unit) << name;
    EXPECT_EQ(ChartGetString(view.Chart(), chartprop::YLabel), YAxisLabel(s.unit)) << name;
    EXPECT_EQ(frame.ShutterState(), s.lamp) << name;
}

// Settings none of the procedures runs with, set on the dialog bar and the menu as a user sets them.
void SetUnusualSettings(CMainFrame& frame) {
    CDialogBar* bar = FindDialogBar(frame);
    ASSERT_NE(bar, nullptr);
    bar->TimeEdit()->setText("0.05");
    bar->AveragesEdit()->setText("4");
    bar->OnEnter();
    bar->CalCombo()->setCurrentIndex(4);
    bar->OnCalSelection(4);
    if (frame.ShutterState()) {
        ASSERT_TRUE(frame.SendCommand(ID_SHUTTER_ON));
    }
}

struct ProcedureCase {
    const char* name;
    plat::UINT command;
    bool nearInfrared;
    const char* units;    // simulator settings beside the seed
    const char* cancel;   // the progress text Cancel is pressed under; none: the run goes to its end
    int fileCancels = 0;  // file choosers the run opens, each cancelled
    unsigned keeps = 0;   // what the run exists to set and leaves in force
    const char* file = nullptr;  // a file chooser answered, in the test's home, before those cancelled
    bool closesDialogs = false;  // its dialogs are closed with Cancel instead of accepted
    plat::UINT endCommand = 0;   // picked once the command returned, to end a run that goes on (a worker's)
    plat::UINT firstCommand = 0;  // picked before the unusual settings are set, as a user did earlier
};

// What a run exists to set: the integration time, the trigger mode, the offset (which moves every count);
// what a window that runs on the unit keeps while it is open: the view's read mode, the averaging, the live
// axis.
constexpr unsigned kKeepsTime = 1, kKeepsTriggerMode = 2, kKeepsOffset = 4, kKeepsReadMode = 8,
                   kKeepsAveraging = 16, kKeepsLiveAxis = 32;

void PrintTo(const ProcedureCase& c, std::ostream* out) {
    *out << c.name;
}

// The unit's axis as the first run installed it, looking at a mercury-argon lamp's lines.
constexpr const char* kHgArLamp =
    "WavelengthC0=200\r\nWavelengthC1=0.44\r\nSceneLineCountsPerSecond=300000\r\nSceneLinesNm=253.652,546.074\r\n";

const ProcedureCase kCases[] = {
    {"dark noise test", ID_DARK_NOISE_TEST, false, "", nullptr},
    {"etalon test", ID_ETALON_TEST, false, "", nullptr},
    {"10 to 1 test, the light not adjusted", ID_TEN_TO_ONE_TEST, false, "Noise=0\r\n",
     "Signal must be within 59500 - 60500 counts"},
    {"HgAr autosampling, balanced: the run's time stays", ID_HGAR_AUTOSAMPLING, false, kHgArLamp, nullptr, 1,
     kKeepsTime},
    {"linearity check", ID_LINEARITY_CHECK, true, "", nullptr},
    {"USP series", ID_USP1119_TESTS, true, "", nullptr},
    {"repeatability test, one pass", ID_REPEATABILITY_TEST, true, "", nullptr},
    {"calibrate to internal source", ID_CALIBRATE_TO_INTERNAL_SOURCE, true, "", nullptr},
    {"auto-cal calibration", ID_AUTOCAL_CALIBRATION, true, "", nullptr},
    {"verify cal source", ID_VERIFY_CAL_SOURCE, true, "", nullptr, 1},
    {"initialize autocal", ID_INITIALIZE_AUTOCAL, true, "", nullptr},
    {"sample autocal background", ID_SAMPLE_AUTOCAL_BACKGROUND, true, "", nullptr},
    {"sample single autocal spectrum", ID_SAMPLE_AUTOCAL_SPECTRUM, true, "", nullptr},
    {"initialize reference: the configured time and the fill mode stay", ID_INITIALIZE_REFERENCE, false, "",
     nullptr, 0, kKeepsTime | kKeepsTriggerMode},
    {"HgAr autosampling, cancelled", ID_HGAR_AUTOSAMPLING, false, kHgArLamp, "IntTime="},
    {"repeatability test, cancelled while it samples", ID_REPEATABILITY_TEST, true, "", "Sampling"},
    // The source's lines 0.4 nm above where the setup recorded them: the pass's calibration shifts the axis,
    // and the cancelled test gives it back.
    {"repeatability test, cancelled after its calibration moved the axis", ID_REPEATABILITY_TEST, true,
     "CalLinesNm=1014.375,1129.14,1529.982\r\n", "Sampling"},
    {"SMART amplitude sampling: the set's time stays", ID_SMART_SAMPLE_AMP_CAL, false, "", nullptr, 0, kKeepsTime,
     "smart.000"},
    {"SMART amplitude sampling, cancelled at a level", ID_SMART_SAMPLE_AMP_CAL, false, "", "Sampling Level", 0, 0,
     "smart.000"},
    {"SMART amplitude sampling, cancelled at a later background", ID_SMART_SAMPLE_AMP_CAL, false, "",
     "Sampling Background 2,", 0, 0, "smart.000"},
    {"SMART amplitude sampling, cancelled at a later level", ID_SMART_SAMPLE_AMP_CAL, false, "",
     "Sampling Level 2,", 0, 0, "smart.000"},
    // It samples at the time Auto Integrate found, not at the one the user typed since.
    {"SMART amplitude sampling after Auto Integrate, cancelled at a later level", ID_SMART_SAMPLE_AMP_CAL,
     false, "", "Sampling Level 2,", 0, 0, "smart.000", false, 0, ID_AUTO_INTEGRATE},
    {"save linear amplitude cal data without sampled levels", ID_SAVE_LINEAR_AMP_CAL, false, "", nullptr, 0, 0,
     "none.000"},
    {"verify linear amplitude cal", ID_VERIFY_LINEAR_AMP_CAL, false, "", nullptr, 1},
    {"light noise test", ID_LIGHT_NOISE_TEST, false, "", nullptr},
    {"spectrophotometric noise", ID_SPECTROPHOTOMETRIC_NOISE, false, "", nullptr},
    {"sample linear amplitude cal, no file chosen", ID_SAMPLE_LINEAR_AMP_CAL, false, "", nullptr, 1},
    {"acquire reference at its integration time", ID_ACQUIRE_REF_AT_REFINTTIME, false, "", nullptr},
    {"autocal (quiet)", ID_AUTOCAL_QUIET, true, "", nullptr},
    {"compute autocal adjustment, no file chosen", ID_COMPUTE_AUTOCAL_ADJUSTMENT, true, "", nullptr, 1},
    {"verify Hg lines", ID_VERIFY_HG_LINES, true, "", nullptr, 1},
    {"verify Xe lines", ID_VERIFY_XE_LINES, true, "", nullptr, 1},
    {"set DAC baseline", ID_SET_DAC_BASELINE, false, "", nullptr, 0, kKeepsOffset},
    {"auto integrate: the time found stays", ID_AUTO_INTEGRATE, false, "", nullptr, 0, kKeepsTime},
    {"stability test set up", ID_STABILITY_TEST, false, "", nullptr},
    {"timing test, ended by Abort Scan", ID_TEST_FAST_LOOP, false, "", nullptr, 0, 0, nullptr, false,
     ID_ABORT_SCAN},
    // The wavelength calibrations as far as they run on their own: the dialog opened and closed.
    {"automatic wavelength calibration, closed", ID_AUTOMATIC_CALIBRATION, false, "", nullptr, 1, 0, nullptr,
     true},
    // View Statistics sets the fill buffer, the averaging and the live axis up before it asks for its
    // population: cancelled there, the unit goes back; taken, the window keeps them.
    {"view statistics, its settings cancelled", ID_VIEW_STATISTICS, false, "", nullptr, 0, 0, nullptr, true},
    // Its fill mode is applied with the time the unit has, which the unit's timer steps may round.
    {"view statistics, its window open", ID_VIEW_STATISTICS, false, "", nullptr, 0,
     kKeepsTime | kKeepsTriggerMode | kKeepsReadMode | kKeepsAveraging | kKeepsLiveAxis},
    {"manual wavelength calibration, closed", ID_MANUAL_CALIBRATION, false, "", nullptr, 0, 0, nullptr, true},
};

constexpr int kGiveUpTicks = 100000;

class ProcedureUnitState : public InstrumentProcedureRun, public ::testing::WithParamInterface<ProcedureCase> {
  protected:
    // Scan Single as the user picks it: the mean of the frame's raw counts, which follow the time the unit
    // integrated for.
    double ScanSingleSignal() {
        EXPECT_TRUE(frame->SendCommand(ID_SCAN_SINGLE));
        for (int tick = 0; tick < 200 && frame->ScanTimer(); ++tick) {
            clock.Advance(100);
            frame->OnTimer(kScanTimer);
        }
        EXPECT_EQ(frame->ScanTimer(), 0u);
        const std::vector<float> raw = DriverArray(Driver(), 2);
        double sum = 0;
        for (float v : raw) sum += v;
        return raw.empty() ? 0.0 : sum / double(raw.size());
    }
    void ExpectShownAsTheDriverHasIt(const char* name) { ExpectShownAsDriverHasIt(*frame, *view, name); }
};

TEST_P(ProcedureUnitState, LeavesTheUnitAsItFoundItAndShowsWhatTheDriverHolds) {
    const ProcedureCase& c = GetParam();
    if (c.nearInfrared)
        StartNearInfrared(c.units);
    else
        Start(c.units);
    if (HasFatalFailure()) return;
    std::filesystem::create_directories(plat::ResolvePath("c:\\Vrn32\\Log\\"));
    if (c.firstCommand) {
        prompts.AnswerAllMessages(plat::IDOK);
        ASSERT_TRUE(frame->SendCommand(c.firstCommand));
    }
    SetUnusualSettings(*frame);
    if (HasFatalFailure()) return;
    const double signalBefore = ScanSingleSignal();
    const DriverUnitState before = ReadDriver(Driver());
    ASSERT_EQ(before.averages, 4);
    ASSERT_EQ(before.unit, 4);
    ASSERT_EQ(before.lamp, 0);
    ExpectShownAsTheDriverHasIt("before the run");
    const int fillBefore = view->FillValue(), showAllBefore = view->ShowAll();

    prompts.AnswerAllMessages(plat::IDYES);
    if (c.file) prompts.ExpectFile(home / c.file);
    for (int k = 0; k < c.fileCancels; ++k) prompts.ExpectFile(std::nullopt);
    int ticks = 0;
    bool pressed = false;
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        const bool giveUp = ++ticks > kGiveUpTicks;
        if (tests->m_Repeatability.m_Running && (tests->m_Repeatability.m_Passes >= 1 || giveUp))
            frame->SendCommand(ID_REPEATABILITY_TEST);
        if (auto* report = dynamic_cast<CPeakVerifyDlg*>(QApplication::activeModalWidget())) {
            report->OnOK();
        } else if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            if (!dynamic_cast<CProgressDlg*>(dialog)) c.closesDialogs ? dialog->reject() : dialog->accept();
        }
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* progress = dynamic_cast<CProgressDlg*>(w);
            if (!progress || !progress->WindowExists()) continue;
            if (giveUp || (c.cancel && !pressed && progress->Status().find(c.cancel) != std::string::npos)) {
                pressed = true;
                progress->OnCancel();
            }
        }
    });
    answerer.start(0);
    ASSERT_TRUE(frame->SendCommand(c.command));
    if (c.endCommand) {
        clock.Advance(500);
        ASSERT_TRUE(frame->SendCommand(c.endCommand));
    }
    EXPECT_FALSE(view->GetDocument()->TimingTest().Running()) << c.name;
    answerer.stop();
    ASSERT_LE(ticks, kGiveUpTicks) << c.name << " did not end";
    if (c.cancel) {
        EXPECT_TRUE(pressed) << c.name << ": \"" << c.cancel << "\" never shown";
    }
    prompts.VerifyAllShown();

    DriverUnitState expected = before;
    const DriverUnitState after = ReadDriver(Driver());
    if (c.keeps & kKeepsTime) expected.time = after.time;
    if (c.keeps & kKeepsTriggerMode) expected.trigger = after.trigger;
    if (c.keeps & kKeepsAveraging) expected.averages = after.averages;
    if (c.keeps & kKeepsLiveAxis) {
        expected.liveAxis = after.liveAxis;
        expected.step = after.step, expected.stop = after.stop, expected.start = after.start;
        expected.firstX = after.firstX, expected.firstStep = after.firstStep;
    }
    EXPECT_EQ(after, expected) << c.name;
    ExpectShownAsTheDriverHasIt(c.name);
    if (!(c.keeps & (kKeepsTriggerMode | kKeepsReadMode))) {
        EXPECT_EQ(view->FillValue(), fillBefore) << c.name << ": the read mode";
        EXPECT_EQ(view->ShowAll(), showAllBefore) << c.name << ": the read mode";
    }
    // The first spectrum after it is taken at the time the bar shows, not at one the run left in the unit.
    if (!(c.keeps & (kKeepsTime | kKeepsOffset))) {
        const double signalAfter = ScanSingleSignal();
        EXPECT_NEAR(signalAfter, signalBefore, 0.03 * signalBefore) << c.name;
    }
}

// A case is named by its place in the whole table, whichever part runs it.
std::string CaseName(const ::testing::TestParamInfo<ProcedureCase>& info) {
    const auto at = std::find_if(std::begin(kCases), std::end(kCases),
                                 [&](const ProcedureCase& c) { return c.name == info.param.name; });
    return std::to_string(at - std::begin(kCases));
}

// The table runs in three parts, each a test program run of its own: together the runs take minutes, and a
// part still ends well inside its time-out on a busy machine, where the whole table did not.
constexpr size_t kPart = (std::size(kCases) + 2) / 3;
INSTANTIATE_TEST_SUITE_P(EveryProcedure1, ProcedureUnitState,
                         ::testing::ValuesIn(std::begin(kCases), std::begin(kCases) + kPart), CaseName);
INSTANTIATE_TEST_SUITE_P(EveryProcedure2, ProcedureUnitState,
                         ::testing::ValuesIn(std::begin(kCases) + kPart, std::begin(kCases) + 2 * kPart), CaseName);
INSTANTIATE_TEST_SUITE_P(EveryProcedure3, ProcedureUnitState,
                         ::testing::ValuesIn(std::begin(kCases) + 2 * kPart, std::end(kCases)), CaseName);

#if defined(LUMO_WITH_VRN32NT) && defined(LUMO_DEFAULT_SETUP_DIR)
// The procedures of the board devices (a USB unit has none) on a card served by the board library: kinetic
// sampling set up from Kinetic Mode..., then run to the end of its window or aborted.
TEST(CardProcedureUnitState, KineticSamplingLeavesTheBoardAsItFoundItAndShowsWhatTheDriverHolds) {
    const struct {
        const char* name;
        bool abort;
    } cases[] = {{"kinetic sample, to its end", false}, {"kinetic sample, aborted", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        card::InstalledCard card;
        plat::testing::ScriptedPrompt prompts;
        CLumo32App app(WithProgramRooms());
        ASSERT_TRUE(app.InitInstance());
        auto* frame = dynamic_cast<CMainFrame*>(app.m_pMainWnd);
        ASSERT_NE(frame, nullptr);
        CLumo32View* view = frame->GetActiveLumo32View();
        ASSERT_NE(view, nullptr);
        SetUnusualSettings(*frame);
        if (HasFatalFailure()) return;
        const DriverTable& t = *view->ViewDriver(0);
        const DriverUnitState before = ReadDriver(t);
        ASSERT_EQ(before.averages, 4);
        ASSERT_EQ(before.unit, 4);
        ExpectShownAsDriverHasIt(*frame, *view, "before the run");

        const std::string file = card.home / "kinetic.dat";
        card::EnableKineticSample(*frame, file);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(frame->SendCommand(ID_START_KINETIC_SAMPLE));
        int limit = 0, collected = 0;
        const auto collecting = [&] { return t.Call(&DriverTable::VRN_GetKineticStatus, &limit, &collected) != 0; };
        for (int tick = 0; tick < 400 && collecting(); ++tick) {
            if (c.abort && collected > 0) {
                ASSERT_TRUE(frame->SendCommand(ID_ABORT_KINETIC_SAMPLE));
                break;
            }
            card.clock.Advance(50);
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_FALSE(collecting());
        EXPECT_GT(collected, 0);

        EXPECT_EQ(ReadDriver(t), before);
        ExpectShownAsDriverHasIt(*frame, *view, c.name);
        // The unusual unit set before the run is the user's own change, which the setup has not saved.
        prompts.ExpectMessage("the amplitude unit.", plat::IDNO);
        app.CloseAllDocuments(true);
        prompts.VerifyAllShown();
    }
}
#endif

}  // namespace
#endif
