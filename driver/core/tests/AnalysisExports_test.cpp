#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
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
