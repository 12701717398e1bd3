// Thin exports of bring-up, acquisition and time-stamped buffers: argument checks, then the work.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "AcquisitionThread.h"
#include "BoardConversions.h"
#include "BoardExports.h"
#include "BoardRequests.h"
#include "DeviceBringUp.h"
#include "ExportOutputs.h"
#include "StoredSpectrum.h"
#include "varneldrv.h"
#include "plat/DllEntry.h"

// C linkage keeps the exported names unmangled, and default visibility exports them even from a
// build that hides its symbols.
#define BOARD_EXPORT extern "C" __attribute__((visibility("default")))

using vrn32nt::Put;

using vrn32nt::Board;
using vrn32nt::BoardState;

namespace {

float CycleSeconds(const BoardState& board) {
    // The frame period counts units of 100 ns, so 500000 gives 0.05 s.
    return static_cast<float>(board.ctx.Guarded().framePeriod * 1e-7);
}

}  // namespace

BOARD_EXPORT int16_t VRN_Init(const char* setupFile, float* x, int* points, int16_t flags, int16_t boardAddress) {
    // A setup load brings another layout and compensation: a running auto-calibration ends first, without the
    // lock it steps under.
    vrn32nt::StopAutoCal();
    // The whole load runs under the device lock with the acquisition thread held off the frames.
    vrn32nt::LockedUnit unit;
    return vrn32nt::InitBoard(Board(), *unit, setupFile, x, points, flags, boardAddress);
}

// Meant for polling. Cycle, ready and status are filled on each call; temperature, the spectrum,
// the sequence words and the point count are written only when a new spectrum waits, and otherwise
// the result is 0 and those outputs keep what the caller had in them. Taking a spectrum clears the
// flag, so it is handed out once.
BOARD_EXPORT int VRN_ConvertEx(float* y, float* temperature, char* status, float* cycle, int* ready, float* x,
                               int* points, int /*reserved*/, int* sequenceWords, int count) {
    BoardState& board = Board();
    // The acquisition thread averages and processes under this lock; the status text reads its counts.
    vrn32nt::LockedUnit unit;
    Put(cycle, CycleSeconds(board));
    const int isReady = board.ctx.newSpectrum.load();
    Put(ready, isReady);
    if (status) {
        // The averaging text is bounded to 64 bytes, so the caller's buffer must hold that many.
        // With AvgSamples 10, AvgN 3 reads as sample 3 of 10, while AvgN 11 selects the second
        // format, which prints the 10 and ignores the extra argument.
        if (unit->AverageFlag)
            std::snprintf(status, 64, unit->AvgN <= unit->AvgSamples ? "Integrating Sample %2.0f of %2.0f"
                                                                     : "%2.0f Sample Average Complete.",
                          unit->AvgN <= unit->AvgSamples ? unit->AvgN : unit->AvgSamples, unit->AvgSamples);
        else
            std::strcpy(status, isReady ? "Sample Complete." : "Sampling...");
    }
    if (!isReady) return 0;
    // The status bytes are converted only when the temperature is asked for, so the value belongs
    // to this call and not to an earlier conversion.
    if (temperature) {
        vrn32nt::ConvertStatusBytes(board, *unit);
        *temperature = board.Guarded().arrayC;
    }
    const vrn32::TraceData& trace = unit->Documents[unit->CurrentDocument]->Traces[0];
    // The point count is held to the size of the arrays before it drives the copies. The caller
    // gives no size for x and y, so both must have room for up to kArrayElements values.
    const int n = std::clamp(trace.Points, 0, vrn32::kArrayElements);
    if (y) std::copy_n(trace.y.get(), n, y);
    if (x) std::copy_n(trace.x.get(), n, x);
    if (sequenceWords && count > 0) {
        // The caller's count is cut to kSequenceWordsOut, which bounds the read; the result does
        // not tell how many words were written.
        const int words = std::min(count, vrn32nt::kSequenceWordsOut);
        const auto& sequences = board.ctx.Guarded().sequences;
        for (int i = 0; i < words; ++i) sequenceWords[i] = static_cast<int>(sequences[i]);
    }
    Put(points, n);
    // Cleared only after the copies and still under the device lock, so the flag and the data
    // handed out belong together.
    board.ctx.newSpectrum = 0;
    Put(ready, 1);
    return 1;
}

BOARD_EXPORT int VRN_Convert(float* y, float* temperature, char* status, float* cycle, int* ready, float* x,
                             int* points, int reserved) {
    return VRN_ConvertEx(y, temperature, status, cycle, ready, x, points, reserved, nullptr, 0);
}

// Shares the new-spectrum flag with VRN_ConvertEx: a spectrum taken through one of them is no
// longer reported by the other. The temperature here is the last converted one; no conversion is
// started. Without a new spectrum no output is written.
BOARD_EXPORT int VRN_UpdateData(float* x, float* y, float* temperature, int* points) {
    BoardState& board = Board();
    // The spectrum is copied whole, before the thread can publish the next one.
    vrn32nt::LockedUnit unit;
    const int ready = board.ctx.newSpectrum.exchange(0);
    if (ready) {
        const vrn32::TraceData& trace = unit->Documents[unit->CurrentDocument]->Traces[0];
        const int n = std::clamp(trace.Points, 0, vrn32::kArrayElements);
        if (x) std::copy_n(trace.x.get(), n, x);
        if (y) std::copy_n(trace.y.get(), n, y);
        Put(points, n);
        Put(temperature, board.Guarded().arrayC);
    }
    return ready;
}

// The acquisition thread reads the time and the board words while it processes: change them under the lock.
BOARD_EXPORT void VRN_ChangeIntTime(float* requested, float* cycle) {
    vrn32nt::LockedUnit unit;
    // A null time changes nothing and turns the call into a query of the cycle time. The cycle is
    // read after the change, so the caller gets the one that goes with the new time.
    if (requested) vrn32nt::ChangeIntegrationTime(Board(), *unit, *requested, vrn32nt::kChangeTiming);
    Put(cycle, unit->CycleTime);
}

BOARD_EXPORT void VRN_ResetIntTime(float* requested, float* cycle) {
    vrn32nt::LockedUnit unit;
    // Differs from VRN_ChangeIntTime only in the change code: all settings are handed over, not
    // the timing alone.
    if (requested) vrn32nt::ChangeIntegrationTime(Board(), *unit, *requested, vrn32nt::kChangeAll);
    Put(cycle, unit->CycleTime);
}

BOARD_EXPORT void VRN_GetIntegrateTime(float* time, float* cycle) {
    vrn32nt::LockedUnit unit;
    Put(time, unit->IntegrationTime);
    Put(cycle, unit->CycleTime);
}

BOARD_EXPORT void VRN_Read8bitMuxADC(float* arrayC, float* boardC, float* tecA, float* opticC) {
    BoardState& board = Board();
    vrn32nt::LockedUnit unit;
    vrn32nt::ConvertStatusBytes(board, *unit);
    const BoardState::GuardedPart& held = board.Guarded();
    Put(arrayC, held.arrayC);
    Put(boardC, held.boardC);
    Put(tecA, held.tecA);
    Put(opticC, held.opticC);
}

BOARD_EXPORT int VRN_GetBufferedSpectraAbsolute(plat::FILETIME* since, int frameCapacity, plat::FILETIME* stamps,
                                                int valueCapacity, float* values, int* points, int* newestIndex) {
    // Only the time, the stamps and the values must be given; points and newestIndex go on to the
    // reader as they come.
    if (!since || !stamps || !values || frameCapacity <= 0 || valueCapacity <= 0) return 0;
    BoardState& board = Board();
    // Joins the two 32-bit halves into one 64-bit time: high 1 and low 5 give 4294967301. The cast
    // comes before the shift, since shifting a 32-bit value by 32 is undefined.
    const uint64_t after = (uint64_t(since->dwHighDateTime) << 32) | since->dwLowDateTime;
    const int frames = vrn32nt::ReadSpectraSince(board, after, frameCapacity, stamps, valueCapacity, values,
                                                 points, newestIndex);
    // The device lock is taken only after the frames have been read, and the status is refreshed
    // only when some were delivered.
    if (frames > 0) {
        vrn32nt::LockedUnit unit;
        vrn32nt::ReadDeviceStatus(board);
        vrn32nt::ConvertStatusBytes(board, *unit);
    }
    return frames;
}

// Each frame of the last buffered readout through the pipeline, one spectrum after the other into out. The
// frames are processed in arrays of their own: the live spectrum, its average and its count stay as the
// acquisition thread left them.
BOARD_EXPORT int VRN_GetBufferedSpectraEx(float* out, int* sequenceWords, int count) {
    if (!out) return 0;
    BoardState& board = Board();
    vrn32nt::LockedUnit unit;
    return vrn32nt::UnpackBufferedSpectra(board, *unit, out, sequenceWords, count);
}

BOARD_EXPORT int VRN_GetBufferedSpectra(float* out) {
    return VRN_GetBufferedSpectraEx(out, nullptr, 0);
}

// The result is the number of words written, the smaller of count and kSequenceWordsOut. It does
// not tell how many of them the last readout filled.
BOARD_EXPORT int VRN_GetTimeStamp(int* out, int count) {
    if (!out || count <= 0) return 0;
    BoardState& board = Board();
    const int n = std::min(count, vrn32nt::kSequenceWordsOut);
    std::lock_guard lock(board.ctx.lock);
    const auto& sequences = board.ctx.Guarded().sequences;
    for (int i = 0; i < n; ++i) out[i] = static_cast<int>(sequences[i]);
    return n;
}

BOARD_EXPORT int VRN_Get64BitTimeStamp(plat::FILETIME* out, int count) {
    if (!out || count <= 0) return 0;
    BoardState& board = Board();
    const int n = std::min(count, vrn32nt::kFileTimesOut);
    std::lock_guard lock(board.ctx.lock);
    const auto& stamps = board.ctx.Guarded().stamps;
    for (int i = 0; i < n; ++i) {
        // The cast keeps the low 32 bits and the shift brings down the high ones, so 4294967301 is
        // split into low 5 and high 1.
        out[i].dwLowDateTime = static_cast<plat::DWORD>(stamps[i]);
        out[i].dwHighDateTime = static_cast<plat::DWORD>(stamps[i] >> 32);
    }
    return n;
}

BOARD_EXPORT int VRN_GetTrigger(int* out, int count) {
    if (!out || count <= 0) return 0;
    BoardState& board = Board();
    const int n = std::min(count, vrn32nt::kSequenceWordsOut);
    std::lock_guard lock(board.ctx.lock);
    const auto& triggers = board.ctx.Guarded().triggers;
    for (int i = 0; i < n; ++i) out[i] = static_cast<int>(triggers[i]);
    return n;
}

BOARD_EXPORT void VRN_InitLogTime() {
    Board().ctx.timeBase = plat::CurrentClock().FileTimeNow();
}

BOARD_EXPORT void VRN_ChangeReadMode(int mode) {
    BoardState& board = Board();
    // Mode and time base are both stored before timeBaseReset is raised. VRN_InitLogTime moves the
    // base as well, but without touching the mode or raising that flag.
    board.ctx.readMode = mode;
    board.ctx.timeBase = plat::CurrentClock().FileTimeNow();
    board.ctx.timeBaseReset = true;
}

BOARD_EXPORT void VRN_SelectHalfFullFlag(int on) {
    vrn32nt::SelectHalfFull(Board(), on);
}

BOARD_EXPORT int VRN_InquaryDriverHardware() {
    std::array<uint32_t, 32> record{};
    return vrn32nt::ReadHardwareTable(Board(), record);
}

BOARD_EXPORT int VRN_GetDriverStatus(int* running) {
    std::array<uint32_t, 32> record{};
    const int read = vrn32nt::ReadHardwareTable(Board(), record);
    // Reports 1 only when the table was read and its last entry is exactly 1; a failed read gives
    // 0 here as well as in the result.
    Put(running, read && record[31] == 1 ? 1 : 0);
    return read;
}

// The result repeats the value given out in e and does not tell whether the table was read. The
// record starts zeroed, and each call takes at least the 100 ms of the sleep.
BOARD_EXPORT int VRN_GetHWInfo(int* a, int* b, int* c, int* d, int* e) {
    std::array<uint32_t, 32> record{};
    vrn32nt::ReadHardwareTable(Board(), record);
    plat::Sleep(100);
    Put(a, record[2]);
    Put(b, record[3]);
    Put(c, record[varnel::kHwFifoSizeK]);
    Put(d, record[6]);
    Put(e, record[7]);
    return static_cast<int>(record[7]);
}

// Undone by VRN_DriverThreadResume, which sends the restart command. The hold of
// VRN_CommThreadIdle is a separate command with its own counterpart, VRN_CommThreadResume.
BOARD_EXPORT int VRN_DriverThreadPause() {
    return vrn32nt::StopDeviceAndWait(Board());
}

BOARD_EXPORT void VRN_DriverThreadResume() {
    vrn32nt::SetCommand(Board(), vrn32nt::kCmdRestart);
}

BOARD_EXPORT void VRN_CommThreadIdle() {
    vrn32nt::SetCommand(Board(), vrn32nt::kCmdHold);
}

BOARD_EXPORT void VRN_CommThreadResume() {
    vrn32nt::SetCommand(Board(), vrn32nt::kCmdResume);
}

// The thread starts at load and ends at unload.
BOARD_EXPORT int VRN_StartAcqThread(int /*unused*/) {
    return 0;
}

BOARD_EXPORT void VRN_EndAcqThread() {}

BOARD_EXPORT int VRN_GetTriggerInput() {
    BoardState& board = Board();
    std::lock_guard lock(board.ctx.lock);
    // Only the lowest bit of the input word counts: 7 gives 1 and 6 gives 0.
    return static_cast<int>(board.ctx.Guarded().inputWord & 1);
}
