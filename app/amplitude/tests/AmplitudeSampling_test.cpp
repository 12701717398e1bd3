// SMART amplitude-calibration sampling against a loaded driver copy on the simulated unit.
#ifdef LUMO_WITH_VRN32
#include "AmplitudeSampling.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "LoadedCopy.h"
#include "SimFrame.h"
#include "UnitSetupFixture.h"
#include "WriterRule.h"
#include "plat/Clock.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Profile.h"

namespace {

using amptest::SimFrame;

using InitFn = int16_t (*)(const char*, float*, int*, int16_t, int16_t);
constexpr const char* kSetup = "c:\\vrn32\\unit.stp";
constexpr const char* kDefaults = "c:\\vrn32\\default.s$$";
constexpr const char* kStart = "c:\\cal\\$ampcal$.000";
constexpr float kIntTime = amptest::SimFrame::kIntTime;

// Gives each test its own loaded driver copy, with a setup file, a frame and a file-name sequence.
// driver_ and frame_ are built from the same module_, so both act on one driver instance.
class AmplitudeSamplingTest : public vrn32::testing::LoadedCopy {
  protected:
    // The order matters: the setup file and its linearize key are written before VRN_Init is given
    // the file, and the frame comes last because it needs the axis VRN_Init returned.
    void SetUp() override {
        Install("SIM1001");
        vrn32::testing::WriteUnitSetup(vrn32::testing::UnitSetup{}, kSetup, kDefaults);
        // Linearization is turned on here so that the zero flag checked after sampling shows a
        // change, not a default.
        ASSERT_TRUE(plat::WritePrivateProfileString("Setup", "SA_LinearizePixels", "1", kSetup));
        ASSERT_NE(Load(), nullptr);
        std::vector<float> x(4096);
        int points = 0;
        ASSERT_EQ(Get<InitFn>("VRN_Init")(kSetup, x.data(), &points, -1, 0x300), 0);
        x.resize(size_t(std::clamp(points, 0, 4096)));
        axis_ = x;
        Get<int (*)(int)>("VRN_FreeRunningManual")(1);
        Get<int (*)()>("VRN_Retrigger")();
        std::filesystem::create_directories(home_ / "c/cal");
        driver_ = AmpCalDriver::FromModule(module_);
        frame_ = std::make_unique<SimFrame>(module_, axis_);
    }
    static std::string File(int n) { return plat::ResolvePath(plat::CrtFormat("c:\\cal\\$ampcal$.%03d", n)); }
    // The numbered files present, counting from 000 until the first gap.
    static int Files() {
        int n = 0;
        while (std::filesystem::exists(File(n))) ++n;
        return n;
    }
    // A file without a readable time records a failure and yields -1.0, which matches no expected
    // time. The check is non-fatal because a fatal one cannot be used in a function that returns a
    // value.
    static double IntTime(int n) {
        const std::optional<double> v = SetFileIntTime(File(n));
        EXPECT_TRUE(v) << n;
        return v.value_or(-1.0);
    }
    // Returns whether the run got past its dialogs: one stopped by saturation or a cancel still
    // returns true. completed_ tells those apart, and is copied out because the sampling object
    // ends with this call.
    bool Sample(plat::testing::ScriptedPrompt& prompts) {
        AmplitudeSampling sampling(driver_, *frame_, files_);
        const bool ran = sampling.SampleAmpCalSet();
        completed_ = sampling.Completed();
        prompts.VerifyAllShown();
        return ran;
    }

    AmpCalDriver driver_;
    std::vector<float> axis_;
    std::unique_ptr<SimFrame> frame_;
    // Not reset between the runs of one test, so the Count() check also shows that a new run
    // starts its numbering afresh.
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
        // Files() would count what an earlier case left: the six files of three levels would hide
        // that one level writes only two.
        for (int i = 0; i < 10; ++i) std::filesystem::remove(File(i));
        frame_ = std::make_unique<SimFrame>(module_, axis_);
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
            // With three levels and a full time of 0.1, files 000, 002 and 004 hold about 0.1,
            // 0.0667 and 0.0333, while 001, 003 and 005 hold 0.1.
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
    // e starts at -1, so a call that leaves it unwritten fails the check below.
    Get<int (*)(int*, int*, int*, int*, int*, int*, int*, int*)>("VRN_GetMiscFlags")(&a, &b, &cc, &d, &e, &f,
                                                                                     &g, &h);
    EXPECT_EQ(e, 0);
}

TEST_F(AmplitudeSamplingTest, StopsAtSaturationOrConfirmedCancelKeepingWhatWasWritten) {
    struct Case {
        const char* what;
        // Index of the saturation check to spoil, counted from 0 by the frame's RawCounts; -1
        // matches none.
        int spoilAt;
        float value;
        const char* cancelOn;
        const char* message;
        int files;
        const char* after = nullptr;  // what the command says once it has stopped
        bool shut = false;            // the set's folder is one the user may not change
    };
    const char* const kCancelled = "Sampling cancelled: the set is not complete.";
    // Three levels: live checks 0-2 are the backgrounds, then level 0, reference 0, level 1, ...
    const Case cases[] = {
        {"background saturated low", 0, 0.0f, "", "Background 0 Saturated LOW", 0},
        {"background saturated high", 2, 65535.0f, "", "Background 2 Saturated HIGH", 0},
        {"level saturated high", 5, 65535.0f, "", "Level 1 Saturated HIGH", 3},
        {"reference saturated low", 4, 0.0f, "", "Reference 0 Saturated LOW", 2},
        {"cancel at a level", -1, 0.0f, "Sampling Level 2", "Are you sure you want to Cancel?", 4,
         kCancelled},
        {"cancel at a background", -1, 0.0f, "Sampling Background 1", "Are you sure you want to Cancel?", 0,
         kCancelled},
        // The first file the driver cannot write is said once, naming it, and no later level is sampled.
        {"a file it cannot write", -1, 0.0f, "", "$ampcal$.000: Permission denied.", 0, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 10; ++i) std::filesystem::remove(File(i));
        frame_ = std::make_unique<SimFrame>(module_, axis_);
        frame_->settings = AmpCalSamplingSettings{3, true};
        frame_->spoilAt = c.spoilAt;
        frame_->spoilValue = c.value;
        frame_->cancelOn = c.cancelOn;
        plat::testing::ScriptedPrompt prompts;
        prompts.ExpectFile(kStart).ExpectMessage(c.message, plat::IDYES);
        if (c.after) prompts.ExpectMessage(c.after);
        const std::string folder = plat::ResolvePath("c:\\cal");
        if (c.shut) {
            chmod(folder.c_str(), 0555);
            // Root ignores permission bits, so the read-only folder only has its effect once that
            // override is lowered. The block ends before the folder's mode is restored.
            plat::testing::WithoutFileOverride lowered;
            ASSERT_TRUE(lowered.Lowered());
            EXPECT_TRUE(Sample(prompts));
        } else {
            EXPECT_TRUE(Sample(prompts));
        }
        chmod(folder.c_str(), 0755);
        prompts.VerifyAllShown();
        EXPECT_FALSE(completed_);
        EXPECT_EQ(Files(), c.files);
    }
}

TEST_F(AmplitudeSamplingTest, CancelledDialogsSampleNothing) {
    {
        // No settings stands for a cancelled settings dialog. No file prompt is scripted, since
        // the run must end before asking for one.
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
