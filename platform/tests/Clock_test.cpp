/*
 * Checks date conversion between 64-bit tick counts and broken-down dates, the local-time variant
 * that follows TZ, and the clocks behind GetLocalTime, GetTickCount and Sleep. The date tests
 * build their input with MakeFileTime and Date and compare through Ticks and Text, so a failure
 * prints a readable date. The clock tests install a ManualClock through ScopedClock, so Sleep
 * moves the time forward without waiting. The time zone and the installed clock outlive a single
 * call, so both are changed through scope objects that put the earlier state back in reverse
 * order.
 */
#include "plat/Clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace plat {
namespace {

// The cast keeps the low 32 bits and the shift brings down the high ones: 0x1'0000'0004 becomes
// high 1, low 4.
FILETIME MakeFileTime(uint64_t ticks) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return ft;
}

// The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
uint64_t Ticks(const FILETIME& ft) {
    return (uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
}

// Leaves wDayOfWeek unset; a test that compares the weekday fills it in on its own copy.
SYSTEMTIME Date(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0, WORD ms = 0) {
    SYSTEMTIME st;
    st.wYear = y;
    st.wMonth = mo;
    st.wDay = d;
    st.wHour = h;
    st.wMinute = mi;
    st.wSecond = s;
    st.wMilliseconds = ms;
    return st;
}

std::string Text(const SYSTEMTIME& st) {
    // Eight WORDs of at most five digits plus 11 separator characters make 51, so 64 bytes hold
    // even a wildly wrong date.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u dow %u", st.wYear, st.wMonth, st.wDay,
                  st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, st.wDayOfWeek);
    return buf;
}

// Sets TZ for one scope; POSIX zone strings need no zone files.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        // The value is copied into a string because setenv may invalidate the pointer getenv
        // returned.
        if (const char* old = std::getenv("TZ")) previous_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        // A TZ that was unset is removed again rather than set to empty, since the two can select
        // different zones.
        if (previous_) {
            setenv("TZ", previous_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> previous_;
};

TEST(FileTime, ConvertsKnownDatesBothWays) {
    struct Case {
        uint64_t ticks;
        SYSTEMTIME date;
        WORD dayOfWeek;
    };
    // The weekday counts from Sunday as 0, and tick 0 is a Monday. For 1900-03-01 the ticks are
    // 109266 whole days of 864'000'000'000, and (109266 + 1) % 7 is 4, a Thursday.
    const Case cases[] = {
        {0, Date(1601, 1, 1), 1},
        {116444736000000000ULL, Date(1970, 1, 1), 4},
        {94405824000000000ULL, Date(1900, 3, 1), 4},
        {125963012967890000ULL, Date(2000, 2, 29, 12, 34, 56, 789), 2},
        {133801631999990000ULL, Date(2024, 12, 31, 23, 59, 59, 999), 2},
        {137919572480000000ULL, Date(2038, 1, 19, 3, 14, 8), 2},
        {2650467743999990000ULL, Date(9999, 12, 31, 23, 59, 59, 999), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Text(c.date));
        FILETIME ft = MakeFileTime(c.ticks);
        SYSTEMTIME st;
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
        SYSTEMTIME expected = c.date;
        expected.wDayOfWeek = c.dayOfWeek;
        EXPECT_EQ(Text(st), Text(expected));

        FILETIME back;
        // The date goes in without its weekday, so the ticks have to come from the date and time
        // fields alone.
        ASSERT_TRUE(SystemTimeToFileTime(&c.date, &back));
        EXPECT_EQ(Ticks(back), c.ticks);
    }
}

TEST(FileTime, SubMillisecondTicksAreDroppedAndTheLargestTimeConverts) {
    // A millisecond is 10'000 ticks, so 9'999 more must still read as .000.
    FILETIME ft = MakeFileTime(116444736000000000ULL + 9'999);
    SYSTEMTIME st;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
    EXPECT_EQ(Text(st), "1970-01-01 00:00:00.000 dow 4");

    // The largest signed 64-bit value: divided by 10'000 it is 922337203685477 whole milliseconds,
    // hence the 477 below.
    ft = MakeFileTime(0x7FFF'FFFF'FFFF'FFFFULL);
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
    EXPECT_EQ(st.wYear, 30828);
    EXPECT_EQ(st.wMonth, 9);
    EXPECT_EQ(st.wDay, 14);
    EXPECT_EQ(st.wHour, 2);
    EXPECT_EQ(st.wMinute, 48);
    EXPECT_EQ(st.wSecond, 5);
    EXPECT_EQ(st.wMilliseconds, 477);
}

TEST(FileTime, RejectsInvalidInput) {
    // Mostly one field just outside its range per row, plus the leap rules: 1900 has no February
    // 29, while 2000 has one but no 30th. Year 30828 is refused here although the largest file
    // time converts to a date in it.
    const SYSTEMTIME bad[] = {
        Date(1600, 12, 31),
        Date(30828, 1, 1),
        Date(2001, 0, 1),
        Date(2001, 13, 1),
        Date(2001, 1, 0),
        Date(2001, 4, 31),
        Date(1900, 2, 29),
        Date(2001, 2, 29),
        Date(2000, 2, 30),
        Date(2001, 1, 1, 24),
        Date(2001, 1, 1, 0, 60),
        Date(2001, 1, 1, 0, 0, 60),
        Date(2001, 1, 1, 0, 0, 0, 1000),
    };
    for (const SYSTEMTIME& st : bad) {
        // The 42 is a marker: a refused date must leave the output as it was.
        FILETIME ft = MakeFileTime(42);
        EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << Text(st);
        EXPECT_EQ(Ticks(ft), 42u) << Text(st);
    }
    SYSTEMTIME st;
    // One tick above the largest value the previous test converts.
    FILETIME tooLarge = MakeFileTime(0x8000'0000'0000'0000ULL);
    EXPECT_FALSE(FileTimeToSystemTime(&tooLarge, &st));
    EXPECT_FALSE(FileTimeToLocalSystemTime(&tooLarge, &st));
    EXPECT_FALSE(FileTimeToSystemTime(nullptr, &st));
    EXPECT_FALSE(SystemTimeToFileTime(nullptr, &tooLarge));
}

TEST(FileTime, LeapYearsRoundTripEveryDay) {
    // Walks 1899-1901 and 1999-2001 day by day: the century rules are where a date calculation breaks.
    for (WORD start : {1899, 1999}) {
        SYSTEMTIME first = Date(start, 1, 1);
        FILETIME ft;
        ASSERT_TRUE(SystemTimeToFileTime(&first, &ft));
        uint64_t ticks = Ticks(ft);
        WORD dow = 0;
        // 3 * 366 is 1098 days, enough to cover each three-year span and run slightly into the
        // fourth year.
        for (int day = 0; day < 3 * 366; ++day, ticks += 864'000'000'000ULL) {
            FILETIME cur = MakeFileTime(ticks);
            SYSTEMTIME st;
            ASSERT_TRUE(FileTimeToSystemTime(&cur, &st));
            // The first day has no predecessor to compare with; afterwards the weekday must step
            // by one, with 6 going back to 0.
            if (day > 0) {
                ASSERT_EQ(st.wDayOfWeek, (dow + 1) % 7) << Text(st);
            }
            dow = st.wDayOfWeek;
            FILETIME back;
            ASSERT_TRUE(SystemTimeToFileTime(&st, &back)) << Text(st);
            ASSERT_EQ(Ticks(back), ticks) << Text(st);
        }
    }
}

TEST(LocalTime, FollowsTheZoneOfTheProcess) {
    ScopedTimeZone zone("XST-3");  // three hours east of UTC
    FILETIME ft = MakeFileTime(116444736000000000ULL + 1'234 * 10'000ULL);
    SYSTEMTIME st;
    ASSERT_TRUE(FileTimeToLocalSystemTime(&ft, &st));
    EXPECT_EQ(Text(st), "1970-01-01 03:00:01.234 dow 4");

    // Nested inside the first zone, so its end brings back XST-3 before the outer object restores
    // the original TZ.
    ScopedTimeZone west("YST5");  // five hours west: the first file time lies before 1601 locally
    FILETIME first = MakeFileTime(0);
    EXPECT_FALSE(FileTimeToLocalSystemTime(&first, &st));
    ASSERT_TRUE(FileTimeToLocalSystemTime(&ft, &st));
    EXPECT_EQ(Text(st), "1969-12-31 19:00:01.234 dow 3");
}

TEST(LocalTime, ComesFromTheClockInForce) {
    ScopedTimeZone zone("UTC0");
    ManualClock clock(0, 125963012967890000ULL);  // 2000-02-29 12:34:56.789 UTC
    ScopedClock scoped(clock);
    SYSTEMTIME st;
    GetLocalTime(&st);
    EXPECT_EQ(Text(st), "2000-02-29 12:34:56.789 dow 2");
    // 11 h 25 min 3.211 s added to 12:34:56.789 is exactly midnight, so the date must roll over
    // the leap day into March 1.
    Sleep(11 * 3600 * 1000 + 25 * 60 * 1000 + 3'211);
    GetLocalTime(&st);
    EXPECT_EQ(Text(st), "2000-03-01 00:00:00.000 dow 3");
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    EXPECT_EQ(Ticks(ft), 125963012967890000ULL + (41'103'211ULL * 10'000));
}

TEST(ManualClock, SleepAdvancesAtOnceAndTheTickCountWraps) {
    // Starts at 2^32 - 6, so ten milliseconds reach 2^32 + 4: the 32-bit tick count shows 4 while
    // MonotonicMs keeps the carry.
    ManualClock clock(0xFFFF'FFFFULL - 5, 1'000);
    ScopedClock scoped(clock);
    EXPECT_EQ(GetTickCount(), 0xFFFF'FFFFu - 5);
    Sleep(10);
    EXPECT_EQ(GetTickCount(), 4u);
    EXPECT_EQ(clock.MonotonicMs(), 0x1'0000'0004ULL);
    EXPECT_EQ(clock.FileTimeNow(), 1'000u + 10 * 10'000);
    clock.Advance(1);
    EXPECT_EQ(GetTickCount(), 5u);
}

TEST(ManualClock, SleepsFromSeveralThreadsAllCount) {
    ManualClock clock;
    ScopedClock scoped(clock);
    const uint64_t start = clock.MonotonicMs();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 1000; ++i) Sleep(1);
        });
    }
    // All threads must be joined before the clock is read; an update lost between two of them
    // would show as less than 4000.
    for (auto& t : threads) t.join();
    EXPECT_EQ(clock.MonotonicMs() - start, 4000u);
}

TEST(SetClock, InstallsAndRestores) {
    Clock* original = &CurrentClock();
    ManualClock a, b;
    {
        ScopedClock outer(a);
        EXPECT_EQ(&CurrentClock(), &a);
        {
            ScopedClock inner(b);
            EXPECT_EQ(&CurrentClock(), &b);
        }
        EXPECT_EQ(&CurrentClock(), &a);
    }
    EXPECT_EQ(&CurrentClock(), original);
    // With both scopes gone SetClock returns null, although CurrentClock still refers to a clock.
    EXPECT_EQ(SetClock(nullptr), nullptr);
}

TEST(SystemClock, FollowsRealTime) {
    SystemClock clock;
    const uint64_t before = clock.MonotonicMs();
    clock.Sleep(20);
    // Only a lower bound is checked, because a real sleep may last longer than asked.
    EXPECT_GE(clock.MonotonicMs() - before, 20u);

    const uint64_t expected = 116444736000000000ULL + static_cast<uint64_t>(std::time(nullptr)) * 10'000'000;
    const uint64_t now = clock.FileTimeNow();
    // The smaller value is taken from the larger because an unsigned difference would wrap. The
    // slack also covers std::time dropping the fraction of a second.
    EXPECT_LT(now > expected ? now - expected : expected - now, 20'000'000u);  // within 2 s
}

}  // namespace
}  // namespace plat
