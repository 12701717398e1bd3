#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "BoardCopy.h"
#include "PeakFinder.h"

// The spectral analysis exports of a loaded copy run the shared processing code on the caller's data.
namespace vrn32nt::testing {
namespace {

using SavGolFn = int (*)(int, int, float*, float*, int, float);
using SetupPeakFn = int (*)(int, float, float, float, float, int);
using ComputePeakFn = void (*)(void*, float*, float*, float, int);

TEST_F(BoardCopy, SavitzkyGolaySmoothingOfCallerData) {
    ASSERT_NE(Load(), nullptr);
    std::vector<float> in(21, 0.0f), out(21, -1.0f);
    in[10] = 35.0f;
    ASSERT_EQ(Get<SavGolFn>("VRN_CalcSavGolayEx")(0, 5, in.data(), out.data(), 21, 1.0f), 1);
    // Five-point quadratic smoothing: -3/35, 12/35, 17/35; the two edge points on each side become 0.
    EXPECT_NEAR(out[10], 17.0f, 1e-4f);
    EXPECT_NEAR(out[9], 12.0f, 1e-4f);
    EXPECT_NEAR(out[8], -3.0f, 1e-4f);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[20], 0.0f);
}

TEST_F(BoardCopy, PeakSearchOfCallerData) {
    ASSERT_NE(Load(), nullptr);
    std::vector<float> x(200), y(200);
    for (int i = 0; i < 200; ++i) {
        x[i] = 500.0f + i;
        y[i] = 1000.0f * std::exp(-0.5f * std::pow((i - 100) / 4.0f, 2.0f)) + 10.0f;
    }
    Get<SetupPeakFn>("VRN_SetupPeakData")(2, 100.0f, 0.0f, 50.0f, 0.0f, 0);
    vrn32::PeakTable table{};
    Get<ComputePeakFn>("VRN_ComputePeakData")(&table, y.data(), x.data(), 1.0f, 200);
    ASSERT_EQ(table.setup.count, 1);
    EXPECT_NEAR(table.peaks[0].xMax, 600.0f, 0.01f);
    EXPECT_NEAR(table.peaks[0].yMax, 1010.0f, 0.1f);
    // This library's quadratic top fit in fields 17-21, where the other driver puts a Gaussian: the
    // least-squares parabola through the nine points around the top (worked out apart from the code).
    EXPECT_NEAR(table.peaks[0].peakYOrGaussCentre, 600.0f, 1e-3f);
    EXPECT_NEAR(table.peaks[0].heightOrGaussAmplitude, 997.7626f, 0.01f);
    EXPECT_NEAR(table.peaks[0].windowEndOrGaussC, -24.3944f, 0.001f);

    // On an uneven axis the peak is found on a resampled grid, and fitted there.
    x[150] += 0.25f;
    vrn32::PeakTable uneven{};
    Get<ComputePeakFn>("VRN_ComputePeakData")(&uneven, y.data(), x.data(), 0.0f, 200);
    ASSERT_EQ(uneven.setup.count, 1);
    const vrn32::PeakRecord& p = uneven.peaks[0];
    EXPECT_NEAR(p.peakYOrGaussCentre, 600.0f, 0.05f);
    EXPECT_NEAR(p.heightOrGaussAmplitude, 1010.0f, 5.0f);
    EXPECT_GT(p.centroid, 590.0f);
    EXPECT_LT(p.centroid, 610.0f);
}

// The board measures the width on the data values, halfway up to its top or, on a background higher than half
// the top, halfway between the top and the higher boundary; the areas of the data and of the net spectrum
// between the boundaries follow. Level detection at the given level bounds each peak; the axis is 500 + i.
TEST_F(BoardCopy, PeakWidthOnTheDataValues) {
    struct Case {
        const char* what;
        std::vector<float> top;  // from index 10; zeros around it
        float level;
        float halfLevel, left, right, centreHeight, dataArea, netArea;
    };
    const Case cases[] = {
        // Bounds 80 and 20: half of 600 stands above both; crossings at 2.5 and 5.5 steps into the top.
        {"half the top", {0, 80, 200, 400, 600, 400, 200, 20, 0}, 100.0f, 300.0f, 512.5f, 515.5f, 600.0f, 1900.0f,
         1550.0f},
        // Bounds 300 and 340: half of 600 does not stand above both, so the level is (600 + 340) / 2.
        {"top plus the higher bound", {0, 100, 300, 500, 600, 500, 340, 0}, 350.0f, 470.0f, 512.85f, 515.1875f,
         598.125f, 2240.0f, 640.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!module_) {
            ASSERT_NE(Load(), nullptr);
        }
        std::vector<float> x(40), y(40, 0.0f);
        for (int i = 0; i < 40; ++i) x[i] = 500.0f + i;
        std::copy(c.top.begin(), c.top.end(), y.begin() + 10);
        Get<SetupPeakFn>("VRN_SetupPeakData")(2, c.level, 0.0f, 50.0f, 0.0f, 0);
        vrn32::PeakTable table{};
        Get<ComputePeakFn>("VRN_ComputePeakData")(&table, y.data(), x.data(), 1.0f, 40);
        ASSERT_EQ(table.setup.count, 1);
        const vrn32::PeakRecord& p = table.peaks[0];
        EXPECT_FLOAT_EQ(p.leftHalfLevel, c.halfLevel);
        EXPECT_FLOAT_EQ(p.rightHalfLevel, c.halfLevel);
        EXPECT_NEAR(p.xLeftHalf, c.left, 1e-4f);
        EXPECT_NEAR(p.xRightHalf, c.right, 1e-4f);
        EXPECT_NEAR(p.fwhm, c.right - c.left, 1e-4f);
        EXPECT_NEAR(p.centre, (c.left + c.right) / 2, 1e-4f);
        EXPECT_NEAR(p.centreHeight, c.centreHeight, 0.5f);
        EXPECT_EQ(p.leftHalfIndex, 13);
        EXPECT_EQ(p.rightHalfIndex, 15);
        EXPECT_NEAR(p.halfMaxArea, c.dataArea, 1e-2f);
        EXPECT_NEAR(p.area, c.netArea, 1e-2f);
    }
}

// Without a step the peak is found on a uniform grid over the x range and its width measured again on the
// caller's points: halfway up to the highest point between the grid's crossings, or, where that half lies
// below a boundary, from boundary to boundary. The tops of the test above; the axis is 500 + i.
TEST_F(BoardCopy, PeakWidthOnTheCallersPointsAfterTheGrid) {
    struct Case {
        const char* what;
        std::vector<float> top;  // from index 10; zeros around it
        float level;
        float left, right;
    };
    const Case cases[] = {
        // Half of 600 lies between 200 and 400 on either side.
        {"half the top", {0, 80, 200, 400, 600, 400, 200, 20, 0}, 100.0f, 512.5f, 515.5f},
        // The level search bounds the peak where it crosses 350: between 300 and 500, and 500 and 340.
        // Half of 600 lies below those boundaries, which stand in for the crossings.
        {"boundaries", {0, 100, 300, 500, 600, 500, 340, 0}, 350.0f, 512.25f, 515.9375f},
    };
    ASSERT_NE(Load(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> x(40), y(40, 0.0f);
        for (int i = 0; i < 40; ++i) x[i] = 500.0f + i;
        std::copy(c.top.begin(), c.top.end(), y.begin() + 10);
        Get<SetupPeakFn>("VRN_SetupPeakData")(2, c.level, 0.0f, 50.0f, 0.0f, 0);
        vrn32::PeakTable table{};
        Get<ComputePeakFn>("VRN_ComputePeakData")(&table, y.data(), x.data(), -1.0f, 40);
        ASSERT_EQ(table.setup.count, 1);
        const vrn32::PeakRecord& p = table.peaks[0];
        // The grid's step, 39 / 16379, is as near as a boundary comes to the crossing of the level.
        EXPECT_NEAR(p.xLeftHalf, c.left, 0.003f);
        EXPECT_NEAR(p.xRightHalf, c.right, 0.003f);
        EXPECT_NEAR(p.fwhm, c.right - c.left, 0.006f);
    }
}

}  // namespace
}  // namespace vrn32nt::testing

namespace vrn32nt::testing {
namespace {

using ArrayFn = int (*)(int*, int*, int, int*);
using UnitInfoFn = int (*)(int*, int*, int*, int*, int*);

TEST_F(BoardCopy, WorkingArraysAndIdentityAfterBringUp) {
    ASSERT_EQ(BringUp(), 0);
    std::vector<int> axis(vrn32::kArrayElements);
    int count = 0;
    Get<ArrayFn>("VRN_GetInternalArray")(axis.data(), &count, 3, nullptr);
    ASSERT_EQ(count, 2048);
    float first = 0;
    std::memcpy(&first, &axis[0], 4);
    EXPECT_EQ(first, x_[0]);

    int serial = 0, fifo = 0, family = -1, pixels = 0;
    EXPECT_EQ(Get<UnitInfoFn>("VRN_GetUnitInfo")(&serial, nullptr, &fifo, &family, &pixels), 20050614);
    EXPECT_EQ(fifo, 64);
    EXPECT_EQ(family, 2);
    EXPECT_EQ(pixels, 2048);

    // The connected hardware answers in the same roles, so the program's serial check and title read the
    // board's own identity.
    int hw[5] = {-1, -1, -1, -1, -1};
    EXPECT_EQ(Get<UnitInfoFn>("VRN_GetHWInfo")(&hw[0], &hw[1], &hw[2], &hw[3], &hw[4]), 2048);
    const int expected[5] = {1001, 20050614, 64, 2, 2048};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(hw[i], expected[i]) << "value " << i;
}

}  // namespace
}  // namespace vrn32nt::testing

namespace vrn32nt::testing {
namespace {

// What the board has no hardware for answers 0 and writes nothing.
TEST_F(BoardCopy, ExportsWithoutHardwareAnswerZeroAndWriteNothing) {
    ASSERT_NE(Load(), nullptr);
    for (const char* name : {"VRN_GetVRefEn", "VRN_Set_FanSwitch_OFF", "VRN_Set_FanSwitch_ON", "VRN_USB2_SkipPacket",
                             "VRN_USB2_EndThread", "VRN_USB2_IsHiSpeed", "VRN_Ref_ON", "VRN_Ref_OFF",
                             "VRN_GetAreaBinning", "VRN_GetAreaBinAllRows", "VRN_GetAreaClamp"}) {
        EXPECT_EQ(Get<int (*)()>(name)(), 0) << name;
    }
    for (const char* name : {"VRN_ProbeReference", "VRN_ProbeLamp1", "VRN_ProbeLamp2", "VRN_ProbeCalsource",
                             "VRN_EnableProbeRef", "VRN_SetBufferSize", "VRN_GetControlRegs",
                             "VRN_Set_FanCtl_Config", "VRN_SetNidaqDeviceNumber"}) {
        EXPECT_EQ(Get<int (*)(int)>(name)(1), 0) << name;
    }
    int counters[4] = {7, 7, 7, 7};
    EXPECT_EQ(Get<int (*)(int*)>("VRN_USB2_GetCounters")(counters), 0);
    EXPECT_EQ(counters[0], 7);
    char serial[64] = "kept";
    int fifo = 7, type = 7;
    EXPECT_EQ(Get<int (*)(char*, char*, int*, int*)>("VRN_ReadUnitSerNo")(serial, serial, &fifo, &type), 0);
    EXPECT_STREQ(serial, "kept");
    EXPECT_EQ(fifo, 7);
    // The names this library does not have at all.
    for (const char* name : {"VRN_ChangeProgrammableGain", "VRN_GetProgrammableGain", "VRN_SetDacCounts",
                             "VRN_CheckMemory", "VRN_StartUSBThread", "VRN_EndUSBThread", "VRN_GetPeakDataArray",
                             "VRN_USB_Get_PDA_Data_AUTO", "VRN_SA_ResetBoard"}) {
        EXPECT_EQ(plat::GetProcAddress(module_, name), nullptr) << name;
    }
}

}  // namespace
}  // namespace vrn32nt::testing
