#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "LoadedCopy.h"
#include "PeakFinder.h"

// Smoothing, peak, centroid and colour exports of a loaded copy, bound by name as the main program binds
// them.
namespace vrn32::testing {
namespace {

using CalcExFn = int (*)(int, int, float*, float*, int, float);
using OnCalcFn = int (*)(int, int, int);
using GetSavGolayFn = void (*)(int*, int*, int*);
using SetupPeakFn = int (*)(int, float, float, float, float, int);
using ComputePeakFn = void (*)(void*, float*, float*, float, int);
using GetPeakFn = int (*)(float*);
using CentroidFn = int (*)(int, float*, int*, int*);

class AnalysisExports : public LoadedCopy {
  protected:
    void SetUp() override {
        Install("SIM1001");
        ASSERT_NE(Load(), nullptr);
    }
    // The slope search (threshold 50, minimum height 100) with a centroid window of `pixels` points.
    void SearchWithCentroidWindow(int pixels) {
        float ratio = 0.5f;
        int interpolate = 0;
        ASSERT_EQ(Get<CentroidFn>("VRN_SetupCentroid")(0, &ratio, &pixels, &interpolate), 1);
        Get<SetupPeakFn>("VRN_SetupPeakData")(0, 0.0f, 0.0f, 100.0f, 50.0f, 0);
    }
};

// A spectrum of `peaks` Gaussians, 20 points apart, on a 1 nm grid.
void Comb(int peaks, std::vector<float>& x, std::vector<float>& y) {
    const int n = peaks * 20 + 20;
    x.resize(n);
    y.assign(n, 0.0f);
    for (int i = 0; i < n; ++i) {
        x[i] = 400.0f + i;
        for (int p = 0; p < peaks; ++p) {
            const float d = static_cast<float>(i - (20 + 20 * p));
            y[i] += 1000.0f * std::exp(-d * d / 8.0f);
        }
    }
}

TEST_F(AnalysisExports, CallerSmoothingByKindAndWindow) {
    auto calc = Get<CalcExFn>("VRN_CalcSavGolayEx");
    // y = 3x + 2 on a 0.5 step: smoothing keeps it, the first derivative is 3, the second 0.
    std::vector<float> in(40);
    for (int i = 0; i < 40; ++i) in[i] = 3.0f * (0.5f * i) + 2.0f;
    const struct {
        int kind, points, result;
        float expectedAt20;
    } cases[] = {
        {0, 7, 1, in[20]}, {1, 9, 1, in[20]}, {2, 5, 1, 3.0f},   {3, 7, 1, 3.0f},
        {5, 7, 1, 0.0f},   {7, 7, 0, -9.0f},  {-1, 7, 0, -9.0f}, {0, 2001, 0, -9.0f},
    };
    for (const auto& c : cases) {
        std::vector<float> out(40, -9.0f);
        EXPECT_EQ(calc(c.kind, c.points, in.data(), out.data(), 40, 0.5f), c.result)
            << c.kind << "/" << c.points;
        EXPECT_NEAR(out[20], c.expectedAt20, 1e-3f) << c.kind << "/" << c.points;
    }
    std::vector<float> out(40, -9.0f);
    EXPECT_EQ(calc(0, 7, nullptr, out.data(), 40, 0.5f), 0);
    EXPECT_EQ(calc(0, 7, in.data(), nullptr, 40, 0.5f), 0);
    EXPECT_EQ(calc(0, 7, in.data(), out.data(), 0, 0.5f), 0);
}

// The caller weights are kept between calls: one with another x step divides by that step, not the kept one.
TEST_F(AnalysisExports, CallerDerivativesFollowEachCallsStep) {
    auto calc = Get<CalcExFn>("VRN_CalcSavGolayEx");
    // The same 40 values, y = i: read on a step h their first derivative is 1/h, their second 0.
    std::vector<float> in(40);
    for (int i = 0; i < 40; ++i) in[i] = float(i);
    for (float step : {1.0f, 0.5f, 0.25f, 2.0f}) {
        std::vector<float> out(40, -9.0f);
        ASSERT_EQ(calc(2, 5, in.data(), out.data(), 40, step), 1) << step;
        EXPECT_NEAR(out[20], 1.0f / step, 1e-4f) << step;
    }
}

TEST_F(AnalysisExports, LiveSmoothingSettingsRoundTripAndRefusalsKeepThem) {
    auto onCalc = Get<OnCalcFn>("VRN_OnCalcSavGolay");
    auto get = Get<GetSavGolayFn>("VRN_GetSavGolay");
    EXPECT_EQ(onCalc(1, 11, 1), 1);
    int kind = -1, points = -1, enable = -1;
    get(&kind, &points, &enable);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(points, 11);
    EXPECT_EQ(enable, 1);
    EXPECT_EQ(onCalc(9, 5, 0), 0);
    get(&kind, &points, &enable);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(points, 11);
    EXPECT_EQ(enable, 1);
    get(nullptr, &points, &enable);  // all required: nothing written, no crash
}

TEST_F(AnalysisExports, PeakSetupSearchAndCopies) {
    auto setup = Get<SetupPeakFn>("VRN_SetupPeakData");
    auto compute = Get<ComputePeakFn>("VRN_ComputePeakData");
    auto getPeaks = Get<GetPeakFn>("VRN_GetPeakData");
    auto getArray = Get<GetPeakFn>("VRN_GetPeakDataArray");
    // Absolute level 100, minimum height 50.
    setup(2, 100.0f, 0.0f, 50.0f, 0.0f, 0);
    static PeakTable table;
    std::vector<float> x, y;
    Comb(3, x, y);
    compute(&table, y.data(), x.data(), 1.0f, static_cast<int>(y.size()));
    ASSERT_EQ(table.setup.count, 3);
    EXPECT_EQ(table.setup.mode, 2);
    EXPECT_NEAR(table.peaks[0].xMax, 420.0f, 0.01f);
    EXPECT_NEAR(table.peaks[2].xMax, 460.0f, 0.01f);

    // More than 150 peaks: 150 recorded.
    Comb(200, x, y);
    compute(&table, y.data(), x.data(), 1.0f, static_cast<int>(y.size()));
    EXPECT_EQ(table.setup.count, kMaxPeaks);

    // Without a spectrum the unit's table comes back, the caller's count kept; nothing found online yet.
    table.setup.count = 9;
    table.setup.mode = -5;
    compute(&table, nullptr, nullptr, -1.0f, 0);
    EXPECT_EQ(table.setup.count, 9);
    EXPECT_EQ(table.setup.mode, 2);
    EXPECT_FLOAT_EQ(table.setup.resolution, 0.1f);
    std::vector<float> out(1 + 150 * 29, -1.0f);
    EXPECT_EQ(getPeaks(out.data()), 0);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(getArray(out.data()), 0);
    EXPECT_EQ(getPeaks(nullptr), 0);
    compute(nullptr, y.data(), x.data(), 1.0f, 10);
}

// FWHM of a Gaussian line by an independent least-squares fit: a parabola through ln(net counts) over the
// points above a fifth of the top, each weighted by its counts squared, with the continuum taken as known.
double FittedFwhm(const std::vector<float>& x, const std::vector<double>& net, double around) {
    double m[3][4] = {};
    for (size_t i = 0; i < x.size(); ++i) {
        const double u = x[i] - around, v = net[i];
        if (std::fabs(u) > 3.0 || !(v > 0.2 * *std::max_element(net.begin(), net.end()))) continue;
        const double w = v * v, row[3] = {1.0, u, u * u};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) m[r][c] += w * row[r] * row[c];
            m[r][3] += w * row[r] * std::log(v);
        }
    }
    for (int c = 0; c < 3; ++c) {
        for (int r = c + 1; r < 3; ++r) {
            const double f = m[r][c] / m[c][c];
            for (int k = c; k < 4; ++k) m[r][k] -= f * m[c][k];
        }
    }
    const double c2 = m[2][3] / m[2][2];
    return 2.0 * std::sqrt(-std::log(2.0) / c2);
}

// The half-height width of the line whose top is point m, measured by hand on (x, y): the level half way
// between the top and the higher of the lowest points within `reach` nm on either side; from the top outward,
// each crossing interpolated linearly between the last point at or above the level and the first below it.
double HalfHeightWidth(const std::vector<float>& x, const std::vector<float>& y, size_t m, double reach) {
    double leftFoot = y[m], rightFoot = y[m];
    for (size_t i = 0; i < x.size(); ++i) {
        if (std::fabs(x[i] - x[m]) > reach) continue;
        (i < m ? leftFoot : rightFoot) = std::min(i < m ? leftFoot : rightFoot, double(y[i]));
    }
    const double level = (y[m] + std::max(leftFoot, rightFoot)) / 2.0;
    size_t l = m, r = m;
    while (y[l - 1] >= level) --l;
    while (y[r + 1] >= level) ++r;
    const auto cross = [&](size_t above, size_t below) {
        return x[above] + (double(x[below]) - x[above]) * (y[above] - level) / (double(y[above]) - y[below]);
    };
    return cross(r, r + 1) - cross(l, l - 1);
}

// Lines 2.5 nm wide (FWHM) on a sloped continuum, on a pixel axis whose step grows along it, as a calibrated
// unit's is; the program hands such an axis over with a step of -1. The slope search bounds each line at its
// feet, so width, centre and height are the line's own whatever the continuum under it: the FWHM is the
// half-height width of the trace above the line's higher foot (on 0.88 nm points, linear interpolation reads
// a 2.5 nm Gaussian up to 0.1 nm wide), and the Gaussian top, fitted in its own fields, is the line's 2.5 nm,
// reported where it stands on the trace, the continuum under its centre added back. Two lines 4 nm apart
// share the valley between them: the valley stands on the neighbour's flank, each is measured above it, and
// the line's centre must not lean away from it (a calibration line pair of the internal source is like this).
TEST_F(AnalysisExports, LineWidthOnANonUniformAxisIsTheLinesOwnAboveTheContinuum) {
    auto setup = Get<SetupPeakFn>("VRN_SetupPeakData");
    auto compute = Get<ComputePeakFn>("VRN_ComputePeakData");
    constexpr double kFwhm = 2.5, kHeight = 10000.0;
    const double sigma = kFwhm / (2.0 * std::sqrt(2.0 * std::log(2.0)));
    struct Case {
        const char* name;
        std::vector<double> centres;
        float step;
        double reach, centreTolerance;
        bool alone;
    };
    const Case cases[] = {
        {"two lines far apart", {500.3, 700.1}, 0.88f, 15.0, 0.02, true},
        {"a pair sharing a valley", {706.722, 710.748}, 0.44f, 4.0, 0.05, false},
    };
    setup(0, 0.0f, 0.0f, 100.0f, 50.0f, 0);
    static PeakTable table;
    for (const Case& c : cases) {
        for (double continuum : {0.0, 2000.0, 8000.0}) {
            const int n = 2048;
            std::vector<float> x(n), y(n);
            std::vector<std::vector<double>> lines(c.centres.size(), std::vector<double>(n));
            for (int i = 0; i < n; ++i) {
                x[i] = 200.0f + c.step * i + 1e-5f * i * i;
                double v = continuum * (1.0 + (x[i] - 200.0) / 900.0);
                for (size_t k = 0; k < c.centres.size(); ++k) {
                    lines[k][i] = kHeight * std::exp(-std::pow(x[i] - c.centres[k], 2) / (2 * sigma * sigma));
                    v += lines[k][i];
                }
                y[i] = static_cast<float>(v);
            }
            compute(&table, y.data(), x.data(), -1.0f, n);
            ASSERT_EQ(table.setup.count, 2) << c.name << " " << continuum;
            for (int k = 0; k < 2; ++k) {
                const PeakRecord& p = table.peaks[k];
                const std::string where = std::string(c.name) + " at " + std::to_string(continuum) + " line " +
                                          std::to_string(k);
                const double fitted = FittedFwhm(x, lines[size_t(k)], c.centres[size_t(k)]);
                ASSERT_NEAR(fitted, kFwhm, 0.01) << where << ": the fit itself";
                size_t top = 0;
                for (size_t i = 0; i < x.size(); ++i)
                    if (std::fabs(x[i] - c.centres[size_t(k)]) < 1.0 && y[i] > y[top]) top = i;
                EXPECT_NEAR(p.fwhm, HalfHeightWidth(x, y, top, c.reach), 0.02) << where;
                EXPECT_NEAR(p.fwhm, kFwhm, c.alone ? 0.1 : 0.7) << where;
                EXPECT_NEAR(p.centre, c.centres[size_t(k)], c.centreTolerance) << where;
                if (!c.alone) continue;
                EXPECT_NEAR(p.windowStartOrGaussFwhm, fitted, 0.02) << where;
                EXPECT_NEAR(p.peakYOrGaussCentre, c.centres[size_t(k)], 0.01) << where;
                const double under = continuum * (1.0 + (c.centres[size_t(k)] - 200.0) / 900.0);
                EXPECT_NEAR(p.heightOrGaussAmplitude, under + kHeight, 50.0) << where;
                // Read between two points ~0.9 nm apart near the top: near, but not on, the line's height.
                EXPECT_NEAR(p.centreHeight, kHeight, 1000.0) << where;
            }
        }
    }
}

// One line 1.1 nm wide (sigma) and 5000 high at 612.3 nm on `continuum`, on an even 0.5 nm axis of 1024
// points.
constexpr float kLineStep = 0.5f;
constexpr double kLineCentre = 612.3, kLineTop = 5000.0;
void LineOnContinuum(double continuum, std::vector<float>& x, std::vector<float>& y) {
    constexpr int n = 1024;
    constexpr double sigma = 1.1;
    x.resize(n);
    y.resize(n);
    for (int i = 0; i < n; ++i) {
        x[i] = 400.0f + kLineStep * i;
        y[i] = float(continuum + kLineTop * std::exp(-std::pow(x[i] - kLineCentre, 2) / (2 * sigma * sigma)));
    }
}

// The peak table's Area is the sum over the line's boundaries times the step, continuum included, and its
// Centroid, with the default window of one point, is the position of the largest value: both computed here
// by that rule from the spectrum itself and the boundaries the search chose.
TEST_F(AnalysisExports, AreaAndCentroidFollowTheirRuleAtAnyContinuum) {
    auto compute = Get<ComputePeakFn>("VRN_ComputePeakData");
    SearchWithCentroidWindow(1);
    static PeakTable table;
    for (double continuum : {0.0, 1500.0, 6000.0}) {
        std::vector<float> x, y;
        LineOnContinuum(continuum, x, y);
        compute(&table, y.data(), x.data(), kLineStep, int(x.size()));
        ASSERT_EQ(table.setup.count, 1) << continuum;
        const PeakRecord& p = table.peaks[0];
        double sum = 0.0;
        for (int i = p.startIndex; i <= p.endIndex; ++i) sum += y[size_t(i)];
        EXPECT_NEAR(p.area, kLineStep * sum, 1e-4 * kLineStep * sum) << continuum;
        const int points = p.endIndex - p.startIndex + 1;
        EXPECT_GT(p.area, kLineStep * continuum * points) << continuum << ": the continuum is counted in";
        const auto largest = std::max_element(y.begin() + p.startIndex, y.begin() + p.endIndex) - y.begin();
        EXPECT_FLOAT_EQ(p.centroid, x[size_t(largest)]) << continuum;
    }
}

// Fields 17 to 21 mean different things by the axis the caller names. On an even axis (a positive step) no
// top is fitted: 17 is the maximum's value, 18 the centroid height (the lower of the two boundary values with
// the boundary-free centroid), 19 to 21 the x of the centroid window's start, index and end. Only on an
// uneven axis (step -1) do 17 and 18 hold a Gaussian top's position and amplitude. A reader that takes 17/18
// as a position on an even axis puts the peak at its own height in counts.
TEST_F(AnalysisExports, TopFieldsHoldAFittedGaussianOnlyOnAnUnevenAxis) {
    auto compute = Get<ComputePeakFn>("VRN_ComputePeakData");
    SearchWithCentroidWindow(5);
    static PeakTable table;
    for (double continuum : {0.0, 1500.0}) {
        std::vector<float> x, y;
        LineOnContinuum(continuum, x, y);
        const int n = int(x.size());
        const std::string where = "continuum " + std::to_string(continuum);

        compute(&table, y.data(), x.data(), kLineStep, n);
        ASSERT_EQ(table.setup.count, 1) << where;
        const PeakRecord& even = table.peaks[0];
        EXPECT_EQ(even.peakYOrGaussCentre, y[size_t(even.maxIndex)]) << where;
        EXPECT_EQ(even.heightOrGaussAmplitude, std::min(y[size_t(even.startIndex)], y[size_t(even.endIndex)]))
            << where;
        EXPECT_EQ(even.windowStartOrGaussFwhm, x[size_t(even.startIndex)]) << where;
        EXPECT_EQ(even.centroidXOrGaussSigma, x[size_t(even.centroidIndex)]) << where;
        EXPECT_EQ(even.windowEndOrGaussC, x[size_t(even.endIndex)]) << where;

        compute(&table, y.data(), x.data(), -1.0f, n);
        ASSERT_EQ(table.setup.count, 1) << where;
        const PeakRecord& uneven = table.peaks[0];
        EXPECT_NEAR(uneven.peakYOrGaussCentre, kLineCentre, 0.01) << where;
        // The top is fitted to the line above its continuum and stands on the trace.
        EXPECT_NEAR(uneven.heightOrGaussAmplitude, continuum + kLineTop, 0.02 * kLineTop) << where;
    }
}

// Room light as a unit counts it: whole counts of noise on a dark of about 1200, so that neighbouring pixels
// often read the same, and lines up to 36,000 counts further up. The default slope threshold of 0 sees a
// flat step between equal counts; the search must go on past it to the lines, whatever the minimum height
// and on either axis.
TEST_F(AnalysisExports, LinesBeyondFlatStepsInTheNoiseAreFoundAboveTheMinimumHeight) {
    auto setup = Get<SetupPeakFn>("VRN_SetupPeakData");
    auto compute = Get<ComputePeakFn>("VRN_ComputePeakData");
    struct Line {
        double centre, height;
    };
    const Line lines[] = {{404.7, 3000.0}, {435.8, 36000.0}, {546.1, 24000.0}, {611.6, 12000.0}, {763.5, 6000.0}};
    const int n = 2048;
    std::vector<float> x(n), y(n);
    uint32_t state = 11;
    for (int i = 0; i < n; ++i) {
        x[i] = 200.0f + 0.44f * i + 2e-6f * i * i;
        state = state * 1664525u + 1013904223u;
        double v = 1200.0 + double(state >> 28) - 8.0;
        for (const Line& l : lines) v += l.height * std::exp(-std::pow(x[i] - l.centre, 2) / (2 * 1.06 * 1.06));
        y[i] = static_cast<float>(std::round(v));
    }
    // And for certain: a rise onto a flat step near the start.
    y[2] = 1190.0f, y[3] = y[4] = 1205.0f, y[5] = 1198.0f;
    static PeakTable table;
    for (float step : {0.44f, -1.0f}) {
        for (float minHeight : {2000.0f, 10000.0f}) {
            const std::string where = "step " + std::to_string(step) + ", minimum " + std::to_string(minHeight);
            setup(0, 0.0f, 0.0f, minHeight, 0.0f, 0);
            compute(&table, y.data(), x.data(), step, n);
            for (int k = 0; k < table.setup.count; ++k) EXPECT_GT(table.peaks[k].yMax, minHeight) << where;
            for (const Line& l : lines) {
                const bool expected = 1200.0 + l.height > minHeight;
                const bool found = std::any_of(table.peaks, table.peaks + table.setup.count,
                                               [&](const PeakRecord& p) { return std::fabs(p.xMax - l.centre) < 0.5; });
                EXPECT_EQ(found, expected) << where << ", line at " << l.centre;
            }
        }
    }
}

TEST_F(AnalysisExports, CentroidSettingsAreClamped) {
    auto centroid = Get<CentroidFn>("VRN_SetupCentroid");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float ratio;
        int pixels, interpolate;
        float storedRatio;
        int storedPixels, storedInterp;
    } cases[] = {
        {0.3f, 1, 0, 0.3f, 1, 0},
        {2.5f, 0, 5, 1.0f, 1, 1},
        {-1.0f, -7, 0, 0.001f, 1, 0},
        {nan, 3, 1, 0.001f, 1, 1},
    };
    for (const auto& c : cases) {
        float ratio = c.ratio;
        int pixels = c.pixels, interpolate = c.interpolate;
        EXPECT_EQ(centroid(0, &ratio, &pixels, &interpolate), 1);
        float r = 0;
        int p = 0, i = 0;
        EXPECT_EQ(centroid(1, &r, &p, &i), 1);
        EXPECT_FLOAT_EQ(r, c.storedRatio);
        EXPECT_EQ(p, c.storedPixels);  // no points in use before a setup: the window is one point
        EXPECT_EQ(i, c.storedInterp);
    }
    float r = 0.5f;
    int p = 1;
    EXPECT_EQ(centroid(0, &r, &p, nullptr), 0);
}

TEST_F(AnalysisExports, ColourSettingsRoundTripAndRecordCopies) {
    using SetupExFn = void (*)(int16_t, int16_t, float*, float*, float*, int, float, int16_t, int16_t, float,
                               float*, int, int, int);
    using GetExFn = void (*)(double*, int16_t*, int16_t*, int16_t*, int16_t*, float*, float*);
    auto setupEx = Get<SetupExFn>("VRN_SetupColorimetryEx");
    auto getEx = Get<GetExFn>("VRN_GetColorimetryEx");
    auto get = Get<void (*)(double*)>("VRN_GetColorimetry");
    float l = 50.0f, a = 1.0f, b = -2.0f;
    std::vector<float> spectrum(100, 1.0f);
    setupEx(1, 1, &l, &a, &b, 4, 6500.0f, 1, 0, 5000.0f, spectrum.data(), 100, 1, 1);
    std::vector<double> record(46, -1.0);
    int16_t colorOn = -1, observer = -1, criOn = -1, criIll = -1;
    float criK = 0;
    std::vector<float> rendering(9, -1.0f);
    getEx(record.data(), &colorOn, &observer, &criOn, &criIll, &criK, rendering.data());
    EXPECT_EQ(colorOn, 1);
    EXPECT_EQ(observer, 1);
    EXPECT_EQ(criOn, 1);
    EXPECT_EQ(criIll, 0);
    EXPECT_FLOAT_EQ(criK, 5000.0f);
    EXPECT_DOUBLE_EQ(record[0], 50.0);  // RefL_star
    EXPECT_DOUBLE_EQ(record[2], -2.0);
    int32_t illuminant = 0;
    std::memcpy(&illuminant, reinterpret_cast<const char*>(record.data()) + 364, 4);
    EXPECT_EQ(illuminant, 4);
    std::vector<double> plain(46, -1.0);
    get(plain.data());
    EXPECT_EQ(std::memcmp(plain.data(), record.data(), 368), 0);
    // Without a spectrum the pipeline runs on what it holds; the flags come back as they were.
    setupEx(0, 0, &l, &a, &b, 0, 0.0f, 0, 0, 0.0f, nullptr, 0, 1, 1);
    getEx(nullptr, &colorOn, &observer, &criOn, &criIll, &criK, nullptr);
    EXPECT_EQ(colorOn, 0);
    EXPECT_EQ(criOn, 0);
    get(nullptr);
}

}  // namespace
}  // namespace vrn32::testing
