// Savitzky-Golay filtering of a caller's array through VRN_CalcSavGolayEx of a loaded driver copy: 2048
// values, 25-point windows. The baseline is the same 25-tap window run by hand in a plain loop, measured in
// the same run; the export should cost no more than a few of those.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "LoadedDriver.h"

namespace {

constexpr int kValues = 2048;
constexpr int kWindow = 25;

using CalcExFn = int (*)(int, int, float*, float*, int, float);

std::vector<float> Spectrum() {
    std::vector<float> y(kValues);
    for (int i = 0; i < kValues; ++i) y[i] = 1000.0f + 800.0f * std::sin(i / 90.0f) + float(i % 7);
    return y;
}

void BM_PlainWindowBaseline(benchmark::State& state) {
    const std::vector<float> in = Spectrum();
    std::vector<float> out(kValues), kernel(kWindow, 1.0f / kWindow);
    for (auto _ : state) {
        for (int i = 0; i + kWindow <= kValues; ++i) {
            float sum = 0.0f;
            for (int t = 0; t < kWindow; ++t) sum += kernel[t] * in[i + t];
            out[i + kWindow / 2] = sum;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainWindowBaseline);

// Arg: the filter kind (0 quadratic smoothing, 3 cubic first derivative).
void BM_CalcSavGolayEx(benchmark::State& state) {
    bench::Rig rig;
    if (!rig.LoadAndInit(state)) return;
    auto calc = rig.Get<CalcExFn>("VRN_CalcSavGolayEx");
    const int kind = int(state.range(0));
    std::vector<float> in = Spectrum(), out(kValues);
    for (auto _ : state) {
        if (!calc(kind, kWindow, in.data(), out.data(), kValues, 0.5f)) {
            state.SkipWithError("filter refused");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_CalcSavGolayEx)->Arg(0)->Arg(3);

// In place: the copy of the input before each call is part of the figure, not the filter's.
void BM_CalcSavGolayExInPlace(benchmark::State& state) {
    bench::Rig rig;
    if (!rig.LoadAndInit(state)) return;
    auto calc = rig.Get<CalcExFn>("VRN_CalcSavGolayEx");
    const std::vector<float> spectrum = Spectrum();
    std::vector<float> y = spectrum;
    for (auto _ : state) {
        std::copy(spectrum.begin(), spectrum.end(), y.begin());
        calc(0, kWindow, y.data(), y.data(), kValues, 0.5f);
        benchmark::DoNotOptimize(y.data());
    }
}
BENCHMARK(BM_CalcSavGolayExInPlace);

}  // namespace
