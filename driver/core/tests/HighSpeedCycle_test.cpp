#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoadedCopy.h"
#include "UnitSetupFixture.h"
#include "plat/Profile.h"

// Acquisition steps of a loaded copy on a simulated high-speed USB unit: the frame is read off the caller's
// thread, started by one step and taken by a later one, in the polled, board-timed and triggered cycles.
namespace vrn32::testing {
namespace {

using InitFn = int16_t (*)(const char*, float*, int*, int16_t, int16_t);
using ConvertFn = int16_t (*)(float*, float*, char*, float*, int*, float*, int*, int16_t);
using IntFn = int (*)();

constexpr const char* kSetup = "c:\\vrn32\\unit.stp";
constexpr const char* kDefaults = "c:\\vrn32\\default.s$$";
constexpr int16_t kBoardAddress = 0x300;
constexpr const char* kHighSpeedUnit = "[Unit0]\nInterface=usb\nSerialNo=SIM1001\nHighSpeed=1\n";
// Real-time bounds of the loops that wait for the frame thread; reaching one fails the test.
constexpr int kMaxSteps = 3000;
constexpr auto kStepPause = std::chrono::milliseconds(1);
constexpr auto kHoldLimit = std::chrono::seconds(10);

// A manual clock that, while shut, holds every thread but the test's at its first look at the time: the frame
// thread then stays inside its pipe read. A skip-packet command to the unit (which ends a pipe read) or Open
// lets it go.
class GateClock : public plat::ManualClock {
  public:
    uint64_t MonotonicMs() override {
        Pass();
        return ManualClock::MonotonicMs();
    }
    uint64_t FileTimeNow() override {
        Pass();
        return ManualClock::FileTimeNow();
    }
    void Sleep(plat::DWORD ms) override {
        Pass();
        ManualClock::Sleep(ms);
    }
    void Shut() {
        // The unit's lock before ours, never inside it: a held thread takes ours inside the unit's.
        const uint64_t aborts = Aborts();
        std::lock_guard lock(mutex_);
        aborts_ = aborts;
        open_ = false;
    }
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // True once another thread is held.
    bool WaitHeld() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kHoldLimit, [this] { return held_ > 0; });
    }
    bool Held() {
        std::lock_guard lock(mutex_);
        return held_ > 0;
    }

  private:
    static uint64_t Aborts() {
        const auto units = sim::Instruments::Get().Units();
        if (units.empty()) return 0;
        std::lock_guard lock(units[0]->Mutex());
        return units[0]->firmware().AbortCount();
    }
    void Pass() {
        if (std::this_thread::get_id() == owner_) return;
        std::unique_lock lock(mutex_);
        if (open_) return;
        ++held_;
        changed_.notify_all();
        const auto until = std::chrono::steady_clock::now() + kHoldLimit;
        while (!open_ && std::chrono::steady_clock::now() < until) {
            lock.unlock();
            const bool aborted = Aborts() != aborts_;
            lock.lock();
            if (aborted) open_ = true;
            if (!open_) changed_.wait_for(lock, std::chrono::milliseconds(1));
        }
        --held_;
    }

    const std::thread::id owner_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    int held_ = 0;
    uint64_t aborts_ = 0;
};

struct Step {
    int ready = -1;
    int count = 0;
    std::string status;
};

class HighSpeedCycle : public LoadedCopy {
  protected:
    void TearDown() override {
        gate_.Open();
        LoadedCopy::TearDown();
    }
    // The unit comes up in the polled internally timed mode 2; the tests change mode through the exports.
    void SetUpUnit(const std::string& units = kHighSpeedUnit, const char* io16 = "1") {
        Describe(units);
        Install("SIM1001");
        WriteUnitSetup(UnitSetup{}, kSetup, kDefaults);
        plat::WritePrivateProfileString("Setup", "io16", io16, kSetup);
        LoadAndInit();
    }
    int FramesSent() {
        int counters[2] = {0, 0};
        Get<int (*)(int*)>("VRN_USB2_GetCounters")(counters);
        return counters[0];
    }
    void LoadAndInit() {
        ASSERT_NE(Load(), nullptr);
        init_ = Get<InitFn>("VRN_Init");
        convert_ = Get<ConvertFn>("VRN_Convert");
        ASSERT_EQ(Init(), 0);
        ASSERT_EQ(Get<IntFn>("VRN_USB2_IsHiSpeed")(), 1);
    }
    int16_t Init() { return init_(kSetup, x_.data(), &points_, -1, kBoardAddress); }
    Step Convert() {
        Step s;
        char status[256];
        std::strcpy(status, "unchanged");
        float poll = 0.0f;
        convert_(y_.data(), nullptr, status, &poll, &s.ready, x_.data(), &s.count, 0);
        s.status = status;
        return s;
    }
    // Steps until one reports ready, pausing between steps as a scan timer does.
    Step ConvertUntilReady() {
        Step s;
        for (int i = 0; i < kMaxSteps; ++i) {
            s = Convert();
            if (s.ready == 1) break;
            std::this_thread::sleep_for(kStepPause);
        }
        return s;
    }
    double Mean(int count) const {
        double sum = 0.0;
        for (int i = 0; i < count; ++i) sum += y_[static_cast<size_t>(i)];
        return count > 0 ? sum / count : 0.0;
    }
    // A started read is held inside the pipe: steps poll it and come back without a frame.
    void HoldTheNextRead(const std::string& waiting) {
        gate_.Shut();
        const Step first = Convert();
        EXPECT_EQ(first.ready, 0);
        EXPECT_EQ(first.status, waiting);
        ASSERT_TRUE(gate_.WaitHeld());
        for (int i = 0; i < 3; ++i) {
            const Step again = Convert();
            EXPECT_EQ(again.ready, 0);
            EXPECT_EQ(again.status, waiting);
        }
        EXPECT_TRUE(gate_.Held());
    }

    // Free running stops with the next frame: later reads wait in the pipe for an integration that never
    // comes.
    void IdleAfterTheNextFrame() {
        Get<int (*)(int)>("VRN_FreeRunningManual")(1);
        ASSERT_EQ(ConvertUntilReady().ready, 1);
        Get<int (*)(int)>("VRN_FreeRunningManual")(0);
        ASSERT_EQ(ConvertUntilReady().ready, 1);
    }

    GateClock gate_;
    plat::ScopedClock gateScope_{gate_};
    InitFn init_ = nullptr;
    ConvertFn convert_ = nullptr;
    std::vector<float> x_ = std::vector<float>(kArrayElements), y_ = std::vector<float>(kArrayElements);
    int points_ = 0;
};

struct ModeCase {
    const char* name;
    int16_t triggerMode;
    int16_t avgSamples;
    const char* waiting;  // the cycle's text while the read runs
    const char* ready;    // how the text of the step that completes the result begins
    int results;          // the last sample of a polled average starts no further integration
};

TEST_F(HighSpeedCycle, StepsPollTheRunningReadAndGiveProcessedFramesInEachCycle) {
    const ModeCase cases[] = {
        {"polled", 2, 1, "Integrating ...  0.100000", "Integrating ...  ", 3},
        {"polled averaging", 2, 4, "Averaging Sample 1 of  4... 0.100000", "Integrating Sample 1 of  4... ",
         1},
        {"board-timed frames", 0, 1, "Integrating ...  0.100000", "Integrating ...  ", 3},
        {"board-timed frames averaging", 0, 4, "Averaging Sample 1 of  4... 0.100000",
         "Integrating Sample 1 of  4... ", 3},
        // 17 frames per transfer at 0.1 s.
        {"board-timed block", 1, 1, "Integrating 17 samples...  1.700000", "Integrating ...  ", 3},
        {"board-timed block averaging", 1, 4, "Averaging Sample 1 of    4... 1.700000",
         "Integrating Sample 1 of  4... ", 3},
    };
    SetUpUnit();
    Get<int (*)(int)>("VRN_FreeRunningManual")(1);
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        int16_t mode = c.triggerMode;
        Get<void (*)(int16_t*)>("VRN_ChangeTriggerMode")(&mode);
        Get<void (*)(int16_t)>("VRN_SetupAveraging")(c.avgSamples);
        Get<void (*)()>("VRN_ResetAverage")();
        HoldTheNextRead(c.waiting);
        gate_.Open();
        for (int result = 0; result < c.results; ++result) {
            const Step s = ConvertUntilReady();
            ASSERT_EQ(s.ready, 1) << s.status;
            EXPECT_EQ(s.status.rfind(c.ready, 0), 0u) << s.status;
            EXPECT_EQ(s.count, points_);
            // Dark level and dark current of the simulated frame, well inside the counts.
            EXPECT_GT(Mean(s.count), 100.0);
            EXPECT_LT(Mean(s.count), 65535.0);
        }
    }
}

// Free running in the software-triggered mode: each result triggers the next integration, and each read takes
// exactly the one frame it made, whichever word access the setup chose for the command path.
TEST_F(HighSpeedCycle, FreeRunningSoftwareTriggerGivesAResultPerFrame) {
    for (const char* io16 : {"0", "1"}) {
        SCOPED_TRACE(std::string("io16=") + io16);
        SetUpUnit(kHighSpeedUnit, io16);
        Get<int (*)(int)>("VRN_FreeRunningManual")(1);
        int16_t mode = 2;
        Get<void (*)(int16_t*)>("VRN_ChangeTriggerMode")(&mode);
        for (int result = 0; result < 3; ++result) {
            const int sent = FramesSent();
            const Step s = ConvertUntilReady();
            ASSERT_EQ(s.ready, 1) << s.status;
            EXPECT_EQ(FramesSent(), sent + 1);
            EXPECT_EQ(s.count, points_);
            EXPECT_GT(Mean(s.count), 100.0);
            EXPECT_LT(Mean(s.count), 65535.0);
        }
        UnloadAndDiscard();
        if (HasFailure()) return;
    }
}

// A scan as the program runs it in the internally timed modes: not free running, VRN_Retrigger after every
// spectrum. On the third pipe the retrigger is a command of its own, which must start the next integration as
// the register writes it stands for do.
TEST_F(HighSpeedCycle, RetriggerAfterEverySpectrumKeepsTheScanGoing) {
    constexpr int kSpectra = 4;
    SetUpUnit();
    for (int16_t mode : {2, 4, 6}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        Get<void (*)(int16_t*)>("VRN_ChangeTriggerMode")(&mode);
        Get<IntFn>("VRN_Retrigger")();
        for (int spectrum = 0; spectrum < kSpectra; ++spectrum) {
            const Step s = ConvertUntilReady();
            ASSERT_EQ(s.ready, 1) << "spectrum " << spectrum << ": " << s.status;
            EXPECT_GT(Mean(s.count), 100.0);
            Get<IntFn>("VRN_Retrigger")();
        }
    }
}

TEST_F(HighSpeedCycle, NoSecondReaderBesideTheStepsRead) {
    SetUpUnit();
    IdleAfterTheNextFrame();
    HoldTheNextRead("Integrating ...  0.100000");
    EXPECT_EQ(Get<IntFn>("VRN_USB_Get_PDA_Data_AUTO")(), 0);
    EXPECT_EQ(Get<intptr_t (*)()>("VRN_StartUSBThread")(), -1);
    // The export ends the read through the unit; nothing is held afterwards.
    EXPECT_EQ(Get<IntFn>("VRN_USB2_EndThread")(), 1);
    EXPECT_EQ(Get<IntFn>("VRN_USB2_EndThread")(), 2);
}

// A read ended by a skip-packet command, or one that times out, finishes without frames: the steps that take
// it report nothing ready, the arrays hold no new frame.
TEST_F(HighSpeedCycle, FinishedReadWithoutFramesIsNoResult) {
    SetUpUnit();
    IdleAfterTheNextFrame();
    HoldTheNextRead("Integrating ...  0.100000");
    EXPECT_EQ(Get<IntFn>("VRN_USB2_SkipPacket")(), 1);
    for (int i = 0; i < 200; ++i) {
        const Step s = Convert();
        ASSERT_EQ(s.ready, 0) << "step " << i;
        ASSERT_EQ(s.status, "Integrating ...  0.100000");
        std::this_thread::sleep_for(kStepPause);
    }
}

TEST_F(HighSpeedCycle, ExternalTriggerWaitTakesTheFramesButNeverCompletes) {
    SetUpUnit(std::string(kHighSpeedUnit) + "ExternalTriggerHz=50\n");
    int16_t mode = 3;
    Get<void (*)(int16_t*)>("VRN_ChangeTriggerMode")(&mode);
    const int before = FramesSent();
    int steps = 0;
    for (; steps < kMaxSteps && FramesSent() < before + 3; ++steps) {
        const Step s = Convert();
        ASSERT_EQ(s.ready, 0) << "step " << steps;
        ASSERT_EQ(s.status, "Waiting for external trigger ...");
        std::this_thread::sleep_for(kStepPause);
    }
    EXPECT_GE(FramesSent(), before + 3) << "after " << steps << " steps";
}

// A read in flight when the unit's mode changes, it is brought up again or the copy goes away ends through
// the unit; the steps after it read afresh.
TEST_F(HighSpeedCycle, ModeChangeReinitAndDetachEndTheReadInFlight) {
    const char* const events[] = {"mode change", "re-init", "detach"};
    for (const char* event : events) {
        SCOPED_TRACE(event);
        SetUpUnit();
        HoldTheNextRead("Integrating ...  0.100000");
        const std::string name = event;
        if (name == "mode change") {
            int16_t mode = 0;
            Get<void (*)(int16_t*)>("VRN_ChangeTriggerMode")(&mode);
        } else if (name == "re-init") {
            ASSERT_EQ(Init(), 0);
        } else {
            Unload();
            gate_.Open();
            LoadAndInit();
        }
        EXPECT_EQ(Get<IntFn>("VRN_USB2_EndThread")(), 2) << "a read is still held";
        gate_.Open();
        Get<int (*)(int)>("VRN_FreeRunningManual")(1);
        Get<IntFn>("VRN_Retrigger")();
        const Step s = ConvertUntilReady();
        EXPECT_EQ(s.ready, 1) << s.status;
        EXPECT_GT(Mean(s.count), 100.0);
        UnloadAndDiscard();
        if (HasFailure()) return;
    }
}

}  // namespace
}  // namespace vrn32::testing
