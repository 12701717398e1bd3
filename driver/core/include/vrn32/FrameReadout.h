#pragma once
// Readout of a finished frame from a board reached by I/O ports, directly or through the adapter card /
// NI-DAQ register path: find the frame start in the word stream, convert the words by the detector family's
// format and place them in RawFrame (pixel order). Board-timed readouts take every frame waiting, summing
// them in FrameSums when averaging and copying them into FifoBuffer when buffering; polled readouts take one
// frame without waiting.
#include <cstdint>

#include "vrn32/UnitState.h"

namespace vrn32 {

enum class ReadoutPath {
    Direct,   // port I/O at BoardBase
    Adapter,  // register reads through the adapter card or NI-DAQ
};

// A wait for pixel data that sees none for this long ends the frame as incomplete.
constexpr uint32_t kPixelWaitMs = 100;

inline ReadoutPath PathOf(const UnitState& unit) {
    return unit.IsAdapterUnit ? ReadoutPath::Adapter : ReadoutPath::Direct;
}

// Whether the family has a readout of that form on that path.
bool HasBoardTimedReadout(int family, ReadoutPath path);
bool HasPolledReadout(int family, ReadoutPath path);

// The board-timed readout of the unit's family: complete frames read (0 with NoBoard or no such readout).
int ReadBoardTimedFrames(UnitState& unit, ReadoutPath path);
// The polled readout of the unit's family: one frame, or nothing when the frame start is not found. Family 5
// takes the board-timed routine while BoardTimed is set. True when a frame was placed in RawFrame.
bool ReadPolledFrame(UnitState& unit, ReadoutPath path);

}  // namespace vrn32
