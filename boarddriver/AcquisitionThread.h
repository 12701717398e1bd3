#pragma once
// The permanent acquisition thread of a copy: it takes frames out of the board service's ring, accumulates
// the frames of one readout, runs the processing pipeline and sets the frame event. Exports steer it through
// its command word and hand settings over to it.
#include <cstdint>
#include <functional>
#include <vector>

#include "BoardState.h"
#include "plat/Clock.h"

namespace vrn32nt {

// Whether a ring the shared block places at `base` with its header at `header` lies inside the service's
// ring area of `areaBytes`, in whole slots whose trailers and header words can be read.
bool RingFitsArea(uint32_t base, uint32_t header, uint32_t ringBytes, uint32_t slotBytes, uint64_t areaBytes);
// false (nothing changed) when the shared block holds no service handle, or no ring this copy can read.
bool InitAcqContext(BoardState& board, int device);
// Starts the thread (the context must be initialised); false when it could not be started.
bool StartAcqThread(BoardState& board);
// Asks the thread to end and joins it; the thread polls at most 1 ms between looks at the request.
void EndAcqThread(BoardState& board);

// Writes the command when the thread has taken the previous one (the word reads idle); false otherwise.
bool SetCommand(BoardState& board, int32_t command);
// Polls `done` until it holds or `boundMs` passed; false on the bound. What it waits for is the acquisition
// thread's (or the collector's), which takes the device lock: the caller must not hold it.
bool WaitFor(const std::function<bool()>& done, uint32_t boundMs);
// Stop: retries until the word reads idle, then waits for the service's acknowledgement and for the thread
// to have taken the frames the board wrote before it stopped. 1 when both came within their bounded waits,
// 0 otherwise.
int StopDeviceAndWait(BoardState& board);
// Copies the unit's current settings into the context, computes the timing and asks for an update.
void PushSettingsToAcqThread(BoardState& board, uint16_t changeCode);
// The half-full selection (VRN_SelectHalfFullFlag, kinetic sampling), handed over with the timing.
void SelectHalfFull(BoardState& board, int on);
// Frame period, tick period, readout delay and pixel time word (100 ns units) from the settings.
void ComputeHardwareTiming(BoardState& board, vrn32::UnitState& unit);

// One frame of unsigned words into the live raw frame array, placed for the detector family.
void ConvertFrameWords(const vrn32::UnitState& unit, const uint16_t* words, int count, float* raw);

// Trace 0 of the current document has this axis: its point count and X values.
bool Trace0OnAxis(const vrn32::UnitState& unit, const std::vector<float>& axis);
// Frames whose time stamp is later than `since`, processed, into the caller's arrays. Returns the frames
// delivered; points and the newest slot index go to the out-arguments. A series collected on `seriesAxis`
// takes frames only while trace 0 is on that axis: -1, nothing delivered, once it is not.
int ReadSpectraSince(BoardState& board, uint64_t since, int frameCapacity, plat::FILETIME* stamps,
                     int64_t valueCapacity, float* values, int* pointsOut, int* newestOut,
                     const std::vector<float>* seriesAxis = nullptr);

}  // namespace vrn32nt
