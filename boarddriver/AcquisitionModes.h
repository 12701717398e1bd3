#pragma once
// What a trigger mode fixes: the control bytes, the buffering flags the thread's accumulation reads, the area
// detectors' timing constants and integration-time limits, and the expected readout and device-timer times.
#include "BoardState.h"

namespace vrn32nt {

void SetAcquisitionMode(BoardState& board, vrn32::UnitState& unit, int mode);

// Background and reference capture: the requests of the exports (called without the device lock, which
// they take around their prompts) and the step the acquisition thread runs under the device lock after each
// completed spectrum while a request is set; the step's messages wait for ShowPendingMessages, which the
// thread calls once it left the lock.
void RequestBackground(BoardState& board, vrn32::UnitState& unit);
void RequestReference(BoardState& board, vrn32::UnitState& unit);
void RequestBoth(BoardState& board, vrn32::UnitState& unit);
bool CaptureRequested(const vrn32::UnitState& unit);
void CaptureStep(BoardState& board, vrn32::UnitState& unit);
void ShowPendingMessages(BoardState& board);
// Lamp bit by the board's active level, handed to the thread; then the paddle. The paddle's result, or 0.
int SetLampSwitch(BoardState& board, vrn32::UnitState& unit, int on);
// The reference paddle: initialised on a port (enabled when it answers), and one command sent to it.
int InitPaddle(BoardState& board, vrn32::UnitState& unit, int port);
int PaddleOutput(BoardState& board, const char* command);

}  // namespace vrn32nt
