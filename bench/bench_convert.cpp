// The whole acquisition step: VRN_Convert of a loaded driver copy on 2048-pixel frames from the in-process
// simulated USB unit, default pipeline, stepped until each frame is ready. The baseline is the same frame
// fetched by hand through the simulator and the transport alone (one command packet, one reply), measured in
// the same run; the difference per frame is the driver's own work, which should stay under 50 microseconds.
// The same unit with the high-speed pipe is stepped the same way: the frame is read off the caller's thread,
// so the steps between frames only poll; its baseline is the frame streamed on the pipe by hand.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../driver/core/tests/UnitSetupFixture.h"
#include "UsbFrameReads.h"
#include "chanlink.h"
#include "plat/Clock.h"
#include "plat/Handles.h"
#include "plat/Module.h"
#include "plat/Profile.h"
#include "plat/Registry.h"
#include "sim/Board.h"
#include "sim/Instruments.h"
#include "sim/UsbFirmware.h"

namespace {

namespace fs = std::filesystem;

using bench::kBase;
using bench::kPixels;
constexpr int kMaxStepsPerFrame = 50;
// High-speed steps come back at once while the frame thread reads; the bound only stops a stalled run.
constexpr int kMaxHighSpeedStepsPerFrame = 1'000'000;

using InitFn = int16_t (*)(const char*, float*, int*, int16_t, int16_t);
using ConvertFn = int16_t (*)(float*, float*, char*, float*, int*, float*, int*, int16_t);

// A fresh data root with the default simulated unit (USB, 2048 pixels; with the high-speed pipe when asked)
// recorded as device 0, its setup files, and a manual clock so integrations end as soon as they are polled.
struct Rig {
    explicit Rig(bool highSpeed = false) {
        char pattern[] = "/tmp/lumo-bench-convert-XXXXXX";
        path = mkdtemp(pattern);
        setenv("LUMO_HOME", path.c_str(), 1);
        if (highSpeed) {
            fs::create_directories(path + "/sim");
            std::ofstream(path + "/sim/units.ini") << "[Unit0]\nInterface=usb\nSerialNo=SIM1001\nHighSpeed=1\n";
        }
        sim::Instruments::Get().Reload();
        plat::HKEY params = nullptr, device = nullptr;
        plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\VarnelDrv\\Parameters", 0,
                             plat::KEY_ALL_ACCESS, &params, nullptr);
        const plat::DWORD count = 1, usb = 4;
        plat::RegSetValueEx(params, "DeviceCount", plat::REG_DWORD, &count, 4);
        plat::RegCreateKeyEx(params, "Device0", 0, plat::KEY_ALL_ACCESS, &device, nullptr);
        plat::RegSetValueEx(device, "InterfaceType", plat::REG_DWORD, &usb, 4);
        plat::RegSetValueEx(device, "SerialNo", plat::REG_SZ, "SIM1001", 8);
        plat::RegCloseKey(device);
        plat::RegCloseKey(params);
        vrn32::testing::UnitSetup setup;
        setup.integrationTime = 0.001f;
        vrn32::testing::WriteUnitSetupFiles(setup, "c:\\vrn32\\unit.stp", "c:\\vrn32\\default.s$$");
        // Fast units take whole words on the pipe, one frame per read.
        if (highSpeed) plat::WritePrivateProfileString("Setup", "io16", "1", "c:\\vrn32\\unit.stp");
    }
    ~Rig() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string path;
    plat::ManualClock clock;
    plat::ScopedClock scoped{clock};
};

void BM_SimulatorAndTransportBaseline(benchmark::State& state) {
    Rig rig;
    bench::ReadUsbFrames(state, 0x00);
}
BENCHMARK(BM_SimulatorAndTransportBaseline);

// Steps a loaded copy until each frame is ready; reports frames and steps per second.
void RunConvertSteps(benchmark::State& state, bool highSpeed) {
    Rig rig(highSpeed);
    const fs::path dir = fs::path(rig.path) / "VarnelDrv" / "Device0";
    fs::create_directories(dir);
    // Every library of the build lands beside the platform layer.
    const fs::path built = fs::path(plat::ModulePathOf(reinterpret_cast<const void*>(&plat::LoadLibrary))).parent_path();
    std::error_code copyError;
    fs::copy_file(built / "libVRN32.so", dir / "libVRN32.so", fs::copy_options::overwrite_existing, copyError);
    plat::HMODULE module = plat::LoadLibrary((dir / "libVRN32.so").c_str());
    if (!module) {
        state.SkipWithError("driver copy does not load");
        return;
    }
    auto init = plat::GetProc<InitFn>(module, "VRN_Init");
    auto convert = plat::GetProc<ConvertFn>(module, "VRN_Convert");
    std::vector<float> x(16385), y(16385);
    int points = 0;
    if (init("c:\\vrn32\\unit.stp", x.data(), &points, -1, kBase) != 0 ||
        plat::GetProc<int (*)()>(module, "VRN_USB2_IsHiSpeed")() != (highSpeed ? 1 : 0)) {
        state.SkipWithError("VRN_Init failed");
        plat::FreeLibrary(module);
        return;
    }
    plat::GetProc<int (*)(int)>(module, "VRN_FreeRunningManual")(1);
    // The fast unit's retrigger resets the board: its first integration comes from the bring-up.
    if (!highSpeed) plat::GetProc<int (*)()>(module, "VRN_Retrigger")();
    const int maxSteps = highSpeed ? kMaxHighSpeedStepsPerFrame : kMaxStepsPerFrame;
    char status[256];
    float poll = 0.0f;
    int64_t steps = 0;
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
    plat::FreeLibrary(module);
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["steps_per_frame"] = double(steps) / double(std::max<int64_t>(state.iterations(), 1));
    state.counters["s_per_step"] =
        benchmark::Counter(double(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ConvertStepPerFrame(benchmark::State& state) {
    RunConvertSteps(state, false);
}
BENCHMARK(BM_ConvertStepPerFrame);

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
