// "10 to 1 Test" through its menu command on the simulated unit whose light stands at 60,000 counts: the
// "unlin" and "10to1" setup files are written beside the unit's setup; Cancel while the light is being
// adjusted writes nothing and puts the unit's settings back.
#include "tests/InstrumentProcedureRun.h"
#if defined(LUMO_WITH_VRN32) && defined(LUMO_WITH_VRNREG)
#include <QTimer>
#include <filesystem>

#include "CalibrationMenu.h"
#include "DeviceSettingsCommands.h"
#include "DeviceState.h"
#include "Lumo32Doc.h"
#include "ProgressDlg.h"
#include "Resource.h"
#include "plat/Paths.h"

namespace {

using TenToOneRun = InstrumentProcedureRun;

TEST_F(TenToOneRun, WritesBothSetupFilesOnceTheLightIsAtSixtyThousand) {
    // A lamp bright enough for 60,000 counts at the first integration time, without noise to stray from it.
    Start("Noise=0\r\nLampCountsPerSecond=1474000\r\n");
    prompts.AnswerAllMessages(plat::IDOK);
    const float before = IntTime();
    // The user watches percent: the unit is left in it, and the last sample is read in it.
    SetCalUnits(*view, 2, false);
    // Scanning stops for the test and starts again after it.
    ASSERT_TRUE(frame->SendCommand(ID_SCAN_CONTINUOUS));
    ASSERT_NE(frame->ScanTimer(), 0u);
    ASSERT_TRUE(frame->SendCommand(ID_TEN_TO_ONE_TEST));
    EXPECT_NE(frame->ScanTimer(), 0u);
    const TenToOneResult& r = tests->m_TenToOne;
    ASSERT_TRUE(r.completed);
    EXPECT_TRUE(std::filesystem::exists(r.unlinPath)) << r.unlinPath;
    EXPECT_TRUE(std::filesystem::exists(r.tenToOnePath)) << r.tenToOnePath;
    EXPECT_EQ(std::filesystem::path(r.tenToOnePath).filename(), "10to1.stp");
    EXPECT_EQ(std::filesystem::path(r.unlinPath).parent_path(), std::filesystem::path(r.tenToOnePath).parent_path());
    EXPECT_FLOAT_EQ(IntTime(), before);
    // The last sample, at a tenth of the time, reads against the reference at the full time: the driver
    // corrects the reference for the time and for the pixels' read-out lag, so a linear unit reads 100 % at
    // every pixel. (On a unit whose pixels do not lag, the lag correction alone pulls the far end to 31 %.)
    const DeviceState* d = view->ViewDevice(0);
    ASSERT_GT(d->NumPoints, 0);
    for (int i = 0; i < d->NumPoints; ++i) ASSERT_NEAR(d->Spectrum()[i], 100.0f, 1.0f) << i;
}

TEST_F(TenToOneRun, CancelWhileAdjustingWritesNothingAndRestoresTheUnit) {
    // The light far from 60,000 counts: the test waits for the user's filter.
    Start("Noise=0\r\n");
    const float before = IntTime();
    const int shutter = frame->ShutterState();
    prompts.AnswerAllMessages(plat::IDYES);
    bool pressed = false;
    QTimer presser;
    QObject::connect(&presser, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* progress = dynamic_cast<CProgressDlg*>(w);
            if (!progress || !progress->WindowExists() ||
                progress->Status().find("Signal must be within 59500 - 60500 counts") == std::string::npos)
                continue;
            presser.stop();
            pressed = true;
            progress->OnCancel();
        }
    });
    presser.start(0);
    ASSERT_TRUE(frame->SendCommand(ID_TEN_TO_ONE_TEST));
    EXPECT_TRUE(pressed);
    EXPECT_FALSE(tests->m_TenToOne.completed);
    EXPECT_TRUE(tests->m_TenToOne.unlinPath.empty());
    EXPECT_FLOAT_EQ(IntTime(), before);
    EXPECT_EQ(frame->ShutterState(), shutter);
}

}  // namespace
#endif
