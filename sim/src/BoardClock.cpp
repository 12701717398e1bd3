#include "sim/BoardClock.h"

#include <chrono>

#include "plat/Clock.h"

namespace sim {

uint64_t BoardClock::NowUs() {
    plat::Clock& clock = plat::CurrentClock();
    uint64_t raw;
    // The system clock gives milliseconds only; units time sub-millisecond integrations, so take the
    // same steady time at full resolution.
    if (dynamic_cast<plat::SystemClock*>(&clock)) {
        raw = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
    } else {
        raw = clock.MonotonicMs() * 1000;
    }
    uint64_t now = raw + skewUs_;
    if (now < lastUs_) now = lastUs_;  // a clock swapped by a test never runs a unit backward
    lastUs_ = now;
    return now;
}

bool BoardClock::CanSkip() {
    return dynamic_cast<plat::ManualClock*>(&plat::CurrentClock()) != nullptr;
}

void BoardClock::SkipTo(uint64_t us) {
    uint64_t now = NowUs();
    if (us > now) {
        skewUs_ += us - now;
        lastUs_ = us;
    }
}

}  // namespace sim
