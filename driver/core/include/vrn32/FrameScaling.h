#pragma once
// Scale-down of summed frames: RawFrame from FrameSums and the frame count, in the layouts the readouts use.
#include "vrn32/UnitState.h"

namespace vrn32 {

// RawFrame[i] = FrameSums[i] x (1/frames) for i = 0..NumPix-1.
void ScaleSumsFromZero(UnitState& unit, int frames);
// The same for i = 1..NumPix.
void ScaleSumsFromOne(UnitState& unit, int frames);
// Split halves with InterleaveOddEven, else word k to RawFrame[k + 1].
void ScaleSumsInterleaved(UnitState& unit, int frames);
// Split halves whatever the flag says: family 3 frames always come so.
void ScaleSumsSplitHalves(UnitState& unit, int frames);
// Index in RawFrame of pixel k when the detector delivers odd pixels first.
inline int InterleavedIndex(int k, int numPix) {
    const int half = numPix / 2;
    return k < half ? 2 * k + 1 : 2 * (k - half) + 2;
}
// A frame of NumPix words laid out from index 0 brings no word for entry NumPix, which the pixel-order
// arrays still carry as their last pixel: it repeats the last pixel the unit sent, never a value left
// over in the work array.
template <typename T>
void FillUnsentLastEntry(T* frame, int numPix) {
    frame[numPix] = frame[numPix - 1];
}

}  // namespace vrn32
