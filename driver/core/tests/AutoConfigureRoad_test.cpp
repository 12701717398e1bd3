#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "LoadedCopy.h"
#include "UnitSetupFixture.h"

// Auto-configure through a loaded copy on the simulated USB unit with its lamp on: the run moves the
// integration time until the peak of the processed spectrum sits in the target window, and ends there.
namespace vrn32::testing {
namespace {

using InitFn = int16_t (*)(const char*, float*, int*, int16_t, int16_t);
using ConvertFn = int16_t (*)(float*, float*, char*, float*, int*, float*, int*, int16_t);
using IntFn = int (*)(int);
using TimeFn = void (*)(float*, float*);

constexpr const char* kSetup = "c:\\vrn32\\unit.stp";
constexpr const char* kDefaults = "c:\\vrn32\\default.s$$";
// The window aimed at on a 16-bit detector: 50500 counts, from 0.9 to 1.1 times that.
constexpr float kTarget = 50500.0f, kLower = 0.9f * kTarget, kUpper = 1.1f * kTarget;
// One count of the fast integration clock of the simulated family-2 board, the register's rounding.
constexpr float kClockPeriod = 0.00001f;

class AutoConfigureRoad : public LoadedCopy {
  protected:
    void SetUp() override {
        x_.assign(kArrayElements, 0.0f);
        y_.assign(kArrayElements, 0.0f);
        // Without noise every frame at one integration time has the same peak.
        Describe("[Unit0]\nInterface=usb\nSerialNo=SIM1001\nNoise=0\n");
        const UnitSetup setup;
        Install(setup.serial);
        WriteUnitSetup(setup, kSetup, kDefaults);
        ASSERT_NE(Load(), nullptr);
        int points = 0;
        ASSERT_EQ(Get<InitFn>("VRN_Init")(kSetup, x_.data(), &points, -1, 0x300), 0);
        convert_ = Get<ConvertFn>("VRN_Convert");
        autoConfigure_ = Get<IntFn>("VRN_AutoConfigure");
        Get<IntFn>("VRN_FreeRunningManual")(1);
        Get<int (*)()>("VRN_Retrigger")();
        Get<void (*)()>("VRN_LampON")();
    }
    // The peak of the next processed spectrum.
    float NextPeak() {
        for (int step = 0; step < 50; ++step) {
            char status[256] = "";
            float poll = 0.0f;
            int ready = 0, count = 0;
            convert_(y_.data(), nullptr, status, &poll, &ready, x_.data(), &count, 0);
            if (ready == 1 && count > 0) return *std::max_element(y_.begin(), y_.begin() + count);
        }
        ADD_FAILURE() << "no spectrum";
        return 0.0f;
    }
    float IntegrationTime() {
        float t = 0.0f, poll = 0.0f;
        Get<TimeFn>("VRN_GetIntegrateTime")(&t, &poll);
        return t;
    }
    // Sets the integration time and gives the time the board integrates with its peak. The first frame after
    // reprogramming the timer is the preset's short one, so the peak is taken from a later frame.
    std::pair<float, float> PeakAt(float requested) {
        float poll = 0.0f;
        Get<TimeFn>("VRN_ChangeIntTime")(&requested, &poll);
        NextPeak();
        NextPeak();
        return {IntegrationTime(), NextPeak()};
    }
    // Runs auto-configure to its end; the number of spectra it took.
    int RunToTheEnd() {
        EXPECT_EQ(autoConfigure_(3), 1);
        int spectra = 0;
        while (autoConfigure_(2) == 1 && spectra < 400) {
            NextPeak();
            ++spectra;
        }
        EXPECT_EQ(autoConfigure_(2), 0) << "still running after " << spectra << " spectra";
        return spectra;
    }

    ConvertFn convert_ = nullptr;
    IntFn autoConfigure_ = nullptr;
    std::vector<float> x_, y_;
};

struct StartCase {
    const char* name;
    float startTime;
    int halvings;  // saturated starts halve the time until the peak is no longer above the window
    bool jumps;    // a peak outside the window makes a jump in proportion to the target
};

TEST_F(AutoConfigureRoad, PeakEndsInsideTheWindowWhereverItStarts) {
    const StartCase cases[] = {
        {"dim", 0.05f, 0, true},
        {"saturated", 0.5f, 2, true},
        {"already inside", 0.16f, 0, false},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        // What the search does on this lamp: halve while the peak is above the window, then jump in
        // proportion to the target unless the peak has landed inside.
        auto [t, peak] = PeakAt(c.startTime);
        int halvings = 0;
        while (peak > kUpper && halvings < 10) {
            std::tie(t, peak) = PeakAt(t / 2.0f);
            ++halvings;
        }
        EXPECT_EQ(halvings, c.halvings);
        const bool inside = peak > kLower && peak < kUpper;
        ASSERT_EQ(inside, !c.jumps) << peak;
        const float expected = inside ? t : kTarget / peak * t;

        PeakAt(c.startTime);
        const int spectra = RunToTheEnd();
        // A step every fourth spectrum: the start, the halvings, the jump and the step that finds it settled.
        EXPECT_LE(spectra, 4 * (2 + c.halvings + (c.jumps ? 1 : 0)));
        EXPECT_NEAR(IntegrationTime(), expected, kClockPeriod);
        NextPeak();  // the timer preset's frame of the last re-applied integration time
        for (int i = 0; i < 2; ++i) {
            const float settled = NextPeak();
            EXPECT_GT(settled, kLower);
            EXPECT_LT(settled, kUpper);
        }
    }
}

}  // namespace
}  // namespace vrn32::testing
