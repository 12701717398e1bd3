#pragma once
// Many spectra faster than one acquisition step each: bursts of scans from the burst interface card, and the
// frames the readouts buffered while frame buffering was on. Both run every frame through the pipeline and
// store nothing beyond the caller's buffer.
#include <cstddef>
#include <cstdint>

#include "vrn32/UnitState.h"

namespace vrn32 {

// Fixed ports of the burst interface card.
constexpr uint16_t kBurstStatusPort = 0x31C;
constexpr uint16_t kBurstHighPort = 0x318;
constexpr uint16_t kBurstLowPort = 0x317;

// Scans of NumPix pixels, two bytes each (high byte first), into buffer; at most `scans` and never more than
// bytes holds. RunBurstAcquisition (trigger modes 8-13) waits for the first scan start and returns 0 when a
// key press waits in the calling thread's queue meanwhile; RunBurstAcquisition2 (modes 0 and 1) ends when the
// card's FIFO reports half full. Both return the scans read.
int RunBurstAcquisition(UnitState& unit, uint8_t* buffer, size_t bytes, int scans);
int RunBurstAcquisition2(UnitState& unit, uint8_t* buffer, size_t bytes, int scans);

// One scan of the burst buffer at `scan` into PixelWords and RawFrame (from index 0): 14-bit pixels.
void UnpackBurstFrame(UnitState& unit, const uint8_t* scan);

// The burst of VRN_TriggerBurst: scans read by trigger mode, each processed, the current document's trace 0
// appended as floats. Writes the scans delivered and the points per scan, returns the scans delivered (0 in
// another trigger mode, with the buffer untouched).
int TriggerBurst(UnitState& unit, void* out, int bytes, int scans, int* scansDone, int* points);

// The frames of FifoBuffer (integer part of Buffer_Cap of them) unpacked by detector family and processed,
// each trace after the previous one in out, which holds `capacity` floats. Returns the frames processed
// whole: 0 for families without a buffered readout.
int UnpackBufferedSpectra(UnitState& unit, float* out, size_t capacity);

}  // namespace vrn32
