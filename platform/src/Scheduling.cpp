/*
 * Carries out Windows priority and timer-period calls with Linux nice values and timer slack, and
 * remembers what was asked. All requests go into one process-wide record under a mutex, before the
 * kernel is called, so a request the kernel refuses is still recorded. The recorded class is also
 * an input: SetThreadPriority reads it to work out the nice value. AskedScheduling hands out a
 * copy, and ForgetSchedulingRequests clears the record but leaves the nice values and slack
 * already set.
 */
#include "plat/Scheduling.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

namespace plat {

namespace {

// Pseudo-handles: fixed values that stand for the caller itself. The functions below accept no
// other handle.
constexpr HANDLE kCurrentProcess = -1;
constexpr HANDLE kCurrentThread = -2;
constexpr UINT kLongestPeriodMs = 1000000;
constexpr int kHighestNice = -20;
constexpr int kLowestNice = 19;

struct Record {
    std::mutex mutex;
    SchedulingRequests asked;
};

Record& Requests() {
    static Record record;
    return record;
}

// A realtime class is the most Linux gives an ordinary thread short of real-time scheduling, which would
// let a polling thread starve the machine.
int NiceOfClass(DWORD priorityClass) {
    return priorityClass == REALTIME_PRIORITY_CLASS ? kHighestNice : 0;
}

// A higher priority means a lower nice value, two steps for each level. In the normal class,
// priority 2 gives 0 - 4 = -4 and -2 gives 4; in the realtime class, 2 gives -24, which is clamped
// to -20.
int NiceOfThread(DWORD priorityClass, int priority) {
    if (priority == THREAD_PRIORITY_TIME_CRITICAL) return kHighestNice;
    return std::clamp(NiceOfClass(priorityClass) - 2 * priority, kHighestNice, kLowestNice);
}

// The calling thread only: Linux keeps a nice value per thread.
BOOL ApplyNice(int nice) {
    // Lowering a nice value usually needs a privilege or a raised resource limit, so an ordinary
    // process can expect this failure.
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    return 1;
}

}  // namespace

HANDLE GetCurrentProcess() {
    return kCurrentProcess;
}

HANDLE GetCurrentThread() {
    return kCurrentThread;
}

BOOL SetPriorityClass(HANDLE process, DWORD priorityClass) {
    if (process != kCurrentProcess ||
        (priorityClass != NORMAL_PRIORITY_CLASS && priorityClass != REALTIME_PRIORITY_CLASS)) {
        SetLastError(process != kCurrentProcess ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return 0;
    }
    {
        std::lock_guard lock(Requests().mutex);
        Requests().asked.priorityClass = priorityClass;
    }
    // Only the calling thread's nice value changes; threads already running keep theirs until they
    // set their own priority.
    return ApplyNice(NiceOfClass(priorityClass));
}

DWORD GetPriorityClass(HANDLE process) {
    if (process != kCurrentProcess) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::lock_guard lock(Requests().mutex);
    return Requests().asked.priorityClass;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
    if (thread != kCurrentThread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    DWORD priorityClass;
    {
        std::lock_guard lock(Requests().mutex);
        Requests().asked.threadPriorities.push_back(priority);
        priorityClass = Requests().asked.priorityClass;
    }
    return ApplyNice(NiceOfThread(priorityClass, priority));
}

UINT timeGetDevCaps(TIMECAPS* caps, UINT size) {
    if (!caps || size < sizeof(TIMECAPS)) return MMSYSERR_INVALPARAM;
    caps->wPeriodMin = 1;
    caps->wPeriodMax = kLongestPeriodMs;
    return TIMERR_NOERROR;
}

UINT timeBeginPeriod(UINT periodMs) {
    if (periodMs < 1 || periodMs > kLongestPeriodMs) return TIMERR_NOCANDO;
    {
        std::lock_guard lock(Requests().mutex);
        Requests().asked.timerPeriods.push_back(periodMs);
    }
    // Linux timers already wake within the thread's timer slack (50 us by default); only a coarser slack
    // is brought down to the period. Threads started afterwards inherit it.
    const unsigned long periodNs = static_cast<unsigned long>(periodMs) * 1000000UL;
    // A failed query (-1) or a zero slack is left alone. A period of 1 ms is 1000000 ns, far above
    // the default slack of 50000 ns, so normally nothing is set.
    const int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    if (slack > 0 && static_cast<unsigned long>(slack) > periodNs)
        prctl(PR_SET_TIMERSLACK, periodNs, 0, 0, 0);
    return TIMERR_NOERROR;
}

SchedulingRequests AskedScheduling() {
    std::lock_guard lock(Requests().mutex);
    return Requests().asked;
}

void ForgetSchedulingRequests() {
    std::lock_guard lock(Requests().mutex);
    Requests().asked = SchedulingRequests{};
}

}  // namespace plat
