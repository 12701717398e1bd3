#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "LoadedCopy.h"
#include "ScriptedPrompt.h"
#include "UnitSetupFixture.h"

// With Wavelength Interpolation on, the live trace is resampled onto the output grid: whichever export moves
// the wavelength table, the next frame's features move on the grid by as much.
namespace vrn32::testing {
namespace {

using InitFn = int16_t (*)(const char*, float*, int*, int16_t, int16_t);
using ConvertFn = int16_t (*)(float*, float*, char*, float*, int*, float*, int*, int16_t);
using LinearizeFn = void (*)(int16_t, float*, float*, float*, int);
using GetArrayFn = int (*)(int*, int*, int, int*);
using LoadArrayFn = int (*)(int*, int, int*);
using PixelCalFn = int (*)(char*, float*, int16_t*, int, int);

constexpr const char* kSetup = "c:\\vrn32\\unit.stp";
constexpr const char* kDefaults = "c:\\vrn32\\default.s$$";
constexpr int kPixels = 256;
constexpr int kTableSelector = 3;
constexpr float kGridStep = 0.5f;
// Three grid steps: a feature at grid point k moves to k + 3.
constexpr float kShiftNm = 1.5f;
constexpr int kShiftPoints = 3;

// An export that writes the wavelength table.
struct TableWriter {
    const char* name;
    std::function<void(std::vector<float>&)> write;
};

class ResampledAxisRoad : public LoadedCopy {
  protected:
    void Bring() {
        Describe(
            "[Unit0]\nInterface=usb\nSerialNo=SIM1001\nDetectorType=2\nNumPix=256\nPattern=1\nNoise=0\n"
            "ReadNoise=0\n");
        Install("SIM1001");
        UnitSetup setup;
        setup.numPix = kPixels;
        setup.integrationTime = 0.01f;
        WriteUnitSetup(setup, kSetup, kDefaults);
        ASSERT_NE(Load(), nullptr);
        x_.assign(kArrayElements, 0.0f);
        y_.assign(kArrayElements, 0.0f);
        int points = 0;
        ASSERT_EQ(Get<InitFn>("VRN_Init")(kSetup, x_.data(), &points, -1, 0x300), 0);
        Get<int (*)(int)>("VRN_FreeRunningManual")(1);
        Get<int (*)()>("VRN_Retrigger")();
        float step = kGridStep, stop = 940.0f, start = 880.0f;
        Get<LinearizeFn>("VRN_LinearizeLive")(0, &step, &stop, &start, 0);
    }
    // The trace of the next result.
    std::vector<float> NextTrace() {
        auto convert = Get<ConvertFn>("VRN_Convert");
        int ready = 0, count = 0;
        char status[256] = "";
        float poll = 0.0f;
        for (int i = 0; i < 50 && ready != 1; ++i)
            convert(y_.data(), nullptr, status, &poll, &ready, x_.data(), &count, 0);
        EXPECT_EQ(ready, 1) << status;
        EXPECT_GT(count, 100);
        return std::vector<float>(y_.begin(), y_.begin() + count);
    }
    std::vector<float> Table() {
        std::vector<float> table(kArrayElements);
        int count = 0;
        Get<GetArrayFn>("VRN_GetInternalArray")(reinterpret_cast<int*>(table.data()), &count, kTableSelector,
                                                nullptr);
        table.resize(size_t(count));
        return table;
    }
    std::vector<TableWriter> Writers() {
        return {
            {"VRN_LoadInternalArray",
             [this](std::vector<float>& table) {
                 Get<LoadArrayFn>("VRN_LoadInternalArray")(reinterpret_cast<int*>(table.data()),
                                                           kTableSelector, nullptr);
             }},
            {"VRN_ChangePixelCal",
             [this](std::vector<float>& table) {
                 std::vector<int16_t> pixels(table.size());
                 for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = int16_t(i + 1);
                 EXPECT_GT(Get<PixelCalFn>("VRN_ChangePixelCal")(nullptr, table.data(), pixels.data(),
                                                                 int(table.size()), 0),
                           0);
             }},
            // The manual shift moves the table from its base copy, which the two above leave equal to it.
            {"VRN_ShiftWavelengthCal",
             [this](std::vector<float>&) {
                 Get<float (*)(float, int)>("VRN_ShiftWavelengthCal")(kShiftNm, 1);
             }},
        };
    }
    std::vector<float> x_, y_;
};

TEST_F(ResampledAxisRoad, EveryWriterOfTheTableMovesTheNextResampledFrame) {
    for (const auto& writer : Writers()) {
        SCOPED_TRACE(writer.name);
        Bring();
        const std::vector<float> before = NextTrace();
        std::vector<float> table = Table();
        ASSERT_EQ(table.size(), size_t(kPixels));
        for (float& nm : table) nm += kShiftNm;
        writer.write(table);
        const std::vector<float> after = NextTrace();
        ASSERT_EQ(after.size(), before.size());
        // The simulated pattern rises along the detector: a table moved up puts each value further right.
        for (size_t k = 10; k + 10 < after.size(); ++k) {
            EXPECT_NEAR(after[k], before[k - kShiftPoints], 0.05f) << "grid point " << k;
            if (std::abs(after[k] - before[k - kShiftPoints]) > 0.05f) break;
        }
        UnloadAndDiscard();
    }
}

// Without the grid the live axis is the table itself, kept between frames: each writer moves the next
// frame's axis.
TEST_F(ResampledAxisRoad, EveryWriterOfTheTableMovesTheNextFramesAxis) {
    for (const auto& writer : Writers()) {
        SCOPED_TRACE(writer.name);
        Bring();
        float step = kGridStep, stop = 940.0f, start = 880.0f;
        Get<LinearizeFn>("VRN_LinearizeLive")(1, &step, &stop, &start, 0);
        NextTrace();
        std::vector<float> table = Table();
        ASSERT_EQ(table.size(), size_t(kPixels));
        ASSERT_EQ(std::vector<float>(x_.begin(), x_.begin() + kPixels), table);
        for (float& nm : table) nm += kShiftNm;
        writer.write(table);
        NextTrace();
        EXPECT_EQ(std::vector<float>(x_.begin(), x_.begin() + kPixels), table);
        UnloadAndDiscard();
    }
}

// Each frame builds the axis in nanometres and converts it to the document's x units: frame after frame the
// axis is the grid in wavenumbers, never a conversion of the last frame's conversion.
TEST_F(ResampledAxisRoad, AnAxisInOtherUnitsStaysTheGridInThoseUnits) {
    Bring();
    Get<void (*)(int, float)>("VRN_ChangeXunits")(1, 0.0f);
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        NextTrace();
        for (int k : {0, 40, 120}) EXPECT_NEAR(x_[size_t(k)], 1.0e7f / (880.0f + kGridStep * float(k)), 0.5f);
    }
    UnloadAndDiscard();
}

// The live first derivative is per nanometre: after the grid's step changes it is the same slope, not one
// divided by the step it was set on.
TEST_F(ResampledAxisRoad, TheLiveDerivativeFollowsTheGridsStep) {
    Bring();
    NextTrace();
    ASSERT_EQ(Get<int (*)(int, int, int)>("VRN_OnCalcSavGolay")(2, 5, 1), 1);
    const std::vector<float> halfNm = NextTrace();
    float step = 1.0f, stop = 960.0f, start = 860.0f;
    Get<LinearizeFn>("VRN_LinearizeLive")(0, &step, &stop, &start, 0);
    const std::vector<float> wholeNm = NextTrace();
    // 900 nm on each grid.
    const float slope = halfNm.at(40);
    EXPECT_GT(slope, 0.0f);
    EXPECT_NEAR(wholeNm.at(40), slope, 0.02f * slope);
    UnloadAndDiscard();
}

}  // namespace
}  // namespace vrn32::testing
