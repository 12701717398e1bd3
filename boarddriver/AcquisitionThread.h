#pragma once
// The permanent acquisition thread of a copy: it takes frames out of the board service's ring, accumulates
// the frames of one readout, runs the processing pipeline and sets the frame event. Exports steer it through
// its command word and hand settings over to it.
#include <cstdint>
#include <functional>

#include "BoardState.h"
#include "plat/Clock.h"

namespace vrn32nt {

// false (nothing changed) when the shared block holds no service handle.
bool InitAcqContext(BoardState& board, int device);
// Starts the thread (the context must be initialised); false when it could not be started.
bool StartAcqThread(BoardState& board);
// Asks the thread to end and joins it; the thread polls at most 1 ms between looks at the request.
void EndAcqThread(BoardState& board);

// Writes the command when the thread has taken the previous one (the word reads idle); false otherwise.
bool SetCommand(BoardState& board, int32_t command);
// Polls `done` until it holds or `boundMs` passed; false on the bound.
bool WaitFor(const std::function<bool()>& done, uint32_t boundMs);
// Stop: retries until the word reads idle, then waits for the service's acknowledgement and for the thread
// to have taken the frames the board wrote before it stopped. 1 when both came within their bounded waits,
// 0 otherwise.
int StopDeviceAndWait(BoardState& board);
// Copies the unit's current settings into the context, computes the timing and asks for an update.
void PushSettingsToAcqThread(BoardState& board, uint16_t changeCode);
// Frame period, tick period, readout delay and pixel time word (100 ns units) from the settings.
void ComputeHardwareTiming(BoardState& board, vrn32::UnitState& unit);

// One frame of unsigned words into the live raw frame array, placed for the detector family.
void ConvertFrameWords(const vrn32::UnitState& unit, const uint16_t* words, int count, float* raw);

// Frames whose time stamp is later than `since`, processed, into the caller's arrays. Returns the frames
// delivered; points and the newest slot index go to the out-arguments.
int ReadSpectraSince(BoardState& board, uint64_t since, int frameCapacity, plat::FILETIME* stamps,
                     int64_t valueCapacity, float* values, int* pointsOut, int* newestOut);

}  // namespace vrn32nt
