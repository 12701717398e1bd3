// "Calibrate to Internal Source" and "AutoCal Test and Log" on the program over the unit a first run installs,
// room light and noise included: both find the unit's three source lines, before and after "Initialize
// Autocal", and neither keeps the window waiting for frames while the scan runs.
#if defined(LUMO_WITH_VRN32) && defined(LUMO_WITH_VRNREG)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <regex>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include "DriverTable.h"
#include "InstrumentProcedures.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "NextDialog.h"
#include "ProgressDlg.h"
#include "ProgramOnSimulatedUnit.h"
#include "ViewAnalysis.h"
#include "Resource.h"
#include "TempHome.h"
#include "TraceFile.h"
#include "ValueDlg.h"
#include "ui/MenuResource.h"

namespace {

using plat::testing::ReadTextFile;

constexpr const char* kDone = "Calibration adjustment completed successfully.";
// The unit's source lines its setup looks for.
constexpr double kLines[] = {710.748, 727.294, 738.398};

class InternalSourceRoad : public ProgramOnSimulatedUnit {
  protected:
    void SetUp() override { StartOnInstalledUnit(); }
    void TearDown() override {
        ProgramOnSimulatedUnit::TearDown();
        std::filesystem::current_path(workingFolder);
    }
    const DriverTable& Driver() const { return *view->ViewDriver(0); }

    void InitializeAutocal() {
        prompts.ExpectMessage("Select YES to SET wtc_AlwaysOn", plat::IDYES);
        prompts.ExpectMessage("AutoCal Integration Time");
        ASSERT_TRUE(frame->SendCommand(ID_INITIALIZE_AUTOCAL));
        prompts.VerifyAllShown();
        ASSERT_EQ(prompts.Seen().back().caption, "Calibration initialization completed successfully.");
    }
    // "Calibrate to Internal Source", adjusting: the caption and text of its report.
    plat::testing::PromptRecord Calibrate() {
        const size_t before = prompts.Seen().size();
        prompts.ExpectMessage("Select YES to Reset Shift to Zero", plat::IDNO);
        prompts.ExpectMessage("");
        EXPECT_TRUE(frame->SendCommand(ID_CALIBRATE_TO_INTERNAL_SOURCE));
        prompts.VerifyAllShown();
        if (prompts.Seen().size() < before + 2) return {};
        return prompts.Seen().back();
    }
    // Where the driver measured the lines in its last run.
    std::vector<float> Measured() const {
        float positions[10] = {};
        Driver().VRN_GetAutoCalResults(positions, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr);
        return {positions, positions + 3};
    }
    void ExpectLinesFound() const {
        const std::vector<float> found = Measured();
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(found[k], kLines[k], 0.05) << k;
    }
    // The view's verification table after the last run: each source line matched on the sampled spectrum.
    void ExpectLinesVerified() const {
        const auto* analysis = dynamic_cast<const CViewAnalysis*>(view->Extension());
        ASSERT_NE(analysis, nullptr);
        ASSERT_EQ(analysis->m_LineMatches.size(), std::size(kLines));
        for (size_t k = 0; k < std::size(kLines); ++k) {
            EXPECT_NEAR(analysis->m_LineMatches[k].line, kLines[k], 0.01) << k;
            EXPECT_GE(analysis->m_LineMatches[k].peak, 0) << k;
            EXPECT_NEAR(analysis->m_LineMatches[k].measured, kLines[k], 0.5) << k;
        }
    }

    const std::filesystem::path workingFolder = std::filesystem::current_path();
};

TEST_F(InternalSourceRoad, FindsTheSourceLinesBeforeAndAfterInitializeAutocal) {
    plat::testing::PromptRecord report = Calibrate();
    EXPECT_EQ(report.caption, kDone) << report.text;
    ExpectLinesFound();
    ExpectLinesVerified();

    // Initialised: the stored background stands for the dark, and the source is still switched on to sample.
    // Its spectrum's calibration peaks are verified into the view's table as well.
    auto* analysis = dynamic_cast<CViewAnalysis*>(view->Extension());
    ASSERT_NE(analysis, nullptr);
    analysis->m_LineMatches.clear();
    InitializeAutocal();
    if (HasFatalFailure()) return;
    ExpectLinesVerified();
    report = Calibrate();
    EXPECT_EQ(report.caption, kDone) << report.text;
    ExpectLinesFound();
    // The report's rows name the lines found, not zeros.
    EXPECT_EQ(report.text.find("0.0000\t0.0000"), std::string::npos) << report.text;
}


// Cancel pressed once the driver's thread is gone (ended, and its result taken, by another caller of the driver):
// the driver answers that no thread runs, and the window stops polling for a thread that will never report.
TEST_F(InternalSourceRoad, CancelWhenNoThreadRunsAnyMoreEndsThePolling) {
    // A long lamp warm-up keeps the routine running until it is ended.
    const float startTime = 0.1f;
    Driver().VRN_ChangeCalSourceSettings(2'000'000'000, startTime);
    bool ended = false, keptPolling = false;
    int pollsAfterCancel = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        CProgressDlg* progress = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = dynamic_cast<CProgressDlg*>(w); p && p->WindowExists()) progress = p;
        if (!progress) return;
        if (!ended) {
            ended = true;
            Driver().VRN_EndCalSourceThread();
            int code = 0;
            Driver().VRN_CalSourceThreadStatus(nullptr, nullptr, nullptr, nullptr, nullptr, &code);
            progress->OnCancel();
        } else if (++pollsAfterCancel == 50) {
            // Still polling: a thread that finishes lets the window go, so the test can end.
            keptPolling = true;
            Driver().VRN_ChangeCalSourceSettings(0, startTime);
            Driver().VRN_CalSourceThreadedRESERVED(0);
        }
    });
    watch.start(0);
    prompts.ExpectMessage("Select YES to Reset Shift to Zero", plat::IDNO);
    prompts.ExpectMessage("Cancel Failed - 2");
    prompts.ExpectMessage("");
    ASSERT_TRUE(frame->SendCommand(ID_CALIBRATE_TO_INTERNAL_SOURCE));
    watch.stop();
    prompts.VerifyAllShown();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(keptPolling);
}

// The log's run comes due inside a scan tick: the driver's thread takes the frames while the window answers,
// the scan goes on afterwards at its own pace (it stood still, waiting for a trigger, until a restart), and the
// log row holds the lines found.
TEST_F(InternalSourceRoad, AutoCalTestAndLogKeepsTheWindowAnsweringAndTheScanRunning) {
    InitializeAutocal();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(frame->SendCommand(ID_AUTOCAL_TEST_AND_LOG));
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
    ASSERT_TRUE(frame->HasTimer(kScanTimer));
    bool inTick = false, answeredInTick = false;
    auto tick = [&] {
        clock.Advance(100);
        inTick = true;
        frame->OnTimer(kScanTimer);
        inTick = false;
    };
    clock.Advance(61000);
    QTimer::singleShot(0, [&] { answeredInTick = inTick; });
    for (int k = 0; k < 20 && frame->GetPaneText(kMessagePane) != kDone; ++k) tick();
    EXPECT_TRUE(answeredInTick);
    EXPECT_TRUE(frame->HasTimer(kScanTimer));
    EXPECT_TRUE(frame->HasTimer(kStatusTimer));
    EXPECT_EQ(frame->GetPaneText(kMessagePane), kDone);
    ExpectLinesFound();

    // The row's measured positions are the lines, within the correction's reach of them.
    const std::string log = ReadTextFile(home / "VRN_LogI.log");
    const size_t row = log.find("\r\n") + 2;
    ASSERT_LT(row, log.size()) << log;
    double values[7 + 3 * 7] = {};
    const char* at = log.c_str() + row;
    at = std::strchr(at, '\t') + 1;  // time
    at = std::strchr(at, '\t') + 1;  // serial
    for (double& v : values) {
        char* end = nullptr;
        v = std::strtod(at, &end);
        ASSERT_NE(end, at) << log;
        at = end;
    }
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(values[7 + 7 * k + 2], kLines[k], 0.05) << log;
    EXPECT_EQ(frame->ScanTimer(), kScanTimer);
    // The scan goes on delivering samples: it does not wait for a trigger of the scan the run took over from.
    bool sampled = false;
    for (int k = 0; k < 50 && !sampled; ++k) {
        tick();
        sampled = frame->GetPaneText(kMessagePane) == "Sample Complete";
    }
    EXPECT_TRUE(sampled) << frame->GetPaneText(kMessagePane);

    // The source's spectrum kept beside the row ("<serial>_<date>_<time>.dat") is the one sampled: each
    // line stands out of the stretch around it.
    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(home.path())) {
        if (std::regex_match(entry.path().filename().string(), std::regex(".+_[0-9]{8}_[0-9]{6}\\.dat")))
            kept.push_back(entry.path());
    }
    ASSERT_EQ(kept.size(), 1u);
    std::vector<float> x, y;
    int count = 0;
    std::string header;
    ASSERT_EQ(ReadTraceFile(x, y, kept[0].string(), count, &header), 1);
    EXPECT_NE(header.find("Calibration Source"), std::string::npos) << header;
    ASSERT_GT(count, 1000);
    auto highest = [&](double from, double to) {
        float top = -1e30f;
        for (int i = 0; i < count; ++i)
            if (x[i] >= from && x[i] <= to) top = std::max(top, y[i]);
        return top;
    };
    std::vector<float> sorted(y.begin(), y.begin() + count);
    std::nth_element(sorted.begin(), sorted.begin() + count / 2, sorted.end());
    const float median = sorted[size_t(count / 2)];
    for (double line : kLines) {
        const float peak = highest(line - 0.5, line + 0.5);
        EXPECT_EQ(peak, highest(line - 1.5, line + 1.5)) << line;
        EXPECT_GT(peak, 4.0f * std::max(median, 100.0f)) << line << " over a median of " << median;
    }
}

// With the temperature log every 5 s and the autocal log on, five minutes of scanning: the autocal log runs at
// its first sample and then once a minute on its own time (it took the shared 5 s turn before, a calibration
// and a spectrum file every few seconds, and the temperature log's lines with it), its runs show their progress
// in the status bar with the window left to the user, and the same pick made during a run turns it off.
TEST_F(InternalSourceRoad, AutoCalTestAndLogRunsOnItsOwnMinuteAndThePickTurnsItOff) {
    InitializeAutocal();
    if (HasFatalFailure()) return;
    {
        NextDialog<CValueDlg> answer([](CValueDlg& d) {
            d.Edit()->setText("5");
            d.OnOK();
        });
        ASSERT_TRUE(frame->SendCommand(ID_LOG_TIME_INTERVAL));
    }
    ASSERT_TRUE(frame->SendCommand(ID_LOG_TEMPERATURES));
    ASSERT_TRUE(frame->SendCommand(ID_AUTOCAL_TEST_AND_LOG));
    EXPECT_EQ(frame->QueryCommandUI(ID_AUTOCAL_TEST_AND_LOG).checked, 1);
    EXPECT_NE(frame->GetPaneText(kMessagePane).find("AutoCal Test and Log on"), std::string::npos);
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));

    // The menu's own entry, picked as a user picks it.
    QAction* entry = nullptr;
    std::function<void(QMenu*)> find = [&](QMenu* menu) {
        for (QAction* a : menu->actions()) {
            if (ui::ActionCommandId(a) == ID_AUTOCAL_TEST_AND_LOG) entry = a;
            if (a->menu()) find(a->menu());
        }
    };
    for (QAction* top : frame->menuBar()->actions())
        if (top->menu()) find(top->menu());
    ASSERT_NE(entry, nullptr);

    int runsSeen = 0;
    bool modalInRun = false, disabledInRun = false, pickInRun = false, inRun = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const bool sampling =
            frame->GetPaneText(kMessagePane).find("Sampling internal calibration source") != std::string::npos;
        if (sampling && !inRun) ++runsSeen;
        inRun = sampling;
        if (!sampling) return;
        modalInRun = modalInRun || QApplication::activeModalWidget() != nullptr;
        disabledInRun = disabledInRun || !frame->isEnabled();
        if (pickInRun) {
            pickInRun = false;
            entry->trigger();
        }
    });
    watch.start(0);
    auto scanFor = [&](int seconds) {
        for (int k = 0; k < seconds * 2; ++k) {
            clock.Advance(500);
            frame->OnTimer(kScanTimer);
            frame->OnTimer(kLogTimer);
            QApplication::processEvents();
        }
    };
    auto spectrumFiles = [&] {
        int files = 0;
        for (const auto& e : std::filesystem::directory_iterator(home.path()))
            files += std::regex_match(e.path().filename().string(), std::regex(".+_[0-9]{8}_[0-9]{6}\\.dat"));
        return files;
    };
    scanFor(300);
    EXPECT_FALSE(modalInRun);
    EXPECT_FALSE(disabledInRun);
    EXPECT_GE(runsSeen, 4);
    EXPECT_LE(runsSeen, 6);
    EXPECT_EQ(spectrumFiles(), runsSeen);
    const std::string temperatures = ReadTextFile(home / "temperaturelog.asc");
    EXPECT_GE(std::count(temperatures.begin(), temperatures.end(), '\n'), 40) << temperatures;

    // Picked during the next run, the pick waits for the run's end and turns the log off.
    pickInRun = true;
    scanFor(70);
    EXPECT_FALSE(pickInRun);
    EXPECT_EQ(frame->QueryCommandUI(ID_AUTOCAL_TEST_AND_LOG).checked, 0);
    EXPECT_EQ(frame->GetPaneText(kMessagePane), "Sample Complete");
    const int runs = runsSeen;
    scanFor(130);
    EXPECT_EQ(runsSeen, runs);
    EXPECT_TRUE(frame->HasTimer(kScanTimer));
}

}  // namespace
#endif
