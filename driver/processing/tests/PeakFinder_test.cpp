/*
 * Checks the search for peaks in a spectrum and the measurements made on each peak, using
 * synthetic spectra whose answers can be worked out. A typical test builds an axis with Axis, adds
 * Gaussian lines with Lines, describes the search with TableWith and hands all three to FindPeaks,
 * which returns the count and writes its records into that same table. The mode decides whether
 * the threshold is a slope, a percentage of the maximum or an absolute level. The slope search is
 * also compared with a plain restatement of its rule, and the pipeline is run once for each kind
 * of axis.
 */
#include "PeakFinder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "ProcessingFixture.h"
#include "ProcessingPipeline.h"
#include "vrn32/UnitState.h"

namespace vrn32 {
namespace {

constexpr double kFwhmPerSigma = 2.3548200450309493;  // 2 sqrt(2 ln 2)

struct Line {
    double height, centre, sigma;
};

// Each point is computed from its index in double and rounded once, so rounding errors do not
// build up along the axis.
std::vector<float> Axis(double first, double step, int n) {
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i) x[i] = float(first + step * i);
    return x;
}

std::vector<float> Lines(const std::vector<float>& x, const std::vector<Line>& lines, double offset = 0.0) {
    std::vector<float> y(x.size(), float(offset));
    for (size_t i = 0; i < x.size(); ++i) {
        for (const auto& l : lines)
            y[i] += float(l.height * std::exp(-std::pow(x[i] - l.centre, 2) / (2 * l.sigma * l.sigma)));
    }
    return y;
}

PeakTable TableWith(int mode, float value, float minHeight, int smoothWidth = 0) {
    PeakTable t{};
    t.setup.mode = mode;
    t.setup.level = t.setup.percent = t.setup.slope = value;
    t.setup.minHeight = minHeight;
    t.setup.smoothWidth = smoothWidth;
    t.setup.resolution = 0.1f;
    return t;
}

// The tolerance is a fraction of the expected value, with fabs so that a negative one such as -2
// sigma^2 works. An expected 0 would leave no tolerance at all.
void ExpectWithin(double actual, double expected, double relative, const char* what) {
    EXPECT_NEAR(actual, expected, std::fabs(expected) * relative) << what;
}

// The board library's finish: a quadratic through the nine points around the maximum. On a parabola the
// fit is exact, so the vertex comes back wherever it falls between points and whatever the step; with the
// maximum among the first five points there is no fit.
TEST(PeakFinder, QuadraticTopFitFindsTheVertex) {
    struct Case {
        double first, step, vertex, curvature;   // y = 100 - curvature (x - vertex)^2, 0 below
        float x, height, smoothed, slope, bend;  // fields 17-21
    };
    // In steps from the maximum point u: y = 100 - 0.5 (u - 0.3)^2 in every fitted case.
    const Case cases[] = {
        {0.0, 1.0, 50.3, 0.5, 50.3f, 100.0f, 99.955f, 0.3f, -0.5f},
        {400.0, 0.5, 425.15, 2.0, 425.15f, 100.0f, 99.955f, 0.3f, -0.5f},
        {0.0, 1.0, 5.3, 0.5, 5.3f, 100.0f, 99.955f, 0.3f, -0.5f},  // maximum at index 5
        {0.0, 1.0, 4.3, 0.5, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},        // maximum at index 4
    };
    // The choice of analysis outlives this call, so the test ends by selecting kDriverAnalysis for
    // the tests that run after it.
    SetLibraryAnalysis(kBoardAnalysis);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vertex);
        const auto x = Axis(c.first, c.step, 101);
        std::vector<float> y(x.size());
        for (size_t i = 0; i < x.size(); ++i)
            y[i] = float(std::max(0.0, 100.0 - c.curvature * std::pow(x[i] - c.vertex, 2)));
        // The level must lie above the first sample even for the vertex at 4.3, where y[0] is
        // about 90.8. Otherwise the peak would have no left boundary, and the case would fail for
        // want of a peak and not for want of a fit.
        PeakTable t = TableWith(2, 95.0f, 10.0f);
        ASSERT_EQ(FindPeaks(t, y.data(), x.data(), float(c.step), int(x.size()), nullptr), 1);
        const PeakRecord& p = t.peaks[0];
        EXPECT_NEAR(p.peakYOrGaussCentre, c.x, 1e-3);
        EXPECT_NEAR(p.heightOrGaussAmplitude, c.height, 1e-3);
        EXPECT_NEAR(p.windowStartOrGaussFwhm, c.smoothed, 1e-3);
        EXPECT_NEAR(p.centroidXOrGaussSigma, c.slope, 1e-4);
        EXPECT_NEAR(p.windowEndOrGaussC, c.bend, 1e-4);
        // The centroid keeps its own fields.
        EXPECT_NEAR(p.centroid, c.vertex, 0.5);
    }
    SetLibraryAnalysis(kDriverAnalysis);
}

TEST(PeakFinder, GaussianOnAUniformAxis) {
    // The centre lies between two samples. The nearest one, at 500.5, reads about 999.7, which is
    // why the height is allowed an error of one part in a thousand.
    const Line line{1000.0, 500.3, 8.0};
    const auto x = Axis(300.0, 0.5, 801);
    const auto y = Lines(x, {line});
    PeakTable t = TableWith(kPeakModeSlope, 0.1f, 10.0f);
    ASSERT_EQ(FindPeaks(t, y.data(), x.data(), 0.5f, int(x.size()), nullptr), 1);
    const PeakRecord& p = t.peaks[0];
    ExpectWithin(p.yMax, line.height, 1e-3, "height");
    ExpectWithin(p.fwhm, kFwhmPerSigma * line.sigma, 1e-3, "FWHM");
    EXPECT_NEAR(p.centre, line.centre, 1e-3 * p.fwhm) << "centre";
    ExpectWithin(p.area, line.height * line.sigma * std::sqrt(2 * std::numbers::pi), 1e-3, "area");
    EXPECT_NEAR(p.centroid, line.centre, 0.5);
    EXPECT_EQ(t.setup.count, 1);
    EXPECT_EQ(t.setup.resolution, 0.01f);
    // At four sigma the flank still has a slope of 1000 * 4 / 8 * exp(-8), about 0.17 per nm. That
    // is above the threshold of 0.1, so the boundaries must lie farther out.
    EXPECT_LT(p.xStart, line.centre - 4 * line.sigma);
    EXPECT_GT(p.xEnd, line.centre + 4 * line.sigma);
}

TEST(PeakFinder, GaussianOnANonUniformAxisIsFittedOnTheCallersPoints) {
    const Line line{800.0, 512.7, 6.0};
    std::vector<float> x;
    // The spacing grows along the axis, from almost nothing at 400 to about 0.22 nm at 650.
    for (int i = 0; i < 1500; ++i) x.push_back(float(400.0 + 250.0 * std::pow(i / 1499.0, 1.3)));
    const auto y = Lines(x, {line});
    PeakTable t = TableWith(kPeakModeSlope, 0.1f, 10.0f);
    // The step of -1 marks the axis as non-uniform. The Gaussian fields checked below are then
    // filled from a fit to these points.
    ASSERT_EQ(FindPeaks(t, y.data(), x.data(), -1.0f, int(x.size()), nullptr), 1);
    const PeakRecord& p = t.peaks[0];
    ExpectWithin(p.yMax, line.height, 1e-3, "height");
    ExpectWithin(p.fwhm, kFwhmPerSigma * line.sigma, 1e-3, "FWHM");
    EXPECT_NEAR(p.centre, line.centre, 1e-3 * p.fwhm) << "centre";
    ExpectWithin(p.area, line.height * line.sigma * std::sqrt(2 * std::numbers::pi), 1e-3, "area");
    EXPECT_NEAR(p.peakYOrGaussCentre, line.centre, 1e-3) << "Gaussian centre";
    // Fitted above the baseline through the line's feet, where its tails still lift it a little, and that
    // baseline under the centre added back: the top stands on the line's own.
    ExpectWithin(p.heightOrGaussAmplitude, line.height, 1e-4, "Gaussian top");
    ExpectWithin(p.windowStartOrGaussFwhm, kFwhmPerSigma * line.sigma, 1e-3, "Gaussian FWHM");
    ExpectWithin(p.centroidXOrGaussSigma, line.sigma, 1e-3, "Gaussian sigma");
    // Twice the tolerance given to sigma, because squaring doubles a small relative error.
    ExpectWithin(p.windowEndOrGaussC, -2 * line.sigma * line.sigma, 2e-3, "-2 sigma^2");
    EXPECT_GT(x[p.widthMaxIndex], line.centre - 0.5);
    EXPECT_LT(x[p.widthMaxIndex], line.centre + 0.5);
}

// Straight flanks: the half-maximum crossings are exact under linear interpolation on both sides.
TEST(PeakFinder, HalfMaximumCrossingsOnBothFlanks) {
    const auto x = Axis(0.0, 1.0, 60);
    std::vector<float> y(60, 0.0f);
    for (int i = 10; i <= 20; ++i) y[i] = float(i - 10);  // rises by 1 per point to 10 at x = 20
    for (int i = 21; i <= 40; ++i)
        y[i] = float(10.0 - 0.5 * (i - 20));  // falls by 0.5 per point to 0 at x = 40
    // The peak stands on zero, so the half level is 5: the rise crosses it at x = 15 and the fall
    // at x = 30. The centre is the midpoint of the crossings, 22.5, and not the maximum at 20. The
    // height there is 10 - 0.5 * 2.5 = 8.75.
    PeakTable t = TableWith(kPeakModeSlope, 0.01f, 1.0f);
    ASSERT_EQ(FindPeaks(t, y.data(), x.data(), 1.0f, 60, nullptr), 1);
    const PeakRecord& p = t.peaks[0];
    EXPECT_FLOAT_EQ(p.xLeftHalf, 15.0f);
    EXPECT_FLOAT_EQ(p.xRightHalf, 30.0f);
    EXPECT_FLOAT_EQ(p.fwhm, 15.0f);
    EXPECT_FLOAT_EQ(p.centre, 22.5f);
    EXPECT_FLOAT_EQ(p.leftHalfLevel, 5.0f);
    EXPECT_FLOAT_EQ(p.centreHeight, 8.75f);
}

// One search and its expected result. The spectrum is a function of the axis, so that all cases
// share one axis, and an empty list of maxima means that no peak may be found.
struct Case {
    std::string name;
    std::function<std::vector<float>(const std::vector<float>&)> spectrum;
    int mode;
    float value;  // slope threshold, percent or level
    float minHeight;
    int smoothWidth;
    std::vector<double> maxima;  // x of each peak found
};

TEST(PeakFinder, SearchCases) {
    const auto x = Axis(400.0, 0.5, 600);  // 400 .. 699.5
    const auto flat = [](float v) {
        return [v](const std::vector<float>& x) { return std::vector<float>(x.size(), v); };
    };
    const auto lines = [](std::vector<Line> l, double offset = 0) {
        return [l, offset](const std::vector<float>& x) { return Lines(x, l, offset); };
    };
    // The two close lines add up to about 49.9 halfway between them, against a maximum near 100.4.
    // A level of 40 % therefore passes under the valley and sees one peak, while 60 % cuts it in
    // two. A line centred on the first point has no rising flank and is not found. One cut off by
    // the end is found by slope, but not by level, since it still stands at about 95.6 on the last
    // point.
    const std::vector<Case> cases = {
        {"flat, slope", flat(50), kPeakModeSlope, 0.1f, 0, 0, {}},
        {"flat, percent", flat(50), kPeakModePercent, 50, 0, 0, {}},
        {"flat, level below", flat(50), 2, 10, 0, 0, {}},
        {"flat, level above", flat(50), 2, 100, 0, 0, {}},
        {"zero, slope", flat(0), kPeakModeSlope, 0.1f, -1, 0, {}},
        {"ramp, slope",
         [](const std::vector<float>& x) {
             std::vector<float> y;
             for (float v : x) y.push_back(v - 400);
             return y;
         },
         kPeakModeSlope,
         0.1f,
         0,
         0,
         {}},
        {"two lines, slope", lines({{100, 480, 4}, {60, 600, 5}}), kPeakModeSlope, 0.05f, 10, 0, {480, 600}},
        {"two lines, percent", lines({{100, 480, 4}, {60, 600, 5}}), kPeakModePercent, 20, 10, 0, {480, 600}},
        {"two lines, level", lines({{100, 480, 4}, {60, 600, 5}}), 2, 30, 10, 0, {480, 600}},
        {"low line under the level", lines({{100, 480, 4}, {20, 600, 5}}), 2, 30, 10, 0, {480}},
        {"threshold drops the low line",
         lines({{50, 480, 4}, {200, 600, 5}}),
         kPeakModeSlope,
         0.05f,
         100,
         0,
         {600}},
        {"threshold keeps the order",
         lines({{200, 450, 4}, {50, 520, 4}, {150, 600, 4}}),
         kPeakModeSlope,
         0.05f,
         100,
         0,
         {450, 600}},
        {"close lines, slope",
         lines({{100, 500, 3}, {100, 510, 3}}),
         kPeakModeSlope,
         0.05f,
         10,
         0,
         {500, 510}},
        {"close lines merge at a low level",
         lines({{100, 500, 3}, {100, 510, 3}}),
         kPeakModePercent,
         40,
         10,
         0,
         {500}},
        {"close lines part at a high level",
         lines({{100, 500, 3}, {100, 510, 3}}),
         kPeakModePercent,
         60,
         10,
         0,
         {500, 510}},
        {"line on an offset", lines({{100, 550, 5}}, 500), kPeakModeSlope, 0.05f, 10, 0, {550}},
        {"edge line at the start", lines({{100, 400, 5}}), kPeakModeSlope, 0.05f, 10, 0, {}},
        {"edge line at the start, level", lines({{100, 400, 5}}), kPeakModePercent, 50, 10, 0, {}},
        {"edge line falling into the end", lines({{100, 698, 5}}), kPeakModeSlope, 0.05f, 10, 0, {698}},
        {"edge line cut by the end, level", lines({{100, 698, 5}}), kPeakModePercent, 50, 10, 0, {}},
        {"alternating noise without smoothing",
         [](const std::vector<float>& x) {
             auto y = Lines(x, {{100, 550, 6}});
             // Neighbours differ by 2 over 0.5 nm, a slope of 4 against a threshold of 0.5, so the
             // noise alone makes a rise and a fall at every other point. The minimum height of -10
             // lets those tiny peaks through.
             for (size_t i = 0; i < y.size(); ++i) y[i] += (i % 2) ? 1.0f : -1.0f;
             return y;
         },
         kPeakModeSlope,
         0.5f,
         -10,
         0,
         {}},
        {"alternating noise smoothed away",
         [](const std::vector<float>& x) {
             auto y = Lines(x, {{100, 550, 6}});
             for (size_t i = 0; i < y.size(); ++i) y[i] += (i % 2) ? 1.0f : -1.0f;
             return y;
         },
         kPeakModeSlope,
         0.5f,
         10,
         2,
         {550}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto y = c.spectrum(x);
        PeakTable t = TableWith(c.mode, c.value, c.minHeight, c.smoothWidth);
        const int count = FindPeaks(t, y.data(), x.data(), 0.5f, int(x.size()), nullptr);
        // The exact number of noise peaks is of no interest here, only that there are many, so the
        // checks on single peaks are skipped.
        if (c.name == "alternating noise without smoothing") {
            EXPECT_GT(count, 100);
            continue;
        }
        ASSERT_EQ(count, int(c.maxima.size()));
        EXPECT_EQ(t.setup.count, count);
        for (int k = 0; k < count; ++k) {
            const PeakRecord& p = t.peaks[k];
            // Slightly more than one step of the axis, so the maximum may be off by one sample but
            // not by two.
            EXPECT_NEAR(p.xMax, c.maxima[k], 0.6) << k;
            EXPECT_LT(p.startIndex, p.maxIndex);
            EXPECT_LT(p.maxIndex, p.endIndex);
            EXPECT_GE(p.fwhm, 0.0f);
            EXPECT_LE(p.xLeftHalf, p.xRightHalf);
        }
        for (int k = count; k < kMaxPeaks; ++k) EXPECT_EQ(t.peaks[k].yMax, 0.0f);
    }
}

// Points that repeat a wavelength have no slope: they sit in the dead band, wherever they fall on the line.
TEST(PeakFinder, RepeatedWavelengthsHaveNoSlope) {
    std::vector<float> x;
    // Every third step repeats the wavelength before it: 400, 400.5, 401, 401, 401.5, 402, 402. A
    // slope taken across such a pair would divide by zero.
    for (int i = 0; i < 600; ++i) x.push_back(400.0f + 0.5f * float(i - i / 3));
    const auto y = Lines(x, {{100, 480, 4}, {60, 560, 5}});
    // Starting later shifts where the repeated pairs fall, counted from the start of the search.
    // Both arrays move together and n shrinks to match.
    for (int offset : {0, 1, 2, 3}) {
        PeakTable t = TableWith(kPeakModeSlope, 0.05f, 10);
        const int n = int(x.size()) - offset;
        ASSERT_EQ(FindPeaks(t, y.data() + offset, x.data() + offset, 0.5f, n, nullptr), 2) << offset;
        EXPECT_NEAR(t.peaks[0].xMax, 480, 0.6) << offset;
        EXPECT_NEAR(t.peaks[1].xMax, 560, 0.6) << offset;
    }
}

TEST(PeakFinder, LevelBoundariesAreTheFirstPointsAtOrBelowTheLevel) {
    const auto x = Axis(400.0, 1.0, 200);
    const auto y = Lines(x, {{100, 500, 10}});
    // The level is half the maximum, 50. The samples at 488 and 512 read about 48.7 and those one
    // step inside about 54.6, so 488 and 512 are the boundaries.
    PeakTable t = TableWith(kPeakModePercent, 50, 0);
    ASSERT_EQ(FindPeaks(t, y.data(), x.data(), 1.0f, 200, nullptr), 1);
    const PeakRecord& p = t.peaks[0];
    EXPECT_FLOAT_EQ(t.setup.level, 0.5f * *std::max_element(y.begin(), y.end()));
    EXPECT_LE(p.yStart, t.setup.level);
    EXPECT_GT(y[p.startIndex + 1], t.setup.level);
    EXPECT_LE(p.yEnd, t.setup.level);
    EXPECT_GT(y[p.endIndex - 1], t.setup.level);
    // The width is taken at half the height above the baseline through the boundaries, here at 75 % of the
    // line: 2 sigma sqrt(2 ln(4/3)).
    EXPECT_NEAR(p.leftHalfLevel, 0.5 * (p.yMax - 0.5 * (p.yStart + p.yEnd)), 0.5);
    EXPECT_NEAR(p.fwhm, 2 * 10 * std::sqrt(2 * std::log(4.0 / 3.0)), 0.3);
    EXPECT_NEAR(p.centre, 500.0, 0.05);
}

TEST(PeakFinder, AtMost150PeaksAreRecorded) {
    const auto x = Axis(0.0, 1.0, 2000);
    std::vector<float> y(2000, 0.0f);
    // With a spacing of 8 each spike has zeros on both sides and forms a peak of its own.
    for (int i = 5; i < 2000 - 5; i += 8) y[i] = 100.0f;  // 249 spikes
    PeakTable t = TableWith(kPeakModeSlope, 1.0f, 10.0f);
    EXPECT_EQ(FindPeaks(t, y.data(), x.data(), 1.0f, 2000, nullptr), kMaxPeaks);
    EXPECT_EQ(t.setup.count, kMaxPeaks);
    // The records stop at the first 150 spikes along the axis, and the last of them is at 5 + 8 *
    // 149 = 1197.
    EXPECT_FLOAT_EQ(t.peaks[kMaxPeaks - 1].xMax, 5.0f + 8 * (kMaxPeaks - 1));
}

TEST(PeakFinder, BaselineRunsThroughTheBoundariesOnTheCallersAxis) {
    const auto x = Axis(400.0, 0.5, 600);
    const auto y = Lines(x, {{100, 480, 4}, {60, 600, 5}}, 20);
    // Filled with -1, so the zeros expected at both ends show that the search writes to points
    // outside the peaks as well.
    std::vector<float> baseline(x.size(), -1.0f);
    PeakTable t = TableWith(2, 30, 0);
    ASSERT_EQ(FindPeaks(t, y.data(), x.data(), 0.5f, int(x.size()), baseline.data()), 2);
    for (int k = 0; k < 2; ++k) {
        EXPECT_FLOAT_EQ(baseline[t.peaks[k].startIndex], t.peaks[k].yStart);
        EXPECT_FLOAT_EQ(baseline[t.peaks[k].endIndex], t.peaks[k].yEnd);
    }
    EXPECT_EQ(baseline[0], 0.0f);
    EXPECT_EQ(baseline[x.size() - 1], 0.0f);

    // On a non-uniform axis the baseline still has the caller's n points.
    std::vector<float> nonUniform(x.size(), -1.0f);
    ASSERT_EQ(FindPeaks(t, y.data(), x.data(), -1.0f, int(x.size()), nonUniform.data()), 2);
    const int between = 280;                        // 540 nm, between the lines
    // The boundary samples lie at or a little below the level, about 28.0 at 489 nm and 29.9 at
    // 590.5 nm, hence the tolerance.
    EXPECT_NEAR(nonUniform[between], 30.0f, 1.5f);  // the level the boundaries sit at
    EXPECT_NEAR(nonUniform[between], baseline[between], 1.5f);
    EXPECT_EQ(nonUniform[0], 0.0f);
}

TEST(PeakFinder, NoUsableAxisGivesNoPeaks) {
    const std::vector<float> one = {5.0f};
    const std::vector<float> x2 = {500.0f, 400.0f, 300.0f};
    const std::vector<float> y2 = {0.0f, 10.0f, 0.0f};
    PeakTable t = TableWith(kPeakModeSlope, 0.1f, 0);
    // Stands for a result left over from an earlier search. It has to be cleared even when the
    // axis is refused, or a reader of the table could take it for a peak.
    t.peaks[3].yMax = 7;
    EXPECT_EQ(FindPeaks(t, one.data(), one.data(), -1.0f, 1, nullptr), 0);
    EXPECT_EQ(t.peaks[3].yMax, 0.0f);
    // A falling wavelength axis is refused although the points do form a peak. The two calls after
    // it check a count of zero and a null spectrum.
    EXPECT_EQ(FindPeaks(t, y2.data(), x2.data(), -1.0f, 3, nullptr), 0);
    EXPECT_EQ(FindPeaks(t, y2.data(), x2.data(), 1.0f, 0, nullptr), 0);
    EXPECT_EQ(FindPeaks(t, nullptr, x2.data(), 1.0f, 3, nullptr), 0);
}

TEST(PeakFinder, UnusableValuesNeverLeadOutsideTheSpectrum) {
    const auto x = Axis(400.0, 0.5, 300);
    auto y = Lines(x, {{100, 450, 4}, {80, 500, 4}});
    y[10] = NAN;
    // Indexes 100 and 200 are the tops of the two lines, at 450 and 500 nm, so the bad values land
    // exactly where the search looks for a maximum.
    y[100] = INFINITY;
    y[101] = -INFINITY;
    y[200] = NAN;
    std::vector<float> allNan(x.size(), NAN);
    for (const auto* spectrum : {&y, &allNan}) {
        for (int mode : {kPeakModeSlope, kPeakModePercent, 2}) {
            for (float xStep : {0.5f, -1.0f}) {
                PeakTable t = TableWith(mode, mode == kPeakModePercent ? 50.0f : 1.0f, 5.0f, 3);
                // What the search finds among such values is left open. It has to return, with a
                // count that fits the table.
                const int count = FindPeaks(t, spectrum->data(), x.data(), xStep, int(x.size()), nullptr);
                EXPECT_GE(count, 0);
                EXPECT_LE(count, kMaxPeaks);
            }
        }
    }
}

TEST(PeakFinder, DegenerateGaussianLeavesTheFitFieldsZero) {
    // A spike between zeros on a non-uniform axis: no three positive points to fit.
    std::vector<float> x, y;
    for (int i = 0; i < 40; ++i) {
        x.push_back(float(400 + i * i * 0.1));
        y.push_back(i == 20 ? 100.0f : 0.0f);
    }
    // The spike is still a peak by slope, and its width comes from the half height crossings, so
    // the width has to be finite even though the fit gives nothing.
    PeakTable t = TableWith(kPeakModeSlope, 0.1f, 10.0f);
    ASSERT_EQ(FindPeaks(t, y.data(), x.data(), -1.0f, 40, nullptr), 1);
    const PeakRecord& p = t.peaks[0];
    EXPECT_EQ(p.peakYOrGaussCentre, 0.0f);
    EXPECT_EQ(p.heightOrGaussAmplitude, 0.0f);
    EXPECT_EQ(p.windowStartOrGaussFwhm, 0.0f);
    EXPECT_EQ(p.centroidXOrGaussSigma, 0.0f);
    EXPECT_EQ(p.windowEndOrGaussC, 0.0f);
    EXPECT_GE(p.fwhm, 0.0f);
    EXPECT_TRUE(std::isfinite(p.fwhm));
}

TEST(PeakFinder, CentroidOptions) {
    const auto x = Axis(400.0, 1.0, 200);
    // A skewed line: the centroid leans to the long flank.
    std::vector<float> y(200, 0.0f);
    for (int i = 0; i < 200; ++i) {
        const double d = x[i] - 500.0;
        // The sigma is 4 below the maximum and 12 above it, so any window that takes in both
        // flanks pulls the centroid above 500.
        y[i] = float(100 * std::exp(-d * d / (2 * (d < 0 ? 4.0 * 4.0 : 12.0 * 12.0))));
    }
    struct CentroidCase {
        CentroidSettings settings;
        double low, high;
    };
    const CentroidCase cases[] = {
        {{1, 0.5f, 1}, 502.0, 508.0},   // weights above half height, boundaries relative
        {{1, 0.0f, 1}, 500.0, 500.0},   // ratio 0 becomes 0.001: only the top
        {{0, 0.5f, 1}, 500.0, 500.0},   // one point window: the maximum
        {{0, 0.5f, 21}, 501.0, 506.0},  // 21 points around the maximum
        {{0, 0.5f, 0}, 500.0, 500.0},   // a window below 1 becomes 1
    };
    for (const auto& c : cases) {
        PeakTable t = TableWith(kPeakModeSlope, 0.05f, 10);
        ASSERT_EQ(FindPeaks(t, y.data(), x.data(), 1.0f, 200, nullptr, c.settings), 1);
        EXPECT_GE(t.peaks[0].centroid, c.low - 1e-3) << c.settings.interp << " " << c.settings.numPix;
        EXPECT_LE(t.peaks[0].centroid, c.high + 1e-3) << c.settings.interp << " " << c.settings.numPix;
        // The centroid index is that of a point at or below the centroid, not beyond it.
        EXPECT_LE(x[t.peaks[0].centroidIndex], t.peaks[0].centroid);
    }
}

// The slope rule read slope by slope: a slope inside the dead band [-t, t] takes the sign of the last one
// outside it (or of the first slope), and the scan walks those values. The search must give the same
// boundaries on counts with flat runs, repeated x and NaN, for every kind of threshold.
std::vector<std::pair<int, int>> SlopeRuleBoundaries(const std::vector<float>& x, const std::vector<float>& y,
                                                     float t) {
    const int n = int(x.size()), last = n - 1;
    std::vector<float> d(n);
    for (int i = 1; i < n; ++i) {
        const float dx = x[i] - x[i - 1];
        d[i] = dx != 0.0f ? (y[i] - y[i - 1]) / dx : 0.0f;
    }
    d[0] = d[1];
    // Only the size of t is used here, so the carried value has the right sign even when t is
    // negative or -0.
    float carried = std::copysign(t, d[0] >= 0.0f ? 1.0f : -1.0f);
    for (int i = 1; i < n; ++i) {
        // For a negative t no slope can pass both tests, so the dead band is empty and every slope
        // keeps its value.
        if (d[i] >= -t && d[i] <= t)
            d[i] = carried;
        else
            carried = std::copysign(t, d[i] >= 0.0f ? 1.0f : -1.0f);
    }
    std::vector<std::pair<int, int>> out;
    int i = 1;
    while (i < last) {
        while (i < last && d[i] <= t) ++i;
        // True when the scan reached the end without finding a rise. A NaN slope gets past this
        // line and ends the scan at the check after the rising loop.
        if (d[i] <= t) break;
        const int s = i - 1;
        // With t = 0 the sign carried is the sign of the zero itself: a flat step inside a rise is rising.
        const auto rising = [&](float v) { return v > 0.0f || (t == 0.0f && v == 0.0f && !std::signbit(v)); };
        while (i < last && rising(d[i])) ++i;
        // Ends the whole scan, not just this candidate: either the rise ran into the last point or
        // the slope is NaN.
        if (!(d[i] < -t)) break;
        while (i < last && d[i] < -t) ++i;
        if (i - 1 > s) out.emplace_back(s, i - 1);
    }
    return out;
}

TEST(PeakFinder, SlopeScanFollowsTheDeadBandRule) {
    uint32_t state = 7;
    // A fixed seed and wrapping unsigned arithmetic give the same frames on each run, so a frame
    // number in a failure can be reproduced. Taking the upper 16 bits keeps the result
    // non-negative, which the remainders below rely on.
    const auto next = [&] { return state = state * 1664525u + 1013904223u, int(state >> 16); };
    // With a NaN threshold every comparison fails, so the rule gives no boundaries at all.
    const float thresholds[] = {0.0f, -0.0f, 0.5f, 1.0f, 2.5f, -0.5f, -2.0f, NAN};
    for (int frame = 0; frame < 1500; ++frame) {
        // At most 202 points, too few for the limit on recorded peaks to shorten the list that is
        // compared.
        const int n = 3 + next() % 200;
        std::vector<float> x(n), y(n);
        for (int i = 0; i < n; ++i) {
            x[i] = (i > 0 && next() % 40 == 0) ? x[i - 1] : float(i) * 0.5f;
            // Whole numbers make flat runs common and put slopes exactly on a threshold: a
            // difference of 1 is a slope of 2 over one step, and of 1 over the double step that
            // follows a repeated x.
            y[i] = frame % 2 ? float(std::round(4.0 * std::sin(i * 0.3)) + next() % 3)
                             : float(next() % 7) - 3.0f;
            if (next() % 150 == 0) y[i] = NAN;
        }
        const float t = thresholds[frame % 8];
        // The minimum height is low enough to pass every real maximum, so only a NaN one is
        // dropped.
        PeakTable table = TableWith(kPeakModeSlope, t, -1e30f);
        const int count = FindPeaks(table, y.data(), x.data(), 0.5f, n, nullptr);
        std::vector<std::pair<int, int>> found;
        for (int k = 0; k < count; ++k)
            found.emplace_back(table.peaks[k].startIndex, table.peaks[k].endIndex);
        // A candidate whose maximum is NaN is not recorded.
        auto expected = SlopeRuleBoundaries(x, y, t);
        std::erase_if(expected, [&](const auto& c) {
            int m = c.first;
            // Comparisons with NaN are false, so a NaN at the first index stays the maximum and
            // the candidate is removed, while a NaN farther in is passed over.
            for (int i = c.first; i < c.second; ++i) m = y[i] > y[m] ? i : m;
            return !(y[m] > -1e30f);
        });
        ASSERT_EQ(found, expected) << "frame " << frame << ", t " << t;
    }
}

// The pipeline searches the unit's table on each frame with the unit's settings, uniform axis at Xincr, or
// the caller-point re-measurement when Xincr is 0.
TEST(PeakFinder, RunsThroughThePipeline) {
    for (float xincr : {0.5f, 0.0f}) {
        SCOPED_TRACE(xincr);
        auto unit = testing::MakeUnit(600, 400.0f, 0.5f);
        UnitState& u = *unit;
        testing::FillFrame(u, [](int p) {
            // Pixel numbers start at 1, so p - 1 gives the wavelength that MakeUnit stored for
            // this pixel. The divisors 50 and 18 are 2 sigma^2, which makes the sigmas 5 and 3
            // used in the width checks.
            const double nm = 400.0 + 0.5 * (p - 1);
            return 300.0 * std::exp(-std::pow(nm - 520.0, 2) / 50.0) +
                   80.0 * std::exp(-std::pow(nm - 610.0, 2) / 18.0);
        });
        u.PksOnline = 1;
        u.BaselineType = kPeakModeSlope;
        u.BaseLevel = 0.05f;
        // Below both line heights, 300 and 80, so neither line is dropped.
        u.PkThresh = 50.0f;
        u.Xincr = xincr;
        ProcessSpectrum(u, nullptr, nullptr, nullptr, 0);
        const PeakTable& t = u.Peaks;
        ASSERT_EQ(t.setup.count, 2);
        EXPECT_NEAR(t.peaks[0].xMax, 520.0, 0.3);
        EXPECT_NEAR(t.peaks[1].xMax, 610.0, 0.3);
        EXPECT_NEAR(t.peaks[0].fwhm, kFwhmPerSigma * 5.0, 0.05);
        EXPECT_NEAR(t.peaks[1].fwhm, kFwhmPerSigma * 3.0, 0.05);
        // With Xincr 0 the peaks are measured again on the caller's points, and this field then
        // holds the fitted Gaussian centre.
        if (xincr == 0.0f) {
            EXPECT_NEAR(t.peaks[0].peakYOrGaussCentre, 520.0, 0.01);
        }
    }
}
}  // namespace
}  // namespace vrn32
