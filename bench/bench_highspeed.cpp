// The high-speed path of a fast area unit: 1024-pixel frames (the 64 rows binned on the chip) streamed by the
// in-process simulated unit on its third pipe, read in blocks of frames by the driver's frame worker while
// the caller polls, then unpacked and run through the processing pipeline as buffered spectra. The driver
// should keep up with at least 1,000 whole frames per second on one core. Baselines in the same run: the
// pipeline alone on frames already buffered, and a plain copy of the frames' bytes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "chanlink.h"
#include "sim/Instruments.h"
#include "vrn32/BoardControls.h"
#include "vrn32/BurstAcquisition.h"
#include "vrn32/CommandPacket.h"
#include "vrn32/HighSpeedReader.h"
#include "vrn32/UnitState.h"

namespace {

constexpr int kPixels = 1024;
constexpr int kFramesPerRead = 16;
constexpr uint16_t kBase = 0x300;

// A fresh home describing one high-speed USB area unit.
struct AreaUnitHome {
    AreaUnitHome() {
        char pattern[] = "/tmp/lumo-bench-highspeed-XXXXXX";
        path = mkdtemp(pattern);
        setenv("LUMO_HOME", path.c_str(), 1);
        std::filesystem::create_directories(path + "/sim");
        std::ofstream(path + "/sim/units.ini") << "[Unit0]\nInterface=usb\nHighSpeed=1\nDetectorType="
                                                  "5\nNumPix=1024\nEPLDRev=QZ2005 AREA1024x64USB2\n"
                                                  "BaseAddress=768\n";
        sim::Instruments::Get().Reload();
    }
    ~AreaUnitHome() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

// The unit bound to the simulated area unit, acquiring continuously with zero integration time, buffering
// kFramesPerRead frames per read and processing each point for point in counts.
struct AreaUnit {
    AreaUnit() {
        vrn32::AllocateUnitArrays(unit);
        unit.IsUsbUnit = 1;
        unit.BoardBase = kBase;
        unit.ChannelHandles = {OpenUsbPipe("PIPE00", 0, &kUsbInterfaceGuid),
                               OpenUsbPipe("PIPE01", 0, &kUsbInterfaceGuid),
                               OpenUsbPipe("PIPE02", 0, &kUsbInterfaceGuid)};
        unit.HasHighSpeedPipe = 1;
        unit.DetectorFamily = 5;
        unit.NumPix = kPixels;
        unit.io16 = 1;
        vrn32::SetText(unit.EPLDRev, "QZ2005 AREA1024x64USB2");
        unit.DisplayBufferLoad = 1;
        unit.Buffer_Cap = kFramesPerRead;
        unit.NumPtsUsed = unit.NumPtsLive = kPixels;
        for (int i = 0; i < kPixels; ++i) {
            unit.Arrays.PixelIndexArray[i] = static_cast<int16_t>(i + 1);
            unit.Arrays.WavelengthTable[i] = 400.0f + 0.5f * i;
            unit.Arrays.CompensationMultiplier[i] = 1.0f;
        }
        unit.Documents[0]->Traces[0].Points = kPixels;
        unit.SAMode = vrn32::kAStart | vrn32::kAIntegrateEnable;
        vrn32::WriteRegister(unit, vrn32::kRegControlA, unit.SAMode);
    }
    ~AreaUnit() {
        vrn32::StopHighSpeedReader(unit);
        for (auto h : unit.ChannelHandles) {
            if (h != -1) plat::CloseHandle(h);
        }
        vrn32::ReleaseUnitArrays(unit);
    }
    bool Ready() const {
        return unit.ChannelHandles[0] != -1 && unit.ChannelHandles[1] != -1 && unit.ChannelHandles[2] != -1;
    }
    // One block through the worker, polled as acquisition steps poll it; the frames read.
    uint32_t ReadBlock() {
        if (vrn32::StartUsb2Read(unit) != 0) return 0;
        uint32_t frames = 0;
        while (vrn32::PollUsb2Read(unit, &frames) != vrn32::kUsb2ReadFinished) std::this_thread::yield();
        unit.Usb2ReadRunning = 0;
        return frames;
    }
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

void BM_BufferedSpectraOnly(benchmark::State& state) {
    AreaUnitHome home;
    AreaUnit area;
    std::vector<float> out(size_t(kPixels) * kFramesPerRead);
    if (!area.Ready() || area.ReadBlock() != kFramesPerRead) {
        state.SkipWithError("no simulated high-speed unit");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(vrn32::UnpackBufferedSpectra(area.unit, out.data(), out.size()));
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(double(state.iterations()) * kFramesPerRead, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BufferedSpectraOnly);

void BM_StreamThroughWorker(benchmark::State& state) {
    AreaUnitHome home;
    AreaUnit area;
    std::vector<float> out(size_t(kPixels) * kFramesPerRead);
    if (!area.Ready()) {
        state.SkipWithError("no simulated high-speed unit");
        return;
    }
    double frames = 0;
    for (auto _ : state) {
        if (area.ReadBlock() != kFramesPerRead) {
            state.SkipWithError("frame read failed");
            break;
        }
        frames += vrn32::UnpackBufferedSpectra(area.unit, out.data(), out.size());
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StreamThroughWorker)->UseRealTime();

}  // namespace
