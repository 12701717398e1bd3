#pragma once
// The board a unit carries, chosen from its detector family and the keywords of its EPLDRev text, and the
// constants that board brings: pixel layout, offset-voltage range, integration-time limits, DAC conversion,
// timer resolution and readout timing.
#include <string>

#include "vrn32/BoardLink.h"
#include "vrn32/UnitState.h"

namespace vrn32 {

// Where a detector's frame has its dark pixels, active window and pixel segments: the whole frame of n pixels
// (end dark), 256 pixels, the 320-pixel sensor, the two Sony layouts (window from pixel 22 or 33, dark 5-8)
// and the 1754-pixel T-chip in its 1792-word frame. Sets NumPix and the FIFO frame (FrameWords) too.
enum class PixelLayout { Plain, Pixels256, Sony22, Sony33, Sensor320, Tchip };
void SetPixelLayout(UnitState& unit, PixelLayout layout, int32_t n);

// Loads the constants of the unit's board into the unit state and returns the board name (the section of the
// default setup file that may override them).
// With a board, the frames per transfer and the store size follow the detector (VRN_SetBufferSize with 0).
std::string ConfigureForDetectorType(UnitState& unit, const BoardLink& board = NoBoardLink());

// Derives what follows from a freshly loaded setup: the base wavelength table with the wavelength shift and
// the output-grid weights, the reference integration time, the colour tables on the trace axis and, in dual
// beam, the reference-channel ratio; then the peak settings of the setup go to the peak search and, with a
// board, the probe mode is applied. A temperature correction that would spoil the axis is told as a fault
// of `setupName` and not applied.
void ApplyLoadedSetup(UnitState& unit, const BoardLink& board = NoBoardLink(),
                      const std::string& setupName = {});

}  // namespace vrn32
