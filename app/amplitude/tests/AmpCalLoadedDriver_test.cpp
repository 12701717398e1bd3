// The amplitude calibration commands against a loaded driver copy on the simulated unit.
#ifdef LUMO_WITH_VRN32
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "AmpCalSetFiles.h"
#include "AmpCalSynthetic.h"
#include "AmplitudeLinearization.h"
#include "LoadedCopy.h"
#include "UnitSetupFixture.h"
#include "plat/Profile.h"

namespace {

using InitFn = int16_t (*)(const char*, float*, int*, int16_t, int16_t);
using GetArrayFn = int (*)(int*, int*, int, int*);
constexpr const char* kSetup = "c:\\vrn32\\unit.stp";
constexpr const char* kDefaults = "c:\\vrn32\\default.s$$";

// Stands in for the view with the amplitude unit already at 1 and discards points and traces, so a
// run can be judged only by the driver's answers and the linearization object.
class NullView : public AmpLinView {
  public:
    int AmplitudeUnit() override { return 1; }
    void SetAmplitudeUnit(int) override {}
    void EditLinearizationPoints(std::vector<double>&, std::vector<double>&) override {}
    void CreateTrace(const std::vector<float>&, const std::vector<float>&) override {}
};

// Each test loads its own driver through BringUp, which must succeed before Corrected is used
// because that sizes its buffer from points_.
class AmpCalLoadedDriver : public vrn32::testing::LoadedCopy {
  protected:
    // A unit brought up from its setup with pixel linearization on.
    void BringUp() {
        Install("SIM1001");
        vrn32::testing::WriteUnitSetup(vrn32::testing::UnitSetup{}, kSetup, kDefaults);
        // Added after the setup is written and before VRN_Init is handed that file, so the unit
        // starts with the setting on.
        ASSERT_TRUE(plat::WritePrivateProfileString("Setup", "SA_LinearizePixels", "1", kSetup));
        ASSERT_NE(Load(), nullptr);
        std::vector<float> x(4096);
        int points = 0;
        ASSERT_EQ(Get<InitFn>("VRN_Init")(kSetup, x.data(), &points, -1, 0x300), 0);
        ASSERT_GT(points, amptest::kPixels);
        points_ = points;
    }
    // The driver's linearity correction of whole `counts` (point i of the processed order), as floats.
    std::vector<float> Corrected(const std::vector<int>& counts) {
        // The buffer spans the whole device and is zero past the given counts; `counts` may not be
        // longer than points_, or the copy would run off its end.
        std::vector<int> bits(size_t(points_), 0);
        std::copy(counts.begin(), counts.end(), bits.begin());
        // The one array goes both ways: whole counts in, float bit patterns out, hence the memcpy
        // below instead of a conversion.
        Get<GetArrayFn>("VRN_GetInternalArray")(bits.data(), nullptr, 17, nullptr);
        std::vector<float> out(counts.size());
        std::memcpy(out.data(), bits.data(), counts.size() * sizeof(float));
        return out;
    }
    int points_ = 0;
};

TEST_F(AmpCalLoadedDriver, HandedCoefficientsLinearizeTheDriversOutput) {
    plat::testing::ScriptedPrompt prompts;
    prompts.AnswerAllMessages(plat::IDOK);
    // A fatal assertion inside BringUp only returns from BringUp; this wrapper ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(BringUp());
    std::vector<int16_t> pixels(size_t(points_) + 16);
    int count = 0;
    Get<int (*)(int16_t*, int*)>("VRN_GetPixelIndexArray")(pixels.data(), &count);
    ASSERT_EQ(count, points_);

    // Measured counts of points whose true exposure spans the fitted range, bent as their pixel's parity
    // says.
    std::vector<float> exposure(amptest::kPixels);
    std::vector<int> measured(amptest::kPixels);
    for (int i = 0; i < amptest::kPixels; ++i) {
        exposure[size_t(i)] = static_cast<float>(6000.0 + 700.0 * i);
        // Parity comes from the driver's pixel index, not from i, as the processed order need not
        // follow the pixel order. Point 10 has exposure 13000 and is bent by whichever response
        // its pixel calls for.
        measured[size_t(i)] = static_cast<int>(std::lround((pixels[size_t(i)] & 1)
                                                               ? amptest::OddResponse(exposure[size_t(i)])
                                                               : amptest::EvenResponse(exposure[size_t(i)])));
    }
    // Taken before the run hands over coefficients, so the same counts can be compared on both
    // sides of it.
    const std::vector<float> before = Corrected(measured);

    const AmpCalDriver driver = AmpCalDriver::FromModule(module_);
    NullView view;
    AmplitudeLinearization lin(driver, view);
    ASSERT_EQ(lin.Run(amptest::WriteSet(home_, 40, true), true), AmplitudeLinearization::Result::Done);

    const std::vector<float> after = Corrected(measured);
    int changed = 0;
    for (int i = 0; i < amptest::kPixels; ++i) {
        // The ratio may be off by 0.2 percent, which is 26 counts at an exposure of 13000.
        EXPECT_NEAR(after[size_t(i)] / exposure[size_t(i)], 1.0f, 2e-3f)
            << i << " pixel " << pixels[size_t(i)];
        changed += after[size_t(i)] != before[size_t(i)];
    }
    // Every point must differ from its earlier value, so a driver that ignored the coefficients
    // cannot pass.
    EXPECT_EQ(changed, amptest::kPixels);

    // The driver reports what it was given.
    std::vector<double> even(22), odd(22);
    int evenModel = -1, oddModel = -1;
    char evenName[128] = {}, oddName[128] = {};
    Get<void (*)(double*, int*, char*, double*, int*, char*)>("VRN_GetAmpCalVars")(
        even.data(), &evenModel, evenName, odd.data(), &oddModel, oddName);
    EXPECT_EQ(evenModel, 0);
    EXPECT_EQ(std::string(oddName), "High Precision Polynomial Order " + std::to_string(lin.Odd().order));
    // Compared exactly, as the coefficient should come back as the same double that was fitted.
    EXPECT_EQ(odd[1], lin.Odd().coeffs[1]);
}

}  // namespace
#endif
