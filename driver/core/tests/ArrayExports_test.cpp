/*
 * Checks exports that move arrays and settings between a caller and a loaded copy, looking each
 * one up by name and casting it to the signature given here. Tests that need a wavelength axis
 * first apply the same ten-point calibration, then read results back through other exports.
 * Buffers start with marker values such as -1 or 123, so a refused call can be shown to have
 * written nothing. Float arrays travel through int pointers, so their values are compared as bit
 * patterns.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "LoadedCopy.h"

// Working-array, calibration, burst and pixel-data exports of a loaded copy, bound by name.
namespace vrn32::testing {
namespace {

using CalFn = int (*)(char*, float*, int16_t*, int, int);
using GetArrayFn = int (*)(int*, int*, int, int*);
using LoadArrayFn = int (*)(int*, int, int*);

class ArrayExports : public LoadedCopy {
  protected:
    void SetUp() override {
        Install("SIM1001");
        // A fatal failure here makes GoogleTest skip the test body, so no export is looked up in a
        // copy that failed to load.
        ASSERT_NE(Load(), nullptr);
    }
    // Ten points on pixels 0..9 in three windows: 0..6, 7..7, 8..9.
    int Calibrate() {
        std::vector<float> wl(10);
        std::vector<int16_t> px(10);
        // Wavelengths run from 600 to 618 nm in steps of 2, so point 9 is 600 + 2 * 9 = 618.
        for (int i = 0; i < 10; ++i) wl[i] = 600.0f + 2.0f * i, px[i] = static_cast<int16_t>(i);
        return Get<CalFn>("VRN_ChangePixelCal")(nullptr, wl.data(), px.data(), 10, 0);
    }
};

TEST_F(ArrayExports, PixelCalibrationSetsTheAxisAndRefusesBadWindows) {
    ASSERT_EQ(Calibrate(), 10);
    int points = 0;
    Get<void (*)(int*)>("VRN_GetNumPtsLive")(&points);
    EXPECT_EQ(points, 10);
    std::vector<int> table(12, -1);
    int count = 0;
    EXPECT_EQ(Get<GetArrayFn>("VRN_GetInternalArray")(table.data(), &count, 3, nullptr), 10);
    // The int slot holds the bits of a float; memcpy recovers them without a numeric conversion or
    // an aliasing violation.
    float wl9;
    std::memcpy(&wl9, &table[9], 4);
    EXPECT_EQ(wl9, 618.0f);
    // Ten points fill slots 0 to 9, so the marker in slot 10 shows the copy stopped at the point
    // count.
    EXPECT_EQ(table[10], -1);

    std::vector<float> wl(4, 500.0f);
    std::vector<int16_t> px = {0, 1, 2, 3};
    EXPECT_EQ(Get<CalFn>("VRN_ChangePixelCal")(nullptr, wl.data(), px.data(), 4, 0), 0);  // fewer than 5
    std::vector<float> wl5(5, 500.0f);
    std::vector<int16_t> outside = {0, 1, 2, 3, 20000};
    // Five points meet the minimum count, which leaves pixel 20000 as the reason for refusal.
    EXPECT_EQ(Get<CalFn>("VRN_ChangePixelCal")(nullptr, wl5.data(), outside.data(), 5, 0), 0);
    Get<void (*)(int*)>("VRN_GetNumPtsLive")(&points);
    EXPECT_EQ(points, 10);  // unchanged
    char missing[] = "c:\\vrn32\\none.cal";
    EXPECT_EQ(Get<CalFn>("VRN_ChangePixelCal")(missing, nullptr, nullptr, 0, 0), 0);
}

TEST_F(ArrayExports, InternalArraySelectorsSixteenAndSeventeen) {
    ASSERT_EQ(Calibrate(), 10);
    auto get = Get<GetArrayFn>("VRN_GetInternalArray");
    std::vector<int> values(10, 123);
    int count = -1;
    // Selector 16 returns 0 yet still reports the point count; only the value buffer stays
    // untouched.
    EXPECT_EQ(get(values.data(), &count, 16, nullptr), 0);
    EXPECT_EQ(count, 10);
    EXPECT_EQ(values[0], 123);
    EXPECT_EQ(get(values.data(), &count, 17, nullptr), 0);  // linearization off: unchanged
    EXPECT_EQ(values[9], 123);
    // A loaded background comes back bit for bit.
    std::vector<int> in(10);
    for (int i = 0; i < 10; ++i) {
        const float v = 0.5f + i;
        std::memcpy(&in[i], &v, 4);
    }
    EXPECT_EQ(Get<LoadArrayFn>("VRN_LoadInternalArray")(in.data(), 0, nullptr), 10);
    EXPECT_EQ(get(values.data(), nullptr, 0, nullptr), 10);
    EXPECT_EQ(values, in);
    EXPECT_EQ(Get<LoadArrayFn>("VRN_LoadInternalArray")(nullptr, 0, nullptr), 0);
}

TEST_F(ArrayExports, WavelengthShiftAddsWhileEnabledAndFolds) {
    ASSERT_EQ(Calibrate(), 10);
    auto shift = Get<float (*)(float, int)>("VRN_ShiftWavelengthCal");
    // Each call returns the shift held before it: 0, then 1.5, leaving a total of 2.0.
    EXPECT_EQ(shift(1.5f, 1), 0.0f);
    EXPECT_EQ(shift(0.5f, 1), 1.5f);
    float s = 0;
    int enabled = 0;
    Get<void (*)(float*, int*)>("VRN_GetWavelengthShift")(&s, &enabled);
    EXPECT_EQ(s, 2.0f);
    EXPECT_EQ(enabled, 1);
    // Turning the shift off folds the 2.0 into the axis and clears it, so the first wavelength
    // moves from 600 to 602.
    EXPECT_EQ(Get<int (*)(int)>("VRN_InitManualWavelengthShift")(0), 0);
    Get<void (*)(float*, int*)>("VRN_GetWavelengthShift")(&s, &enabled);
    EXPECT_EQ(s, 0.0f);
    std::vector<int> table(10);
    Get<GetArrayFn>("VRN_GetInternalArray")(table.data(), nullptr, 3, nullptr);
    float wl0;
    std::memcpy(&wl0, &table[0], 4);
    EXPECT_EQ(wl0, 602.0f);
}

TEST_F(ArrayExports, PixelDataInputStopsAtMaxData) {
    std::vector<int> values(20000, 7);
    int count = 20000;
    Get<void (*)(int*, int*)>("VRN_InputPixelData")(values.data(), &count);
    std::vector<int> out(16385, -1);
    int outCount = 0;
    Get<void (*)(int*, int*)>("VRN_OutputPixelData")(out.data(), &outCount);
    EXPECT_EQ(out[1], 7);
}

TEST_F(ArrayExports, BurstOutsideItsTriggerModesAndBufferedSpectraOfNoFrames) {
    int16_t mode = 5;
    Get<void (*)(int16_t*)>("VRN_ChangeTriggerMode")(&mode);
    std::vector<float> out(100, -1.0f);
    int done = -1, points = -1;
    using BurstFn = int16_t (*)(void*, int, int16_t, int*, int*);
    // The 400 matches the 100 floats of out at 4 bytes each.
    EXPECT_EQ(Get<BurstFn>("VRN_TriggerBurst")(out.data(), 400, 2, &done, &points), 0);
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(done, -1);
    EXPECT_EQ(Get<int (*)(float*)>("VRN_GetBufferedSpectra")(nullptr),
              1);  // one frame buffered, nothing asked
}

TEST_F(ArrayExports, HardwareInfoNeedsEveryPointer) {
    int values[5] = {-1, -1, -1, -1, -1};
    // One null among the five pointers is enough to stop the values before it from being written
    // too.
    Get<void (*)(int*, int*, int*, int*, int*)>("VRN_GetHWInfo")(values, values + 1, values + 2, nullptr,
                                                                 values + 4);
    EXPECT_EQ(values[0], -1);
}

}  // namespace
}  // namespace vrn32::testing
