#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "BoardCopy.h"
#include "tests/AutoCalBesideWorker.h"
#include "varneldrv.h"

// Auto-calibration through a loaded board copy: the shared routines run on this library's acquisition road,
// with the simulated board's internal source switched by the second optic switch and its lines moved by the
// board service stand-in.
namespace vrn32nt::testing {
namespace {

using CalStatusFn = int (*)(float*, float*, float*, float*, float*, int*);
using IntFn = int (*)(int);
using NoArgFn = int (*)();
using SettingsFn = void (*)(int*, float*, float*, int*, int*);

struct Outcome {
    int code = 99;
    float out[5] = {};
};

class BoardAutoCal : public BoardCopy {
  protected:
    void SetUp() override {
        // A working folder of its own: nothing the library writes may land there.
        std::filesystem::create_directories(home_ / "cwd");
        std::filesystem::current_path(home_ / "cwd");
        Describe(std::string("[Unit0]\nSerialNo=SIM1001\nNoise=0\nCalWarmupMs=0\n") + light_);
        // The board's frame starts with the dark word, so its last pixel never comes: the setup leaves it
        // out, as setups of such units do.
        WriteBoardSetup();
        const std::string file = home_ / "c/vrn32/unit.stp";
        std::string text = plat::testing::ReadTextFile(file);
        const size_t at = text.find("NumPtsLive=2048");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, 15, "NumPtsLive=2047");
        plat::testing::WriteTextFile(file, text);
        // Its companion files hold as many points, the reference its time after them.
        for (const char* extension : {"bg", "ref"}) {
            const std::string companion = home_ / ("c/vrn32/unit." + std::string(extension));
            std::string values = plat::testing::ReadTextFile(companion);
            values.erase(2047 * 4, 4);
            plat::testing::WriteTextFile(companion, values);
        }
        ASSERT_EQ(BringUp({}, false), 0);
        status_ = Get<CalStatusFn>("VRN_CalSourceThreadStatus");
        int warmup = 0, averages = 4;
        float start = 0.02f;
        Get<SettingsFn>("VRN_SetAutoCalSettings")(&warmup, &start, nullptr, &averages, nullptr);
    }
    void TearDown() override {
        BoardCopy::TearDown();
        std::filesystem::current_path(workingFolder_);
    }
    Outcome Await() {
        Outcome o;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            if (status_(&o.out[0], &o.out[1], &o.out[2], &o.out[3], &o.out[4], &o.code) == 100) return o;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "the worker did not end";
        return o;
    }
    void Drift(double shiftNm, double slope) {
        plat::HMODULE service = plat::LoadLibrary("VarnelDrv");
        ASSERT_NE(service, nullptr);
        auto set = plat::GetProc<varnel::SetCalLineErrorFn>(service, "VARNEL_SetCalLineError");
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set(0, shiftNm, slope), 1);
        plat::FreeLibrary(service);
    }
    void SetMode(int mode) {
        Get<void (*)(int*, float*, float*, float*, float*, float*, int*, int*)>("VRN_SetAutoCalConfig")(
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &mode);
    }
    float IntegrationTime() {
        float t = 0, cycle = 0;
        Get<void (*)(float*, float*)>("VRN_GetIntegrateTime")(&t, &cycle);
        return t;
    }

    // The integration time of the last calibration frame.
    float CalIntTime() {
        float t = 0;
        Get<void (*)(float*, int*, float*, int*, float*, int*, int*, float*, float*, float*)>(
            "VRN_GetAutoCalResults")(nullptr, nullptr, nullptr, nullptr, &t, nullptr, nullptr, nullptr, nullptr,
                                     nullptr);
        return t;
    }

    CalStatusFn status_ = nullptr;
    // More of the simulated unit's description, for a dimmer light.
    std::string light_;
    const std::filesystem::path workingFolder_ = std::filesystem::current_path();
};

TEST_F(BoardAutoCal, InitialiseThenCorrectAShiftAndASlope) {
    const float before = IntegrationTime();
    ASSERT_EQ(Get<IntFn>("VRN_InitCalSourceThreaded")(2), 0);  // the dark frame, source off
    ASSERT_EQ(Await().code, 0);
    int stored = 1;
    Get<SettingsFn>("VRN_SetAutoCalSettings")(nullptr, nullptr, nullptr, nullptr, &stored);

    // With the background stored the user has switched the internal source on.
    Get<void (*)(int)>("VRN_OpticSwitch2")(1);
    ASSERT_EQ(Get<IntFn>("VRN_CalSourceThreadedRESERVED")(1), 0);
    Outcome o = Await();
    ASSERT_EQ(o.code, 0);
    EXPECT_NEAR(o.out[0], 0.0f, 0.1f);
    // The initialised source spectrum beside the unit's setup, nothing in the working folder.
    EXPECT_NE(plat::testing::ReadTextFile(home_ / "c/vrn32/calsource.dat").find("original cal to internal source"),
              std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(home_ / "cwd"));

    SetMode(0);
    Drift(0.3, 0.0);
    ASSERT_EQ(Get<NoArgFn>("VRN_CalSourceThreaded")(), 0);
    o = Await();
    ASSERT_EQ(o.code, 0);
    EXPECT_NEAR(o.out[3], -0.3f, 0.06f);  // the shift applied
    EXPECT_NEAR(o.out[0], 0.0f, 0.06f);   // what is left after it
    float shift = 0;
    int enable = 0;
    Get<void (*)(float*, int*)>("VRN_GetWavelengthShift")(&shift, &enable);
    EXPECT_FLOAT_EQ(shift, o.out[3]);

    SetMode(1);
    Drift(0.0, 0.001);
    ASSERT_EQ(Get<NoArgFn>("VRN_CalSourceThreaded")(), 0);
    o = Await();
    ASSERT_EQ(o.code, 0);
    float slope = 0, intercept = 0;
    Get<void (*)(float*, int*, float*, int*, float*, int*, int*, float*, float*, float*)>(
        "VRN_GetAutoCalResults")(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &slope,
                                 &intercept);
    EXPECT_NEAR(slope, 0.001f, 0.0003f);
    // Every run gives the live acquisition its settings back.
    EXPECT_FLOAT_EQ(IntegrationTime(), before);
}

// A light dim enough for a second's integration.
class DimBoardAutoCal : public BoardAutoCal {
  protected:
    void SetUp() override {
        light_ = "LampCountsPerSecond=1000\nCalLineCountsPerSecond=1000\n";
        BoardAutoCal::SetUp();
    }
};

// The board's background frame is taken at 0.01 s whatever the start time; its integration search gives up
// at 1.02 s.
// A routine that does not end within VRN_EndCalSourceThread's wait: the caller is told -1, and the stop stays
// asked, so the routine ends stopped at its next look and puts the settings back instead of going on with
// its search. The board's frames stall and the routine waits out a frame of a 2.5 s integration (5 s at
// most): the export's own wait of 3 s is longer than a quick test, the routine's longer still.
TEST_F(BoardAutoCal, StopThatTimesOutStaysAskedUntilTheRoutineEnds) {
    using TimeFn = void (*)(float*, float*);
    float before = 0, cycle = 0;
    Get<TimeFn>("VRN_GetIntegrateTime")(&before, &cycle);
    float start = 2.5f;
    Get<SettingsFn>("VRN_SetAutoCalSettings")(nullptr, &start, nullptr, nullptr, nullptr);
    InjectFault(varnel::kFaultStalledRing);
    ASSERT_EQ(Get<IntFn>("VRN_InitCalSourceThreaded")(1), 0);
    // Once the routine set its time, it waits for a frame that does not come.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    float now = 0;
    while (now < 2.0f && std::chrono::steady_clock::now() < until) {
        Get<TimeFn>("VRN_GetIntegrateTime")(&now, &cycle);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GE(now, 2.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Get<NoArgFn>("VRN_EndCalSourceThread")(), -1);
    EXPECT_EQ(Await().code, -6);
    float after = 0;
    Get<TimeFn>("VRN_GetIntegrateTime")(&after, &cycle);
    EXPECT_FLOAT_EQ(after, before);
    EXPECT_EQ(Get<NoArgFn>("VRN_EndCalSourceThread")(), 0);
}

TEST_F(DimBoardAutoCal, BackgroundAtTheShortestTimeAndTheSearchEndsAtItsCap) {
    ASSERT_EQ(Get<IntFn>("VRN_InitCalSourceThreaded")(2), 0);
    ASSERT_EQ(Await().code, 0);
    EXPECT_FLOAT_EQ(CalIntTime(), 0.01f);

    // No line clears this threshold, so every pass lengthens the time from 1 s.
    float start = 1.0f, threshold = 1.0e9f;
    Get<SettingsFn>("VRN_SetAutoCalSettings")(nullptr, &start, nullptr, nullptr, nullptr);
    Get<void (*)(int*, float*, float*, float*, float*, float*, int*, int*)>("VRN_SetAutoCalConfig")(
        nullptr, nullptr, nullptr, &threshold, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(Get<IntFn>("VRN_InitCalSourceThreaded")(1), 0);
    EXPECT_EQ(Await().code, -1);
    EXPECT_FLOAT_EQ(CalIntTime(), 1.02f);
}

// The worker held in its dark frame (the board's ring stalls) beside every export the program calls that
// changes the unit's layout or settings.
TEST_F(BoardAutoCal, TheLayoutStaysWhileTheWorkerRunsAndTheSettingsAreTakenBesideIt) {
    vrn32::testing::ExportsBesideAHeldWorker(
        module_, 1000, [](bool on) { InjectFault(on ? varnel::kFaultStalledRing : varnel::kFaultNone); },
        [this] { return Await().code; });
}

TEST_F(BoardAutoCal, UnloadingWhileTheWorkerRunsJoinsIt) {
    ASSERT_EQ(Get<IntFn>("VRN_InitCalSourceThreaded")(2), 0);
    Unload();
}

}  // namespace
}  // namespace vrn32nt::testing
