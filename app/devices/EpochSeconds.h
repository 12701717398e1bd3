#pragma once
// Seconds since 1970 by the clock in force: how the program stamps the start and end of its runs.
#include <cstdint>

#include "plat/Clock.h"

inline int64_t SecondsNow() {
    // File times count 100 ns from 1601.
    constexpr uint64_t kFileTimeTo1970 = 116444736000000000ULL;
    constexpr uint64_t kFileTimePerSecond = 10000000ULL;
    return static_cast<int64_t>((plat::CurrentClock().FileTimeNow() - kFileTimeTo1970) / kFileTimePerSecond);
}
