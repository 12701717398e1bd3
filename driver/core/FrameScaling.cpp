/*
 * Turns the sums in FrameSums into averages in RawFrame by multiplying with 1/frames. The variants
 * differ only in which sum feeds which pixel. Each one does nothing when frames is 0 or RawFrame
 * is not allocated, and takes its pixel count from UsablePixels, so a NumPix too large for the
 * arrays is cut.
 */
#include "vrn32/FrameScaling.h"

#include <algorithm>

namespace vrn32 {

namespace {

// Pixels a frame may hold so that index NumPix + 1 stays inside the arrays.
int UsablePixels(const UnitState& unit) { return std::clamp(unit.NumPix, 0, kArrayElements - 2); }

// The sum is taken as a signed 32-bit integer, as the board's averaging did.
float Scaled(uint32_t sum, float ratio) { return static_cast<float>(static_cast<int32_t>(sum)) * ratio; }

}  // namespace

void ScaleSumsFromZero(UnitState& unit, int frames, int sent) {
    if (frames == 0 || !unit.Arrays.RawFrame) return;
    const float r = 1.0f / static_cast<float>(frames);
    PlaceFromZero(unit.Arrays.FrameSums.get(), sent, UsablePixels(unit), unit.Arrays.RawFrame.get(),
                  [r](uint32_t sum) { return Scaled(sum, r); });
}

void ScaleSumsFromOne(UnitState& unit, int frames) {
    if (frames == 0 || !unit.Arrays.RawFrame) return;
    const float r = 1.0f / static_cast<float>(frames);
    const int n = UsablePixels(unit);
    // Sums and pixels share the index here, so element 0 of both arrays is left alone.
    for (int i = 1; i <= n; ++i) unit.Arrays.RawFrame[i] = Scaled(unit.Arrays.FrameSums[i], r);
}

void ScaleSumsInterleaved(UnitState& unit, int frames) {
    if (frames == 0 || !unit.Arrays.RawFrame) return;
    const float r = 1.0f / static_cast<float>(frames);
    const int n = UsablePixels(unit);
    for (int k = 0; k < n; ++k) {
        // Without interleaving, sum k belongs to pixel k + 1: for n = 4, sums 0 to 3 fill pixels 1
        // to 4.
        const int index = unit.InterleaveOddEven ? InterleavedIndex(k, n) : k + 1;
        unit.Arrays.RawFrame[index] = Scaled(unit.Arrays.FrameSums[k], r);
    }
}

void ScaleSumsSplitHalves(UnitState& unit, int frames) {
    if (frames == 0 || !unit.Arrays.RawFrame) return;
    const float r = 1.0f / static_cast<float>(frames);
    const int n = UsablePixels(unit);
    for (int k = 0; k < n; ++k) unit.Arrays.RawFrame[InterleavedIndex(k, n)] = Scaled(unit.Arrays.FrameSums[k], r);
}

}  // namespace vrn32
