#pragma once
// The board a unit carries, chosen from its detector family and the keywords of its EPLDRev text, and the
// constants that board brings: pixel layout, offset-voltage range, integration-time limits, DAC conversion,
// timer resolution and readout timing.
#include <string>

#include "vrn32/BoardLink.h"
#include "vrn32/UnitState.h"

namespace vrn32 {

// Loads the constants of the unit's board into the unit state and returns the board name (the section of the
// default setup file that may override them).
// With a board, the frames per transfer and the store size follow the detector (VRN_SetBufferSize with 0).
std::string ConfigureForDetectorType(UnitState& unit, const BoardLink& board = NoBoardLink());

// Derives what follows from a freshly loaded setup: the base wavelength table with the wavelength shift and
// the output-grid weights, the reference integration time, the colour tables on the trace axis and, in dual
// beam, the reference-channel ratio; then the peak settings of the setup go to the peak search and, with a
// board, the probe mode is applied.
void ApplyLoadedSetup(UnitState& unit, const BoardLink& board = NoBoardLink());

}  // namespace vrn32
