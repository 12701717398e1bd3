#pragma once
// What a trigger mode fixes: the control bytes, the buffering flags the thread's accumulation reads, the area
// detectors' timing constants and integration-time limits, and the expected readout and device-timer times.
#include "BoardState.h"

namespace vrn32nt {

void SetAcquisitionMode(BoardState& board, vrn32::UnitState& unit, int mode);

// Everything here runs under the device lock, which the caller holds.
// Background and reference capture: the requests of the exports (their prompts let the lock go while they
// are up) and the step the acquisition thread runs after each completed spectrum while a request is set; the
// step's messages wait for ShowPendingMessages, which the thread calls once it left the lock.
void RequestBackground(BoardState& board, vrn32::UnitState& unit);
void RequestReference(BoardState& board, vrn32::UnitState& unit);
void RequestBoth(BoardState& board, vrn32::UnitState& unit);
bool CaptureRequested(const vrn32::UnitState& unit);
void CaptureStep(BoardState& board, vrn32::UnitState& unit);
// Takes the lock itself, and shows the messages once it let it go.
void ShowPendingMessages(BoardState& board);
// Lamp bit by the board's active level, handed to the thread; then the paddle. The paddle's result, or 0.
int SetLampSwitch(BoardState& board, vrn32::UnitState& unit, int on);
// The reference paddle: bound at load; initialised on a port (enabled when it answers), and one command sent
// to it.
void BindPaddle(BoardState& board);
int InitPaddle(BoardState& board, vrn32::UnitState& unit, int port);
int PaddleOutput(BoardState& board, const char* command);

}  // namespace vrn32nt
