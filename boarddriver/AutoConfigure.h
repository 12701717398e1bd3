#pragma once
// The two searches the acquisition thread steps on every fourth completed spectrum: the integration time
// that brings the peak into a target window, and the offset voltage that brings the minimum to a baseline.
// And the integration time the board's timer really gives for a requested one.
#include "BoardState.h"

namespace vrn32nt {

void AutoConfigureStep(BoardState& board, vrn32::UnitState& unit);
void AutoDacBaselineStep(BoardState& board, vrn32::UnitState& unit);
float QuantizeIntegrationTime(BoardState& board, vrn32::UnitState& unit, float seconds);
// Count window of a search: [lower, upper] and the level aimed at.
struct CountWindow {
    float level, lower, upper;
};
CountWindow ConfigureWindow(int detectorFamily, int calVersion);

}  // namespace vrn32nt
