/*
 * Gives the program its time through one replaceable clock and converts between file times (100-ns
 * ticks since 1601), UTC calendar fields and local ones. The free functions ask CurrentClock on
 * each call, so SetClock switches them all at once. The conversions return false, with the output
 * untouched, for input they refuse.
 */
#include "plat/Clock.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "CivilDate.h"

namespace plat {

namespace {

using civil::CivilFromDays;
using civil::DaysFromCivil;
using civil::DaysInMonth;

constexpr uint64_t kTicksPerMs = 10'000;  // 100-ns intervals
constexpr uint64_t kTicksPerSecond = 10'000'000;
constexpr uint64_t kTicksPerDay = kTicksPerSecond * 86'400;
// 1601-01-01 to 1970-01-01.
constexpr int64_t kDaysBefore1970 = 134'774;
// 134'774 days of 864'000'000'000 ticks each, which makes 116'444'736'000'000'000.
constexpr uint64_t kUnixEpochTicks = kDaysBefore1970 * kTicksPerDay;
// Windows refuses file times with the top bit set.
constexpr uint64_t kMaxFileTime = 0x7FFF'FFFF'FFFF'FFFFULL;

uint64_t Join(const FILETIME& ft) {
    // Widened before the shift, because shifting a 32-bit value by 32 is undefined.
    return (uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
}

// Null stands for the system clock. Nothing here deletes the pointer, so whoever installs a clock
// must keep it alive while it is in use.
std::atomic<Clock*> installed{nullptr};

}  // namespace

uint64_t SystemClock::MonotonicMs() {
    using namespace std::chrono;
    // The steady clock does not jump when the system's time is set, so differences between two
    // readings hold.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

uint64_t SystemClock::FileTimeNow() {
    using namespace std::chrono;
    const auto sinceUnixEpoch = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    return kUnixEpochTicks + sinceUnixEpoch / 100;
}

void SystemClock::Sleep(DWORD ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

ManualClock::ManualClock(uint64_t startMs, uint64_t startFileTime)
    : ms_(startMs), startMs_(startMs), startFileTime_(startFileTime) {}

uint64_t ManualClock::MonotonicMs() {
    return ms_.load();
}

uint64_t ManualClock::FileTimeNow() {
    // Both readings come from the one counter and so stay in step: advancing by 5 ms adds 50'000
    // ticks.
    return startFileTime_ + (ms_.load() - startMs_) * kTicksPerMs;
}

void ManualClock::Sleep(DWORD ms) {
    // Returns at once; sleeping only moves this clock's time forward, for all threads that read
    // it.
    Advance(ms);
}

void ManualClock::Advance(uint64_t ms) {
    ms_.fetch_add(ms);
}

Clock& CurrentClock() {
    static SystemClock systemClock;
    // Pairs with the release in SetClock, so a thread that sees the pointer also sees the clock
    // fully constructed.
    Clock* clock = installed.load(std::memory_order_acquire);
    return clock ? *clock : systemClock;
}

Clock* SetClock(Clock* clock) {
    // Returns the clock that was installed before, or null for the system clock, so that the
    // caller can put it back.
    return installed.exchange(clock, std::memory_order_acq_rel);
}

DWORD GetTickCount() {
    // Keeps the low 32 bits, so the count wraps to 0 after about 49.7 days; elapsed time has to be
    // taken as an unsigned difference.
    return static_cast<DWORD>(CurrentClock().MonotonicMs());
}

void Sleep(DWORD ms) {
    CurrentClock().Sleep(ms);
}

void GetSystemTimeAsFileTime(FILETIME* time) {
    if (!time) return;
    const uint64_t now = CurrentClock().FileTimeNow();
    time->dwLowDateTime = static_cast<DWORD>(now);
    time->dwHighDateTime = static_cast<DWORD>(now >> 32);
}

void GetLocalTime(SYSTEMTIME* time) {
    if (!time) return;
    const uint64_t now = CurrentClock().FileTimeNow();
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(now);
    ft.dwHighDateTime = static_cast<DWORD>(now >> 32);
    // The caller gets no result code, so a failed conversion leaves all fields zero rather than
    // old contents.
    if (!FileTimeToLocalSystemTime(&ft, time)) *time = SYSTEMTIME{};
}

bool FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) {
    if (!fileTime || !systemTime) return false;
    const uint64_t ticks = Join(*fileTime);
    if (ticks > kMaxFileTime) return false;
    // Whole days since 1601-01-01; the limit checked above makes the signed cast exact.
    const int64_t days = static_cast<int64_t>(ticks / kTicksPerDay);
    const uint64_t inDay = ticks % kTicksPerDay;
    int64_t year;
    unsigned month, day;
    CivilFromDays(days - kDaysBefore1970, &year, &month, &day);
    systemTime->wYear = static_cast<WORD>(year);
    systemTime->wMonth = static_cast<WORD>(month);
    systemTime->wDay = static_cast<WORD>(day);
    // Sunday is 0. For 1970-01-01, (134774 + 1) % 7 = 4, a Thursday.
    systemTime->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
    systemTime->wHour = static_cast<WORD>(inDay / (3600 * kTicksPerSecond));
    systemTime->wMinute = static_cast<WORD>(inDay / (60 * kTicksPerSecond) % 60);
    systemTime->wSecond = static_cast<WORD>(inDay / kTicksPerSecond % 60);
    systemTime->wMilliseconds = static_cast<WORD>(inDay / kTicksPerMs % 1000);
    return true;
}

bool SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime) {
    if (!systemTime || !fileTime) return false;
    // The month has to be tested before the day, since DaysInMonth uses it as a table index.
    const SYSTEMTIME& st = *systemTime;
    // The day of the week is ignored, as Windows does.
    if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
        st.wDay > DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 ||
        st.wMilliseconds > 999) {
        return false;
    }
    const int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay) + kDaysBefore1970;
    const uint64_t ticks = static_cast<uint64_t>(days) * kTicksPerDay +
                           ((st.wHour * 60ULL + st.wMinute) * 60 + st.wSecond) * kTicksPerSecond +
                           st.wMilliseconds * kTicksPerMs;
    fileTime->dwLowDateTime = static_cast<DWORD>(ticks);
    fileTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return true;
}

bool FileTimeToLocalSystemTime(const FILETIME* fileTime, SYSTEMTIME* localTime) {
    if (!fileTime || !localTime) return false;
    const uint64_t ticks = Join(*fileTime);
    if (ticks > kMaxFileTime) return false;
    // Ticks are cut to whole seconds before the signed subtraction, so times before 1970 come out
    // negative and still rounded down. The lost fraction returns in wMilliseconds.
    const time_t seconds = static_cast<time_t>(static_cast<int64_t>(ticks / kTicksPerSecond) -
                                               static_cast<int64_t>(kUnixEpochTicks / kTicksPerSecond));
    tm local{};
    // Applies the zone rules in force at that moment, daylight saving included, not today's
    // offset.
    if (!localtime_r(&seconds, &local)) return false;
    const int year = local.tm_year + 1900;
    // A zone west of UTC can push the first representable day before 1601.
    if (year < 1601) return false;
    localTime->wYear = static_cast<WORD>(year);
    localTime->wMonth = static_cast<WORD>(local.tm_mon + 1);
    localTime->wDay = static_cast<WORD>(local.tm_mday);
    localTime->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    localTime->wHour = static_cast<WORD>(local.tm_hour);
    localTime->wMinute = static_cast<WORD>(local.tm_min);
    localTime->wSecond = static_cast<WORD>(local.tm_sec);
    localTime->wMilliseconds = static_cast<WORD>(ticks / kTicksPerMs % 1000);
    return true;
}

}  // namespace plat
