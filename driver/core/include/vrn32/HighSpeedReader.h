#pragma once
// Frame reads of high-speed USB units off the caller's thread: the acquisition step starts one read and polls
// for it on later steps without waiting. One persistent worker per loaded copy does the reads, so high frame
// rates cost no thread per frame; a read that hangs is cancelled through the channel, never by killing it.
#include <cstdint>

#include "vrn32/UnitState.h"

namespace vrn32 {

// PollUsb2Read: the read has finished and its result was taken.
constexpr int kUsb2ReadFinished = 100;

// Clears the frame result and starts a read. 0 started; -1 nothing started (no worker, or a read still runs:
// there is never a second reader on the pipe).
int StartUsb2Read(UnitState& unit);
// The start without clearing the result: resets the unit's named done event and hands the worker one read.
int StartUSB2Thread(UnitState& unit);
// 100 once a started read has finished (frames receives ReadUsbFrame's result, 0 on failure), else 0.
int PollUsb2Read(UnitState& unit, uint32_t* frames);
// 2 no read held, 1 the read has ended (its result is dropped), -1 it still runs after 100 ms + at most 1 s.
// Usb2ReadRunning is cleared in every case.
int EndUsb2Thread(UnitState& unit);
// What VRN_USB2_EndThread does on a high-speed unit: command 16 (ends the stream and a waiting pipe read),
// then up to three tries of 100 ms and EndUsb2Thread until it is not -1. Returns the last result.
int EndUsb2Stream(UnitState& unit);
// A read started and not yet taken by a poll (running, or finished with its result waiting).
bool Usb2ReadHeld(const UnitState& unit);
// Ends a held read before the unit's settings or arrays change under it, as EndUsb2Stream does; without a
// held read nothing is sent and 2 is returned.
int EndHeldUsb2Read(UnitState& unit);
// Link counters of a high-speed unit (frames sent, frames dropped); 0 on other units or a failed transfer.
int ReadUsb2Counters(UnitState& unit, int* out);
// Frames per transfer: a high-speed unit takes `frames` (above 0) and a FIFO size to match; the slower area,
// cooled and KTUSB1 units read 1 KiB blocks. Returns Buffer_Cap rounded.
int SetBufferSize(UnitState& unit, int frames);
// The USB reading thread: reads frames one after the other until UsbThreadStop is set. Returns a handle
// value (the same while one runs: never two readers), -1 when no thread can start.
intptr_t StartUsbReadingThread(UnitState& unit);
// The reading thread of StartUsbReadingThread runs: it alone reads frames into the frame buffers meanwhile.
bool UsbReadingThreadRunning();
// Detach waits this long for a cancelled read; the channel's own time-out is 2 s.
constexpr int kReaderStopWaitMs = 3000;
// Ends the frame worker and the reading thread before the unit's channel and arrays go away: cancels a
// running read and waits up to waitMs for it. A read that outlasts the wait is cut off through the channel (a
// network channel is shut down; a pipe read ends on its own time-out) and its result dropped; the worker is
// always joined before this returns. False when a read had to be cut off.
bool StopHighSpeedReader(UnitState& unit, int waitMs = kReaderStopWaitMs);

}  // namespace vrn32
