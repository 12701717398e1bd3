#pragma once
// The reduced pipeline for frames read back from the ring by time stamp: each frame becomes trace 0 on its
// own, with none of the live pipeline's state (averages, paint slots, minimum and maximum, colour, peaks)
// touched, so a series of stored frames keeps every frame distinct.
#include "BoardState.h"

namespace vrn32nt {

// The count threshold of the logarithmic modes: 1, or 1 / AvgSamples while averaging, divided again by the
// frames of a readout when the board sums them.
float CountThreshold(const BoardState& board, const vrn32::UnitState& unit);

// The raw frame array holds the frame (placed by ConvertFrameWords); trace 0 of the current document
// receives the processed values.
void ProcessStoredSpectrum(BoardState& board, vrn32::UnitState& unit);

}  // namespace vrn32nt
