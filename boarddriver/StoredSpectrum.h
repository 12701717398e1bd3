#pragma once
// The reduced pipeline for frames read back from the ring by time stamp or from the last buffered readout.
// Each frame is processed in arrays of its own: the live raw frame, mapped frame, trace 0 and the live results
// (averages, paint slots, minimum and maximum, colour, peaks, trace math, band area) stay as the acquisition
// thread left them, so the next VRN_Convert still hands out the live spectrum and a series of stored frames
// keeps every frame distinct.
#include "BoardState.h"

namespace vrn32nt {

// The count threshold of the logarithmic modes: 1, or 1 / AvgSamples while averaging, divided again by the
// frames of a readout when the board sums them.
float CountThreshold(const BoardState& board, const vrn32::UnitState& unit);

// scratch.raw holds the frame (placed by ConvertFrameWords); scratch.y receives trace 0's point count of
// processed values on trace 0's axis. Returns that count (0 when the unit has no trace 0).
int ProcessStoredSpectrum(BoardState& board, vrn32::UnitState& unit, StoredScratch& scratch);

// Every frame of the last buffered readout (the FIFO buffer of VRN_BufferFifoData), each processed as above,
// one spectrum after the other into `out`; the readout's sequence words into the caller's array. Returns the
// frames unpacked (0 for detector type 3). Under the device lock.
int UnpackBufferedSpectra(BoardState& board, vrn32::UnitState& unit, float* out, int* sequenceWords, int count);

}  // namespace vrn32nt
