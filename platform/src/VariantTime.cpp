// Automation dates: days since 1899-12-30 with the time of day as the fraction.
#include "plat/Automation.h"

#include <cmath>
#include <string>

#include "CivilDate.h"

namespace plat {

namespace {

using civil::CivilFromDays;
using civil::DaysFromCivil;
using civil::DaysInMonth;

constexpr double kSecondsPerDay = 86400.0;

const int64_t kEpochOffset = DaysFromCivil(1899, 12, 30);  // day 0 of DATE, counted from 1970
constexpr DATE kMinDate = -657434.0;                       // 0100-01-01
constexpr DATE kMaxDate = 2958465.99999;                   // 9999-12-31 23:59:59

}  // namespace

// Returns 0 and leaves date alone unless the fields it reads are in range, the day being checked
// against the length of its month. Milliseconds are ignored.
BOOL SystemTimeToVariantTime(const SYSTEMTIME* t, DATE* date) {
    if (!t || !date || t->wYear < 100 || t->wYear > 9999 || t->wMonth < 1 || t->wMonth > 12 || t->wDay < 1 ||
        t->wDay > DaysInMonth(t->wYear, t->wMonth) || t->wHour > 23 || t->wMinute > 59 || t->wSecond > 59) {
        return 0;
    }
    const double days = static_cast<double>(DaysFromCivil(t->wYear, t->wMonth, t->wDay) - kEpochOffset);
    const double fraction = (t->wHour * 3600.0 + t->wMinute * 60.0 + t->wSecond) / kSecondsPerDay;
    *date = days >= 0 ? days + fraction : days - fraction;
    return 1;
}

BOOL VariantTimeToSystemTime(DATE date, SYSTEMTIME* t) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused before the
    // cast to an integer.
    if (!t || !(date >= kMinDate && date <= kMaxDate + 1)) return 0;
    double whole = std::trunc(date);
    // fabs undoes the subtracted fraction of negative dates: -1.25 gives day -1 and 21600 seconds,
    // which is 06:00.
    int64_t seconds = std::llround(std::fabs(date - whole) * kSecondsPerDay);
    if (seconds >= 86400) {
        seconds -= 86400;
        whole += date < 0 ? -1 : 1;
    }
    int64_t year;
    unsigned month, day;
    const int64_t days = static_cast<int64_t>(whole) + kEpochOffset;
    CivilFromDays(days, &year, &month, &day);
    // The range test above admits dates up to a day past the end, and rounding can also carry into
    // year 10000; t is still unwritten here.
    if (year < 100 || year > 9999) return 0;
    t->wYear = static_cast<WORD>(year);
    t->wMonth = static_cast<WORD>(month);
    t->wDay = static_cast<WORD>(day);
    // Adding 11 keeps the sum positive before 1970, where % can give -6 to 0. For 2000-01-01, day
    // 10957, it is (2 + 11) % 7 = 6, a Saturday.
    t->wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    t->wHour = static_cast<WORD>(seconds / 3600);
    t->wMinute = static_cast<WORD>(seconds / 60 % 60);
    t->wSecond = static_cast<WORD>(seconds % 60);
    t->wMilliseconds = 0;
    return 1;
}

namespace {

// Reads up to maxDigits digits; false when there is none.
bool ReadNumber(const std::string& s, size_t* at, int maxDigits, int* value, int* digits) {
    int v = 0, n = 0;
    // The callers ask for at most 4 digits, so v cannot overflow; further digits stay unread.
    while (*at < s.size() && n < maxDigits && s[*at] >= '0' && s[*at] <= '9') {
        v = v * 10 + (s[*at] - '0');
        ++*at;
        ++n;
    }
    if (n == 0) return false;
    *value = v;
    if (digits) *digits = n;
    return true;
}

void SkipSpaces(const std::string& s, size_t* at) {
    while (*at < s.size() && (s[*at] == ' ' || s[*at] == '\t')) ++*at;
}

// Reads month/day/year, then optionally hour:minute with seconds and AM or PM. Most field ranges
// are left to SystemTimeToVariantTime, so 13/45/2000 passes here and is refused there.
bool ParseDateText(const std::string& s, SYSTEMTIME* t) {
    size_t at = 0;
    SkipSpaces(s, &at);
    int month, day, year, yearDigits;
    if (!ReadNumber(s, &at, 2, &month, nullptr) || at >= s.size() || s[at++] != '/') return false;
    if (!ReadNumber(s, &at, 2, &day, nullptr) || at >= s.size() || s[at++] != '/') return false;
    if (!ReadNumber(s, &at, 4, &year, &yearDigits)) return false;
    // One or two digits land in 1930 to 2029: 29 is 2029 and 30 is 1930. Longer years are taken as
    // written, so 0029 stays year 29.
    if (yearDigits <= 2) year += year < 30 ? 2000 : 1900;
    int hour = 0, minute = 0, second = 0;
    SkipSpaces(s, &at);
    if (at < s.size()) {
        if (!ReadNumber(s, &at, 2, &hour, nullptr) || at >= s.size() || s[at++] != ':') return false;
        if (!ReadNumber(s, &at, 2, &minute, nullptr)) return false;
        if (at < s.size() && s[at] == ':') {
            ++at;
            if (!ReadNumber(s, &at, 2, &second, nullptr)) return false;
        }
        SkipSpaces(s, &at);
        if (at < s.size()) {
            const std::string suffix = s.substr(at);
            const bool am = suffix == "AM" || suffix == "am", pm = suffix == "PM" || suffix == "pm";
            if ((!am && !pm) || hour < 1 || hour > 12) return false;
            // 12 % 12 is 0, so 12 AM becomes hour 0 and 12 PM becomes hour 12.
            hour = hour % 12 + (pm ? 12 : 0);
            at = s.size();
        }
    }
    t->wYear = static_cast<WORD>(year);
    t->wMonth = static_cast<WORD>(month);
    t->wDay = static_cast<WORD>(day);
    t->wHour = static_cast<WORD>(hour);
    t->wMinute = static_cast<WORD>(minute);
    t->wSecond = static_cast<WORD>(second);
    return true;
}

}  // namespace

HRESULT VarDateFromStr(LPCOLESTR text, LCID /*locale*/, ULONG /*flags*/, DATE* date) {
    if (!text || !date) return E_INVALIDARG;
    SYSTEMTIME t;
    if (!ParseDateText(WideToAnsi(text), &t) || !SystemTimeToVariantTime(&t, date))
        return DISP_E_TYPEMISMATCH;
    return S_OK;
}

}  // namespace plat
