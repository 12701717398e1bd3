#pragma once
// Time. Every wait and time stamp goes through the clock in force, so tests of timing-heavy procedures run
// on a ManualClock instantly and reproducibly.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "plat/Types.h"

namespace plat {

struct SYSTEMTIME {
    WORD wYear = 0, wMonth = 0, wDayOfWeek = 0, wDay = 0;
    WORD wHour = 0, wMinute = 0, wSecond = 0, wMilliseconds = 0;
};

// 100-ns intervals since 1601-01-01 (UTC), as two 32-bit halves.
struct FILETIME {
    DWORD dwLowDateTime = 0;
    DWORD dwHighDateTime = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds of a monotonic clock.
    virtual uint64_t MonotonicMs() = 0;
    // Wall-clock time as 100-ns intervals since 1601 (UTC).
    virtual uint64_t FileTimeNow() = 0;
    virtual void Sleep(DWORD ms) = 0;
};

// Real time.
class SystemClock : public Clock {
public:
    uint64_t MonotonicMs() override;
    uint64_t FileTimeNow() override;
    void Sleep(DWORD ms) override;
};

// Time that moves only when told to; Sleep advances it at once. Safe to use from several threads.
class ManualClock : public Clock {
public:
    explicit ManualClock(uint64_t startMs = 1'000'000, uint64_t startFileTime = 133'000'000'000'000'000ULL);
    uint64_t MonotonicMs() override;
    uint64_t FileTimeNow() override;
    void Sleep(DWORD ms) override;
    void Advance(uint64_t ms);

private:
    std::atomic<uint64_t> ms_;
    uint64_t startMs_;
    uint64_t startFileTime_;
};

// The clock in force (SystemClock unless a test installed another); installing returns the previous one.
Clock& CurrentClock();
Clock* SetClock(Clock* clock);

// Installs a clock for one scope.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock) : previous_(SetClock(&clock)) {}
    ~ScopedClock() { SetClock(previous_); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* previous_;
};

// Win32-style calls on the clock in force.
DWORD GetTickCount();  // milliseconds, 32 bits, wrapping
void Sleep(DWORD ms);
void GetLocalTime(SYSTEMTIME* time);
void GetSystemTimeAsFileTime(FILETIME* time);
bool FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);
bool SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime);
// Local time (time zone of the process) for a UTC file time.
bool FileTimeToLocalSystemTime(const FILETIME* fileTime, SYSTEMTIME* localTime);

}  // namespace plat
