#pragma once
// Process priority class, thread priority and the multimedia timer resolution, as Win32 and winmm offer
// them. Linux has no priority classes: a class or a thread level becomes a nice value of the calling thread
// (threads it starts afterwards inherit it), which only a privileged process may lower. As on Windows the
// caller is not told when the system gives less than it asked; every request is kept, so the suite can see
// what was asked whatever the machine allowed.
#include <vector>

#include "plat/Handles.h"
#include "plat/Types.h"

namespace plat {

constexpr DWORD NORMAL_PRIORITY_CLASS = 0x20;
constexpr DWORD REALTIME_PRIORITY_CLASS = 0x100;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;

// Pseudo handles: the calling process and the calling thread.
HANDLE GetCurrentProcess();
HANDLE GetCurrentThread();
// Only the calling process and calling thread can be changed here; any other handle fails with
// ERROR_INVALID_HANDLE. 0 also when the system refused the change (ERROR_ACCESS_DENIED).
BOOL SetPriorityClass(HANDLE process, DWORD priorityClass);
DWORD GetPriorityClass(HANDLE process);
BOOL SetThreadPriority(HANDLE thread, int priority);

struct TIMECAPS {
    UINT wPeriodMin;
    UINT wPeriodMax;
};
constexpr UINT TIMERR_NOERROR = 0;
constexpr UINT TIMERR_NOCANDO = 97;
constexpr UINT MMSYSERR_INVALPARAM = 11;

UINT timeGetDevCaps(TIMECAPS* caps, UINT size);
// TIMERR_NOCANDO for a period outside the capabilities.
UINT timeBeginPeriod(UINT periodMs);

// Every request made so far in this process, granted or not.
struct SchedulingRequests {
    DWORD priorityClass = NORMAL_PRIORITY_CLASS;  // the last class asked for
    std::vector<int> threadPriorities;            // each thread priority asked for, in order
    std::vector<UINT> timerPeriods;               // each timer period begun, in order
};
SchedulingRequests AskedScheduling();
// Back to a process that asked for nothing (tests, between cases); what the system granted stays.
void ForgetSchedulingRequests();

}  // namespace plat
