// The installer's system flags reach a loaded copy through the board service and the shared block: the copy
// asks for the real-time class, time-critical threads and a 1 ms timer unless the flags say otherwise.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "BoardCopy.h"
#include "plat/Registry.h"
#include "plat/Scheduling.h"

namespace vrn32nt::testing {
namespace {

struct FlagsCase {
    plat::DWORD reserved;
    plat::DWORD priorityClass;
    std::vector<int> threadPriorities;  // the acquisition thread's, then the kinetic collector's
    std::vector<plat::UINT> timerPeriods;
};

constexpr int kCritical = plat::THREAD_PRIORITY_TIME_CRITICAL;

class SystemFlags : public BoardCopy, public ::testing::WithParamInterface<FlagsCase> {
  protected:
    void SetUp() override { plat::ForgetSchedulingRequests(); }
    void TearDown() override {
        BoardCopy::TearDown();
        // What a privileged test process was granted goes back with the record.
        plat::SetPriorityClass(plat::GetCurrentProcess(), plat::NORMAL_PRIORITY_CLASS);
        plat::ForgetSchedulingRequests();
    }
    static void InstallFlags(plat::DWORD flags) {
        plat::HKEY params = nullptr;
        ASSERT_EQ(plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE,
                                       "SYSTEM\\CurrentControlSet\\Services\\VarnelDrv\\Parameters", 0,
                                       plat::KEY_ALL_ACCESS, &params, nullptr),
                  plat::ERROR_SUCCESS);
        plat::RegSetValueEx(params, "Reserved", plat::REG_DWORD, &flags, 4);
        plat::RegCloseKey(params);
    }
};

TEST_P(SystemFlags, PrioritiesAndTimerResolutionAsInstalled) {
    const FlagsCase& c = GetParam();
    InstallFlags(c.reserved);
    ASSERT_EQ(BringUp(), 0);
    ASSERT_GT(ConvertUntilReady(), 0);  // the acquisition thread is under way
    ASSERT_EQ(Get<int (*)(const char*, int, int)>("VRN_SetKineticMode")("c:\\vrn32\\kinetic.dat", 1, 0), 0);
    ASSERT_EQ(Get<int (*)()>("VRN_StartKineticSampling")(), 1);
    EXPECT_EQ(Get<int (*)(int)>("VRN_EndKineticSampling")(2), 0);

    const plat::SchedulingRequests asked = plat::AskedScheduling();
    EXPECT_EQ(asked.priorityClass, c.priorityClass);
    EXPECT_EQ(asked.threadPriorities, c.threadPriorities);
    EXPECT_EQ(asked.timerPeriods, c.timerPeriods);
}

INSTANTIATE_TEST_SUITE_P(
    BoardCopy, SystemFlags,
    ::testing::Values(FlagsCase{0x00, plat::REALTIME_PRIORITY_CLASS, {kCritical, kCritical}, {1}},
                      FlagsCase{0x10, plat::NORMAL_PRIORITY_CLASS, {}, {1}},
                      FlagsCase{0x20, plat::REALTIME_PRIORITY_CLASS, {kCritical, kCritical}, {}},
                      FlagsCase{0xB0, plat::NORMAL_PRIORITY_CLASS, {}, {}}));

// The installer's per-device flag 0x08, read from the shared block after every frame: with it the second
// optic switch alternates from frame to frame, without it the switch stays as the caller set it.
TEST_F(BoardCopy, TheDeviceFlagAlternatesTheSecondSwitchFrameByFrame) {
    vrn32::testing::UnitSetup setup;
    setup.integrationTime = 0.01f;
    ASSERT_EQ(BringUp(setup), 0);
    auto miscFlags = Get<int (*)(int*, int*, int*, int*, int*, int*, int*, int*)>("VRN_GetMiscFlags");
    // A completed spectrum may span more than one frame (a slow sanitizer build): the waits between the looks
    // vary, so a state that alternates is not always met at the same parity.
    auto switchStates = [&](int looks) {
        std::set<int> seen;
        for (int i = 0; i < looks && seen.size() < 2; ++i) {
            EXPECT_GT(ConvertUntilReady(), 0);
            int g = -1;
            miscFlags(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &g, nullptr);
            seen.insert(g);
            std::this_thread::sleep_for(std::chrono::milliseconds(i % 4 * 3));
        }
        return seen;
    };
    EXPECT_EQ(switchStates(6), std::set<int>{0});
    ToggleSecondSwitchEveryFrame(0, true);
    EXPECT_EQ(switchStates(40), (std::set<int>{0, 1}));
    ToggleSecondSwitchEveryFrame(0, false);
}

}  // namespace
}  // namespace vrn32nt::testing
