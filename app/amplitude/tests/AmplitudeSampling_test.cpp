// SMART amplitude-calibration sampling against a loaded driver copy on the simulated unit.
#ifdef LUMO_WITH_VRN32
#include "AmplitudeSampling.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "LoadedCopy.h"
#include "UnitSetupFixture.h"
#include "plat/Clock.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Profile.h"

namespace {

using InitFn = int16_t (*)(const char*, float*, int*, int16_t, int16_t);
using ConvertFn = int16_t (*)(float*, float*, char*, float*, int*, float*, int*, int16_t);
constexpr const char* kSetup = "c:\\vrn32\\unit.stp";
constexpr const char* kDefaults = "c:\\vrn32\\default.s$$";
constexpr const char* kStart = "c:\\cal\\$ampcal$.000";
constexpr float kIntTime = 0.1f;

// The main frame's part, done the way the frame does it: acquisitions are driver requests completed by
// VRN_Convert steps; samples are the next ready spectrum.
class SimFrame : public AmpCalFrame {
  public:
    explicit SimFrame(plat::HMODULE module)
        : convert_(plat::GetProc<ConvertFn>(module, "VRN_Convert")),
          acqbg_(plat::GetProc<void (*)()>(module, "VRN_Acqbg")),
          acqref_(plat::GetProc<void (*)()>(module, "VRN_Acqref")),
          y_(4096),
          x_(4096) {}

    std::optional<AmpCalSamplingSettings> settings = AmpCalSamplingSettings{};
    std::vector<int> shutter, units;
    std::vector<std::string> statuses;
    int backgroundCopies = 0;
    // Live spectrum number `spoilAt` (counting every saturation check) gets `spoilValue` at one point.
    int spoilAt = -1;
    float spoilValue = 0.0f;
    // Cancel is pressed while the status starts with this text.
    std::string cancelOn;

    std::optional<AmpCalSamplingSettings> AskSamplingSettings() override { return settings; }
    std::string ConfigurationFolder() override { return "c:\\vrn32\\"; }
    float AutoConfiguredIntTime() override { return kIntTime; }
    void XRange(float& start, float& stop, float& increment) override {
        start = 900.0f, stop = 1500.0f, increment = 2.0f;
    }
    void UpdateAllViews() override {}
    void StopScanTimer() override {}
    void AbortScan() override {}
    void SetShutter(int mode) override { shutter.push_back(mode); }
    void ClearLightSourceStable() override {}
    // The driver's own set-up prompts are the frame's business; they are answered here.
    bool AcquireBackground() override {
        plat::testing::ScriptedPrompt driverPrompts;
        driverPrompts.AnswerAllMessages(plat::IDOK);
        acqbg_();
        return Ready();
    }
    bool AcquireReference() override {
        plat::testing::ScriptedPrompt driverPrompts;
        driverPrompts.AnswerAllMessages(plat::IDOK);
        acqref_();
        return Ready();
    }
    bool SampleSignalLevel(int) override { return Ready(); }
    void SetCalUnits(int unit) override { units.push_back(unit); }
    std::vector<float> LiveSpectrum() override {
        std::vector<float> live(y_.begin(), y_.begin() + std::clamp(count_, 0, int(y_.size())));
        if (liveCalls_++ == spoilAt && !live.empty()) live[live.size() / 2] = spoilValue;
        return live;
    }
    void SetBackgroundCopy(const std::vector<float>&) override { ++backgroundCopies; }
    void ProgressOpen(int, int, const std::string& status) override { statuses.push_back(status); }
    void ProgressStatus(const std::string& status) override { statuses.push_back(status); }
    void ProgressStep() override {}
    void ProgressPos(int) override {}
    bool ProgressCancelPressed() override {
        return !cancelOn.empty() && statuses.back().rfind(cancelOn, 0) == 0;
    }
    void ProgressClose() override {}

  private:
    // Steps the driver as the scan timer would, letting (manual) time pass between steps.
    bool Ready() {
        for (int i = 0; i < 200; ++i) {
            char status[256] = {};
            float poll = 0.0f;
            int ready = 0;
            convert_(y_.data(), nullptr, status, &poll, &ready, x_.data(), &count_, 0);
            if (ready == 1) return count_ > 0;
            plat::Sleep(10);
        }
        return false;
    }
    ConvertFn convert_;
    void (*acqbg_)();
    void (*acqref_)();
    std::vector<float> y_, x_;
    int count_ = 0;
    int liveCalls_ = 0;
};

class AmplitudeSamplingTest : public vrn32::testing::LoadedCopy {
  protected:
    void SetUp() override {
        Install("SIM1001");
        vrn32::testing::WriteUnitSetup(vrn32::testing::UnitSetup{}, kSetup, kDefaults);
        ASSERT_TRUE(plat::WritePrivateProfileString("Setup", "SA_LinearizePixels", "1", kSetup));
        ASSERT_NE(Load(), nullptr);
        std::vector<float> x(4096);
        int points = 0;
        ASSERT_EQ(Get<InitFn>("VRN_Init")(kSetup, x.data(), &points, -1, 0x300), 0);
        Get<int (*)(int)>("VRN_FreeRunningManual")(1);
        Get<int (*)()>("VRN_Retrigger")();
        std::filesystem::create_directories(home_ / "c/cal");
        driver_ = AmpCalDriver::FromModule(module_);
        frame_ = std::make_unique<SimFrame>(module_);
    }
    static std::string File(int n) { return plat::ResolvePath(plat::CrtFormat("c:\\cal\\$ampcal$.%03d", n)); }
    // The numbered files present, counting from 000 until the first gap.
    static int Files() {
        int n = 0;
        while (std::filesystem::exists(File(n))) ++n;
        return n;
    }
    static double IntTime(int n) {
        const std::optional<double> v = SetFileIntTime(File(n));
        EXPECT_TRUE(v) << n;
        return v.value_or(-1.0);
    }
    bool Sample(plat::testing::ScriptedPrompt& prompts) {
        AmplitudeSampling sampling(driver_, *frame_, files_);
        const bool ran = sampling.SampleAmpCalSet();
        completed_ = sampling.Completed();
        prompts.VerifyAllShown();
        return ran;
    }

    AmpCalDriver driver_;
    std::unique_ptr<SimFrame> frame_;
    SequenceFileNames files_;
    bool completed_ = false;
};

TEST_F(AmplitudeSamplingTest, WritesLevelsAndReferencesAsNumberedFiles) {
    struct Case {
        unsigned levels;
        bool resample;
    };
    for (const Case c : {Case{3, true}, Case{3, false}, Case{1, true}}) {
        SCOPED_TRACE(plat::CrtFormat("%u levels, resample %d", c.levels, int(c.resample)));
        for (int i = 0; i < 10; ++i) std::filesystem::remove(File(i));
        frame_ = std::make_unique<SimFrame>(module_);
        frame_->settings = AmpCalSamplingSettings{c.levels, c.resample};
        plat::testing::ScriptedPrompt prompts;
        prompts.ExpectFile(kStart);
        ASSERT_TRUE(Sample(prompts));
        EXPECT_TRUE(completed_);
        ASSERT_EQ(prompts.Seen().size(), 1u);
        EXPECT_EQ(prompts.Seen()[0].caption, "Save Amp Cal BG");
        EXPECT_EQ(prompts.Seen()[0].text, "Amp Cal (*.000)|*.000;|All Files (*.*)|*.*||");

        // Level j at (1 - j/n) of the full time, each followed by its reference at the full time.
        ASSERT_EQ(Files(), int(2 * c.levels));
        for (unsigned j = 0; j < c.levels; ++j) {
            EXPECT_NEAR(IntTime(int(2 * j)), kIntTime * (1.0 - double(j) / c.levels), 1e-3) << j;
            EXPECT_NEAR(IntTime(int(2 * j + 1)), kIntTime, 1e-4) << j;
            if (!c.resample && j > 0) {
                EXPECT_EQ(plat::testing::ReadTextFile(File(int(2 * j + 1))),
                          plat::testing::ReadTextFile(File(1)));
            }
        }
        EXPECT_EQ(files_.Count(), int(2 * c.levels));
        EXPECT_EQ(frame_->statuses.front(), "Sampling Backgrounds...");
        EXPECT_EQ(frame_->statuses[1], "Sampling Background 0, IntTime= 0.100000");
        EXPECT_EQ(frame_->statuses.back(), "Level Sampling complete.");
        EXPECT_EQ(frame_->units, (std::vector<int>{0, 1}));
        EXPECT_EQ(frame_->shutter, (std::vector<int>{0, 0, 1}));
        // Each level loads its own background; each sampled reference background 0 again.
        EXPECT_EQ(frame_->backgroundCopies, int(c.levels + (c.resample ? c.levels : 1)));
    }
    // The driver's own linearization was switched off for the sampling.
    int a, b, cc, d, e = -1, f, g, h;
    Get<int (*)(int*, int*, int*, int*, int*, int*, int*, int*)>("VRN_GetMiscFlags")(&a, &b, &cc, &d, &e, &f,
                                                                                     &g, &h);
    EXPECT_EQ(e, 0);
}

TEST_F(AmplitudeSamplingTest, StopsAtSaturationOrConfirmedCancelKeepingWhatWasWritten) {
    struct Case {
        const char* what;
        int spoilAt;
        float value;
        const char* cancelOn;
        const char* message;
        int files;
    };
    // Three levels: live checks 0-2 are the backgrounds, then level 0, reference 0, level 1, ...
    const Case cases[] = {
        {"background saturated low", 0, 0.0f, "", "Background 0 Saturated LOW", 0},
        {"background saturated high", 2, 65535.0f, "", "Background 2 Saturated HIGH", 0},
        {"level saturated high", 5, 65535.0f, "", "Level 1 Saturated HIGH", 3},
        {"reference saturated low", 4, 0.0f, "", "Reference 0 Saturated LOW", 2},
        {"cancel at a level", -1, 0.0f, "Sampling Level 2", "Are you sure you want to Cancel?", 4},
        {"cancel at a background", -1, 0.0f, "Sampling Background 1", "Are you sure you want to Cancel?", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 10; ++i) std::filesystem::remove(File(i));
        frame_ = std::make_unique<SimFrame>(module_);
        frame_->settings = AmpCalSamplingSettings{3, true};
        frame_->spoilAt = c.spoilAt;
        frame_->spoilValue = c.value;
        frame_->cancelOn = c.cancelOn;
        plat::testing::ScriptedPrompt prompts;
        prompts.ExpectFile(kStart).ExpectMessage(c.message, plat::IDYES);
        EXPECT_TRUE(Sample(prompts));
        EXPECT_FALSE(completed_);
        EXPECT_EQ(Files(), c.files);
    }
}

TEST_F(AmplitudeSamplingTest, CancelledDialogsSampleNothing) {
    {
        frame_->settings.reset();
        plat::testing::ScriptedPrompt prompts;
        EXPECT_FALSE(Sample(prompts));
    }
    frame_->settings = AmpCalSamplingSettings{};
    plat::testing::ScriptedPrompt prompts;
    prompts.ExpectFile(std::nullopt);
    EXPECT_FALSE(Sample(prompts));
    EXPECT_TRUE(frame_->statuses.empty());
    EXPECT_EQ(Files(), 0);
}

}  // namespace
#endif
