/*
 * Builds a date by walking the short-date pattern in runs of one repeated character and replacing
 * each run of M, d or y by a number or a name. Pattern and names come through LocaleDateSource, so
 * the walk itself does not depend on Qt; QtLocaleDates reads them from the system locale and turns
 * an empty answer into nullopt. Without a pattern the whole date is empty, while a missing name
 * only leaves a gap in it.
 */
#include "LocaleDate.h"

#include <QLocale>

#include "plat/NumberText.h"

namespace {

class QtLocaleDates : public LocaleDateSource {
  public:
    std::optional<std::string> ShortDatePattern() const override {
        QString pattern = QLocale::system().dateFormat(QLocale::ShortFormat);
        if (pattern.isEmpty()) return std::nullopt;
        return pattern.toStdString();
    }
    std::optional<std::string> MonthName(int month, bool abbreviated) const override {
        QString name =
            QLocale::system().monthName(month, abbreviated ? QLocale::ShortFormat : QLocale::LongFormat);
        if (name.isEmpty()) return std::nullopt;
        return name.toStdString();
    }
    std::optional<std::string> DayName(int day, bool abbreviated) const override {
        QString name =
            QLocale::system().dayName(day, abbreviated ? QLocale::ShortFormat : QLocale::LongFormat);
        if (name.isEmpty()) return std::nullopt;
        return name.toStdString();
    }
};

// The locale tables count Monday as 1 and Sunday as 7; tm counts Sunday as 0.
int LocaleDayIndex(int tmWeekday) {
    return tmWeekday == 0 ? 7 : tmWeekday;
}

// The original read names into buffers of 499 wide characters.
constexpr size_t kNameChars = 498;

std::string Name(const std::optional<std::string>& name) {
    return name ? name->substr(0, kNameChars) : std::string();
}

}  // namespace

const LocaleDateSource& UserLocaleDates() {
    // Built on the first call and kept until the program ends, so the returned reference may be
    // held and can serve as a default argument.
    static QtLocaleDates dates;
    return dates;
}

std::string FormatLocaleDate(std::time_t time, const LocaleDateSource& locale) {
    std::optional<std::string> pattern = locale.ShortDatePattern();
    if (!pattern) return {};
    std::tm local{};
    localtime_r(&time, &local);
    // tm counts months from 0 and years from 1900, while MonthName and the number formats expect 1
    // to 12 and the full year.
    int month = local.tm_mon + 1;
    int year = local.tm_year + 1900;
    std::string out;
    const std::string& p = *pattern;
    // Each pass takes one whole run: "dd.MM.yyyy" on 5 March 2024 splits into dd, ".", MM, "." and
    // yyyy and gives "05.03.2024".
    for (size_t i = 0; i < p.size();) {
        char c = p[i];
        size_t run = 1;
        while (i + run < p.size() && p[i + run] == c) ++run;
        if (c == 'M') {
            if (run == 1)
                out += std::to_string(month);
            else if (run == 2)
                out += plat::CrtFormat("%02d", month);
            else if (run == 3)
                out += Name(locale.MonthName(month, true));
            else if (run == 4)
                out += Name(locale.MonthName(month, false));
        } else if (c == 'd') {
            int weekday = LocaleDayIndex(local.tm_wday);
            if (run == 1)
                out += std::to_string(local.tm_mday);
            else if (run == 2)
                out += plat::CrtFormat("%02d", local.tm_mday);
            else if (run == 3)
                out += Name(locale.DayName(weekday, true));
            else if (run == 4)
                out += Name(locale.DayName(weekday, false));
        } else if (c == 'y') {
            if (run == 1)
                out += std::to_string(year % 10);
            else if (run == 2)
                out += plat::CrtFormat("%02d", year % 100);
            else if (run == 4)
                out += std::to_string(year);
        } else {
            out.append(run, c);
        }
        // Skips the whole run even when it added nothing, as with "yyy" or five M in a row.
        i += run;
    }
    return out;
}
