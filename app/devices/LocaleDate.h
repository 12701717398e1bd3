#pragma once
// Date text in the user's short-date pattern, with month and day names from the user's locale; the trace
// header writer stores it with each trace.
#include <ctime>
#include <optional>
#include <string>

// Where the pattern and the names come from. Day names are numbered as the locale tables number them:
// 1 Monday .. 7 Sunday.
class LocaleDateSource {
  public:
    virtual ~LocaleDateSource() = default;
    virtual std::optional<std::string> ShortDatePattern() const = 0;
    virtual std::optional<std::string> MonthName(int month, bool abbreviated) const = 0;
    virtual std::optional<std::string> DayName(int day, bool abbreviated) const = 0;
};

// The user's locale as the system reports it.
const LocaleDateSource& UserLocaleDates();

// The local date of `time` written by the pattern: M/MM month number, MMM/MMMM month name, d/dd day of month,
// ddd/dddd day name, y last digit of the year, yy two digits, yyyy four; other runs of y add nothing, any
// other character is copied. Empty when the locale gives no pattern.
std::string FormatLocaleDate(std::time_t time, const LocaleDateSource& locale = UserLocaleDates());
