// The timing test's worker on its own, without the program's windows, so the ThreadSanitizer build runs it:
// it collects the samples the unit delivers and takes the counters, and a worker whose unit never delivers
// is stopped and joined as the closing main window stops it.
#include "TimingTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "DeviceState.h"
#include "DriverTable.h"
#include "plat/Clock.h"

namespace {

// The unit behind the entry points; the worker calls them on its own thread.
struct Unit {
    std::atomic<int> converts{0}, skips{0}, ends{0}, retriggers{0};
    std::atomic<bool> delivers{true};
};
Unit* g_Unit = nullptr;

int SkipPacket() {
    ++g_Unit->skips;
    return 0;
}
int16_t Convert(float*, float*, char* status, float* poll, int* ready, float*, int* count, int16_t) {
    ++g_Unit->converts;
    *ready = g_Unit->delivers ? 1 : 0;
    std::strcpy(status, "Integrating ...");
    *poll = 0.1f;
    *count = 0;
    return int16_t(*ready);
}
int Retrigger() {
    ++g_Unit->retriggers;
    return 0;
}
int GetCounters(int* out) {
    out[0] = 7, out[1] = 9;
    return 0;
}
int EndThread() {
    ++g_Unit->ends;
    return 0;
}

class TimingTestThread : public ::testing::Test {
  protected:
    void SetUp() override {
        g_Unit = &unit;
        driver.VRN_USB2_SkipPacket = SkipPacket;
        driver.VRN_Convert = Convert;
        driver.VRN_USB2_GetCounters = GetCounters;
        driver.VRN_USB2_EndThread = EndThread;
        driver.VRN_Retrigger = Retrigger;
        ASSERT_TRUE(device.AllocateBuffers(16));  // the stand-in unit writes nothing
    }
    void TearDown() override { g_Unit = nullptr; }
    // Waits (at most 10 s of real time) for the worker to report the end.
    bool Finished() {
        for (int i = 0; i < 10000 && !worker.m_Results.finished; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return worker.m_Results.finished;
    }

    Unit unit;
    DriverTable driver;
    DeviceState device;
    plat::ManualClock clock;
    plat::ScopedClock scopedClock{clock};
    CTimingTestThread worker;
};

TEST_F(TimingTestThread, CollectsTheTargetThenTakesTheCountersAndEndsTheUnitsThread) {
    worker.Start(driver, device, 25);
    ASSERT_TRUE(Finished());
    EXPECT_EQ(worker.m_Results.samples, 25);
    EXPECT_EQ(unit.converts, 25);
    EXPECT_EQ(unit.skips, 1);
    EXPECT_EQ(unit.ends, 1);
    EXPECT_EQ(worker.m_Results.counters[0], 7);
    EXPECT_EQ(worker.m_Results.counters[1], 9);
    EXPECT_EQ(worker.m_Results.endTime, worker.m_Results.startTime);  // no time passed on the manual clock

    // A second run starts afresh.
    worker.Start(driver, device, 3);
    ASSERT_TRUE(Finished());
    EXPECT_EQ(worker.m_Results.samples, 3);
    EXPECT_EQ(unit.ends, 2);
}

// The frame asks Running() on its own thread, while the worker reads the unit, to refuse the commands that
// would drive the same device.
TEST_F(TimingTestThread, RunningHoldsFromTheStartUntilTheWorkerEnds) {
    EXPECT_FALSE(worker.Running());
    unit.delivers = false;
    worker.Start(driver, device, 5);
    while (unit.converts < 10) EXPECT_TRUE(worker.Running());
    unit.delivers = true;
    ASSERT_TRUE(Finished());
    EXPECT_FALSE(worker.Running());

    unit.delivers = false;
    worker.Start(driver, device, 5);
    EXPECT_TRUE(worker.Running());
    worker.Stop();
    EXPECT_FALSE(worker.Running());
}

// The record stays the frame's while the worker runs: the frame reads the unit's settings back into it on its
// own thread, and the worker retriggers by the trigger mode the test started with.
TEST_F(TimingTestThread, TheWorkerRetriggersByTheModeAtTheStartWhileTheFrameUpdatesTheRecord) {
    device.TriggerMode = 2;  // the program starts each acquisition
    worker.Start(driver, device, 3);
    device.TriggerMode = 0;  // the unit's own trigger, written by the frame meanwhile
    ASSERT_TRUE(Finished());
    EXPECT_EQ(unit.retriggers, 1 + 3);  // the scan's start, then after each sample

    worker.Start(driver, device, 3);
    device.TriggerMode = 2;
    ASSERT_TRUE(Finished());
    EXPECT_EQ(unit.retriggers, 4);
}

TEST_F(TimingTestThread, AWorkerWhoseUnitNeverDeliversIsStoppedAndJoined) {
    unit.delivers = false;
    worker.Start(driver, device, 1000);
    while (unit.converts < 10) std::this_thread::yield();
    worker.Stop();
    EXPECT_TRUE(worker.m_Results.finished);
    EXPECT_EQ(worker.m_Results.samples, 0);
    EXPECT_EQ(unit.ends, 1);

    // Destroying a running worker stops it too.
    {
        CTimingTestThread other;
        other.Start(driver, device, 1000);
    }
    EXPECT_EQ(unit.ends, 2);
}

}  // namespace
