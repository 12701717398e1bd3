#include "plat/Scheduling.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

namespace plat {
namespace {

class Scheduling : public ::testing::Test {
  protected:
    void SetUp() override { ForgetSchedulingRequests(); }
    void TearDown() override { ForgetSchedulingRequests(); }
};

TEST_F(Scheduling, TimerCapabilitiesBoundTheBegunPeriods) {
    TIMECAPS caps{};
    ASSERT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
    EXPECT_EQ(caps.wPeriodMin, 1u);
    EXPECT_GE(caps.wPeriodMax, 1000u);
    EXPECT_EQ(timeGetDevCaps(nullptr, sizeof caps), MMSYSERR_INVALPARAM);
    EXPECT_EQ(timeGetDevCaps(&caps, 4), MMSYSERR_INVALPARAM);

    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
    EXPECT_EQ(timeBeginPeriod(caps.wPeriodMax + 1), TIMERR_NOCANDO);
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(AskedScheduling().timerPeriods, std::vector<UINT>{1});
}

// Each request is kept whether the system granted it or not; a granted one shows in the thread's nice
// value, a refused one leaves it and says so. On a thread of its own: the test's thread keeps its nice value.
TEST_F(Scheduling, PriorityRequestsAreKeptAndGrantedOrRefusedTruthfully) {
    std::thread([] {
        const int before = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), NORMAL_PRIORITY_CLASS);
        const BOOL raised = SetPriorityClass(GetCurrentProcess(), REALTIME_PRIORITY_CLASS);
        EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), REALTIME_PRIORITY_CLASS);
        EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), raised ? -20 : before);
        if (!raised) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        }

        const BOOL critical = SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
        EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), critical ? -20 : before);
        // Another thread's handle cannot be changed from here.
        EXPECT_EQ(SetThreadPriority(GetCurrentProcess(), THREAD_PRIORITY_NORMAL), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_EQ(SetPriorityClass(GetCurrentThread(), NORMAL_PRIORITY_CLASS), 0);
    }).join();
    const SchedulingRequests asked = AskedScheduling();
    EXPECT_EQ(asked.priorityClass, REALTIME_PRIORITY_CLASS);
    EXPECT_EQ(asked.threadPriorities, std::vector<int>{THREAD_PRIORITY_TIME_CRITICAL});
}

}  // namespace
}  // namespace plat
