// The on-line analysis runs on every frame: peaks, colorimetry and colour rendering of a 2048-point trace.
// Baseline: the three tristimulus dot products over the trace, the least any colorimetry must do.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "ColorRendering.h"
#include "Colorimetry.h"
#include "PeakFinder.h"

namespace {

using namespace vrn32;

constexpr int kPoints = 2048;

// The trace and the analysis state shared by the benchmarks below. Colour tables and peak settings
// are prepared once here, so the timed loops pay only for the per-frame work.
struct Fixture {
    std::vector<float> x, y;
    ColorimetryState colour;
    PeakTable peaks{};

    Fixture() {
        // A phosphor lamp: a broad band with mercury-like lines, on 350..1000 nm.
        const double lines[][3] = {{404.7, 40, 1.5}, {435.8, 120, 1.5}, {487, 60, 3}, {546.1, 160, 1.5},
                                   {578, 70, 2},     {611, 150, 2.5},   {707, 30, 4}, {760, 20, 3}};
        for (int i = 0; i < kPoints; ++i) {
            // Dividing by kPoints - 1 puts the last point on 1000 nm; neighbours lie 650 / 2047,
            // about 0.318 nm, apart. The product with 650.0 comes first, so the division is not
            // done in integers.
            const double nm = 350.0 + 650.0 * i / (kPoints - 1);
            double v = 25.0 * std::exp(-std::pow((nm - 560.0) / 90.0, 2));
            // Each row holds centre, height and standard deviation: the first adds 40 at 404.7 nm,
            // falling to about 24 at 1.5 nm either side.
            for (const auto& l : lines) v += l[1] * std::exp(-std::pow(nm - l[0], 2) / (2 * l[2] * l[2]));
            x.push_back(float(nm));
            y.push_back(float(v));
        }
        // The tables are prepared for these wavelengths, so x has to be filled first.
        PrepareColorTables(colour.tables, x.data(), kPoints, kIllumD65, 0);
        peaks.setup.mode = kPeakModeSlope;
        peaks.setup.slope = 2.0f;
        peaks.setup.minHeight = 10.0f;
    }
};

Fixture& Data() {
    // Built on the first call, which each benchmark makes ahead of its timed loop.
    static Fixture fixture;
    return fixture;
}

void BM_TristimulusBaseline(benchmark::State& state) {
    Fixture& d = Data();
    const auto& w = d.colour.tables.weighted;
    for (auto _ : state) {
        double X = 0, Y = 0, Z = 0;
        for (int i = 0; i < kPoints; ++i) {
            X += double(d.y[i]) * w[0][i];
            Y += double(d.y[i]) * w[1][i];
            Z += double(d.y[i]) * w[2][i];
        }
        // One value that depends on all three sums keeps the compiler from dropping any of them.
        benchmark::DoNotOptimize(X + Y + Z);
    }
}
BENCHMARK(BM_TristimulusBaseline)->Unit(benchmark::kMicrosecond);

void BM_Peaks(benchmark::State& state) {
    Fixture& d = Data();
    const float step = d.x[1] - d.x[0];
    for (auto _ : state)
        benchmark::DoNotOptimize(FindPeaks(d.peaks, d.y.data(), d.x.data(), step, kPoints, nullptr));
    // One peak for each line of the fixture and none for the broad band; a change to the list of
    // lines must change this 8 too.
    if (d.peaks.setup.count != 8) state.SkipWithError("wrong peak count");
}
BENCHMARK(BM_Peaks)->Unit(benchmark::kMicrosecond);

void BM_Colorimetry(benchmark::State& state) {
    Fixture& d = Data();
    for (auto _ : state) benchmark::DoNotOptimize(ComputeColorimetry(d.colour, 0, d.y.data(), kPoints, 0.0f));
}
BENCHMARK(BM_Colorimetry)->Unit(benchmark::kMicrosecond);

void BM_ColorRendering(benchmark::State& state) {
    Fixture& d = Data();
    for (auto _ : state) {
        ComputeColorRendering(d.colour, 0, d.y.data(), kPoints, 0, 5500, d.colour.rendering.data());
        benchmark::DoNotOptimize(d.colour.rendering[8]);
    }
    // Written as a negation so that a NaN fails as well as zero or a negative index.
    if (!(d.colour.rendering[8] > 0)) state.SkipWithError("no rendering index");
}
BENCHMARK(BM_ColorRendering)->Unit(benchmark::kMicrosecond);

// What one frame costs with peaks, colour and colour rendering on: the target is 10 microseconds.
void BM_FrameAnalysis(benchmark::State& state) {
    Fixture& d = Data();
    const float step = d.x[1] - d.x[0];
    for (auto _ : state) {
        FindPeaks(d.peaks, d.y.data(), d.x.data(), step, kPoints, nullptr);
        ComputeColorimetry(d.colour, 0, d.y.data(), kPoints, 0.0f);
        ComputeColorRendering(d.colour, 0, d.y.data(), kPoints, 0, 5500, d.colour.rendering.data());
        benchmark::DoNotOptimize(d.colour.rendering[8]);
    }
}
BENCHMARK(BM_FrameAnalysis)->Unit(benchmark::kMicrosecond);

}  // namespace
