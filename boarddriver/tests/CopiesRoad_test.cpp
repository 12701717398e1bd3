#include <gtest/gtest.h>

#include <filesystem>

#include "BoardCopy.h"

// The main program loads one copy of the library per card device, side by side in one process: each copy
// drives its own board with its own settings, series and spectra.
namespace vrn32nt::testing {
namespace {

using AveragingFn = void (*)(int16_t);
using AvgSamplesFn = int (*)();
using TimeFn = void (*)(float*, float*);
using KineticModeFn = int (*)(const char*, int, int);
using KineticStatusFn = int (*)(int*, int*);
using PartFn = int (*)(char*);

// A second copy next to the fixture's own, bound by name and unloaded with the test.
struct OtherCopy {
    plat::HMODULE module = nullptr;
    ~OtherCopy() {
        if (module) plat::FreeLibrary(module);
    }
    template <typename Fn>
    Fn Get(const char* name) const {
        auto fn = plat::GetProc<Fn>(module, name);
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    }
};

TEST_F(BoardCopy, TwoCopiesSideBySideKeepTheirOwnSettingsSeriesAndSpectra) {
    Describe("[Unit0]\nSerialNo=SIM1001\n[Unit1]\nSerialNo=SIM2002\n");
    StartService();
    WriteBoardSetup();
    OtherCopy second;
    second.module = LoadCopy(VRN32NT_FILE, "libVrn32nt.so", "Device1");
    ASSERT_NE(second.module, nullptr);
    ASSERT_NE(Load("Device0"), nullptr);
    ASSERT_NE(module_, second.module);
    EXPECT_EQ(RunningWord(0), 1);
    EXPECT_EQ(RunningWord(1), 1);

    // One setup file for both: the second board is another unit than the one it was written for.
    std::vector<float> x1(vrn32::kArrayElements), y1(vrn32::kArrayElements);
    int points1 = 0;
    x_.assign(vrn32::kArrayElements, 0.0f);
    y_.assign(vrn32::kArrayElements, 0.0f);
    ASSERT_EQ(Get<InitFn>("VRN_Init")(kSetup, x_.data(), &points_, 0, kBoardAddress), 0);
    ASSERT_EQ(second.Get<InitFn>("VRN_Init")(kSetup, x1.data(), &points1, 0, kBoardAddress), 2);

    Get<AveragingFn>("VRN_SetupAveraging")(5);
    second.Get<AveragingFn>("VRN_SetupAveraging")(1);
    float time = 0.25f, cycle = 0;
    Get<TimeFn>("VRN_ChangeIntTime")(&time, &cycle);
    char part0[] = "PART-0", part1[] = "PART-1";
    Get<PartFn>("VRN_SetPartNumber")(part0);
    second.Get<PartFn>("VRN_SetPartNumber")(part1);
    ASSERT_EQ(Get<KineticModeFn>("VRN_SetKineticMode")("c:\\vrn32\\kinetic0.dat", 1, 0), 0);

    EXPECT_EQ(Get<AvgSamplesFn>("VRN_GetAvgSamples")(), 5);
    EXPECT_EQ(second.Get<AvgSamplesFn>("VRN_GetAvgSamples")(), 1);
    float time0 = 0, time1 = 0;
    Get<TimeFn>("VRN_GetIntegrateTime")(&time0, &cycle);
    second.Get<TimeFn>("VRN_GetIntegrateTime")(&time1, &cycle);
    EXPECT_FLOAT_EQ(time0, 0.25f);
    EXPECT_NE(time1, 0.25f);
    char out[64] = "";
    Get<PartFn>("VRN_GetPartNumber")(out);
    EXPECT_STREQ(out, "PART-0");
    second.Get<PartFn>("VRN_GetPartNumber")(out);
    EXPECT_STREQ(out, "PART-1");
    // Only the first copy has a series set up.
    int limit0 = 0, limit1 = 0, collected = 0;
    Get<KineticStatusFn>("VRN_GetKineticStatus")(&limit0, &collected);
    second.Get<KineticStatusFn>("VRN_GetKineticStatus")(&limit1, &collected);
    EXPECT_GT(limit0, 0);
    EXPECT_EQ(limit1, 0);

    // Each copy hands out its own board's spectrum.
    EXPECT_EQ(ConvertUntilReady(second.module, x1, y1), points1);
    EXPECT_EQ(ConvertUntilReady(), points_);

    // The copy that goes leaves the other running.
    Unload();
    EXPECT_EQ(RunningWord(0), 0);
    EXPECT_EQ(RunningWord(1), 1);
    EXPECT_EQ(ConvertUntilReady(second.module, x1, y1), points1);
}

}  // namespace
}  // namespace vrn32nt::testing
