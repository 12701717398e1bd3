// The "Dark Noise Test" command on the simulated unit: the light brought to 60,000 counts, then the light and
// the dark noise of 128 samples each; Cancel puts the unit's settings back.
#include "tests/InstrumentProcedureRun.h"
#if defined(LUMO_WITH_VRN32) && defined(LUMO_WITH_VRNREG)
#include <QPushButton>

#include "CalibrationMenu.h"
#include "Lumo32Doc.h"
#include "MainFrame.h"
#include "ProgressDlg.h"
#include "Resource.h"

namespace {

using NoiseTestRun = InstrumentProcedureRun;

TEST_F(NoiseTestRun, LightNoiseAboveDarkNoiseAtSixtyThousandCounts) {
    // A shallow-welled detector of two counts an electron, whose shot noise stands well above its read noise.
    Start("CountsPerElectron=2\r\n");
    prompts.AnswerAllMessages(plat::IDOK);
    ASSERT_TRUE(frame->SendCommand(ID_DARK_NOISE_TEST));
    ASSERT_TRUE(tests->m_NoiseTest.completed);
    std::vector<std::string> texts;
    for (const auto& p : prompts.Seen()) texts.push_back(p.caption + "|" + p.text);
    ASSERT_GE(texts.size(), 2u);
    // The dark test reports its own noise first.
    EXPECT_EQ(texts[texts.size() - 2].rfind("result|dark noise: ", 0), 0u) << texts[texts.size() - 2];
    EXPECT_EQ(texts.back().rfind("result|light noise: ", 0), 0u) << texts.back();
    // The simulated unit's shot noise near 60,000 counts is some 330 counts a sample; the means of 64 even and
    // 64 odd samples differ by sqrt(2/64) of that. In the dark only read noise and dark current are left.
    EXPECT_NEAR(tests->m_NoiseTest.light, 58.0, 15.0);
    EXPECT_GT(tests->m_NoiseTest.light, 3 * tests->m_NoiseTest.dark);
    EXPECT_GT(tests->m_NoiseTest.dark, 0.5);
}

// The unit as installed: the dark and the light noise come as the two results and nothing else is asked.
TEST_F(NoiseTestRun, OnTheInstalledUnitGivesBothResultsAndNoOtherBox) {
    onInstalledUnit = true;
    Start("");
    prompts.ExpectMessage("dark noise: ").ExpectMessage("light noise: ");
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
    for (int k = 0; k < 5; ++k) {
        clock.Advance(100);
        frame->OnTimer(kScanTimer);
    }
    ASSERT_TRUE(frame->SendCommand(ID_DARK_NOISE_TEST));
    prompts.VerifyAllShown();
    EXPECT_TRUE(tests->m_NoiseTest.completed);
    EXPECT_GT(tests->m_NoiseTest.light, tests->m_NoiseTest.dark);
    EXPECT_GT(tests->m_NoiseTest.dark, 0.0);
}

// "Light Noise Test" stops the scan and measures: the light and the dark noise come as its results.
TEST_F(NoiseTestRun, LightNoiseTestStopsTheScanAndGivesTheNoise) {
    Start("");
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
    ASSERT_TRUE(frame->HasTimer(kScanTimer));
    prompts.ExpectMessage("light noise: ").ExpectMessage("dark noise: ");
    ASSERT_TRUE(frame->SendCommand(ID_LIGHT_NOISE_TEST));
    prompts.VerifyAllShown();
    EXPECT_EQ(frame->ScanTimer(), 0u);
    EXPECT_TRUE(tests->m_NoiseTest.completed);
    EXPECT_GT(tests->m_NoiseTest.light, tests->m_NoiseTest.dark);
}

// After Acquire BG the samples are taken with the background off, where the unit's unlit pixels read 0 now and
// then: that is no saturation, and the results come without a box between them.
TEST_F(NoiseTestRun, AfterABackgroundOnTheInstalledUnitGivesBothResultsAndNoOtherBox) {
    onInstalledUnit = true;
    Start("");
    frame->SetAutoShutter(1);
    ASSERT_TRUE(frame->SendCommand(ID_ACQUIRE_BG));
    prompts.ExpectMessage("dark noise: ").ExpectMessage("light noise: ");
    ASSERT_TRUE(frame->SendCommand(ID_DARK_NOISE_TEST));
    prompts.VerifyAllShown();
    EXPECT_TRUE(tests->m_NoiseTest.completed);
    EXPECT_GT(tests->m_NoiseTest.light, tests->m_NoiseTest.dark);
}

// Each noise test's box carries its own name; Cancel puts the unit back and says that the test was cancelled.
TEST_F(NoiseTestRun, CancelRestoresTheIntegrationTimeAndShutter) {
    const struct {
        plat::UINT command;
        const char* title;
    } cases[] = {{ID_DARK_NOISE_TEST, "Dark Noise Test"}, {ID_LIGHT_NOISE_TEST, "Light Noise Test"}};
    Start("");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        frame->SetPaneText(kMessagePane, "");
        const float before = IntTime();
        const int shutter = frame->ShutterState();
        prompts.AnswerAllMessages(plat::IDYES);
        const size_t seen = prompts.Seen().size();
        bool pressed = false;
        std::string title;
        QTimer presser;
        QObject::connect(&presser, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* progress = dynamic_cast<CProgressDlg*>(w);
                if (!progress || !progress->WindowExists() ||
                    progress->Status().rfind("Taking Sample 10", 0) != 0)
                    continue;
                presser.stop();
                pressed = true;
                title = progress->windowTitle().toStdString();
                progress->OnCancel();
            }
        });
        presser.start(0);
        ASSERT_TRUE(frame->SendCommand(c.command));
        EXPECT_TRUE(pressed);
        EXPECT_EQ(title, c.title);
        EXPECT_FALSE(tests->m_NoiseTest.completed);
        EXPECT_FLOAT_EQ(IntTime(), before);
        EXPECT_EQ(frame->ShutterState(), shutter);
        for (size_t i = seen; i < prompts.Seen().size(); ++i)
            EXPECT_NE(prompts.Seen()[i].caption, "result") << prompts.Seen()[i].text;
        EXPECT_EQ(frame->GetPaneText(kMessagePane), std::string(c.title) + " cancelled.");
    }
}

}  // namespace
#endif
