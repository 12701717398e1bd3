// The instrument test procedures of the calibration edition through their menu commands on the simulated
// unit, on the manual clock: the linearity check's fit on the lamp and on a bending detector, the etalon
// test's fringe period.
#include "tests/InstrumentProcedureRun.h"
#if defined(LUMO_WITH_VRN32) && defined(LUMO_WITH_VRNREG)
#include "InstrumentTests.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "CalibrationCommands.h"
#include "CalibrationEdition.h"
#include "CalibrationMenu.h"
#include "ChangeCalibration.h"
#include "DeviceState.h"
#include "DriverTable.h"
#include "FirstRun.h"
#include "FrameExtension.h"
#include "Lumo32App.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "DialogBar.h"
#include "DisplayWindowDlg.h"
#include "TraceFile.h"
#include "PeakVerifyDlg.h"
#include "chart/ChartProperties.h"
#include "sim/Unit.h"
#include "ProgressDlg.h"
#include "Resource.h"
#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "plat/Clock.h"
#include "plat/Module.h"
#include "plat/OsVersion.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "sim/CalibrationFile.h"
#include "sim/Instruments.h"

namespace {

using namespace calibration;

using InstrumentTestsRun = InstrumentProcedureRun;

// The probe mode whose lamp 1 is the lamp bit of control B, which lights the simulated unit's lamp.
constexpr int kProbeLampOnControlB = 4;

// The USP series from its menu entry, its report box closed with OK as it shows.
bool RunUspSeries(CMainFrame& frame) {
    std::filesystem::create_directories(plat::ResolvePath("c:\\Vrn32\\Log\\"));
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* dlg = dynamic_cast<CPeakVerifyDlg*>(QApplication::activeModalWidget())) {
            closer.stop();
            dlg->OnOK();
        }
    });
    closer.start(1);
    return frame.SendCommand(ID_USP1119_TESTS);
}

struct TraceFileData {
    std::vector<float> x, y;
    std::string header;
};
TraceFileData ReadTrace(const std::string& path) {
    TraceFileData f;
    int count = 0;
    EXPECT_EQ(ReadTraceFile(f.x, f.y, plat::ResolvePath(path), count, &f.header), 1) << path;
    f.x.resize(std::max(count, 0));
    f.y.resize(std::max(count, 0));
    return f;
}

double Mean(const float* y, int n) {
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += y[i];
    return n > 0 ? sum / n : 0.0;
}

void ScanSingle(CMainFrame& frame, plat::ManualClock& clock) {
    ASSERT_TRUE(frame.SendCommand(ID_SCAN_SINGLE));
    for (int tick = 0; tick < 50 && frame.ScanTimer(); ++tick) {
        clock.Advance(100);
        frame.OnTimer(kScanTimer);
    }
    ASSERT_EQ(frame.ScanTimer(), 0u);
}

// A unit without an etalon: the test says it found no fringe, instead of the period of the strongest noise
// component or of the spacing of the scene's lines, under a title of its own, and marks no point.
class EtalonTestWithoutEtalon : public InstrumentProcedureRun, public ::testing::WithParamInterface<bool> {};

TEST_P(EtalonTestWithoutEtalon, FindsNoFringe) {
    onInstalledUnit = GetParam();  // the first run's unit shows its scene's lines; the other the bare lamp
    Start("WavelengthC0=200\r\nWavelengthC1=0.44\r\n");
    ScanSingle(*frame, clock);
    std::string title, subtitle;
    int cursor = -1;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* dlg = dynamic_cast<CDisplayWindowDlg*>(QApplication::activeModalWidget());
        if (!dlg) return;
        closer.stop();
        cursor = ChartGetInt(dlg->Chart(), chartprop::CursorMode);
        title = ChartGetString(dlg->Chart(), chartprop::Title);
        subtitle = ChartGetString(dlg->Chart(), chartprop::Subtitle);
        dlg->OnOK();
    });
    closer.start(1);
    ASSERT_TRUE(frame->SendCommand(ID_ETALON_TEST));
    EXPECT_EQ(tests->m_FringePeriod, 0.0);
    EXPECT_EQ(subtitle.rfind("No fringe found", 0), 0u) << subtitle;
    EXPECT_EQ(title, "Etalon Fringe Spectrum");
    EXPECT_EQ(cursor, 0);
}
INSTANTIATE_TEST_SUITE_P(InstrumentTestsRun, EtalonTestWithoutEtalon, ::testing::Bool());

TEST_F(InstrumentTestsRun, EtalonTestFindsTheFringePeriodOfTheUnitsEtalon) {
    // The unit the first run installed for (200 to 1,100 nm), with an etalon of 300 cm-1 in its lamp's beam.
    Start("WavelengthC0=200\r\nWavelengthC1=0.44\r\nEtalonPeriodWavenumbers=300\r\nEtalonDepth=0.1\r\n");
    {
        auto unit = sim::Instruments::Get().UsbUnit(0);
        ASSERT_NE(unit, nullptr);
        std::lock_guard lock(unit->Mutex());
        unit->board().SetOpticSwitch2(false);
        unit->board().SetPaddleLamp(true);
    }
    ScanSingle(*frame, clock);
    const int traces = view->TraceCount();
    size_t shownPoints = 0;
    std::string subtitle;
    std::vector<float> shown;
    int cursor = 0, marked = -1;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* dlg = dynamic_cast<CDisplayWindowDlg*>(QApplication::activeModalWidget());
        if (!dlg) return;
        closer.stop();
        shownPoints = dlg->X().size();
        shown = dlg->Y();
        subtitle = ChartGetString(dlg->Chart(), chartprop::Subtitle);
        cursor = ChartGetInt(dlg->Chart(), chartprop::CursorMode);
        marked = ChartGetInt(dlg->Chart(), chartprop::CursorPoint);
        dlg->OnOK();
    });
    closer.start(1);
    ASSERT_TRUE(frame->SendCommand(ID_ETALON_TEST));
    // Half the lit range's points from the second on, then the range itself as a new wavenumber trace.
    ASSERT_GT(shownPoints, 500u);
    EXPECT_NEAR(tests->m_FringePeriod, 300.0, 3.0) << subtitle;
    // The cursor marks the fringe's peak, which stands above its neighbours and the lamp's leak beyond it.
    EXPECT_EQ(cursor, 1);
    ASSERT_GT(marked, 0);
    ASSERT_LT(marked + 1, static_cast<int>(shown.size()));
    EXPECT_GT(shown[marked], shown[marked - 1]);
    EXPECT_GT(shown[marked], shown[marked + 1]);
    EXPECT_EQ(*std::max_element(shown.begin() + marked / 2, shown.end()), shown[marked]);
    EXPECT_EQ(subtitle, plat::CrtFormat("Fringe period %.3f cm-1", tests->m_FringePeriod));
    ASSERT_EQ(view->TraceCount(), traces + 1);
    const int perTrace = ChartGetInt(view->Chart(), chartprop::Points);
    const float* wavenumbers = view->TraceX() + static_cast<size_t>(traces) * perTrace;
    size_t n = 0;
    while (n < static_cast<size_t>(perTrace) && wavenumbers[n] != kNoValueMarker) ++n;
    EXPECT_EQ(n / 2, shownPoints);
    EXPECT_TRUE(std::is_sorted(wavenumbers, wavenumbers + n));
    EXPECT_GE(wavenumbers[0], 1e7f / 1102.0f);
    EXPECT_LE(wavenumbers[n - 1], 1e7f / 200.0f + 1.0f);
    EXPECT_EQ(frame->ScanTimer(), 0u);
}

// The linearity check on a linear detector fits slope 1 at both wavelengths: on the unit as the simulator
// describes it by default, and on a quiet lamp. The check reads one pixel of one sample per set point, so the
// detector's noise goes straight into the slope. The unit's pixels go on integrating until read, 3 us a pixel,
// as its detector type does and its driver corrects for.
struct LinearUnit {
    const char* name;
    const char* keys;
};
class LinearityOnALinearDetector : public InstrumentTestsRun, public ::testing::WithParamInterface<LinearUnit> {};

TEST_P(LinearityOnALinearDetector, FitsSlopeOneAndPasses) {
    StartNearInfrared(GetParam().keys);
    if (HasFatalFailure()) return;
    prompts.AnswerAllMessages(plat::IDOK);
    ASSERT_TRUE(frame->SendCommand(ID_LINEARITY_CHECK));
    ASSERT_FALSE(tests->m_LastRunAborted);
    const UspResults& r = tests->m_Results;
    EXPECT_NEAR(r.at1200.slope, 1.0, 0.005);
    EXPECT_NEAR(r.at1600.slope, 1.0, 0.005);
    EXPECT_NEAR(r.at1200.intercept, 0.0, 0.005);
    EXPECT_NEAR(r.at1600.intercept, 0.0, 0.005);
    EXPECT_FALSE(tests->m_LinearityFailed);
    const std::string text = ReadFile(plat::ResolvePath(tests->m_LastReportPath));
    EXPECT_EQ(text.rfind("Int Time\tSetpoint\t1200nm\t1600nm\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("Slope\t\t"), std::string::npos);
    EXPECT_NE(tests->m_LastReportPath.find("c:\\Log_Calibration\\LinearityCheck000001.txt"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Units, LinearityOnALinearDetector,
                         ::testing::Values(LinearUnit{"Default", ""},
                                           LinearUnit{"QuietLamp", "Noise=0\r\nPixelLagSeconds=0.000003\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// After the fit the check shows the zero-flux and high-flux spectra in absorbance as traces 2 and 4 with their
// 32-point noise as traces 3 and 5, writes all four into the test log folder under their titles, and takes the
// noise figures from those traces. The dialog bar ends as the user had it: the run's absorbance, single
// average and fill mode go with the run.
TEST_F(InstrumentTestsRun, LinearityCheckShowsAndWritesTheFluxSpectraAndTheirNoise) {
    StartNearInfrared("");
    if (HasFatalFailure()) return;
    prompts.AnswerAllMessages(plat::IDOK);
    CDialogBar* bar = FindDialogBar(*frame);
    ASSERT_NE(bar, nullptr);
    const DialogBarValues kept = bar->Shown();
    const bool fillAvg = bar->FillAvgBox()->isChecked(), readSingle = bar->ReadSingleBox()->isChecked();
    ASSERT_TRUE(frame->SendCommand(ID_LINEARITY_CHECK));
    ASSERT_FALSE(tests->m_LastRunAborted);
    const DeviceState& d = *view->ViewDevice(0);
    const int points = std::min(d.NumPoints, view->PointsPerTrace());
    ASSERT_GT(points, 1000);
    ASSERT_GE(view->TraceCount(), 6);
    const NoiseResults& n = tests->m_Results.noise;
    EXPECT_NEAR(Mean(view->GetTraceY(3), points), n.lowAverage, 1e-7);
    EXPECT_NEAR(Mean(view->GetTraceY(5), points), n.highAverage, 1e-7);
    EXPECT_GT(n.highAverage, 0.0f);
    const struct {
        const char* file;
        const char* title;
        int trace;
        double meanNear;  // of the file's values, in AU
        double within;
    } files[] = {{"ZeroFlux000001.dat", "Zero Flux (AU)", 2, 0.0, 0.001},
                 {"HighFlux000001.dat", "High Flux (AU)", 4, 0.0, 0.001},
                 {"Noise_High000001.dat", "High Flux Noise (AU)", 5, n.highAverage, 1e-6},
                 {"Noise_Zero000001.dat", "Zero Flux Noise (AU)", 3, n.lowAverage, 1e-6}};
    for (const auto& f : files) {
        const TraceFileData written = ReadTrace(std::string("c:\\Log_Calibration\\") + f.file);
        EXPECT_NE(written.header.find(f.title), std::string::npos) << f.file;
        ASSERT_GE(static_cast<int>(written.y.size()), points) << f.file;
        EXPECT_NEAR(Mean(written.y.data(), points), f.meanNear, f.within) << f.file;
        // The spectra in the view are the ones written; the noise traces follow the same file order.
        for (int i : {0, points / 2, points - 1})
            EXPECT_FLOAT_EQ(view->GetTraceY(f.trace)[i], written.y[i]) << f.file << " point " << i;
    }
    EXPECT_FLOAT_EQ(bar->Shown().integrationTime, IntTime());
    EXPECT_FLOAT_EQ(bar->Shown().integrationTime, kept.integrationTime);
    EXPECT_EQ(bar->Shown().calSelection, kept.calSelection);
    EXPECT_EQ(bar->Shown().averages, kept.averages);
    EXPECT_EQ(bar->FillAvgBox()->isChecked(), fillAvg);
    EXPECT_EQ(bar->ReadSingleBox()->isChecked(), readSingle);
}

TEST_F(InstrumentTestsRun, LinearityCheckOnABendingDetectorFails) {
    // The run above on a detector whose counts bend away from the exposure, 30 % low at the top of the range,
    // but still rise to it, so auto-configuration finds its time: the bend moves a line off intercept 0 by more
    // than the check allows. A run that measured nothing (every slope and intercept 0) fails the check too, so
    // the fits are held to slopes near 1 as well.
    StartNearInfrared("Noise=0\r\nResponseNonlinearity=0.3\r\n");
    const float before = IntTime();
    prompts.AnswerAllMessages(plat::IDOK);
    ASSERT_TRUE(frame->SendCommand(ID_LINEARITY_CHECK));
    ASSERT_FALSE(tests->m_LastRunAborted);
    const LinearFit at1200 = tests->m_Results.at1200, at1600 = tests->m_Results.at1600;
    EXPECT_TRUE(tests->m_LinearityFailed);
    EXPECT_FALSE(tests->m_Results.referenceRangeFailed);
    for (const LinearFit& fit : {at1200, at1600}) EXPECT_NEAR(fit.slope, 1.0, 0.2) << fit.intercept;
    EXPECT_GT(std::max(std::fabs(at1200.intercept), std::fabs(at1600.intercept)), 0.05)
        << at1200.intercept << " " << at1600.intercept;
    // The unit gets its integration time back.
    EXPECT_FLOAT_EQ(IntTime(), before);
}

TEST_F(InstrumentTestsRun, UspSeriesShowsAndWritesItsReportInADatedFolder) {
    StartNearInfrared("");
    std::filesystem::create_directories(plat::ResolvePath("c:\\Vrn32\\Log\\"));
    prompts.AnswerAllMessages(plat::IDOK);
    std::string shown;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* dlg = dynamic_cast<CPeakVerifyDlg*>(QApplication::activeModalWidget());
        if (!dlg) return;
        closer.stop();
        shown = dlg->windowTitle().toStdString() + "|" + dlg->m_Text;
        dlg->OnOK();
    });
    closer.start(1);
    ASSERT_TRUE(frame->SendCommand(ID_USP1119_TESTS));
    ASSERT_EQ(shown.rfind("USP<1119> Test Results|Photometric Linearity Test\r\n", 0), 0u) << shown;
    // The seeded noise shows in the counts the noise block measures.
    EXPECT_NE(shown.find("Slope (1200 nm)\t0.95\t"), std::string::npos) << shown;
    EXPECT_NEAR(tests->m_Results.at1200.slope, 1.0, 0.05);
    EXPECT_NE(shown.find("\t1.05\tPASS\r\n"), std::string::npos);
    EXPECT_NE(shown.find("Diagnostic Self-Tests\t\t\t\tResult\r\nLamp test:\t\t\t\t"), std::string::npos) << shown;
    EXPECT_GT(tests->m_Results.noise.highAverage, 0.0f);
    EXPECT_GT(tests->m_Results.noise.highMax, tests->m_Results.noise.highAverage);
    EXPECT_FALSE(tests->m_LogFolderFailed);
    EXPECT_EQ(tests->m_TestLogFolder.rfind("c:\\Vrn32\\Log\\", 0), 0u);
    EXPECT_NE(tests->m_LastReportPath.find("USP1119_000001.txt"), std::string::npos);
    // The window shows the report as written, then where it is written.
    EXPECT_EQ(ReadFile(plat::ResolvePath(tests->m_LastReportPath)) + "\r\nReport written to " +
                  plat::ResolvePath(tests->m_LastReportPath) + "\r\n",
              shown.substr(shown.find('|') + 1));
}

// The series on a near-infrared probe unit of seed 7 gives the report stored beside this test, every block
// with its values and verdicts: the simulator's default unit (850 to 1,710 nm, so both the 1200 and the 1600 nm
// columns have a pixel of their own) with its own calibration file applied, its lamp on probe lamp 1. The
// report holds no date or path, so nothing is masked. After an intended change, LUMO_REWRITE_GOLDEN=1 writes
// it anew.
TEST_F(InstrumentTestsRun, UspSeriesReportOfAFixedSeedMatchesTheGolden) {
    StartNearInfrared("");
    // The series is offered on probe units only.
    EXPECT_FALSE(frame->QueryCommandUI(ID_USP1119_TESTS).enabled);
    Driver().VRN_ChangeProbeMode(kProbeLampOnControlB);
    EXPECT_TRUE(frame->QueryCommandUI(ID_USP1119_TESTS).enabled);
    ASSERT_TRUE(RunUspSeries(*frame));
    // The quiet series asks nothing.
    EXPECT_TRUE(prompts.Seen().empty());
    const std::string report = ReadFile(plat::ResolvePath(tests->m_LastReportPath));
    const auto golden = std::filesystem::path(LUMO_TEST_SOURCE_DIR) / "tests" / "golden" / "usp1119_seed7.txt";
    if (std::getenv("LUMO_REWRITE_GOLDEN")) std::ofstream(golden, std::ios::binary) << report;
    EXPECT_EQ(report, ReadFile(golden.string()));
    // Beside the report, the flux spectra and the noise traces its figures were taken from.
    const int points = view->ViewDevice(0)->NumPoints;
    const struct {
        const char* file;
        const char* figure;
    } files[] = {{"Noise_High000001.dat", "High Flux Avg RMS\tN/A\t"}, {"Noise_Zero000001.dat", "Low Flux Avg RMS\tN/A\t"}};
    for (const auto& f : files) {
        const TraceFileData noise = ReadTrace(tests->m_TestLogFolder + f.file);
        ASSERT_GE(static_cast<int>(noise.y.size()), points) << f.file;
        const size_t at = report.find(f.figure);
        ASSERT_NE(at, std::string::npos) << f.figure;
        const std::string shown = report.substr(at + std::strlen(f.figure), report.find('\t', at + std::strlen(f.figure)) - at - std::strlen(f.figure));
        EXPECT_EQ(plat::CrtFormat("%.2g", Mean(noise.y.data(), points)), shown) << f.file;
    }
    for (const char* name : {"ZeroFlux000001.dat", "HighFlux000001.dat"})
        EXPECT_TRUE(std::filesystem::exists(plat::ResolvePath(tests->m_TestLogFolder + name))) << name;
}

// The series reads the unit on its own wavelengths, whatever even-step range the user had it show, and gives
// that range back at its end; the flux spectra it writes stand on the unit's pixel wavelengths.
TEST_F(InstrumentTestsRun, UspSeriesRunsOnTheUnitsWavelengthsAndGivesTheInterpolationBack) {
    StartNearInfrared("");
    if (HasFatalFailure()) return;
    Driver().VRN_ChangeProbeMode(kProbeLampOnControlB);
    DeviceState& d = *view->ViewDevice(0);
    d.Xinit = 900.0f, d.Xstop = 1700.0f, d.Xincr = 1.0f;
    d.LinearizeStatus[0] = 0;
    ASSERT_EQ(view->CheckWavelengthRange(), 1);
    ASSERT_FLOAT_EQ(view->GetTraceX(0)[1], 901.0f);
    ASSERT_TRUE(RunUspSeries(*frame));
    const TraceFileData zero = ReadTrace(tests->m_TestLogFolder + "ZeroFlux000001.dat");
    ASSERT_GT(zero.x.size(), 100u);
    // The unit's pixels lie 0.42 nm apart from 850 nm on.
    EXPECT_NEAR(zero.x[0], 850.42f, 0.01f);
    EXPECT_NEAR(zero.x[100] - zero.x[99], 0.42f, 0.001f);
    EXPECT_EQ(d.LinearizeStatus[0], 0);
    EXPECT_FLOAT_EQ(view->GetTraceX(0)[1], 901.0f);
    EXPECT_TRUE(prompts.Seen().empty());
}

// A healthy near-infrared probe unit passes every test of the series, the lamp test included, with one lamp
// on control B (probe mode 4) and with two on the probe's command word (mode 9), where the second lamp's
// verdict is the one reported. The unit is the simulator's default one: a photodiode array whose wells hold
// about a thousand electrons a count, read with its default noise. The whole series runs, some 7 s a mode
// here, as the other series tests do.
class HealthyUnitUsp : public InstrumentTestsRun, public ::testing::WithParamInterface<int> {};

TEST_P(HealthyUnitUsp, PassesEveryTest) {
    StartNearInfrared("");
    if (HasFatalFailure()) return;
    Driver().VRN_ChangeProbeMode(GetParam());
    ASSERT_TRUE(RunUspSeries(*frame));
    const std::string report = ReadFile(plat::ResolvePath(tests->m_LastReportPath));
    // Four photometric, four noise, three wavelength and four diagnostic verdicts.
    size_t passes = 0;
    for (size_t at = report.find("PASS"); at != std::string::npos; at = report.find("PASS", at + 1)) ++passes;
    EXPECT_EQ(passes, 15u) << report;
    EXPECT_EQ(report.find("FAIL"), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(ProbeModes, HealthyUnitUsp, ::testing::Values(kProbeLampOnControlB, 9));

// On the installed unit (200 to 1,100 nm) neither the check nor the series has a pixel at 1200 or 1600 nm:
// each says so and stops before it touches the unit, instead of fitting the first pixel.
TEST_F(InstrumentTestsRun, LinearityOutOfTheUnitsReachIsRefused) {
    Start("Noise=0\r\n");
    const float before = IntTime();
    std::filesystem::create_directories(plat::ResolvePath("c:\\Vrn32\\Log\\"));
    Driver().VRN_ChangeProbeMode(kProbeLampOnControlB);
    const std::string refusal = "The photometric linearity is measured at 1200 and 1600 nm, which this unit (";
    for (const auto& [command, caption] : {std::pair{ID_LINEARITY_CHECK, "Linearity Check"},
                                           std::pair{ID_USP1119_TESTS, "USP<1119> Test Results"}}) {
        prompts.ExpectMessage(refusal, plat::IDOK);
        tests->m_Results = {};
        ASSERT_TRUE(frame->SendCommand(command));
        prompts.VerifyAllShown();
        ASSERT_FALSE(prompts.Seen().empty());
        EXPECT_EQ(prompts.Seen().back().caption, caption);
        EXPECT_NE(prompts.Seen().back().text.find("(200.4 to 1100.7 nm)"), std::string::npos) << prompts.Seen().back().text;
        EXPECT_EQ(tests->m_Results.at1200.slope, 0.0) << caption;
        EXPECT_TRUE(tests->m_LastReportPath.empty()) << tests->m_LastReportPath;
        EXPECT_FLOAT_EQ(IntTime(), before);
    }
}

TEST_F(InstrumentTestsRun, CancelledLinearityCheckRestoresTheUnitAndWritesAborted) {
    StartNearInfrared("");
    const float before = IntTime();
    const int shutter = frame->ShutterState();
    prompts.AnswerAllMessages(plat::IDYES);
    // Cancel pressed in the third sampling progress window.
    int windows = 0;
    QTimer presser;
    QObject::connect(&presser, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* progress = dynamic_cast<CProgressDlg*>(w);
            if (!progress || !progress->WindowExists() || progress->Status() != "Sampling Level...") continue;
            if (++windows == 3) {
                presser.stop();
                progress->OnCancel();
            }
        }
    });
    presser.start(0);
    ASSERT_TRUE(frame->SendCommand(ID_LINEARITY_CHECK));
    EXPECT_GE(windows, 3);
    EXPECT_TRUE(tests->m_LastRunAborted);
    EXPECT_FLOAT_EQ(IntTime(), before);
    EXPECT_EQ(frame->ShutterState(), shutter);
    EXPECT_EQ(frame->AutoShutter(), 0);
    EXPECT_EQ(ReadFile(plat::ResolvePath(tests->m_LastReportPath)), "Aborted");
    // The noise files say so too.
    for (const char* name : {"Noise_High000001.dat", "Noise_Zero000001.dat"})
        EXPECT_EQ(ReadFile(plat::ResolvePath(std::string("c:\\Log_Calibration\\") + name)), "Aborted") << name;
    EXPECT_FALSE(std::filesystem::exists(plat::ResolvePath("c:\\Log_Calibration\\ZeroFlux000001.dat")));
}

}  // namespace
#endif
