#include "AutomaticCalibration.h"

#include <gtest/gtest.h>

#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "WriterRule.h"
#include "plat/NumberText.h"

namespace calibration {
namespace {

class AutomaticCalibration : public ::testing::Test {
  protected:
    AutomaticCalibration() {
        for (double p : {100.0, 400.0, 800.0, 1200.0, 1900.0})
            points_.push_back({p, EvalCalibration(p, kUnit), 1});
        for (int p = 1; p <= 2048; ++p) pixels_.entries.push_back(int16_t(p));
        pixels_.firstPixel = 1;
        read_.pitch = 14, read_.focal = 100, read_.angle = 10, read_.numPix = 2048, read_.order = 1;
        in_.points = &points_;
        in_.pixels = &pixels_;
        in_.numPix = 2048;
        in_.read = &read_;
        in_.best = &read_;
        in_.folder = home_.path() + "/";
        in_.baseName = "Unit12";
    }
    const CalCoefficients kUnit{850, 0.42, 0.5, -0.25};
    plat::testing::TempHome home_;
    std::vector<CalPoint> points_;
    PixelList pixels_;
    HardwareDescriptor read_;
    AutomaticCalibrationInputs in_;
};

// The calibration file and the fit's output file, each walked through the rule of the user's files; one that
// cannot be written is said, naming it.
TEST_F(AutomaticCalibration, CalibrationAndOutputFilesKeepTheUsersFileRule) {
    using plat::testing::ScriptedPrompt;
    using plat::testing::ScriptedThenSaidInAMessage;
    plat::testing::ExpectWriterRule("Save Calibration File",
                                    ScriptedThenSaidInAMessage([&](const std::string& path, ScriptedPrompt& said) {
                                        said.ExpectFile(path).ExpectFile(std::nullopt);
                                        AutomaticCalibrationResult result;
                                        ASSERT_TRUE(CalibrateAutomatic(in_, result));
                                    }),
                                    ".cal");
    plat::testing::ExpectWriterRule("Save Output File",
                                    ScriptedThenSaidInAMessage([&](const std::string& path, ScriptedPrompt& said) {
                                        said.ExpectFile(std::nullopt).ExpectFile(path);
                                        AutomaticCalibrationResult result;
                                        ASSERT_TRUE(CalibrateAutomatic(in_, result));
                                    }),
                                    ".out");
}

TEST_F(AutomaticCalibration, WritesTheCalibrationOutputAndCroppedFiles) {
    in_.crop = true;
    in_.cropStart = 900, in_.cropEnd = 1000;
    plat::testing::ScriptedPrompt prompts;
    prompts.ExpectFile(home_ / "unit12a.cal")
        .ExpectFile(home_ / "unit12a.out")
        .ExpectFile(home_ / "unit12.cal");
    AutomaticCalibrationResult result;
    ASSERT_TRUE(CalibrateAutomatic(in_, result));
    EXPECT_NEAR(result.k.b, kUnit.b, 1e-9);

    const std::string cal = plat::testing::ReadTextFile(home_ / "unit12a.cal");
    EXPECT_EQ(cal.rfind(plat::CrtFormat("%.3f\t1\r\n", EvalCalibration(1, kUnit)), 0), 0u);
    EXPECT_NE(cal.find("\r\n1\t2044\r\n2045\t2046\r\n2047\t2048\r\n0\t2048\r\n"), std::string::npos);
    EXPECT_NE(plat::testing::ReadTextFile(home_ / "unit12a.out").find("Coefficients:\r\na = "),
              std::string::npos);
    // The cropped file lists the pixels from one below 900 nm to one above 1000 nm.
    const std::string cropped = plat::testing::ReadTextFile(home_ / "unit12.cal");
    EXPECT_LT(cropped.size(), cal.size());
    EXPECT_GT(pixels_.retained.size(), 200u);
    EXPECT_LT(pixels_.retained.size(), 300u);
    EXPECT_EQ(prompts.Seen().at(0).caption, "Save Calibration File");
    EXPECT_EQ(prompts.Seen().at(1).caption, "Save Output File");
}

TEST_F(AutomaticCalibration, TooFewPointsOrACancelledSaveWriteNothing) {
    points_.resize(3);
    {
        plat::testing::ScriptedPrompt prompts;
        prompts.ExpectMessage(
            "Your calibrations so far have only produced 3 usable lines.\nYou need at least 5");
        AutomaticCalibrationResult result;
        EXPECT_FALSE(CalibrateAutomatic(in_, result));
    }
    points_.push_back({1500, EvalCalibration(1500, kUnit), 1});
    plat::testing::ScriptedPrompt prompts;
    prompts.ExpectFile(std::nullopt).ExpectFile(std::nullopt);
    AutomaticCalibrationResult result;
    ASSERT_TRUE(CalibrateAutomatic(in_, result));  // four points are enough
    EXPECT_TRUE(result.calPath.empty());
    EXPECT_TRUE(result.outPath.empty());
    EXPECT_EQ(pixels_.retained.size(), 2048u);
}

// A fit off the lines it was given, or one that bends beyond them, is said before anything is saved or applied;
// No keeps everything as it was. The unit's axis is 200 + 0.44 nm a pixel.
TEST_F(AutomaticCalibration, AFitOffItsLinesOrBendingBeyondThemIsSaidFirst) {
    const auto axis = [](double p) { return 200 + 0.44 * p; };
    struct Case {
        const char* name;
        std::vector<double> pixels, errorsNm;  // where the lines stand, and how far off their peaks were centred
        const char* question;
    };
    const Case cases[] = {
        // The room light's lines, 404 to 764 nm, centred within a tenth of a nm: the fit's sine and cosine
        // swing nm away at the axis ends.
        {"middle lines",
         {465.1, 535.98, 786.53, 1160.79, 1198.4, 1223.63, 1280.71},
         {0.08, -0.06, 0.05, -0.09, 0.07, -0.04, 0.06},
         "The fit may be off by more than a pixel where no line holds it:\n"},
        // Lines over the whole axis, one of them paired with a peak 2 nm away.
        {"one wrong line", {60, 300, 600, 900, 1200, 1500, 1800, 2000}, {0, 0, 0, 2.0, 0, 0, 0, 0},
         "These lines lie more than a pixel from the fit:\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        points_.clear();
        for (size_t i = 0; i < c.pixels.size(); ++i)
            points_.push_back({c.pixels[i], axis(c.pixels[i]) + c.errorsNm[i], 1});
        pixels_.retained.clear();
        plat::testing::ScriptedPrompt prompts;
        prompts.ExpectMessage(c.question, plat::IDNO);
        AutomaticCalibrationResult result;
        EXPECT_FALSE(CalibrateAutomatic(in_, result));
        prompts.VerifyAllShown();
        EXPECT_TRUE(pixels_.retained.empty());
    }
}

}  // namespace
}  // namespace calibration
