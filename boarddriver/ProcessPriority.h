#pragma once
// The scheduling a copy asks for so that its threads keep up with the board's ring: a 1 ms timer
// resolution and the real-time class at attach, time-critical acquisition and kinetic threads. The
// installer's system flags turn each off; nothing is given back at detach.
#include "BoardState.h"

namespace vrn32nt {

// At attach: the timer period (unless kNoTimerResolution) and the process class (unless
// kNoRealTimePriorities).
void RaiseProcessScheduling(const BoardState& board);
// On the acquisition or collector thread, first thing (unless kNoRealTimePriorities).
void RaiseThreadPriority(const BoardState& board);

}  // namespace vrn32nt
