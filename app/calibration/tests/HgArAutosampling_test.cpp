// "HgAr Autosampling" through its menu command on the simulated unit looking at a mercury-argon lamp: the
// integration time moves until the strongest line of the first 200 pixels is near full scale and the
// strongest line further on is no stronger; then the setup is offered for saving.
#include "tests/InstrumentProcedureRun.h"
#if defined(LUMO_WITH_VRN32) && defined(LUMO_WITH_VRNREG)
#include <QDialog>
#include <mutex>
#include <optional>

#include "CalibrationMenu.h"
#include "ViewAnalysis.h"
#include "sim/Unit.h"

namespace {

class HgArAutosamplingRun : public InstrumentProcedureRun {
  protected:
    // The menu command to its balance on a unit with a line near pixel 120 and one near 790; the run on
    // `runClock` when given (the program starts on the manual clock: in real time its search for the unit
    // takes seconds).
    void RunToBalance(plat::Clock* runClock = nullptr) {
        // The unit's axis as the first run installed it (200 to 1,100 nm).
        Start("WavelengthC0=200\r\nWavelengthC1=0.44\r\nSceneLineCountsPerSecond=300000\r\n"
              "SceneLinesNm=253.652,546.074\r\n");
        if (HasFatalFailure()) return;
        std::optional<plat::ScopedClock> run;
        if (runClock) run.emplace(*runClock);
        prompts.AnswerAllMessages(plat::IDOK);
        prompts.ExpectFile(std::nullopt);
        // The background at the balanced time asks for the light to be blocked: the user says it is.
        bool asked = false;
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                asked = true;
                dialog->accept();
            }
        });
        answerer.start(1);
        ASSERT_TRUE(frame->SendCommand(ID_HGAR_AUTOSAMPLING));
        EXPECT_TRUE(asked);
        const HgArAutosamplingResult& r = tests->m_HgAr;
        ASSERT_TRUE(r.balanced) << r.rounds << " rounds, " << r.integrationTime << " s";
        // Each round's sample is of its own time: a sample of the time before, or of the short count a change
        // starts with, would send the time the wrong way.
        EXPECT_GT(r.rounds, 1);
        EXPECT_LT(r.rounds, 10);
        EXPECT_NEAR(IntTime(), r.integrationTime, 1e-6);
        EXPECT_EQ(frame->GetPaneText(kMessagePane).rfind("HgAr lines balanced at an integration time of ", 0), 0u);
        prompts.VerifyAllShown();
    }
};

TEST_F(HgArAutosamplingRun, FindsTheTimeOfBalancedLinesAndOffersTheSetup) {
    RunToBalance();
    if (HasFatalFailure()) return;
    // The view's peak search, labels and table are the run's: 50 labels at the FWHM centres in white, no table.
    auto* analysis = dynamic_cast<CViewAnalysis*>(view->Extension());
    ASSERT_NE(analysis, nullptr);
    const struct {
        const char* what;
        double value, expected;
    } settings[] = {{"peak threshold", analysis->m_PeakThreshold, 500.0},
                    {"minimum slope", analysis->m_MinSlope, 10.0},
                    {"baseline mode", double(analysis->m_BaselineMode), 0.0},
                    {"label position mode", double(analysis->m_PeakPositionMode), 1.0},
                    {"label count", double(analysis->m_PeakLabelCount), 50.0},
                    {"label content mode", double(analysis->m_PeakContentMode), 0.0},
                    {"annotation colour", double(analysis->m_AnnotationColour), 16777215.0},
                    {"table text size", double(analysis->m_TableTextSize), 70.0},
                    {"peak table rows", double(analysis->m_PeakTableRows), 0.0}};
    for (const auto& s : settings) EXPECT_EQ(s.value, s.expected) << s.what;
}

// The same run in real time, where the unit makes its frames while the program changes the time: some ten
// seconds of real frames and the run's own pauses, which no manual clock stands in for.
TEST_F(HgArAutosamplingRun, FindsTheTimeOfBalancedLinesInRealTime) {
    plat::SystemClock system;
    RunToBalance(&system);
}

// A run that ends unbalanced says why: its rounds ran out, or the unit gave no spectrum (its frames stopped
// coming, so the first sample fails). Either way the unit keeps the integration time it had.
class UnbalancedHgArRun : public HgArAutosamplingRun {
  protected:
    void RunUnbalanced(bool framesStop, const char* message, int rounds) {
        Start("WavelengthC0=200\r\nWavelengthC1=0.44\r\n");
        if (HasFatalFailure()) return;
        const float before = IntTime();
        if (framesStop) {
            auto unit = sim::Instruments::Get().UsbUnit(0);
            ASSERT_NE(unit, nullptr);
            sim::Faults stalled;
            stalled.fifoOverflow = true;
            std::lock_guard lock(unit->Mutex());
            unit->board().SetFaults(stalled);
        }
        prompts.ExpectMessage(message);
        ASSERT_TRUE(frame->SendCommand(ID_HGAR_AUTOSAMPLING));
        prompts.VerifyAllShown();
        EXPECT_FALSE(tests->m_HgAr.balanced);
        EXPECT_EQ(tests->m_HgAr.rounds, rounds);
        EXPECT_NEAR(IntTime(), before, 1e-6);
    }
};

TEST_F(UnbalancedHgArRun, WithoutLinesNothingBalancesAndTheRunEndsAfterItsRoundsSayingSo) {
    RunUnbalanced(false, "The lines did not balance within 200 rounds. Nothing was saved", 200);
}

TEST_F(UnbalancedHgArRun, AUnitThatGivesNoSpectrumEndsTheRunAtItsFirstSampleSayingSo) {
    RunUnbalanced(true, "The unit gave no spectrum; the lines were not balanced. Nothing was saved.", 1);
}

}  // namespace
#endif
