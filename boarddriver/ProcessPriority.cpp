/*
 * Asks the platform for a finer timer period and higher scheduling priorities, skipping whatever
 * the system flags turn off.
 */
#include "ProcessPriority.h"

#include <algorithm>

#include "plat/Scheduling.h"

namespace vrn32nt {

void RaiseProcessScheduling(const BoardState& board) {
    if (!(board.systemFlags & kNoTimerResolution)) {
        plat::TIMECAPS caps{};
        if (plat::timeGetDevCaps(&caps, sizeof caps) == plat::TIMERR_NOERROR) {
            // The period asked for is the device's shortest, but at least 1 ms and no longer than
            // its longest: a minimum of 0 gives 1.
            plat::timeBeginPeriod(std::min(std::max<plat::UINT>(caps.wPeriodMin, 1), caps.wPeriodMax));
        }
    }
    if (!(board.systemFlags & kNoRealTimePriorities)) {
        plat::SetPriorityClass(plat::GetCurrentProcess(), plat::REALTIME_PRIORITY_CLASS);
    }
}

void RaiseThreadPriority(const BoardState& board) {
    if (!(board.systemFlags & kNoRealTimePriorities)) {
        plat::SetThreadPriority(plat::GetCurrentThread(), plat::THREAD_PRIORITY_TIME_CRITICAL);
    }
}

}  // namespace vrn32nt
