// The simulated USB unit through the in-process USB path (chanlink pipes, command packets, firmware,
// acquisition engine, frame encoding): 2048-pixel frames at zero integration time. The simulator must
// deliver at least 20,000 frames/s on one core so it never limits driver benchmarks. The baseline is a
// plain copy of one frame's bytes, measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "UsbFrameReads.h"
#include "chanlink.h"
#include "plat/Handles.h"
#include "sim/Board.h"
#include "sim/Instruments.h"
#include "sim/UsbFirmware.h"

namespace {

using bench::kBase;
using bench::kPixels;

// A fresh home with no description: the default unit, one USB unit with a 2048-pixel detector.
struct FreshHome {
    FreshHome() {
        char pattern[] = "/tmp/lumo-bench-sim-XXXXXX";
        path = mkdtemp(pattern);
        setenv("LUMO_HOME", path.c_str(), 1);
        sim::Instruments::Get().Reload();
    }
    ~FreshHome() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

void BM_FrameCopyBaseline(benchmark::State& state) {
    std::vector<uint8_t> from(4 * kPixels, 0x5A), to(4 * kPixels);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameCopyBaseline);

// Continuous internal acquisition with a timer count of zero.
void BM_UsbFramesZeroIntegration(benchmark::State& state) {
    FreshHome home;
    bench::ReadUsbFrames(state, 0x03);
}
BENCHMARK(BM_UsbFramesZeroIntegration)->UseRealTime();

}  // namespace
