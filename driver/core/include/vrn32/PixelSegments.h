#pragma once
// Pixel segments (first, last) as calibration files, the calibration exports and setups give them. Counts
// are taken in 64 bits: pixel numbers near the ends of the int range must not wrap into a count that looks
// valid and then index far outside the arrays.
#include <cstdint>

#include "vrn32/UnitState.h"

namespace vrn32 {

inline int64_t SegmentCount(int32_t first, int32_t last) {
    return int64_t(last) - int64_t(first) + 1;
}

// Inside 0..highest, or empty with last = first - 1.
inline bool SegmentWithin(int32_t first, int32_t last, int64_t highest) {
    const int64_t count = SegmentCount(first, last);
    return count == 0 || (count > 0 && first >= 0 && last <= highest);
}

// Pixel numbers of an empty segment still take part in index arithmetic: they stay near the arrays.
inline bool NearTheArrays(int32_t pixel) {
    return pixel >= -kArrayElements && pixel <= kArrayElements;
}

}  // namespace vrn32
