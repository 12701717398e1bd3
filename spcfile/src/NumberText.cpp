/*
 * Turns text into doubles, turns doubles and 32-bit integers into text, and compares strings
 * without regard to ASCII case. DoubleToText picks the notation by magnitude: plain digits from
 * about 1e-8 up to 1e8, and ExponentForm outside that range. TextToDouble reads both notations,
 * building the mantissa first and then scaling it step by step. The functions share no state, so
 * they can be called in any order.
 */
#include "datrix/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace datrix {
namespace {

// Past this many exponent steps every non-zero value has reached infinity or zero.
constexpr long kExponentLimit = 800;

inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Multiplies by 0.1 once per digit, so rounding errors add up; a single division by a power of ten
// could give different last bits.
double ScaleByFraction(double value, long fractionDigits) {
    for (long i = 0; i < fractionDigits && value != 0.0; ++i) value *= 0.1;
    return value;
}

// Writes three significant digits, cut and not rounded to that length: 123987654 gives "1.23E+08".
// The exponent has two digits, or three from 100 on. Values of 1 or more need at least three
// integer digits here, which DoubleToText ensures by sending only those that reach 1e8.
std::string ExponentForm(double value) {
    const bool negative = value < 0;
    const double magnitude = std::fabs(value);
    char digits[400];
    int exponent;
    if (magnitude >= 1.0) {
        // Large values are rounded to an integer (below 1e20) and their leading digits taken.
        const double rounded = magnitude < 1e20 ? std::round(magnitude) : magnitude;
        int n = std::snprintf(digits, sizeof digits, "%.0f", rounded);
        exponent = n - 1;
    } else {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.9e", magnitude);  // rounded at the tenth significant digit
        digits[0] = buf[0];
        std::memcpy(digits + 1, buf + 2, 9);
        digits[10] = 0;
        // In "1.500000000e-09" the exponent's sign stands at index 12, after the digit, the point,
        // nine decimals and the 'e'.
        exponent = std::atoi(buf + 12);
    }
    char out[32];
    std::snprintf(out, sizeof out, "%s%c.%c%cE%c%0*d", negative ? "-" : "", digits[0], digits[1], digits[2],
                  exponent < 0 ? '-' : '+', std::abs(exponent) >= 100 ? 3 : 2, std::abs(exponent));
    return out;
}

}  // namespace

// Reports no error: text without digits gives 0, with *end after any blanks, sign or points that
// were read. The text must end in NUL.
double TextToDouble(const char* text, const char** end) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    double value = 0;
    long fractionDigits = 0;
    bool inFraction = false;
    for (;; ++p) {
        if (IsDigit(*p)) {
            value = value * 10 + (*p - '0');
            if (inFraction) ++fractionDigits;
        } else if (*p == '.') {
            inFraction = true;
            // A further point restarts the count, so "1.2.3" becomes 123 with one fraction digit,
            // about 12.3.
            fractionDigits = 0;
        } else {
            break;
        }
    }
    value = ScaleByFraction(value, fractionDigits);
    if (negative) value = -value;
    if (*p == 'E' || *p == 'e') {
        ++p;
        bool negativeExponent = false;
        if (*p == '+' || *p == '-') negativeExponent = *p++ == '-';
        long exponent = 0;
        // Digits beyond the limit are still consumed, so that *end lies after the whole exponent.
        for (; IsDigit(*p); ++p)
            if (exponent < kExponentLimit) exponent = exponent * 10 + (*p - '0');
        exponent = std::min(exponent, kExponentLimit);
        const double step = negativeExponent ? 0.1 : 10.0;
        for (long i = 0; i < exponent && value != 0.0 && std::isfinite(value); ++i) value *= step;
    }
    if (end) *end = p;
    return value;
}

std::string DoubleToText(double value) {
    if (value == 0.0) return "0";
    if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    const double magnitude = std::fabs(value);
    if (magnitude < 1e-8) return ExponentForm(value);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.7e", magnitude);  // eight significant digits, rounded
    char digits[8];
    digits[0] = buf[0];
    std::memcpy(digits + 1, buf + 2, 7);
    const int exponent = std::atoi(buf + 10);
    // Tested after rounding: 99999999.6 becomes 1.0000000e+08 here and so leaves as "1.00E+08".
    if (exponent >= 8) return ExponentForm(value);

    std::string integer, fraction;
    // For 1234.5 the digits are 12345000 and the exponent is 3, giving "1234" and "5000", then
    // "1234.5". Below 1 no zero precedes the point: 0.05 gives ".05".
    if (exponent >= 0) {
        integer.assign(digits, exponent + 1);
        fraction.assign(digits + exponent + 1, 7 - exponent);
    } else {
        fraction.assign(-exponent - 1, '0');
        fraction.append(digits, 8);
    }
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    std::string out = value < 0 ? "-" : "";
    out += integer;
    if (!fraction.empty()) out += "." + fraction;
    return out;
}

// The same bits are read either way: -1 gives "-1" when signed and "4294967295" when not.
std::string IntegerToText(int32_t value, bool isSigned) {
    char buf[16];
    auto r = isSigned ? std::to_chars(buf, buf + sizeof buf, value)
                      : std::to_chars(buf, buf + sizeof buf, static_cast<uint32_t>(value));
    return std::string(buf, r.ptr);
}

// Returns -1, 0 or 1. Letters fold to upper case, so '_' sorts after them, and a string sorts
// before any longer one it begins.
int CompareNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        auto fa = static_cast<unsigned char>(*a), fb = static_cast<unsigned char>(*b);
        if (fa >= 'a' && fa <= 'z') fa -= 'a' - 'A';
        if (fb >= 'a' && fb <= 'z') fb -= 'a' - 'A';
        if (fa != fb) return fa < fb ? -1 : 1;
        if (fa == 0) return 0;
    }
}

}  // namespace datrix
