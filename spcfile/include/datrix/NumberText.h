#pragma once
// Number and text conversions of the text exchange and the log keys, and the case-insensitive compare.
#include <cstdint>
#include <string>

namespace datrix {

// Parses a number; *end (when given) receives the position after it. Text without digits gives 0.
double TextToDouble(const char* text, const char** end = nullptr);

// Eight significant digits in fixed form, or d.ddE+xx for very small and very large values.
std::string DoubleToText(double value);

std::string IntegerToText(int32_t value, bool isSigned = true);

// Compares with a-z folded to upper case: 0 equal, else -1 or 1 by the first differing byte (unsigned).
int CompareNoCase(const char* a, const char* b);

}  // namespace datrix
