#pragma once
// Numbers the board's identity texts carry as runs of digits: the date in the EPLD revision, the serial
// number's value, the revision number.
#include <cstdint>

namespace vrn32nt {

// The number formed by the first run of at least `minDigits` digits of `text` (saturating at the int64
// bound); 0 when there is none or no text.
int64_t DigitRunValue(const char* text, int minDigits = 1);

// The first run of digits as an int, saturating at INT32_MAX.
int32_t FirstDigitRun(const char* text);

}  // namespace vrn32nt
