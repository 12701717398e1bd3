// A command, timer tick or event handler that throws ends with its message; the program goes on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <new>
#include <stdexcept>

#include "ScriptedPrompt.h"
#include "ui/CommandBoundary.h"
#include "ui/Frame.h"
#include "ui/WinApp.h"

namespace ui {
namespace {

using plat::testing::ScriptedPrompt;

constexpr UINT kCmd = 40101;

// Registering a handler again under the same id replaces the earlier one, so one frame serves two
// failing commands and then a working one, which shows that the failures left the frame usable.
TEST(CommandBoundary, AFailingCommandShowsItsTextAndCountsAsTaken) {
    ScriptedPrompt prompts;
    prompts.ExpectMessage("Can not open file: 'x.spc'").ExpectMessage("Out of memory.");
    CMDIFrameWnd frame;
    int after = 0;
    frame.OnCommand(kCmd, [] { throw std::runtime_error("Can not open file: 'x.spc'"); });
    EXPECT_TRUE(frame.SendCommand(kCmd));
    // An allocation failure is shown with a fixed text of its own rather than with what the
    // exception says.
    frame.OnCommand(kCmd, [] { throw std::bad_alloc(); });
    EXPECT_TRUE(frame.SendCommand(kCmd));
    frame.OnCommand(kCmd, [&] { ++after; });
    EXPECT_TRUE(frame.SendCommand(kCmd));
    EXPECT_EQ(after, 1);
    prompts.VerifyAllShown();
    EXPECT_EQ(prompts.Seen().front().caption, QCoreApplication::applicationName().toStdString());
}

TEST(CommandBoundary, AFailingTimerTickShowsItsTextOnceAndTheTimerRunsOn) {
    ScriptedPrompt prompts;
    prompts.ExpectMessage("logging failed");
    // Only the first tick throws. The later ticks prove that the timer outlived the failure, and
    // the single expected message that it was reported once.
    struct TimerFrame : CMDIFrameWnd {
        void OnTimer(UINT) override {
            if (++ticks == 1) throw std::runtime_error("logging failed");
        }
        int ticks = 0;
    } frame;
    frame.SetTimer(3, 10);
    // The clock limits the wait to 3 seconds, so a dead timer fails the checks below instead of
    // hanging the test.
    QElapsedTimer clock;
    clock.start();
    while (frame.ticks < 3 && clock.elapsed() < 3000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_GE(frame.ticks, 3);
    EXPECT_TRUE(frame.HasTimer(3));
    prompts.VerifyAllShown();
}

TEST(CommandBoundary, RunGuardedSaysWhetherTheWorkEnded) {
    ScriptedPrompt prompts;
    prompts.ExpectMessage("refused");
    bool stopped = false;
    EXPECT_TRUE(RunGuarded([] {}));
    // The second callable runs because the work threw; the false result tells the caller the same.
    EXPECT_FALSE(RunGuarded([] { throw std::runtime_error("refused"); }, [&] { stopped = true; }));
    EXPECT_TRUE(stopped);
    prompts.VerifyAllShown();
}

}  // namespace
}  // namespace ui
