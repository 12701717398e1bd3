// "HgAr Autosampling" through its menu command on the simulated unit looking at a mercury-argon lamp: the
// integration time moves until the strongest line of the first 200 pixels is near full scale and the
// strongest line further on is no stronger; then the setup is offered for saving.
#include "tests/InstrumentProcedureRun.h"
#if defined(LUMO_WITH_VRN32) && defined(LUMO_WITH_VRNREG)
#include <QDialog>

#include "CalibrationMenu.h"
#include "ViewAnalysis.h"

namespace {

using HgArAutosamplingRun = InstrumentProcedureRun;

TEST_F(HgArAutosamplingRun, FindsTheTimeOfBalancedLinesAndOffersTheSetup) {
    // The unit's axis as the first run installed it (200 to 1,100 nm); a line near pixel 120 and one near 790.
    Start("WavelengthC0=200\r\nWavelengthC1=0.44\r\nSceneLineCountsPerSecond=300000\r\nSceneLinesNm=253.652,546.074\r\n");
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
    EXPECT_GT(r.rounds, 1);
    EXPECT_LT(r.rounds, 10);
    // The lines reach 50,000 counts above the dark within the 62,500 the time is scaled toward.
    EXPECT_NEAR(IntTime(), r.integrationTime, 1e-6);
    prompts.VerifyAllShown();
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

TEST_F(HgArAutosamplingRun, WithoutLinesNothingBalancesAndTheRunEndsAfterItsRounds) {
    Start("WavelengthC0=200\r\nWavelengthC1=0.44\r\n");
    prompts.AnswerAllMessages(plat::IDOK);
    ASSERT_TRUE(frame->SendCommand(ID_HGAR_AUTOSAMPLING));
    EXPECT_FALSE(tests->m_HgAr.balanced);
    EXPECT_EQ(tests->m_HgAr.rounds, 200);
}

}  // namespace
#endif
