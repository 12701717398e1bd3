#pragma once
// Frames into pixel order, in the layouts the readouts use: single frames from their words, summed frames
// scaled down from FrameSums by the frame count.
#include "vrn32/UnitState.h"

namespace vrn32 {

// Words one frame brings: family 0 its frame-start pair ahead of NumPix - 1 pixels, the others NumPix.
inline int WordsSentPerFrame(const UnitState& unit) {
    return unit.DetectorFamily == 0 ? unit.NumPix + 1 : unit.NumPix;
}
// RawFrame from FrameSums summed from `sent` words per frame laid out from index 0, as PlaceFromZero places
// them.
void ScaleSumsFromZero(UnitState& unit, int frames, int sent);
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
// Entries 0..NumPix of a frame whose word k is entry k, from the `sent` words the unit sends. Family 0 sends
// NumPix + 1 words; the others send NumPix, bringing no word for entry NumPix, which the pixel-order arrays
// still carry as their last pixel: it repeats the last pixel sent, never a value left over in the array.
template <typename Word, typename Entry, typename Value>
void PlaceFromZero(const Word* words, int sent, int numPix, Entry* entries, Value value) {
    for (int k = 0; k < sent && k <= numPix; ++k) entries[k] = value(words[k]);
    if (sent == numPix && numPix > 0) entries[numPix] = entries[numPix - 1];
}
template <typename Word, typename Entry>
void PlaceFromZero(const Word* words, int sent, int numPix, Entry* entries) {
    PlaceFromZero(words, sent, numPix, entries, [](Word w) { return static_cast<Entry>(w); });
}

}  // namespace vrn32
