// REXID_FindMatch runs on every scan: ten targets of 16384 points against the live trace.
// Baseline: one pass of multiply-adds over the same data, the least any match of these traces must do.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Rexid.h"

namespace {

// The fixture builds ten single-peak traces, passes each to the REXID basis through a temporary
// file and keeps the same points in memory. The live trace is the target at index 6, scaled and
// with noise added, so the right answer is known in advance. Both benchmarks take their data from
// that one fixture: the baseline reads the in-memory copies, while the match works on the basis,
// which the library holds for the whole process.
constexpr int kPoints = 16384;
constexpr int kTargets = 10;

struct Fixture {
    std::vector<std::vector<float>> targets;
    std::vector<float> measured;

    Fixture() {
        char folder[] = "/tmp/bench_rexid_XXXXXX";
        if (!mkdtemp(folder)) std::abort();
        std::mt19937 random(5);
        std::normal_distribution<float> noise(0.0f, 5.0f);
        for (int k = 0; k < kTargets; ++k) {
            std::vector<float> y(kPoints);
            for (int j = 0; j < kPoints; ++j) {
                // Target k peaks at point 800 + 1500k, from 800 for the first to 14300 for the
                // last, so every peak lies inside the 16384 points. Neighbours are five 1/e
                // half-widths apart and hardly overlap.
                double x = (j - 800.0 - 1500.0 * k) / 300.0;
                y[j] = static_cast<float>(200.0 + 30000.0 * std::exp(-x * x));
            }
            const std::string file = std::string(folder) + "/t" + std::to_string(k) + ".dat";
            FILE* f = std::fopen(file.c_str(), "w");
            if (!f) std::abort();
            for (int j = 0; j < kPoints; ++j) std::fprintf(f, "%.7g\t%.7g\t\r\n", 400.0 + 0.05 * j, y[j]);
            std::fclose(f);
            if (REXID_AddTraceToBasis(file.c_str(), "target") != 1) std::abort();
            targets.push_back(std::move(y));
        }
        // The files are gone before the first match, so no match can go back to them.
        std::filesystem::remove_all(folder);
        REXID_BasisSettings(nullptr, 0, 450.0f, 1150.0f, 1, 0, 50.0f, 0.0f, 10.0f, -1, 0);
        measured.resize(kPoints);
        // The scaled peak is about 21000 high against noise of standard deviation 5, which leaves
        // index 6 the clear match.
        for (int j = 0; j < kPoints; ++j) measured[j] = 0.7f * targets[6][j] + noise(random);
    }
};

Fixture& Data() {
    // Built once, on the first call: a second fixture would add the same ten targets to the basis
    // again. Callers fetch it before their timed loop.
    static Fixture fixture;
    return fixture;
}

void BM_DotProductBaseline(benchmark::State& state) {
    Fixture& data = Data();
    for (auto _ : state) {
        double sum = 0.0;
        for (const std::vector<float>& t : data.targets) {
            for (int j = 0; j < kPoints; ++j) sum += static_cast<double>(t[j]) * data.measured[j];
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_DotProductBaseline)->Unit(benchmark::kMicrosecond);

void BM_FindMatch(benchmark::State& state) {
    Fixture& data = Data();
    float gain = 0, error = 0, ratio = 0, errorOfRatio = 0;
    for (auto _ : state) {
        int index = REXID_FindMatch(data.measured.data(), kPoints, &gain, &error, &ratio, &errorOfRatio);
        benchmark::DoNotOptimize(index);
    }
    // Checked once more outside the timed loop, so a fast but wrong match is reported as an error.
    if (REXID_FindMatch(data.measured.data(), kPoints, &gain, nullptr, nullptr, nullptr) != 6) {
        state.SkipWithError("wrong target");
    }
}
BENCHMARK(BM_FindMatch)->Unit(benchmark::kMicrosecond);

}  // namespace
