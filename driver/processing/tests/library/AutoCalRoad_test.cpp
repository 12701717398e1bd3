#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <thread>

#include "LoadedCopy.h"
#include "ScriptedPrompt.h"
#include "UnitSetupFixture.h"
#include "plat/Paths.h"
#include "sim/Instruments.h"
#include "sim/Unit.h"
#include "tests/AutoCalBesideWorker.h"

// Auto-calibration through a loaded driver copy against the simulated USB unit on the manual clock: the
// background, the initialisation that records where the source's lines lie, and the calibrations that follow
// a drift of the unit's wavelengths, each on the worker thread and polled through its status export.
namespace vrn32::testing {
namespace {

using InitFn = int16_t (*)(const char*, float*, int*, int16_t, int16_t);
using StatusFn = int (*)(float*, float*, float*, float*, float*, int*);
using IntFn = int (*)(int);
using NoArgFn = int (*)();

constexpr const char* kSetup = "c:\\vrn32\\unit.stp";
constexpr const char* kDefaults = "c:\\vrn32\\default.s$$";

struct Outcome {
    int code = 99;
    float out[5] = {};
};

// What the live acquisition runs with, read through the exports.
struct LiveSettings {
    float intTime = 0, poll = 0;
    int16_t mode = 0;
    int samples = 0;
    bool operator==(const LiveSettings&) const = default;
};

class AutoCalRoad : public LoadedCopy {
  protected:
    void SetUp() override {
        // A working folder of its own: nothing the driver writes may land there.
        std::filesystem::create_directories(home_ / "cwd");
        std::filesystem::current_path(home_ / "cwd");
        Describe("[Unit0]\nInterface=usb\nSerialNo=SIM1001\nNoise=0\nCalWarmupMs=30000\n");
        Install("SIM1001");
        WriteUnitSetup(UnitSetup{}, kSetup, kDefaults);
        // The simulated family-2 unit does not send its last pixel, which would read as a frame at or
        // below zero: the setup leaves it out, as setups of such units do.
        const std::string file = home_ / "c/vrn32/unit.stp";
        std::string text = plat::testing::ReadTextFile(file);
        const size_t at = text.find("NumPtsLive=2048");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, 15, "NumPtsLive=2047");
        plat::testing::WriteTextFile(file, text);
        ASSERT_NE(Load(), nullptr);
        std::vector<float> x(kArrayElements);
        int points = 0;
        plat::testing::ScriptedPrompt quiet;
        quiet.AnswerAllMessages(plat::IDOK);
        ASSERT_GE(Get<InitFn>("VRN_Init")(kSetup, x.data(), &points, -1, 0x300), 0);
        status_ = Get<StatusFn>("VRN_CalSourceThreadStatus");
        int warmup = 0, averages = 4;
        float start = 0.02f;
        Get<void (*)(int*, float*, float*, int*, int*)>("VRN_SetAutoCalSettings")(&warmup, &start, nullptr,
                                                                                  &averages, nullptr);
    }

    void TearDown() override {
        LoadedCopy::TearDown();
        std::filesystem::current_path(workingFolder_);
    }

    // Polls the worker until it reports the end (at most 20 s of real time).
    Outcome Await() {
        Outcome o;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            if (status_(&o.out[0], &o.out[1], &o.out[2], &o.out[3], &o.out[4], &o.code) == 100) return o;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "the worker did not end";
        return o;
    }

    LiveSettings Live() {
        LiveSettings s;
        Get<void (*)(float*, float*)>("VRN_GetIntegrateTime")(&s.intTime, &s.poll);
        Get<void (*)(int16_t*)>("VRN_GetTriggerMode")(&s.mode);
        s.samples = Get<NoArgFn>("VRN_GetAvgSamples")();
        return s;
    }

    std::array<float, 10> Recorded() {
        std::array<float, 10> pk{};
        Get<void (*)(int*, float*, float*, float*, float*, float*, int*, float*, float*, int*)>(
            "VRN_GetAutoCalConfig")(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    pk.data(), nullptr);
        return pk;
    }

    void SimUnit(const std::function<void(sim::Board&)>& change) {
        auto unit = sim::Instruments::Get().UsbUnit(0);
        ASSERT_NE(unit, nullptr);
        std::lock_guard lock(unit->Mutex());
        change(unit->board());
    }

    void SetMode(int mode) {
        Get<void (*)(int*, float*, float*, float*, float*, float*, int*, int*)>("VRN_SetAutoCalConfig")(
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &mode);
    }

    StatusFn status_ = nullptr;
    const std::filesystem::path workingFolder_ = std::filesystem::current_path();
};

TEST_F(AutoCalRoad, InitialiseThenCorrectAShiftAndASlope) {
    const LiveSettings before = Live();
    // The dark frame at calibration settings, with the source off.
    ASSERT_EQ(Get<IntFn>("VRN_InitCalSourceThreaded")(2), 0);
    EXPECT_EQ(Await().code, 0);
    EXPECT_EQ(Live(), before);
    int stored = 1;
    Get<void (*)(int*, float*, float*, int*, int*)>("VRN_SetAutoCalSettings")(nullptr, nullptr, nullptr,
                                                                              nullptr, &stored);

    // Initialise: the lines are recorded where the unit's calibration puts them.
    SimUnit([](sim::Board& b) { b.SetOpticSwitch2(true); });
    clock_.Advance(30000);  // the source's warm-up
    ASSERT_EQ(Get<IntFn>("VRN_CalSourceThreadedRESERVED")(1), 0);
    Outcome o = Await();
    ASSERT_EQ(o.code, 0);
    const auto pk = Recorded();
    EXPECT_NEAR(pk[0], 1013.975f, 0.1f);
    EXPECT_NEAR(pk[1], 1128.74f, 0.1f);
    EXPECT_NEAR(pk[2], 1529.582f, 0.1f);
    EXPECT_NEAR(o.out[0], 0.0f, 0.1f);
    // "calsource.dat" beside the unit's setup, nothing in the working folder.
    EXPECT_TRUE(std::filesystem::is_empty(home_ / "cwd"));
    const std::string file = plat::testing::ReadTextFile(home_ / "c/vrn32/calsource.dat");
    EXPECT_NE(file.find("original cal to internal source"), std::string::npos);
    const size_t data = file.find("**HeaderEnd**\r\n");
    ASSERT_NE(data, std::string::npos);
    EXPECT_EQ(std::count(file.begin() + long(data), file.end(), '\n'), 1 + 2047);  // a row per live point
    EXPECT_EQ(Live(), before);

    // The unit drifts by 0.3 nm: the shift model takes it out.
    SetMode(0);
    SimUnit([](sim::Board& b) { b.SetCalLineError(0.3, 0.0); });
    ASSERT_EQ(Get<NoArgFn>("VRN_CalSourceThreaded")(), 0);
    o = Await();
    ASSERT_EQ(o.code, 0);
    EXPECT_NEAR(o.out[3], -0.3f, 0.06f);  // the shift applied
    EXPECT_NEAR(o.out[4], -0.3f, 0.06f);
    EXPECT_NEAR(o.out[0], 0.0f, 0.06f);  // what is left after the correction
    float shift = 0;
    int enable = 0;
    Get<void (*)(float*, int*)>("VRN_GetWavelengthShift")(&shift, &enable);
    EXPECT_FLOAT_EQ(shift, o.out[3]);
    EXPECT_EQ(Live(), before);

    // A slope error: the line model.
    SetMode(1);
    SimUnit([](sim::Board& b) { b.SetCalLineError(0.0, 0.001); });
    ASSERT_EQ(Get<NoArgFn>("VRN_CalSourceThreaded")(), 0);
    o = Await();
    ASSERT_EQ(o.code, 0);
    float slope = 0, intercept = 0;
    Get<void (*)(float*, int*, float*, int*, float*, int*, int*, float*, float*, float*)>(
        "VRN_GetAutoCalResults")(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 &slope, &intercept);
    EXPECT_NEAR(slope, 0.001f, 0.0003f);
    EXPECT_NEAR(o.out[0], 0.0f, 0.06f);
    EXPECT_EQ(Live(), before);

    // The worker has ended: it is forgotten once, then there is none.
    EXPECT_EQ(Get<NoArgFn>("VRN_EndCalSourceThread")(), 0);
    EXPECT_EQ(Get<NoArgFn>("VRN_EndCalSourceThread")(), -2);
}

TEST_F(AutoCalRoad, DriftBeyondTheLimitIsRefused) {
    ASSERT_EQ(Get<IntFn>("VRN_InitCalSourceThreaded")(2), 0);
    ASSERT_EQ(Await().code, 0);
    int stored = 1;
    Get<void (*)(int*, float*, float*, int*, int*)>("VRN_SetAutoCalSettings")(nullptr, nullptr, nullptr,
                                                                              nullptr, &stored);
    SimUnit([](sim::Board& b) { b.SetOpticSwitch2(true); });
    clock_.Advance(30000);  // the source's warm-up
    ASSERT_EQ(Get<IntFn>("VRN_CalSourceThreadedRESERVED")(1), 0);
    ASSERT_EQ(Await().code, 0);
    SetMode(0);
    SimUnit([](sim::Board& b) { b.SetCalLineError(0.42 * 5.5, 0.0); });  // 5.5 table steps
    ASSERT_EQ(Get<NoArgFn>("VRN_CalSourceThreaded")(), 0);
    EXPECT_EQ(Await().code, -4);
    float shift = 1;
    int enable = 0;
    Get<void (*)(float*, int*)>("VRN_GetWavelengthShift")(&shift, &enable);
    EXPECT_EQ(shift, 0.0f);
}

// Without a stored background each run takes its own dark frame with the source off, switches the source on
// and waits out its warm-up; a warm-up shorter than the source needs shows no lines.
TEST_F(AutoCalRoad, TheSourceIsSwitchedAndWarmedUpForEachRun) {
    const struct {
        int warmupMs;
        int code;
    } cases[] = {{30000, 0}, {10000, -1}};
    for (const auto& c : cases) {
        int warmup = c.warmupMs;
        Get<void (*)(int*, float*, float*, int*, int*)>("VRN_SetAutoCalSettings")(&warmup, nullptr, nullptr,
                                                                                  nullptr, nullptr);
        const LiveSettings before = Live();
        ASSERT_EQ(Get<IntFn>("VRN_CalSourceThreadedRESERVED")(1), 0);
        EXPECT_EQ(Await().code, c.code) << c.warmupMs;
        EXPECT_EQ(Live(), before);
        EXPECT_EQ(Get<NoArgFn>("VRN_EndCalSourceThread")(), 0);
    }
}

// The worker held in its dark frame (the unit's frames never complete) beside every export the program calls
// that changes the unit's layout or settings.
TEST_F(AutoCalRoad, TheLayoutStaysWhileTheWorkerRunsAndTheSettingsAreTakenBesideIt) {
    ExportsBesideAHeldWorker(
        module_, 1000000,
        [this](bool on) {
            SimUnit([on](sim::Board& b) {
                sim::Faults stalled;
                stalled.fifoOverflow = on;
                b.SetFaults(stalled);
            });
        },
        [this] { return Await().code; });
}

TEST_F(AutoCalRoad, UnloadingWhileTheWorkerRunsJoinsIt) {
    ASSERT_EQ(Get<IntFn>("VRN_InitCalSourceThreaded")(2), 0);
    Unload();
}

}  // namespace
}  // namespace vrn32::testing
