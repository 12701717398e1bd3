#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LoadedCopy.h"
#include "UnitSetupFixture.h"

// Boards reached through registers - on the ports, behind the 8255 card, on NI-DAQ digital ports - with every
// detector family in every trigger mode the path offers, through a loaded copy: every point of the spectrum
// the caller gets is the pixel the unit sent for it. The expected values are the simulated unit's pattern
// (pixel p holds 1000 + 7 p), mapped by the setup's pixel index (point k is pixel k + 1).
namespace vrn32::testing {
namespace {

using ConvertFn = int16_t (*)(float*, float*, char*, float*, int*, float*, int*, int16_t);

constexpr const char* kSetup = "c:\\vrn32\\unit.stp";
constexpr const char* kDefaults = "c:\\vrn32\\default.s$$";
constexpr int kPixels = 256;
// The driver's detector table gives a family-0 detector 1754 pixels whatever the setup says.
constexpr int kFamily0Pixels = 1754;
constexpr int kPatternBase = 1000;
constexpr int kPatternStep = 7;

struct RegisterPath {
    const char* units;  // the unit's description less its detector
    uint32_t kind;      // installed interface type: 0 a board on the ports, 1 and 2 digital I/O cards
    int nidaqDev;
    bool throughCard;  // the board's registers are reached through the card's ports
};

constexpr RegisterPath kPorts{"Interface=port\nBaseAddress=0x300\n", 0, 0, false};
// The 8255 card as the driver finds it: a register-level card that NI-DAQ reports with its port base.
constexpr RegisterPath kAdapterCard{"Interface=nidaq\nNidaqDevice=1\nNidaqTypeCode=35\nNidaqBase=0x240\n", 1,
                                    1, true};
constexpr RegisterPath kNidaqPorts{"Interface=nidaq\nNidaqDevice=2\nNidaqTypeCode=256\n", 2, 2, true};

// Board-timed single frames (0) and averaged blocks (1), the polled internal cycle (2, 4), the triggered
// single shot (3, 5), the externally triggered averaged block (11), and on the area-capable families a binned
// area mode, automatic (15) and externally triggered (19). Behind a card family 3 has no readout at all and
// family 2 no polled one, which the polled cycle and the triggered single shot take.
std::vector<int> ModesOf(int family, bool throughCard) {
    if (throughCard && family == 3) return {};
    if (throughCard && family == 2) return {0, 1, 11};
    std::vector<int> modes = {0, 1, 2, 3, 4, 5, 11};
    if (family == 4 || family == 5) modes.insert(modes.end(), {15, 19});
    return modes;
}

// The value a point of the spectrum holds: the pixel it maps to. Family 0 leads with its two frame-start
// words (pixel 1 is the second, 0x0000); families 2 and 4 send no word for the last pixel, which repeats the
// one before.
float ExpectedPoint(int family, int numPix, int k) {
    int pixel = k + 1;
    if (family == 0 && pixel == 1) return 0.0f;
    if ((family == 2 || family == 4) && pixel == numPix) pixel = numPix - 1;
    const int mask = family == 0 ? 0x3FFF : 0xFFFF;
    return static_cast<float>((kPatternBase + pixel * kPatternStep) & mask);
}

struct ReadoutCase {
    RegisterPath path;
    int family;
};

// Every family the path has a readout of.
std::vector<ReadoutCase> EveryReadoutOf(const RegisterPath& path) {
    std::vector<ReadoutCase> cases;
    for (int family = 0; family <= 5; ++family) {
        if (!ModesOf(family, path.throughCard).empty()) cases.push_back({path, family});
    }
    return cases;
}

class RegisterReadoutRoad : public LoadedCopy, public ::testing::WithParamInterface<ReadoutCase> {
  protected:
    const RegisterPath& PathCase() const { return GetParam().path; }
    int Family() const { return GetParam().family; }
    int Pixels() const { return Family() == 0 ? kFamily0Pixels : kPixels; }

    void Bring(int mode) {
        const RegisterPath& path = PathCase();
        const int family = Family();
        // A small frame store keeps the board-timed block reads short; it still holds several frames.
        Describe(std::string("[Unit0]\nSerialNo=SIM1001\n") + path.units +
                 "DetectorType=" + std::to_string(family) + "\nNumPix=" + std::to_string(Pixels()) +
                 "\nFifoSizeK=16\nPattern=1\nNoise=0\nReadNoise=0\nExternalTriggerHz=20\n" +
                 (family == 1 ? "InterleaveOddEven=1\n" : ""));
        Install("SIM1001", path.kind);
        UnitSetup setup;
        setup.family = family;
        setup.numPix = Pixels();
        setup.fifoSizeK = 16;
        setup.nidaqDev = path.nidaqDev;
        setup.integrationTime = 0.01f;
        setup.triggerMode = mode;
        WriteUnitSetup(setup, kSetup, kDefaults);
        LoadAndInit(kSetup);
        if (HasFatalFailure()) return;
        Get<int (*)(int)>("VRN_FreeRunningManual")(1);
    }

    void ExpectNoSpectrum() {
        Get<int (*)()>("VRN_Retrigger")();
        auto convert = Get<ConvertFn>("VRN_Convert");
        std::vector<float> x(kArrayElements), y(kArrayElements);
        char status[256] = "";
        for (int i = 0; i < 50; ++i) {
            int ready = 0, count = 0;
            float poll = 0.0f;
            convert(y.data(), nullptr, status, &poll, &ready, x.data(), &count, 0);
            ASSERT_EQ(ready, 0) << "step " << i << ": " << status;
        }
    }

    // Retriggers and steps until a spectrum is ready; checks every point of it.
    void ExpectEveryPixel() {
        Get<int (*)()>("VRN_Retrigger")();
        auto convert = Get<ConvertFn>("VRN_Convert");
        std::vector<float> x(kArrayElements), y(kArrayElements, -1.0f);
        int ready = 0, count = 0;
        char status[256] = "";
        for (int i = 0; i < 200 && ready != 1; ++i) {
            float poll = 0.0f;
            convert(y.data(), nullptr, status, &poll, &ready, x.data(), &count, 0);
        }
        ASSERT_EQ(ready, 1) << status;
        ASSERT_EQ(count, Pixels());
        int wrong = 0;
        for (int k = 0; k < count && wrong < 5; ++k) {
            const float expected = ExpectedPoint(Family(), Pixels(), k);
            if (y[k] != expected) {
                ++wrong;
                ADD_FAILURE() << "point " << k << " of " << count << ": " << y[k] << ", the unit sent "
                              << expected;
            }
        }
    }
};

TEST_P(RegisterReadoutRoad, GivesEveryPixelOfTheUnitsFrameInEveryMode) {
    const std::vector<int> modes = ModesOf(Family(), PathCase().throughCard);
    Bring(modes.front());
    if (HasFatalFailure()) return;
    auto changeMode = Get<void (*)(int16_t*)>("VRN_ChangeTriggerMode");
    for (int mode : modes) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        int16_t m = static_cast<int16_t>(mode);
        changeMode(&m);
        ExpectEveryPixel();
    }
    // Behind a card family 2 has no polled readout: the polled cycle and the triggered single shot bring no
    // spectrum, never the last one again.
    if (PathCase().throughCard && Family() == 2) {
        for (int mode : {2, 3, 4, 5}) {
            SCOPED_TRACE("mode " + std::to_string(mode));
            int16_t m = static_cast<int16_t>(mode);
            changeMode(&m);
            ExpectNoSpectrum();
        }
    }
}

std::string CaseName(const ::testing::TestParamInfo<ReadoutCase>& info) {
    return "Family" + std::to_string(info.param.family);
}

// A suite per path keeps each within the time a suite is given.
INSTANTIATE_TEST_SUITE_P(OnPorts, RegisterReadoutRoad, ::testing::ValuesIn(EveryReadoutOf(kPorts)), CaseName);
INSTANTIATE_TEST_SUITE_P(OnTheAdapterCard, RegisterReadoutRoad,
                         ::testing::ValuesIn(EveryReadoutOf(kAdapterCard)), CaseName);
INSTANTIATE_TEST_SUITE_P(OnNidaqPorts, RegisterReadoutRoad, ::testing::ValuesIn(EveryReadoutOf(kNidaqPorts)),
                         CaseName);

}  // namespace
}  // namespace vrn32::testing
