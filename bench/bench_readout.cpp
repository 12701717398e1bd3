// Frame readout of a USB unit: 2048-pixel frames of the in-process simulated unit, four frames per read,
// bytes -> words -> averaged floats in RawFrame. The transfer through the simulator is measured end to end;
// the conversion alone runs on a transfer already in the unit's buffer and should stay near memory bandwidth
// (a few microseconds per frame) with no allocation per frame. The baseline is a plain copy of the same
// bytes, measured in the same run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "chanlink.h"
#include "sim/Instruments.h"
#include "vrn32/BoardControls.h"
#include "vrn32/CommandPacket.h"
#include "vrn32/FrameReadout.h"
#include "vrn32/UnitState.h"
#include "vrn32/UsbFrameConversion.h"

// Counts every allocation of the process, so the conversion can show it makes none.
std::atomic<uint64_t> gAllocations{0};

void* operator new(size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

namespace {

constexpr int kPixels = 2048;
constexpr int kFramesPerRead = 4;
constexpr uint16_t kBase = 0x300;

// A fresh home with no description: the default unit, one USB unit with a 2048-pixel family-2 detector.
struct FreshHome {
    FreshHome() {
        char pattern[] = "/tmp/lumo-bench-readout-XXXXXX";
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

// The unit bound to the simulated USB unit, acquiring continuously with zero integration time, set to read
// and average four frames per call.
struct UsbUnit {
    UsbUnit() {
        vrn32::AllocateUnitArrays(unit);
        unit.IsUsbUnit = 1;
        unit.BoardBase = kBase;
        unit.ChannelHandles = {OpenUsbPipe("PIPE00", 0, &kUsbInterfaceGuid),
                               OpenUsbPipe("PIPE01", 0, &kUsbInterfaceGuid), -1};
        unit.DetectorFamily = 2;
        unit.NumPix = kPixels;
        unit.BoardTimed = 1;
        unit.MultiFrameRead = 1;
        unit.AverageFrames = 1;
        unit.Buffer_Cap = kFramesPerRead;
        unit.SAMode = vrn32::kAStart | vrn32::kAIntegrateEnable | vrn32::kAClockSelect | 0x80;
        unit.SAMode2 = 0x03;
        unit.SAMode3 = 0x00;
        vrn32::WriteRegister(unit, vrn32::kRegControlA, unit.SAMode);
    }
    ~UsbUnit() {
        for (auto h : unit.ChannelHandles) {
            if (h != -1) plat::CloseHandle(h);
        }
        vrn32::ReleaseUnitArrays(unit);
    }
    bool Ready() const { return unit.ChannelHandles[0] != -1 && unit.ChannelHandles[1] != -1; }
    vrn32::UnitState unit;
};

void BM_CopyBaseline(benchmark::State& state) {
    std::vector<uint8_t> from(size_t(2) * kPixels * kFramesPerRead, 0x5A), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(double(state.iterations()) * kFramesPerRead, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CopyBaseline);

void BM_ConvertAveraged(benchmark::State& state) {
    FreshHome home;
    UsbUnit usb;
    if (!usb.Ready() || vrn32::ReadUsbFrame(usb.unit) != kFramesPerRead) {
        state.SkipWithError("no simulated USB unit");
        return;
    }
    const uint64_t allocationsBefore = gAllocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(vrn32::ConvertUsbTransfer(usb.unit, kFramesPerRead));
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] = double(gAllocations.load() - allocationsBefore);
    state.counters["frames_per_s"] =
        benchmark::Counter(double(state.iterations()) * kFramesPerRead, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConvertAveraged);

void BM_ReadUsbFrameAveraged(benchmark::State& state) {
    FreshHome home;
    UsbUnit usb;
    if (!usb.Ready()) {
        state.SkipWithError("no simulated USB unit");
        return;
    }
    for (auto _ : state) {
        if (vrn32::ReadUsbFrame(usb.unit) != kFramesPerRead) {
            state.SkipWithError("frame read failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(double(state.iterations()) * kFramesPerRead, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadUsbFrameAveraged)->UseRealTime();

}  // namespace
