#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "LoadedCopy.h"
#include "ScriptedPrompt.h"
#include "UnitSetupFixture.h"

// Every family of simulated USB unit, in every trigger mode it may run, through a loaded copy: the spectrum
// that reaches the caller is the unit's frame, whatever the readout column. The port bus reads 0xFF where no
// board sits, so a readout taken from the ports instead of the unit's frame packets shows as a flat 0x7FFF
// trace.
namespace vrn32::testing {
namespace {

using ConvertFn = int16_t (*)(float*, float*, char*, float*, int*, float*, int*, int16_t);

constexpr const char* kSetup = "c:\\vrn32\\unit.stp";
constexpr const char* kDefaults = "c:\\vrn32\\default.s$$";
constexpr int kPixels = 256;
// A family-0 detector has 1754 pixels in the driver's detector table, whatever pixel count the setup holds;
// the simulated unit sends frames of that length, so that a block of frames splits where the unit's do.
constexpr int kFamily0Pixels = 1754;
constexpr float kPatternStep = 7.0f;

// Board-timed single frames (0) and averaged blocks (1), the polled internal cycle (2, 4), the triggered
// single shot (3, 5), the externally triggered averaged block (11), and on the area-capable families a binned
// area mode, automatic (15) and externally triggered (19).
std::vector<int> ModesOf(int family) {
    std::vector<int> modes = {0, 1, 2, 3, 4, 5, 11};
    if (family == 4 || family == 5) modes.insert(modes.end(), {15, 19});
    return modes;
}

class UsbReadoutRoad : public LoadedCopy, public ::testing::WithParamInterface<int> {
  protected:
    // Brings up a unit of the family under test, starting in `mode`.
    void Bring(int mode) {
        const int family = GetParam();
        const int pixels = family == 0 ? kFamily0Pixels : kPixels;
        // The driver's detector table reads family 1 odd pixels first; the unit sends them so.
        Describe("[Unit0]\nInterface=usb\nSerialNo=SIM1001\nDetectorType=" + std::to_string(family) +
                 "\nNumPix=" + std::to_string(pixels) +
                 "\nPattern=1\nNoise=0\nReadNoise=0\nExternalTriggerHz=20\n" +
                 (family == 1 ? "InterleaveOddEven=1\n" : ""));
        Install("SIM1001");
        UnitSetup setup;
        setup.family = family;
        setup.numPix = pixels;
        setup.integrationTime = 0.01f;
        setup.triggerMode = mode;
        WriteUnitSetup(setup, kSetup, kDefaults);
        LoadAndInit(kSetup);
        if (HasFatalFailure()) return;
        Get<int (*)(int)>("VRN_FreeRunningManual")(1);
    }
    // Retriggers and steps until a spectrum is ready; checks it is the unit's pattern.
    void ExpectThePattern() {
        Get<int (*)()>("VRN_Retrigger")();
        auto convert = Get<ConvertFn>("VRN_Convert");
        std::vector<float> x(kArrayElements), y(kArrayElements, 0.0f);
        int ready = 0, count = 0;
        char status[256] = "";
        for (int i = 0; i < 200 && ready != 1; ++i) {
            float poll = 0.0f;
            convert(y.data(), nullptr, status, &poll, &ready, x.data(), &count, 0);
        }
        EXPECT_EQ(ready, 1) << status;
        EXPECT_GT(count, 40);
        if (ready != 1 || count <= 40) return;
        // The simulated pattern rises by its step from pixel to pixel; a floating bus gives one flat value.
        for (int k = 10; k < count - 10; ++k) {
            EXPECT_FLOAT_EQ(y[k + 1] - y[k], kPatternStep)
                << "point " << k << " of " << count << ": " << y[k];
            if (y[k + 1] - y[k] != kPatternStep) break;
        }
        // The last point is the detector's last pixel or, where the unit sends no word for it, repeats the
        // pixel before: never a value no frame brought.
        const float lastStep = y[count - 1] - y[count - 2];
        EXPECT_TRUE(lastStep == 0.0f || lastStep == kPatternStep) << "last point " << y[count - 1];
        EXPECT_GT(y[10], 1000.0f);
        EXPECT_LT(y[10], 1000.0f + 20 * kPatternStep);
    }
};

TEST_P(UsbReadoutRoad, GivesTheUnitsFrameInEveryMode) {
    Bring(2);
    auto changeMode = Get<void (*)(int16_t*)>("VRN_ChangeTriggerMode");
    for (int mode : ModesOf(GetParam())) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        int16_t m = static_cast<int16_t>(mode);
        changeMode(&m);
        ExpectThePattern();
    }
}

// Averaged blocks from the first spectrum on, with no single frame read before them.
TEST_P(UsbReadoutRoad, AveragedBlocksFromTheStartGiveTheUnitsFrame) {
    Bring(1);
    ExpectThePattern();
}

INSTANTIATE_TEST_SUITE_P(EveryFamily, UsbReadoutRoad, ::testing::Range(0, 6),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Family" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace vrn32::testing
