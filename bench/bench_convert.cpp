// The whole acquisition step: VRN_Convert of a loaded driver copy on 2048-pixel frames from the in-process
// simulated USB unit, default pipeline, stepped until each frame is ready. The baseline is the same frame
// fetched by hand through the simulator and the transport alone (one command packet, one reply), measured in
// the same run. Each step of the default internally timed mode also runs the short clearing integration the
// board needs before the next one, which the simulator draws as a whole noisy frame, and polls the unit's
// status: BM_SimulatorAndTransportBaselineAsConvertStep asks all of that of the simulator and the transport,
// so its difference to BM_ConvertStepPerFrame is the driver's own work (target: under 10 us). The pattern pair below has the unit send a fixed ramp, so the simulator's
// drawing is nearly free in both and their difference is the driver's own work plus its register traffic.
// The same unit with the high-speed pipe is stepped the same way: the frame is read off the caller's thread,
// so the steps between frames only poll; its baseline is the frame streamed on the pipe by hand. The per-frame
// pipeline of the same copy is measured alone through VRN_ReadData.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "LoadedDriver.h"
#include "UsbFrameReads.h"
#include "chanlink.h"
#include "plat/Handles.h"
#include "sim/Board.h"
#include "sim/Instruments.h"
#include "sim/Spectrum.h"
#include "sim/UsbFirmware.h"

namespace {

using bench::kBase;
using bench::kPixels;
using bench::Rig;
constexpr int kMaxStepsPerFrame = 50;
// High-speed steps come back at once while the frame thread reads; the bound only stops a stalled run.
constexpr int kMaxHighSpeedStepsPerFrame = 1'000'000;

using InitFn = int16_t (*)(const char*, float*, int*, int16_t, int16_t);
using ConvertFn = int16_t (*)(float*, float*, char*, float*, int*, float*, int*, int16_t);

void BM_SimulatorAndTransportBaseline(benchmark::State& state) {
    Rig rig;
    bench::ReadUsbFrames(state, 0x00);
}
BENCHMARK(BM_SimulatorAndTransportBaseline);

void BM_SimulatorAndTransportBaselinePatternFrames(benchmark::State& state) {
    Rig rig(false, true);
    bench::ReadUsbFrames(state, 0x00);
}
BENCHMARK(BM_SimulatorAndTransportBaselinePatternFrames);

// Command packets the unit has taken so far.
uint64_t UnitPackets() {
    auto unit = sim::Instruments::Get().UsbUnit(0);
    std::lock_guard lock(unit->Mutex());
    return unit->firmware().PacketCount();
}

// Steps a loaded copy until each frame is ready; reports frames and steps per second.
void RunConvertSteps(benchmark::State& state, bool highSpeed, bool patternFrames = false) {
    Rig rig(highSpeed, patternFrames);
    if (!rig.LoadAndInit(state)) return;
    if (rig.Get<int (*)()>("VRN_USB2_IsHiSpeed")() != (highSpeed ? 1 : 0)) {
        state.SkipWithError("wrong pipe");
        return;
    }
    auto convert = rig.Get<ConvertFn>("VRN_Convert");
    std::vector<float> x(16385), y(16385);
    rig.Get<int (*)(int)>("VRN_FreeRunningManual")(1);
    // The fast unit's retrigger resets the board: its first integration comes from the bring-up.
    if (!highSpeed) rig.Get<int (*)()>("VRN_Retrigger")();
    const int maxSteps = highSpeed ? kMaxHighSpeedStepsPerFrame : kMaxStepsPerFrame;
    char status[256];
    float poll = 0.0f;
    int64_t steps = 0;
    const uint64_t packetsBefore = UnitPackets();
    for (auto _ : state) {
        int ready = 0, count = 0, n = 0;
        while (!ready && n++ < maxSteps) {
            convert(y.data(), nullptr, status, &poll, &ready, x.data(), &count, 0);
            // A polling caller leaves the core to the frame thread between steps.
            if (highSpeed && !ready) std::this_thread::yield();
        }
        steps += n;
        if (!ready) {
            state.SkipWithError("no frame became ready");
            break;
        }
        benchmark::DoNotOptimize(y.data());
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["steps_per_frame"] = double(steps) / double(std::max<int64_t>(state.iterations(), 1));
    state.counters["packets_per_frame"] =
        double(UnitPackets() - packetsBefore) / double(std::max<int64_t>(state.iterations(), 1));
    state.counters["s_per_step"] =
        benchmark::Counter(double(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ConvertStepPerFrame(benchmark::State& state) {
    RunConvertSteps(state, false);
}
BENCHMARK(BM_ConvertStepPerFrame);

// The baseline asked of the simulator and the transport what one Convert step asks: the frame, the short
// clearing integration drawn as a whole frame, and as many command packets as the driver sends per frame
// (counted from a loaded copy stepped first in the same run; the extra ones are status reads). Set against
// BM_ConvertStepPerFrame, the difference is the driver's own work.
void BM_SimulatorAndTransportBaselineAsConvertStep(benchmark::State& state) {
    Rig rig;
    double packetsPerFrame = 0;
    {
        if (!rig.LoadAndInit(state)) return;
        auto convert = rig.Get<ConvertFn>("VRN_Convert");
        std::vector<float> x(16385), y(16385);
        rig.Get<int (*)(int)>("VRN_FreeRunningManual")(1);
        rig.Get<int (*)()>("VRN_Retrigger")();
        char status[256];
        float poll = 0.0f;
        constexpr int kFrames = 50;
        auto stepToFrame = [&] {
            int ready = 0, count = 0;
            for (int n = 0; n < kMaxStepsPerFrame && !ready; ++n)
                convert(y.data(), nullptr, status, &poll, &ready, x.data(), &count, 0);
        };
        for (int i = 0; i < 5; ++i) stepToFrame();  // the first frames' extra traffic is left out
        const uint64_t before = UnitPackets();
        for (int i = 0; i < kFrames; ++i) stepToFrame();
        packetsPerFrame = double(UnitPackets() - before) / kFrames;
        plat::FreeLibrary(rig.module);
        rig.module = nullptr;
    }
    auto unit = sim::Instruments::Get().UsbUnit(0);
    // The clearing integration's light: the unit's own, at the shortest time.
    sim::SpectrumModel clearingModel(unit->Config());
    sim::LightState clearing;
    {
        std::lock_guard lock(unit->Mutex());
        clearing = unit->board().CurrentLight();
    }
    clearing.seconds = 0.0;
    std::vector<uint16_t> clearingFrame(clearingModel.NumPix() + 1);

    plat::HANDLE reply = OpenUsbPipe("PIPE00", 0, &kUsbInterfaceGuid);
    plat::HANDLE command = OpenUsbPipe("PIPE01", 0, &kUsbInterfaceGuid);
    if (reply == plat::INVALID_HANDLE_VALUE || command == plat::INVALID_HANDLE_VALUE) {
        state.SkipWithError("no simulated USB unit");
        return;
    }
    const uint8_t a = sim::kAInternalStart | sim::kAIntegrateEnable | 0x80;
    auto start = bench::Packet(sim::kCmdWriteRegister, kBase + sim::kRegControlA, a, a, 0x00);
    plat::DWORD done = 0;
    plat::WriteFile(command, start.data(), 64, &done, nullptr);
    auto read = bench::Packet(sim::kCmdReadFrameBytePairs, kBase + 8, 2 * kPixels, a, 0x00);
    auto status = bench::Packet(sim::kCmdReadRegister, kBase + sim::kRegStatus, 1, a, 0x00);
    const int extraPackets = std::max(0, int(packetsPerFrame + 0.5) - 1);
    std::vector<uint8_t> frame(4 * kPixels), small(64);
    for (auto _ : state) {
        if (!plat::WriteFile(command, read.data(), 64, &done, nullptr) ||
            !plat::ReadFile(reply, frame.data(), plat::DWORD(frame.size()), &done, nullptr) ||
            done != frame.size()) {
            state.SkipWithError("frame read failed");
            break;
        }
        clearingModel.Render(clearing, clearingFrame.data());
        for (int i = 0; i < extraPackets; ++i) {
            if (!plat::WriteFile(command, status.data(), 64, &done, nullptr) ||
                !plat::ReadFile(reply, small.data(), 64, &done, nullptr)) {
                state.SkipWithError("status read failed");
                break;
            }
        }
        benchmark::DoNotOptimize(frame.data());
        benchmark::DoNotOptimize(clearingFrame.data());
    }
    plat::CloseHandle(command);
    plat::CloseHandle(reply);
    state.counters["packets_per_frame"] = double(extraPackets + 1);
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SimulatorAndTransportBaselineAsConvertStep);

void BM_ConvertStepPerFramePatternFrames(benchmark::State& state) {
    RunConvertSteps(state, false, true);
}
BENCHMARK(BM_ConvertStepPerFramePatternFrames);

// The per-frame pipeline alone through VRN_ReadData: the frame held by the loaded copy processed as one scan
// with the unit's own setup, no transport.
void BM_ReadDataPipeline(benchmark::State& state) {
    Rig rig;
    if (!rig.LoadAndInit(state)) return;
    auto readData = rig.Get<void (*)(float*, float*, int*)>("VRN_ReadData");
    std::vector<float> x(16385), y(16385);
    int count = 0;
    for (auto _ : state) {
        readData(y.data(), x.data(), &count);
        benchmark::DoNotOptimize(y.data());
    }
    state.counters["points"] = count;
}
BENCHMARK(BM_ReadDataPipeline);

// The frame streamed on the third pipe by hand: one frame per integration, read as the frame thread reads it.
void BM_HighSpeedStreamBaseline(benchmark::State& state) {
    Rig rig(true);
    plat::HANDLE command = OpenUsbPipe("PIPE01", 0, &kUsbInterfaceGuid);
    plat::HANDLE stream = OpenUsbPipe("PIPE02", 0, &kUsbInterfaceGuid);
    if (command == plat::INVALID_HANDLE_VALUE || stream == plat::INVALID_HANDLE_VALUE) {
        state.SkipWithError("no simulated high-speed unit");
        return;
    }
    // Continuous acquisition: each finished integration starts the next.
    const uint8_t a = sim::kAInternalStart | sim::kAIntegrateEnable | 0x80;
    auto start = bench::Packet(sim::kCmdWriteRegister, kBase + sim::kRegControlA, a, a, 0x00);
    plat::DWORD done = 0;
    plat::WriteFile(command, start.data(), 64, &done, nullptr);
    std::vector<uint8_t> frame(2 * kPixels);
    for (auto _ : state) {
        if (!plat::ReadFile(stream, frame.data(), plat::DWORD(frame.size()), &done, nullptr) || done != frame.size()) {
            state.SkipWithError("stream read failed");
            break;
        }
        benchmark::DoNotOptimize(frame.data());
    }
    plat::CloseHandle(stream);
    plat::CloseHandle(command);
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
// Wall time: the frame thread's work is part of every frame.
BENCHMARK(BM_HighSpeedStreamBaseline)->UseRealTime();

void BM_ConvertStepPerFrameHighSpeed(benchmark::State& state) {
    RunConvertSteps(state, true);
}
BENCHMARK(BM_ConvertStepPerFrameHighSpeed)->UseRealTime();

}  // namespace
