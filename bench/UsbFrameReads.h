#pragma once
// Frames read straight from the simulated USB unit's pipes, with no driver in between: the baseline the
// driver's figures are set against.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "chanlink.h"
#include "plat/Handles.h"
#include "sim/Board.h"
#include "sim/UsbFirmware.h"

namespace bench {

constexpr int kPixels = 2048;
constexpr uint16_t kBase = 0x300;

// A command packet; b is the control-B shadow the packet carries.
inline std::vector<uint8_t> Packet(uint8_t code, uint16_t address, uint16_t count, uint8_t a, uint8_t b) {
    std::vector<uint8_t> p(64, 0);
    p[0] = code;
    p[1] = uint8_t(address), p[2] = uint8_t(address >> 8), p[3] = uint8_t(count), p[4] = uint8_t(count >> 8);
    p[5] = a, p[6] = b, p[7] = 0x01;
    return p;
}

// Starts continuous internal acquisition and reads one 2048-pixel frame per iteration.
inline void ReadUsbFrames(benchmark::State& state, uint8_t b) {
    plat::HANDLE reply = OpenUsbPipe("PIPE00", 0, &kUsbInterfaceGuid);
    plat::HANDLE command = OpenUsbPipe("PIPE01", 0, &kUsbInterfaceGuid);
    if (reply == plat::INVALID_HANDLE_VALUE || command == plat::INVALID_HANDLE_VALUE) {
        state.SkipWithError("no simulated USB unit");
        return;
    }
    const uint8_t a = sim::kAInternalStart | sim::kAIntegrateEnable | 0x80;
    auto start = Packet(sim::kCmdWriteRegister, kBase + sim::kRegControlA, a, a, b);
    plat::DWORD done = 0;
    plat::WriteFile(command, start.data(), 64, &done, nullptr);
    auto read = Packet(sim::kCmdReadFrameBytePairs, kBase + 8, 2 * kPixels, a, b);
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
    plat::CloseHandle(command);
    plat::CloseHandle(reply);
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace bench
