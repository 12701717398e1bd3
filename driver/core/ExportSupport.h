#pragma once
// Shared helpers of the thin export files: argument checks and the results the exports report.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "plat/DllEntry.h"
#include "vrn32/OutputArgument.h"
#include "vrn32/UnitState.h"
#include "vrn32/VrnExports.h"

namespace vrn32 {

// Result of an export whose unit cannot do the operation (or whose transfer failed).
constexpr int kNotAvailable = -1;

// A float truncated toward zero as an int; out-of-range values and NaN saturate instead of wrapping.
inline int32_t TruncateToInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Copies a fixed text into a caller buffer of size bytes (NUL included).
template <size_t N>
inline void CopyOut(char* out, size_t size, const std::array<char, N>& text) {
    if (!out || size == 0) return;
    const size_t length = std::min(strnlen(text.data(), N), size - 1);
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
}

}  // namespace vrn32
