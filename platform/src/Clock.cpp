#include "plat/Clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace plat {

namespace {

constexpr uint64_t kTicksPerMs = 10'000;  // 100-ns intervals
constexpr uint64_t kTicksPerSecond = 10'000'000;
constexpr uint64_t kTicksPerDay = kTicksPerSecond * 86'400;
// 1601-01-01 to 1970-01-01.
constexpr int64_t kDaysBefore1970 = 134'774;
constexpr uint64_t kUnixEpochTicks = kDaysBefore1970 * kTicksPerDay;
// Windows refuses file times with the top bit set.
constexpr uint64_t kMaxFileTime = 0x7FFF'FFFF'FFFF'FFFFULL;

// Days since 1970-01-01 for a date of the proleptic Gregorian calendar, and back (H. Hinnant's algorithms).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t* year, unsigned* month, unsigned* day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *day = doy - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int64_t>(yoe) + era * 400 + (*month <= 2);
}

bool IsLeapYear(unsigned y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned DaysInMonth(unsigned y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

uint64_t Join(const FILETIME& ft) {
    return (uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
}

std::atomic<Clock*> installed{nullptr};

}  // namespace

uint64_t SystemClock::MonotonicMs() {
    using namespace std::chrono;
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
    return startFileTime_ + (ms_.load() - startMs_) * kTicksPerMs;
}

void ManualClock::Sleep(DWORD ms) {
    Advance(ms);
}

void ManualClock::Advance(uint64_t ms) {
    ms_.fetch_add(ms);
}

Clock& CurrentClock() {
    static SystemClock systemClock;
    Clock* clock = installed.load(std::memory_order_acquire);
    return clock ? *clock : systemClock;
}

Clock* SetClock(Clock* clock) {
    return installed.exchange(clock, std::memory_order_acq_rel);
}

DWORD GetTickCount() {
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
    if (!FileTimeToLocalSystemTime(&ft, time)) *time = SYSTEMTIME{};
}

bool FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) {
    if (!fileTime || !systemTime) return false;
    const uint64_t ticks = Join(*fileTime);
    if (ticks > kMaxFileTime) return false;
    const int64_t days = static_cast<int64_t>(ticks / kTicksPerDay);
    const uint64_t inDay = ticks % kTicksPerDay;
    int64_t year;
    unsigned month, day;
    CivilFromDays(days - kDaysBefore1970, &year, &month, &day);
    systemTime->wYear = static_cast<WORD>(year);
    systemTime->wMonth = static_cast<WORD>(month);
    systemTime->wDay = static_cast<WORD>(day);
    systemTime->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
    systemTime->wHour = static_cast<WORD>(inDay / (3600 * kTicksPerSecond));
    systemTime->wMinute = static_cast<WORD>(inDay / (60 * kTicksPerSecond) % 60);
    systemTime->wSecond = static_cast<WORD>(inDay / kTicksPerSecond % 60);
    systemTime->wMilliseconds = static_cast<WORD>(inDay / kTicksPerMs % 1000);
    return true;
}

bool SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime) {
    if (!systemTime || !fileTime) return false;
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
    const time_t seconds = static_cast<time_t>(static_cast<int64_t>(ticks / kTicksPerSecond) -
                                               static_cast<int64_t>(kUnixEpochTicks / kTicksPerSecond));
    tm local{};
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
