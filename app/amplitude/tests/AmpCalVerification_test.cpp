// Verification of a linearization by replaying a calibration set through a loaded driver copy.
#ifdef LUMO_WITH_VRN32
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "AmpCalSetFiles.h"
#include "AmpCalSynthetic.h"
#include "AmplitudeLinearization.h"
#include "AmplitudeVerification.h"
#include "LoadedCopy.h"
#include "UnitSetupFixture.h"
#include "plat/Profile.h"

namespace {

using InitFn = int16_t (*)(const char*, float*, int*, int16_t, int16_t);
constexpr const char* kSetup = "c:\\vrn32\\unit.stp";
constexpr const char* kDefaults = "c:\\vrn32\\default.s$$";

class QuietView : public AmpLinView {
  public:
    int AmplitudeUnit() override { return 1; }
    void SetAmplitudeUnit(int) override {}
    void EditLinearizationPoints(std::vector<double>&, std::vector<double>&) override {}
    void CreateTrace(const std::vector<float>&, const std::vector<float>&) override {}
};

class ChartView : public AmpVerifyView {
  public:
    int unit = 0;
    int settingsReads = 0;
    bool shown = false;
    std::vector<float> backgroundCopy;
    struct Subset {
        int number;
        std::vector<float> y;
        std::string file;
    };
    std::vector<Subset> subsets;
    std::function<void(int)> applyUnit = [](int) {};
    int AmplitudeUnit() override { return unit; }
    void SetAmplitudeUnit(int u) override {
        unit = u;
        applyUnit(u);
    }
    void ReadDeviceSettings() override { ++settingsReads; }
    float DeviceIntTime() override { return 0.1f; }
    void SetBackgroundCopy(const std::vector<float>& b) override { backgroundCopy = b; }
    void SetReferenceCopy(const std::vector<float>&) override {}
    void PutCalibrationSubset(int subset, const std::vector<float>&, const std::vector<float>& y,
                              const std::string& file) override {
        subsets.push_back({subset, y, file});
    }
    void ShowCalibrationSubsets() override { shown = true; }
};

class AmpCalVerification : public vrn32::testing::LoadedCopy {
  protected:
    void SetUp() override {
        Install("SIM1001");
        vrn32::testing::WriteUnitSetup(vrn32::testing::UnitSetup{}, kSetup, kDefaults);
        ASSERT_TRUE(plat::WritePrivateProfileString("Setup", "SA_LinearizePixels", "1", kSetup));
        ASSERT_NE(Load(), nullptr);
        std::vector<float> x(4096);
        int points = 0;
        ASSERT_EQ(Get<InitFn>("VRN_Init")(kSetup, x.data(), &points, -1, 0x300), 0);
        driver_ = AmpCalDriver::FromModule(module_);
    }
    std::vector<int> Background() {
        std::vector<int> bits(16385);
        const int n =
            Get<int (*)(int*, int*, int, int*)>("VRN_GetInternalArray")(bits.data(), nullptr, 0, nullptr);
        bits.resize(size_t(n));
        return bits;
    }
    AmpCalDriver driver_;
};

TEST_F(AmpCalVerification, ReplayedLevelsComeOutLinearAndTheDeviceIsRestored) {
    plat::testing::ScriptedPrompt prompts;
    prompts.AnswerAllMessages(plat::IDOK);
    // Hand the driver the linearization of a set, then verify on the first eleven pairs of that set.
    const std::string start = amptest::WriteSet(home_, 40, false);
    QuietView quiet;
    AmplitudeLinearization lin(driver_, quiet);
    ASSERT_EQ(lin.Run(start, false), AmplitudeLinearization::Result::Done);
    for (int i = 22; i < 80; ++i) std::filesystem::remove(AmpCalSetBase(start) + plat::CrtFormat(".%03d", i));
    const std::vector<int> before = Background();

    ChartView view;
    // The view's unit change is the driver's compensation mode.
    view.applyUnit = [this](int u) {
        using CompFn = void (*)(float*, float*, int16_t*, int16_t*, int16_t*, char*, char*);
        float degK = 0, multiplier = 0;
        int16_t calMode = 0, bgndMode = 0, refMode = 0;
        char refFile[260] = {}, binRefFile[260] = {};
        Get<CompFn>("VRN_GetCompensation")(&degK, &multiplier, &calMode, &bgndMode, &refMode, refFile,
                                           binRefFile);
        calMode = int16_t(u);
        Get<CompFn>("VRN_ChangeCompensation")(&degK, &multiplier, &calMode, &bgndMode, &refMode, refFile,
                                              binRefFile);
    };
    prompts.ExpectFile(start);
    EXPECT_EQ(VerifyLinearAmplitudeCal(driver_, view), 3);
    prompts.VerifyAllShown();
    EXPECT_EQ(prompts.Seen().back().caption, "Open Calibration Set");
    EXPECT_EQ(prompts.Seen().back().text, "Trace (*.000)|*.000;|All Files (*.*)|*.*||");
    EXPECT_EQ(view.unit, 1);
    EXPECT_TRUE(view.shown);
    ASSERT_EQ(view.subsets.size(), 3u);
    for (size_t s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        const int k = 10 * int(s);
        EXPECT_EQ(view.subsets[s].number, int(s) + 1);
        EXPECT_EQ(view.subsets[s].file, AmpCalSetBase(start) + plat::CrtFormat(".%03d", k));
        // Level file k (pair k / 2) at its own time, linearized back to its exposure.
        const double t = amptest::kFullTime * (1.0 - double(k / 2) / 40);
        ASSERT_GE(view.subsets[s].y.size(), size_t(amptest::kPixels));
        for (int i = 0; i < amptest::kPixels; ++i) {
            const double e = amptest::Rate(i) * t;
            EXPECT_NEAR(view.subsets[s].y[size_t(i)] / e, 1.0, 3e-3) << i;
        }
    }
    // The device's background comes back as it was, and so does the record's copy.
    EXPECT_EQ(Background(), before);
    EXPECT_EQ(view.backgroundCopy.size(), before.size());
}

TEST_F(AmpCalVerification, CancelledDialogRestoresEverything) {
    plat::testing::ScriptedPrompt prompts;
    const std::vector<int> before = Background();
    ChartView view;
    view.unit = 1;
    prompts.ExpectFile(std::nullopt);
    EXPECT_EQ(VerifyLinearAmplitudeCal(driver_, view), 0);
    EXPECT_FALSE(view.shown);
    EXPECT_EQ(Background(), before);
}

}  // namespace
#endif
