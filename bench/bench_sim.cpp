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

#include "chanlink.h"
#include "plat/Handles.h"
#include "sim/Board.h"
#include "sim/Instruments.h"
#include "sim/UsbFirmware.h"

namespace {

constexpr int kPixels = 2048;
constexpr uint16_t kBase = 0x300;

std::vector<uint8_t> Packet(uint8_t code, uint16_t address, uint16_t count, uint8_t a) {
    std::vector<uint8_t> p(64, 0);
    p[0] = code;
    p[1] = uint8_t(address), p[2] = uint8_t(address >> 8), p[3] = uint8_t(count), p[4] = uint8_t(count >> 8);
    p[5] = a, p[6] = 0x03, p[7] = 0x01;
    return p;
}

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

void BM_UsbFramesZeroIntegration(benchmark::State& state) {
    FreshHome home;
    plat::HANDLE reply = OpenUsbPipe("PIPE00", 0, &kUsbInterfaceGuid);
    plat::HANDLE command = OpenUsbPipe("PIPE01", 0, &kUsbInterfaceGuid);
    if (reply == plat::INVALID_HANDLE_VALUE || command == plat::INVALID_HANDLE_VALUE) {
        state.SkipWithError("no simulated USB unit");
        return;
    }
    // Continuous internal acquisition with a timer count of zero.
    const uint8_t a = sim::kAInternalStart | sim::kAIntegrateEnable | 0x80;
    auto start = Packet(sim::kCmdWriteRegister, kBase + sim::kRegControlA, a, a);
    plat::DWORD done = 0;
    plat::WriteFile(command, start.data(), 64, &done, nullptr);
    auto read = Packet(sim::kCmdReadFrameBytePairs, kBase + 8, 2 * kPixels, a);
    std::vector<uint8_t> frame(4 * kPixels);
    for (auto _ : state) {
        if (!plat::WriteFile(command, read.data(), 64, &done, nullptr) ||
            !plat::ReadFile(reply, frame.data(), plat::DWORD(frame.size()), &done, nullptr) ||
            done != frame.size()) {
            state.SkipWithError("frame read failed");
            break;
        }
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    plat::CloseHandle(reply);
    plat::CloseHandle(command);
}
BENCHMARK(BM_UsbFramesZeroIntegration)->UseRealTime();

}  // namespace
