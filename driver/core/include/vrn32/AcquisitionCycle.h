#pragma once
// The routines one acquisition step runs: cycle timing, the cycle dispatcher with its polled and board-timed
// cycles, the external-trigger wait, the single shot, the background/reference capture, and the two board
// set-ups that start a cycle. Every board wait is bounded, so a silent board gives the waiting texts.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "vrn32/UnitState.h"

namespace vrn32 {

constexpr size_t kStatusTextBytes = 256;
// Time a board-timed frame takes beyond its integration, seconds.
constexpr float kFrameOverhead = 0.0035f;

// Formats a status text into the caller's 256-byte buffer (none when it is null).
template <typename... Args>
void Status(char* status, const char* format, Args... args) {
    if (status) std::snprintf(status, kStatusTextBytes, format, args...);
}

// Cycle timing (pure: unit state and the tick count only).
void ComputeCycleTime(UnitState& unit);
void ComputeTimerStep(UnitState& unit);
void UpdateIntegrationTimer(UnitState& unit);
// Frames that fill the frame store (FifoSizeK x 1024 words of SyncSearchLimit words each); 0 without a size.
float FramesPerStore(const UnitState& unit);

// 1 when a frame was read. status is a 256-byte buffer.
int RunAcquisitionCycle(UnitState& unit, char* status, int16_t force);
// 1 when the externally triggered integration is complete.
int ExternalTriggerWait(UnitState& unit, char* status);
// Reads the frame of a triggered single shot (triggered column of the readout table): frames read.
int ReadTriggeredFrame(UnitState& unit);
// Board-timed single shot: read, process into the arrays, re-arm; ready = 1. False (nothing processed, ready
// untouched) when the read brought no frame.
bool AcquireSingle(UnitState& unit, char* status, float* yOut, int* ready, float* xOut, int* countOut);
// Runs after every step while a capture is requested.
void BackgroundReferenceStep(UnitState& unit);
// The cycle set-up of a board-timed mode (USB set-up on the USB area/cooled types, else the board set-up).
void ApplyAcquisitionMode(UnitState& unit);
// Stores and applies an acquisition/trigger mode 0..30 (TriggerModes.h) with its follow-up on the board.
void ConfigureAcquisitionMode(UnitState& unit, int mode);

// Toggles of the capture requests (VRN_Acqbg, VRN_Acqref, VRN_Rereference).
void ToggleBackgroundRequest(UnitState& unit);
void ToggleReferenceRequest(UnitState& unit);
void ToggleRereferenceRequest(UnitState& unit);

// The integration counter the compensation uses to correct reference times.
uint16_t IntegrationCounterOf(UnitState& unit, float seconds);

}  // namespace vrn32
