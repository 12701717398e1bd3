#include <gtest/gtest.h>

#include "LoadedCopy.h"
#include "plat/MessageQueue.h"

// The hidden timer window of a loaded copy: created at attach on the loading thread, timer 1 driven by
// VRN_TimerEnable, gone with the copy.
namespace vrn32::testing {
namespace {

using TimerEnableFn = int (*)(int16_t, int, int);
using TimerProcFn = int (*)(void*, unsigned, int, int);

class TimerWindowTest : public LoadedCopy {};

TEST_F(TimerWindowTest, EnabledTimerTicksAtTheStepIntervalUntilDisabled) {
    Install("SIM1001");
    ASSERT_NE(Load(), nullptr);
    auto enable = Get<TimerEnableFn>("VRN_TimerEnable");
    // Without a board the steps take no time of their own.
    Get<void (*)(int)>("VRN_ChangeNoBoard")(1);
    EXPECT_EQ(plat::NextTimerDelay(), plat::INFINITE);
    EXPECT_NE(enable(1, 0, 0), 0);
    // No step has asked for an interval yet: a zero interval still ticks no faster than every 10 ms. The
    // first step asks for a quarter of the default 0.1 s integration, doubled by the dual read that control B
    // selects at load, and the timer re-arms with it: ticks at 10, 70, 130.
    EXPECT_EQ(plat::NextTimerDelay(), 10u);
    EXPECT_EQ(plat::PumpMessages(130), 3);
    EXPECT_EQ(plat::NextTimerDelay(), 60u);
    EXPECT_NE(enable(0, 0, 0), 0);
    EXPECT_EQ(plat::PumpMessages(100), 0);
    EXPECT_EQ(plat::NextTimerDelay(), plat::INFINITE);
}

TEST_F(TimerWindowTest, WindowProcedureAnswersAndIgnoresOtherTimers) {
    Install("SIM1001");
    ASSERT_NE(Load(), nullptr);
    auto proc = Get<TimerProcFn>("VRN_32Timer");
    EXPECT_EQ(proc(nullptr, plat::WM_CREATE, 0, 0), 1);
    EXPECT_EQ(proc(nullptr, plat::WM_TIMER, 2, 0), 1);
    EXPECT_EQ(proc(nullptr, plat::WM_USER, 0, 0), 0);
    // A timer message with the timer disabled does not set the timer again.
    auto enable = Get<TimerEnableFn>("VRN_TimerEnable");
    enable(0, 0, 0);
    EXPECT_EQ(proc(nullptr, plat::WM_TIMER, 1, 0), 1);
    EXPECT_EQ(plat::NextTimerDelay(), plat::INFINITE);
}

TEST_F(TimerWindowTest, DetachDestroysTheWindowAndItsClass) {
    Install("SIM1001");
    ASSERT_NE(Load(), nullptr);
    Get<TimerEnableFn>("VRN_TimerEnable")(1, 0, 0);
    Unload();
    EXPECT_EQ(plat::NextTimerDelay(), plat::INFINITE);
    EXPECT_EQ(plat::CreateWindow("Vrn32DllDevice0", "", nullptr), nullptr);
    // A second load registers the class again.
    ASSERT_NE(Load(), nullptr);
    EXPECT_NE(Get<TimerEnableFn>("VRN_TimerEnable")(1, 0, 0), 0);
}

}  // namespace
}  // namespace vrn32::testing
