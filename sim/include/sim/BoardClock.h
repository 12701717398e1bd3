#pragma once
// Time as a simulated unit sees it, in microseconds, taken from the clock in force. Under a ManualClock the
// unit may skip ahead to its next event when it is busy-polled, so polling loops finish at once and tests
// stay reproducible; under the system clock time simply flows.
#include <cstdint>

namespace sim {

class BoardClock {
  public:
    uint64_t NowUs();
    // True when the clock in force is a manual clock (idle time may be skipped).
    static bool CanSkip();
    // Moves this unit's time forward to `us` (never backward).
    void SkipTo(uint64_t us);

  private:
    uint64_t skewUs_ = 0;
    uint64_t lastUs_ = 0;
};

}  // namespace sim
