// The default per-frame pipeline of VRN32 on 2048-pixel frames: dark offset and background subtraction,
// detector linearity, averaging, percent against a stored reference and the output grid of 2048 points.
// The baseline is the same resampling through the general resampler alone, measured in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Compensation.h"
#include "Linearity.h"
#include "ProcessingPipeline.h"
#include "Resample.h"
#include "vrn32/UnitState.h"

namespace {

using namespace vrn32;

constexpr int kPixels = 2048;
constexpr int kGridPoints = 2048;

std::unique_ptr<UnitState> MakeUnit(bool average) {
    auto unit = std::make_unique<UnitState>();
    UnitState& u = *unit;
    if (!AllocateUnitArrays(u)) return nullptr;
    u.NumPix = kPixels;
    u.Pix11 = 1, u.Pix12 = kPixels;
    u.Pix21 = u.Pix31 = kPixels + 1;
    u.Pix22 = u.Pix32 = kPixels;
    u.iIndx1 = -1;
    u.NumPtsUsed = u.NumPtsLive = kPixels;
    for (int i = 0; i < kPixels; ++i) {
        u.Arrays.PixelIndexArray[i] = static_cast<int16_t>(i + 1);
        u.Arrays.WavelengthTable[i] = 350.0f + 0.35f * i + 1e-5f * i * i;
        u.Arrays.BackgroundData[i] = 100.0f + i % 3;
        u.Arrays.ReferenceData[i] = 20000.0f + 5.0f * i;
    }
    u.DarkGroup1 = {1, 2, 3, 4};
    u.DarkGroup2 = {kPixels - 1, kPixels - 2, kPixels - 3, kPixels};
    u.TrackSensors = 1;
    u.SA_LinearizePixels = 1;
    u.EvenEqnMode = u.OddEqnMode = kLinearityPolynomial;
    u.EvenCoeffs = {0.0, 1.0, 2e-7};
    u.OddCoeffs = {0.0, 1.0, -1e-7};
    u.EvenCoeffCount = u.OddCoeffCount = 3;
    u.NormMaxFlag = 1;
    u.LiveFlag = average ? 0 : 1;
    u.AverageFlag = average ? 1 : 0;
    u.AvgSamples = average ? 4.0f : 1.0f;
    u.AvgN = average ? 5.0f : 2.0f;
    u.LinearizeLive = 1;
    u.Xstart = 360.0f;
    u.Xincr = 0.4f;
    u.reqPts = kGridPoints;
    u.Documents[0]->Traces[0].Points = kGridPoints;
    ComputeResampleWeights(u);
    RebuildYModeFactors(u);
    for (int p = 1; p <= kPixels; ++p) u.Arrays.RawFrame[p] = 1000.0f + 800.0f * std::sin(p / 90.0f);
    return unit;
}

void BM_PipelineLive(benchmark::State& state) {
    auto unit = MakeUnit(false);
    std::vector<float> y(kGridPoints);
    for (auto _ : state) {
        ProcessSpectrum(*unit, nullptr, y.data(), nullptr, 0);
        benchmark::DoNotOptimize(y.data());
    }
}
BENCHMARK(BM_PipelineLive);

// Per frame, averaged over the cycles of four frames: three accumulate, the fourth also shows.
void BM_PipelineAverageOfFour(benchmark::State& state) {
    auto unit = MakeUnit(true);
    std::vector<float> y(kGridPoints);
    for (auto _ : state) {
        ProcessSpectrum(*unit, nullptr, y.data(), nullptr, 0);
        benchmark::DoNotOptimize(y.data());
    }
}
BENCHMARK(BM_PipelineAverageOfFour);

void BM_BaselineGeneralResample(benchmark::State& state) {
    auto unit = MakeUnit(false);
    std::vector<float> grid(kGridPoints), y(kGridPoints);
    for (int k = 0; k < kGridPoints; ++k) grid[k] = 360.0f + 0.4f * k;
    for (auto _ : state) {
        ResampleTrace(unit->Arrays.WavelengthTable.get(), unit->Arrays.WorkingData.get(), kPixels, nullptr,
                      y.data(), kGridPoints, grid.data());
        benchmark::DoNotOptimize(y.data());
    }
}
BENCHMARK(BM_BaselineGeneralResample);

}  // namespace
