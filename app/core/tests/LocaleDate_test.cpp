// Date text in a locale's short-date pattern.
#include <gtest/gtest.h>

#include <map>

#include "LocaleDate.h"

namespace {

// A locale with known answers, so results do not depend on the machine. It knows just three months
// and two days, and the gaps let tests reach the case of a missing name.
class FixedLocale : public LocaleDateSource {
  public:
    explicit FixedLocale(std::optional<std::string> pattern) : pattern_(std::move(pattern)) {}
    std::optional<std::string> ShortDatePattern() const override { return pattern_; }
    std::optional<std::string> MonthName(int month, bool abbreviated) const override {
        static const char* full[] = {"January", "February", "March"};
        if (month < 1 || month > 3) return std::nullopt;
        std::string name = full[month - 1];
        return abbreviated ? name.substr(0, 3) : name;
    }
    std::optional<std::string> DayName(int day, bool abbreviated) const override {
        // Days count from Monday as 1, so Sunday is 7 and not the 0 of tm_wday.
        static const std::map<int, std::string> names = {{5, "Friday"}, {7, "Sunday"}};
        auto it = names.find(day);
        if (it == names.end()) return std::nullopt;
        return abbreviated ? it->second.substr(0, 3) : it->second;
    }

  private:
    std::optional<std::string> pattern_;
};

// Noon keeps the date well away from midnight, and tm_isdst of -1 lets mktime work out daylight
// saving time. The year counts from 1900 and the month from 0, so March 2004 becomes 104 and 2.
std::time_t LocalNoon(int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

TEST(FormatLocaleDate, PatternRunsBecomeDateParts) {
    struct Case {
        const char* pattern;
        int year, month, day;
        const char* text;
    };
    // The length of a run picks the form: y gives 4, yy gives 04 and yyyy gives 2004. Runs of
    // three or five y and of five M give nothing, and neither does a name the locale lacks, such
    // as Saturday or April. Other characters, quotes included, are copied.
    const Case cases[] = {
        {"M/d/yy", 2004, 3, 5, "3/5/04"},
        {"dd.MM.yyyy", 2004, 3, 5, "05.03.2004"},
        {"yyy-MM", 2004, 3, 5, "-03"},
        {"y", 2004, 3, 5, "4"},
        {"dddd, MMMM d", 2004, 3, 5, "Friday, March 5"},
        {"ddd MMM", 2004, 3, 7, "Sun Mar"},
        {"ddd", 2004, 3, 6, ""},
        {"MMMM", 2004, 4, 1, ""},
        {"'week' d", 2004, 3, 5, "'week' 5"},
        {"yyyyy/MMMMM", 2004, 3, 5, "/"},
    };
    for (const Case& c : cases) {
        FixedLocale locale(c.pattern);
        EXPECT_EQ(FormatLocaleDate(LocalNoon(c.year, c.month, c.day), locale), c.text) << c.pattern;
    }
}

TEST(FormatLocaleDate, NoPatternGivesEmptyText) {
    FixedLocale locale(std::nullopt);
    EXPECT_EQ(FormatLocaleDate(LocalNoon(2004, 3, 5), locale), "");
}

TEST(FormatLocaleDate, UserLocaleGivesSomeDate) {
    // Without a source argument the user's own locale supplies the pattern, so the exact text is
    // unknown here.
    EXPECT_FALSE(FormatLocaleDate(LocalNoon(2004, 3, 5)).empty());
}

}  // namespace
