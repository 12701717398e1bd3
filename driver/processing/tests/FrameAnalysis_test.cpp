// Peaks, colour and colour rendering of a few frames against the numbers the analysis gave before its loops
// were rewritten for speed: the same results, within the rounding of a changed order of additions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "ColorRendering.h"
#include "Colorimetry.h"
#include "FrameAnalysisGolden.h"
#include "PeakFinder.h"

namespace vrn32 {
namespace {

struct Frame {
    const char* name;
    std::vector<float> x, y;
    bool uniform;
    int peakMode;
    float peakValue, minHeight;
    int smoothWidth;
    int observer, illuminant;
    double illuminantDegK;
    int criReference;
    double criDegK;
};

// The lamp's lines: position (nm), height above the band, Gaussian sigma (nm).
constexpr double kLines[][3] = {{404.7, 40, 1.5}, {435.8, 120, 1.5}, {487, 60, 3}, {546.1, 160, 1.5},
                                {578, 70, 2},     {611, 150, 2.5},   {707, 30, 4}, {760, 20, 3}};

double Band(double nm) { return 25.0 * std::exp(-std::pow((nm - 560.0) / 90.0, 2)); }

// A broad band with mercury-like lines; noise from a fixed generator; values rounded to whole counts when
// `counts` (slopes of exactly 0 on the flat runs).
std::vector<float> Lamp(const std::vector<float>& x, double noise, bool counts) {
    uint32_t state = 12345;
    std::vector<float> y;
    for (float nm : x) {
        double v = Band(nm);
        for (const auto& l : kLines) v += l[1] * std::exp(-std::pow(nm - l[0], 2) / (2 * l[2] * l[2]));
        state = state * 1664525u + 1013904223u;
        v += noise * (double(state >> 8) / double(1u << 24) - 0.5);
        y.push_back(float(counts ? std::round(v) : v));
    }
    return y;
}

std::vector<float> Axis(double first, double last, int n, double power = 1.0) {
    std::vector<float> x;
    for (int i = 0; i < n; ++i)
        x.push_back(float(first + (last - first) * std::pow(double(i) / (n - 1), power)));
    return x;
}

std::vector<Frame> Frames() {
    std::vector<Frame> f;
    const auto even = Axis(350.0, 1000.0, 2048);
    f.push_back(
        {"lamp", even, Lamp(even, 0.0, false), true, kPeakModeSlope, 2.0f, 10.0f, 0, 0, kIllumD65, 0, 0, 0});
    f.push_back({"noisy lamp", even, Lamp(even, 3.0, false), true, kPeakModeSlope, 0.5f, 45.0f, 5, 1, kIllumA,
                 0, kIllumComputed, 3200});
    const auto uneven = Axis(360.0, 820.0, 1500, 1.3);
    f.push_back({"uneven axis", uneven, Lamp(uneven, 1.0, false), false, kPeakModePercent, 20.0f, 5.0f, 0, 0,
                 kIllumComputed, 6500, kIllumF1 + 6, 0});
    const auto coarse = Axis(380.0, 780.0, 400);
    const auto sparse = Axis(380.0, 780.0, 160);
    f.push_back({"no dead band", sparse, Lamp(sparse, 2.0, false), true, kPeakModeSlope, 0.0f, 25.0f, 0, 0,
                 kIllumD65, 0, 0, 0});
    f.push_back({"counts, no dead band", coarse, Lamp(coarse, 2.0, true), true, kPeakModeSlope, 0.0f, 15.0f,
                 0, 0, kIllumComputed, 3000, kIllumComputed, 6000});
    f.push_back({"counts, negative slope", sparse, Lamp(sparse, 2.0, true), true, kPeakModeSlope, -0.5f,
                 15.0f, 0, 1, kIllumF1 + 1, 0, 0, 0});
    f.push_back({"counts, level", coarse, Lamp(coarse, 2.0, true), true, 2, 40.0f, 15.0f, 0, 0, kIllumA, 0,
                 kIllumD65, 0});
    return f;
}

// Every output of the frame in one row: the peak count and each record's 29 fields, the sum of the
// baseline, the live colorimetry record's 45 values, the nine rendering indices and their temperature.
std::vector<double> Analyse(const Frame& f) {
    std::vector<double> out;
    const int n = static_cast<int>(f.x.size());
    PeakTable peaks{};
    peaks.setup.mode = f.peakMode;
    peaks.setup.level = peaks.setup.percent = peaks.setup.slope = f.peakValue;
    peaks.setup.minHeight = f.minHeight;
    peaks.setup.smoothWidth = f.smoothWidth;
    std::vector<float> baseline(f.x.size());
    const int count =
        FindPeaks(peaks, f.y.data(), f.x.data(), f.uniform ? f.x[1] - f.x[0] : 0.0f, n, baseline.data());
    out.push_back(count);
    for (int k = 0; k < count; ++k) {
        const auto* fields = reinterpret_cast<const float*>(&peaks.peaks[k]);
        const auto* indices = reinterpret_cast<const int32_t*>(&peaks.peaks[k]);
        for (int i = 0; i < 22; ++i) out.push_back(fields[i]);
        for (int i = 22; i < 29; ++i) out.push_back(indices[i]);
    }
    double baselineSum = 0.0;
    for (float b : baseline) baselineSum += b;
    out.push_back(baselineSum);

    ColorimetryState colour;
    PrepareColorTables(colour.tables, f.x.data(), n, f.illuminant, f.illuminantDegK);
    ComputeColorimetry(colour, f.observer, f.y.data(), n, 0.0f);
    const auto* slots = reinterpret_cast<const double*>(&colour.live);
    out.insert(out.end(), slots, slots + 45);
    ComputeColorRendering(colour, f.observer, f.y.data(), n, f.criReference, f.criDegK,
                          colour.rendering.data());
    out.insert(out.end(), colour.rendering.begin(), colour.rendering.end());
    out.push_back(colour.live.Temp_c);
    return out;
}

// The noise-free lamp measured against what it was made of: each line found once, at its position, with its
// height above the band; the peaks come in the order of the axis. A line keeps the width of its Gaussian where
// its flanks stay well steeper than the slope threshold: the search ends a peak where they flatten below it,
// which narrows the low, broad lines.
TEST(FrameAnalysis, FindsTheLinesTheLampWasMadeOf) {
    const Frame lamp = Frames().front();
    const double step = lamp.x[1] - lamp.x[0];
    const std::vector<double> out = Analyse(lamp);
    const size_t lines = std::size(kLines);
    ASSERT_EQ(out[0], double(lines));
    for (size_t k = 0; k < lines; ++k) {
        const double* record = &out[1 + k * 29];
        const double nm = kLines[k][0], height = kLines[k][1];
        const double fwhm = 2.0 * std::sqrt(2.0 * std::log(2.0)) * kLines[k][2];
        SCOPED_TRACE(nm);
        EXPECT_NEAR(record[0], nm, step);
        EXPECT_NEAR(record[1], height + Band(nm), 0.01 * height);
        const double steepest = height / (kLines[k][2] * std::sqrt(std::exp(1.0)));
        if (steepest > 5.0 * lamp.peakValue) EXPECT_NEAR(record[6], fwhm, 0.05 * fwhm + step);
        EXPECT_NEAR(record[15], nm, step) << "centroid";
    }
}

// The numbers were taken where the sums add in eight lanes; with four (processors without the wide
// registers) colour values that are differences of sums move by up to a few 1e-5. That is the same result;
// a changed index, count or boundary is not.
TEST(FrameAnalysis, GivesTheNumbersItGaveBefore) {
    const auto frames = Frames();
    ASSERT_EQ(frames.size(), golden::kFrameAnalysis.size());
    for (size_t f = 0; f < frames.size(); ++f) {
        const auto actual = Analyse(frames[f]);
        const auto& expected = golden::kFrameAnalysis[f];
        ASSERT_EQ(actual.size(), expected.size()) << frames[f].name;
        for (size_t i = 0; i < actual.size(); ++i) {
            EXPECT_NEAR(actual[i], expected[i], 1e-4 * std::max(std::fabs(expected[i]), 1.0))
                << frames[f].name << ", value " << i;
        }
    }
}

}  // namespace
}  // namespace vrn32
