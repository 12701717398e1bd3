/*
 * Checks the path from line points to the text of a calibration file. Points are made from known
 * coefficients, so a fit can be held against the values it must return, and the refusals and
 * questions of the fit are matched by scripted prompts. The pixel list is then tested on its own:
 * counting decides which entries are retained, and cropping narrows them to a wavelength range.
 * The last tests turn such a list and a set of coefficients into file text, where the rows after
 * the wavelength table depend on the kind of unit.
 */
#include "WavelengthFit.h"

#include <gtest/gtest.h>

#include <cmath>

#include "CalibrationFile.h"
#include "ScriptedPrompt.h"

namespace calibration {
namespace {

const CalCoefficients kKnown{340.5, 0.412, -3.25, 1.75};

// The points lie exactly on the model and share the weight 1, so a correct fit leaves no residual
// unless a test disturbs them.
std::vector<CalPoint> PointsOf(const CalCoefficients& k, std::initializer_list<double> pixels) {
    std::vector<CalPoint> points;
    for (double p : pixels) points.push_back({p, EvalCalibration(p, k), 1.0});
    return points;
}

TEST(WavelengthFit, ModelAtZeroIsAPlusD) {
    EXPECT_DOUBLE_EQ(EvalCalibration(0, kKnown), kKnown.a + kKnown.d);
    // With only b set the model is a straight line, so its slope is 1 at this pixel as at any
    // other.
    EXPECT_NEAR(FitDispersion(896 * M_PI / 2, {0, 1, 0, 0}), 1.0, 1e-9);
}

TEST(WavelengthFit, RecoversKnownCoefficientsExactlyWithAndWithoutWeights) {
    // The second set has just as many points as the model has coefficients, the smallest number
    // that can determine it. As the points are exact, the weights must not change the result.
    for (const auto& points :
         {PointsOf(kKnown, {12.5, 300, 811.25, 1500, 2040}), PointsOf(kKnown, {100, 700, 1400, 2000})}) {
        for (bool weighted : {false, true}) {
            std::vector<CalPoint> p = points;
            for (size_t i = 0; i < p.size(); ++i) p[i].weight = std::exp(0.25 * double(i));
            const auto k = SolveCalibration(p, weighted);
            ASSERT_TRUE(k);
            EXPECT_NEAR(k->a, kKnown.a, 1e-6);
            EXPECT_NEAR(k->b, kKnown.b, 1e-9);
            EXPECT_NEAR(k->c, kKnown.c, 1e-6);
            EXPECT_NEAR(k->d, kKnown.d, 1e-6);
        }
    }
}

TEST(WavelengthFit, WeightsPullTheFitTowardTheSurerPoints) {
    std::vector<CalPoint> p = PointsOf(kKnown, {50, 400, 800, 1200, 1600, 2000});
    p[2].wavelength += 0.5;  // one poor line
    // A larger weight means a less certain point: at exp(3), about 20 against 1, the poor line
    // pulls less on the weighted fit. That fit therefore passes closer to the good point 0 and
    // further from point 2.
    p[2].weight = std::exp(3.0);
    const auto weighted = SolveCalibration(p, true), plain = SolveCalibration(p, false);
    ASSERT_TRUE(weighted && plain);
    const auto residual = [&](const CalCoefficients& k, int i) {
        return EvalCalibration(p[i].pixel, k) - p[i].wavelength;
    };
    EXPECT_LT(std::fabs(residual(*weighted, 0)), std::fabs(residual(*plain, 0)));
    EXPECT_GT(std::fabs(residual(*weighted, 2)), std::fabs(residual(*plain, 2)));
}

TEST(WavelengthFit, TooFewOrDegeneratePointsGiveTheMessages) {
    {
        plat::testing::ScriptedPrompt prompts;
        prompts.ExpectMessage("At least 4 peaks are required to be able to perform a fit.");
        EXPECT_FALSE(FitAutomatic(PointsOf(kKnown, {100, 200, 300})));
    }
    {
        // Four points on two pixels leave the model undetermined.
        plat::testing::ScriptedPrompt prompts;
        prompts.ExpectMessage("At least 4 peaks are required");
        // The automatic fit answers this with its message about too few peaks, while the manual
        // fit below reports the same four points as a failed fit.
        EXPECT_FALSE(FitAutomatic(PointsOf(kKnown, {100, 100, 300, 300})));
    }
    const auto points = PointsOf(kKnown, {100, 500, 900, 1300, 1700});
    {
        plat::testing::ScriptedPrompt prompts;
        prompts.ExpectMessage("Cannot use less than 4 lines in a fit");
        // The flags choose the lines that take part: three of five are refused here, and four of
        // five are fitted at the end of the test.
        EXPECT_FALSE(FitManual(points, {true, false, true, false, true}));
    }
    {
        plat::testing::ScriptedPrompt prompts;
        prompts.ExpectMessage("Error performing calibration fit.\nThe problem is most likely");
        EXPECT_FALSE(FitManual(PointsOf(kKnown, {100, 100, 300, 300}), {true, true, true, true}));
    }
    const auto k = FitManual(points, {true, true, false, true, true});
    ASSERT_TRUE(k);
    EXPECT_NEAR(k->b, kKnown.b, 1e-9);
}

TEST(WavelengthFit, CheckAsksAboutTheFirstContradictionAndAFallingModel) {
    // An equal wavelength at a higher pixel is already a contradiction. The pair 120 and 140,
    // which falls from 500 to 480, is a second one, but only the first is asked about.
    std::vector<CalPoint> points{{100, 500, 1}, {120, 500, 1}, {140, 480, 1}, {300, 600, 1}};
    {
        plat::testing::ScriptedPrompt prompts;
        prompts.ExpectMessage(
            "Contradiction in line data:\nPixel 100.000000 -> Wavelength 500.000000nm\n"
            "Pixel 120.000000 -> Wavelength 500.000000\nContinue anyway?",
            plat::IDNO);
        EXPECT_FALSE(CheckFit(points, kKnown, {1, 2, 3}));
        EXPECT_EQ(prompts.Seen().at(0).type, plat::MB_YESNO | plat::MB_DEFBUTTON2);
    }
    const CalCoefficients falling{1000, -0.1, 0, 0};
    {
        plat::testing::ScriptedPrompt prompts;
        prompts.ExpectMessage("Contradiction", plat::IDYES);
        // Answering Yes to the contradiction leads on to the question about the model, which loses
        // 0.1 nm per pixel here. Both need a Yes for the check to pass.
        prompts.ExpectMessage("Fit equation is not strictly increasing!\nContinue anyway?", plat::IDYES);
        EXPECT_TRUE(CheckFit(points, falling, {1, 2, 3}));
    }
    plat::testing::ScriptedPrompt none;
    EXPECT_TRUE(CheckFit(PointsOf(kKnown, {100, 200, 300, 400}), kKnown, {1, 2, 3}));
}

// A repeated entry ends the count just as a fall does: 0, 1, 2, 2, 3 retains three. With first
// pixel 1 and four pixels, entry 5 is beyond the detector.
TEST(PixelList, CountStopsAtTheFirstFallOrPixelBeyondTheDetector) {
    const struct {
        std::vector<int16_t> entries;
        int firstPixel, numPix;
        size_t retained;
    } cases[] = {
        {{1, 2, 3, 4, 5}, 1, 5, 5},
        {{1, 2, 3, 4, 5}, 1, 4, 4},
        {{0, 1, 2, 2, 3}, 0, 10, 3},
        {{5, 4, 3}, 0, 10, 1},
        {{}, 0, 10, 0},
    };
    for (const auto& c : cases) {
        PixelList list{c.firstPixel, c.entries, {}, {}};
        CountPixelList(list, c.numPix);
        EXPECT_EQ(list.retained.size(), c.retained);
    }
}

TEST(PixelList, CropKeepsOnePixelBeyondEachEndOfTheRange) {
    const CalCoefficients k{400, 1, 0, 0};  // pixel p at 400 + p nm
    PixelList list{0, {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {}};
    // A range of no width leaves the list whole, and so does the range from 700 to 800 nm below,
    // which holds none of the pixels.
    CropPixelList(list, k, 403, 403);
    EXPECT_EQ(list.retained.size(), 10u);
    CropPixelList(list, k, 403, 405.5);
    EXPECT_EQ(list.retained, (std::vector<int>{2, 3, 4, 5, 6}));
    CropPixelList(list, k, 700, 800);
    EXPECT_EQ(list.retained, (std::vector<int>{2, 3, 4, 5, 6}));
}

}  // namespace
}  // namespace calibration

namespace calibration {
namespace {

TEST(CalibrationFileText, ClosingRowsByUnitKind) {
    const CalCoefficients k{400, 1, 0, 0};
    PixelList list{1, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, {}};
    // The closing rows pair up entries: first to fifth from last, then the last four in two pairs,
    // then 0 and the count. Six entries give 1 2, 3 4, 5 6 and 0 6, and fewer than five have no
    // fifth from last.
    EXPECT_EQ(*CalibrationFileText(list, k, {}),
              "401.000\t1\r\n402.000\t2\r\n403.000\t3\r\n404.000\t4\r\n405.000\t5\r\n406.000\t6\r\n"
              "1\t2\r\n3\t4\r\n5\t6\r\n0\t6\r\n");
    const struct {
        int detectorPixels;
        const char* closing;
    } fileOnly[] = {{128, "1\t6\r\n253\t254\r\n255\t256\r\n0\t-6\r\n"},
                    {256, "1\t6\r\n7\t8\r\n9\t10\r\n0\t-6\r\n"},
                    {1024, "1\t6\r\n1\t0\r\n1\t0\r\n0\t-6\r\n"}};
    for (const auto& c : fileOnly) {
        // For these units the first pair spans the whole list, the next two depend on the
        // detector's pixel count, and the final count is negative.
        const std::string text = *CalibrationFileText(list, k, {true, c.detectorPixels});
        EXPECT_EQ(text.substr(text.find("406.000\t6\r\n") + 11), c.closing) << c.detectorPixels;
    }
    // Too short a pixel-index array for the closing rows is refused, not read out of bounds.
    EXPECT_FALSE(CalibrationFileText(PixelList{1, {1, 2, 3, 4}, {1, 2, 3, 4}, {}}, k, {}));
}

TEST(CalibrationFileText, ManualFormCropsAndEndsWithoutLineEnd) {
    const CalCoefficients k{400, 1, 0, 0};
    const std::vector<int16_t> entries{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const std::string all = *IndexCalibrationFileText(entries, k, {});
    EXPECT_EQ(all.substr(all.find("410.000\t10\r\n") + 12), "1\t6\r\n7\t8\r\n9\t10\r\n0\t10");
    // 403.5 .. 406.5 nm keeps the pixels 3 to 7.
    const std::string cropped = *IndexCalibrationFileText(entries, k, {}, CropRange{403.5, 406.5});
    // Five entries are left, so the first closing pair is 3 with itself, and the count is 5.
    EXPECT_EQ(
        cropped,
        "403.000\t3\r\n404.000\t4\r\n405.000\t5\r\n406.000\t6\r\n407.000\t7\r\n3\t3\r\n4\t5\r\n6\t7\r\n0\t5");
}

}  // namespace
}  // namespace calibration
