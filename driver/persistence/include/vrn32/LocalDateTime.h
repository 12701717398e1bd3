#pragma once
// The local date and time as the data, DF1 and setup files write them: "MM/DD/YY" and "HH:MM:SS", read once.
#include <string>

namespace vrn32 {

struct LocalDateTime {
    std::string date, time;
};
LocalDateTime LocalDateTimeTexts();

}  // namespace vrn32
