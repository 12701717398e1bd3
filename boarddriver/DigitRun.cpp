/*
 * Scans text for runs of digits and turns the first long enough run into a number that saturates
 * instead of overflowing.
 */
#include "DigitRun.h"

#include <algorithm>
#include <limits>

namespace vrn32nt {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

int64_t DigitRunValue(const char* text, int minDigits) {
    if (!text) return 0;
    constexpr int64_t kLimit = std::numeric_limits<int64_t>::max();
    for (const char* p = text; *p;) {
        if (!IsDigit(*p)) {
            ++p;
            continue;
        }
        const char* start = p;
        int64_t value = 0;
        for (; IsDigit(*p); ++p) {
            const int digit = *p - '0';
            // The limit is tested before multiplying, so the product cannot overflow; once
            // saturated, further digits leave the value there.
            value = value > (kLimit - digit) / 10 ? kLimit : value * 10 + digit;
        }
        // A shorter run is skipped whole: with minDigits 6, "A12-200731" gives 200731.
        if (p - start >= minDigits) return value;
    }
    return 0;
}

int32_t FirstDigitRun(const char* text) {
    return static_cast<int32_t>(std::min<int64_t>(DigitRunValue(text), std::numeric_limits<int32_t>::max()));
}

}  // namespace vrn32nt
