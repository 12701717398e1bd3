/*
 * Formats numbers and printf-style text, and parses decimal text, by the rules of a C runtime with
 * three-digit exponents and 32-bit int and long. CrtFormatV cuts the format into directives,
 * passes each with its one argument to snprintf, and corrects the exponents afterwards; CrtFormat
 * and CrtPrint wrap it. CrtFormatG produces the same text as "%.*g" there but tries quick scaling
 * first, then std::to_chars, then CrtPrint, so a change to one of these must keep them in
 * agreement. GcvtText, AtoF, AtoI and AtoL stand apart from that path. ShownFormat keeps the C
 * library's own output.
 */
#include "plat/NumberText.h"

#include <charconv>
#include <cmath>

#include <locale.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>

namespace plat {

namespace {

// The original runtime wrote at least three exponent digits.
constexpr size_t kExponentDigits = 3;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
// Spelled out rather than taken from isspace, whose answer depends on the locale.
bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Measures first, then writes into a string of that size; the second call's terminator lands on
// the string's own. The length comes from snprintf, so "%c" with a zero character still adds one
// character. An error and an empty result both give an empty string.
template <typename... T>
std::string FormatOne(const std::string& pattern, T... values) {
    int n = std::snprintf(nullptr, 0, pattern.c_str(), values...);
    if (n <= 0) return {};
    std::string text(static_cast<size_t>(n), '\0');
    std::snprintf(text.data(), text.size() + 1, pattern.c_str(), values...);
    return text;
}

// "1e+05" becomes "1e+005", while "1e+100" stays as it is. The sign after the 'e' marks a real
// exponent, and the search ends at the first one.
void WidenExponent(std::string& text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if ((text[i] == 'e' || text[i] == 'E') && (text[i + 1] == '+' || text[i + 1] == '-')) {
            size_t first = i + 2;
            size_t digits = 0;
            while (first + digits < text.size() && IsDigit(text[first + digits])) ++digits;
            if (digits > 0 && digits < kExponentDigits) text.insert(first, kExponentDigits - digits, '0');
            return;
        }
    }
}

// Width is applied after the exponent is widened, so the padding shrinks as the original's did.
void Pad(std::string& text, int width, bool left, bool zeros) {
    // A width of -1 means none was given. Text already wide enough is left alone, since a width
    // does not cut.
    if (width < 0 || text.size() >= static_cast<size_t>(width)) return;
    size_t fill = static_cast<size_t>(width) - text.size();
    if (left) {
        text.append(fill, ' ');
    } else if (zeros) {
        // Zeros go between sign and digits: "-1.23e+003" at width 12 becomes "-001.23e+003".
        size_t at = (!text.empty() && (text[0] == '-' || text[0] == '+' || text[0] == ' ')) ? 1 : 0;
        text.insert(at, fill, '0');
    } else {
        text.insert(0, fill, ' ');
    }
}

// A width or precision written in the format; absurd ones stop at INT_MAX, where the C library refuses them.
int ParseCount(const char*& p) {
    // Clamped after each digit, so the next step stays near ten times INT_MAX, well within 64
    // bits. Without digits the result is 0, which makes "%.f" mean precision 0.
    int64_t value = 0;
    while (IsDigit(*p)) value = std::min<int64_t>(value * 10 + (*p++ - '0'), std::numeric_limits<int>::max());
    return static_cast<int>(value);
}

// One parsed "%..." item. A width or precision of -1 means it was not given, which differs from 0.
// The width is not negative otherwise: a negative '*' width becomes the '-' flag and a positive
// number.
struct Directive {
    std::string flags;
    int width = -1;
    int precision = -1;
    std::string length;
    char conversion = 0;
};

// Writes the directive back as a format for snprintf, with any '*' replaced by its number, so just
// the value itself remains to be passed. Without the width, '-' and '0' are dropped too, as they
// only say how to fill it.
std::string Build(const Directive& s, bool withWidth) {
    std::string pattern = "%";
    for (char f : s.flags) {
        if (withWidth || (f != '-' && f != '0')) pattern += f;
    }
    if (withWidth && s.width >= 0) pattern += std::to_string(s.width);
    if (s.precision >= 0) pattern += "." + std::to_string(s.precision);
    pattern += s.length;
    pattern += s.conversion;
    return pattern;
}

// Takes the argument with the type that the length modifier promises; a type of another size would
// put the following arguments out of step. The list comes by reference so that the caller's copy
// moves on.
template <typename Signed, typename Unsigned>
std::string FormatInteger(const Directive& s, va_list& ap) {
    bool isSigned = s.conversion == 'd' || s.conversion == 'i';
    if (isSigned) return FormatOne(Build(s, true), va_arg(ap, Signed));
    return FormatOne(Build(s, true), va_arg(ap, Unsigned));
}

// Serves "%n": stores the number of characters produced so far. A null target is skipped, but its
// argument is still consumed.
template <typename T>
void StoreCount(va_list& ap, size_t count) {
    if (T* target = va_arg(ap, T*)) *target = static_cast<T>(count);
}

// Created on first use and kept for the life of the process.
locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// Saturating decimal parse with the original runtime's 32-bit int and long.
int32_t ParseInteger(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (IsCSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    // The negative side reaches one further: "-2147483649" stops at -2147483648 and "2147483648"
    // at 2147483647.
    const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    uint64_t value = 0;
    for (; IsDigit(*p); ++p) {
        // Clamping at each digit keeps the product small however long the text is, and once at the
        // limit the value stays there.
        value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(*p - '0'), limit);
    }
    // Negated in 64 bits, because 2147483648 does not fit a positive int32_t.
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(value)) : static_cast<int32_t>(value);
}

}  // namespace

// Positional arguments ("%1$d") are not supported: the original runtime did not have them either.
std::string CrtFormatV(const char* format, va_list args) {
    std::string out;
    if (!format) return out;
    // Works on a copy, so the caller's list is not advanced. Where va_list is an array type, the
    // parameter has decayed to a pointer and could not be bound to the va_list& of the helpers.
    va_list ap;
    va_copy(ap, args);
    const char* p = format;
    while (*p) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        // The start is kept so that an unknown directive can be copied out whole. The loops over
        // flags and lengths test *p first, because strchr also matches the terminating zero.
        const char* start = p++;
        Directive s;
        while (*p && std::strchr("-+ #0", *p)) s.flags += *p++;
        if (*p == '*') {
            ++p;
            s.width = va_arg(ap, int);
            if (s.width < 0) {
                s.flags += '-';
                // INT_MIN has no positive counterpart in int, so it becomes INT_MAX.
                s.width =
                    s.width == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : -s.width;
            }
        } else if (IsDigit(*p)) {
            s.width = ParseCount(p);
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                ++p;
                s.precision = va_arg(ap, int);
                // A negative '*' precision counts as not given, as in standard printf.
                if (s.precision < 0) s.precision = -1;
            } else {
                s.precision = ParseCount(p);
            }
        }
        while (*p && std::strchr("hlLqjzZt", *p)) s.length += *p++;
        s.conversion = *p;
        // At the end of the format p stays on the terminator, so the outer loop stops; a lone
        // trailing "%" is then copied by the default case.
        if (*p) ++p;

        const std::string& len = s.length;
        switch (s.conversion) {
            case '%':
                out += '%';
                break;
            case 'd':
            case 'i':
            case 'o':
            case 'u':
            case 'x':
            case 'X':
                // "h" and "hh" end in the int branch, since such arguments arrive promoted to int.
                // The modifier is still in the rebuilt pattern, so snprintf narrows the value:
                // "%hhd" with 300 prints 44.
                if (len == "l") {
                    out += FormatInteger<long, unsigned long>(s, ap);
                } else if (len == "ll" || len == "q" || len == "L") {
                    out += FormatInteger<long long, unsigned long long>(s, ap);
                } else if (len == "j") {
                    out += FormatInteger<intmax_t, uintmax_t>(s, ap);
                } else if (len == "z" || len == "Z") {
                    out += FormatInteger<ssize_t, size_t>(s, ap);
                } else if (len == "t") {
                    out += FormatInteger<std::ptrdiff_t, size_t>(s, ap);
                } else {
                    out += FormatInteger<int, unsigned>(s, ap);
                }
                break;
            case 'c':
                if (len == "l") {
                    out += FormatOne(Build(s, true), va_arg(ap, wint_t));
                } else {
                    out += FormatOne(Build(s, true), va_arg(ap, int));
                }
                break;
            case 's':
                if (len == "l") {
                    out += FormatOne(Build(s, true), va_arg(ap, const wchar_t*));
                } else {
                    out += FormatOne(Build(s, true), va_arg(ap, const char*));
                }
                break;
            case 'p':
                out += FormatOne(Build(s, true), va_arg(ap, void*));
                break;
            // These need no exponent fix: "%f" prints none, and "%a" writes a binary one after
            // 'p'.
            case 'f':
            case 'F':
            case 'a':
            case 'A':
                if (len == "L") {
                    out += FormatOne(Build(s, true), va_arg(ap, long double));
                } else {
                    out += FormatOne(Build(s, true), va_arg(ap, double));
                }
                break;
            case 'e':
            case 'E':
            case 'g':
            case 'G': {
                // Formatted without width, widened, then padded. "%012.2e" of 1234.5 goes from
                // "1.23e+03" to "1.23e+003" to "0001.23e+003"; padding first would give 13
                // characters.
                std::string text;
                bool finite;
                if (len == "L") {
                    long double v = va_arg(ap, long double);
                    finite = std::isfinite(v);
                    text = FormatOne(Build(s, false), v);
                } else {
                    double v = va_arg(ap, double);
                    finite = std::isfinite(v);
                    text = FormatOne(Build(s, false), v);
                }
                if (finite) WidenExponent(text);
                // Infinities and NaNs are filled with spaces even under the '0' flag. With both
                // flags, '-' wins inside Pad.
                Pad(text, s.width, s.flags.find('-') != std::string::npos,
                    finite && s.flags.find('0') != std::string::npos);
                out += text;
                break;
            }
            case 'n':
                if (len == "hh") {
                    StoreCount<signed char>(ap, out.size());
                } else if (len == "h") {
                    StoreCount<short>(ap, out.size());
                } else if (len == "l") {
                    StoreCount<long>(ap, out.size());
                } else if (len == "ll" || len == "q") {
                    StoreCount<long long>(ap, out.size());
                } else if (len == "j") {
                    StoreCount<intmax_t>(ap, out.size());
                } else if (len == "z" || len == "Z") {
                    StoreCount<ssize_t>(ap, out.size());
                } else if (len == "t") {
                    StoreCount<std::ptrdiff_t>(ap, out.size());
                } else {
                    StoreCount<int>(ap, out.size());
                }
                break;
            default:
                // Not a conversion: shown as written, no argument taken.
                out.append(start, p);
                break;
        }
    }
    va_end(ap);
    return out;
}

std::string CrtFormat(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text = CrtFormatV(format, ap);
    va_end(ap);
    return text;
}

// Plain vsnprintf without the exponent and directive handling of CrtFormatV, so an exponent can
// have two digits here.
std::string ShownFormat(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    va_list count;
    // The measuring pass uses up a list, so it gets a copy and the writing pass gets the original.
    va_copy(count, ap);
    const int n = std::vsnprintf(nullptr, 0, format, count);
    va_end(count);
    std::string text;
    if (n > 0) {
        text.resize(static_cast<size_t>(n));
        std::vsnprintf(text.data(), text.size() + 1, format, ap);
    }
    va_end(ap);
    return text;
}

// Cuts the text to fit and terminates it. Unlike snprintf it returns the number of characters
// stored, not the number needed: "12345" into 4 bytes stores "123" and returns 3.
int CrtPrint(char* buffer, size_t size, const char* format, ...) {
    if (!buffer || size == 0) return 0;
    va_list ap;
    va_start(ap, format);
    std::string text = CrtFormatV(format, ap);
    va_end(ap);
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

namespace {

// "%.*g" text of a value whose `precision` significant digits are `q` (exactly that many digits) and whose
// decimal exponent is `exponent`.
int WriteGeneral(char (&out)[32], bool negative, uint64_t q, int exponent, int precision) {
    char digits[20];
    for (int i = precision - 1; i >= 0; --i, q /= 10) digits[i] = static_cast<char>('0' + q % 10);
    // "%g" drops trailing zeros, but the first digit stays.
    int last = precision - 1;
    while (last > 0 && digits[last] == '0') --last;
    char* p = out;
    if (negative) *p++ = '-';
    // The "%g" rule for plain notation. With precision 6, q 123450 and exponent 3 give "1234.5";
    // exponent 7 gives "1.2345e+007".
    if (exponent >= -4 && exponent < precision) {
        if (exponent >= 0) {
            // Runs to the exponent and not to last, so zeros before the decimal point survive: 100
            // stays "100".
            for (int i = 0; i <= exponent; ++i) *p++ = digits[i];
            if (last > exponent) {
                *p++ = '.';
                for (int i = exponent + 1; i <= last; ++i) *p++ = digits[i];
            }
        } else {
            *p++ = '0';
            *p++ = '.';
            // One zero for each place between the point and the first digit: exponent -3 writes
            // two, as in "0.001".
            for (int i = -1; i > exponent; --i) *p++ = '0';
            for (int i = 0; i <= last; ++i) *p++ = digits[i];
        }
    } else {
        *p++ = digits[0];
        if (last > 0) {
            *p++ = '.';
            for (int i = 1; i <= last; ++i) *p++ = digits[i];
        }
        *p++ = 'e';
        *p++ = exponent < 0 ? '-' : '+';
        const int e = exponent < 0 ? -exponent : exponent;
        *p++ = static_cast<char>('0' + e / 100);
        *p++ = static_cast<char>('0' + e / 10 % 10);
        *p++ = static_cast<char>('0' + e % 10);
    }
    *p = '\0';
    return static_cast<int>(p - out);
}

// The digits by one scaling with a power of ten in double arithmetic. The scaled value carries a single
// rounding error, far below its distance to the nearest rounding boundary unless it lies next to a tie
// (x.5): those values, and magnitudes whose power of ten is not exact in a double, take the exact path.
// The length written, or 0 for the exact path.
int FastGeneral(char (&out)[32], double value, int precision) {
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // Nine digits keep the scaled value below 1e9, which leaves plenty of bits for judging its
    // fraction. Precision 0 goes to the exact path.
    if (precision < 1 || precision > 9) return 0;
    const bool negative = std::signbit(value);
    const double a = std::fabs(value);
    // Zero has no decimal exponent to estimate. The copied sizes include the terminator; the
    // returned lengths do not.
    if (a == 0) {
        std::memcpy(out, negative ? "-0" : "0", negative ? 3 : 2);
        return negative ? 2 : 1;
    }
    int e2 = 0;
    std::frexp(a, &e2);
    // floor((e2 - 1) * log10(2)): the decimal exponent or one below it.
    int exponent = ((e2 - 1) * 78913) >> 18;
    const double top = kPow10[precision];
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int n = precision - 1 - exponent;
        // Also keeps the index inside the table of 23 powers.
        if (n < -22 || n > 22) return 0;
        // Divides by a positive power for negative n, because powers such as 1e-5 are not exact in
        // a double and would add a second error.
        const double scaled = n >= 0 ? a * kPow10[n] : a / kPow10[-n];
        // The estimate was one too low. For 10 with precision 6 it is 0, which scales to 1000000;
        // the second attempt uses 1 and gets 100000.
        if (scaled >= top) {
            ++exponent;
            continue;
        }
        const double whole = std::floor(scaled);
        const double fraction = scaled - whole;
        // The scaling error is at most top * 2^-53, so this margin is eight times as wide. At
        // precision 6 it is about 9e-10.
        if (std::fabs(fraction - 0.5) <= top * 0x1p-50) return 0;
        uint64_t q = static_cast<uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
        // Rounded up to the next power of ten: one digit fewer, the exponent one higher.
        if (q == static_cast<uint64_t>(top)) {
            q /= 10;
            ++exponent;
        }
        // WriteGeneral needs exactly precision digits; anything else is left to the exact path.
        if (q < static_cast<uint64_t>(kPow10[precision - 1]) || q >= static_cast<uint64_t>(top)) return 0;
        return WriteGeneral(out, negative, q, exponent, precision);
    }
    return 0;
}

}  // namespace

// Returns the length without the terminator. Each route must give the same text for the same
// value; they differ in speed and in the range they accept.
int CrtFormatG(char (&out)[32], double value, int precision) {
    // Infinities and NaNs keep the general path's spelling.
    if (!std::isfinite(value) || precision < 0 || precision > 17)
        return CrtPrint(out, sizeof out, "%.*g", precision, value);
    if (const int n = FastGeneral(out, value, precision)) return n;
    // Matches printf's "%.*g" in the C locale. One byte is held back for the terminator, which
    // to_chars does not write; 17 digits need at most 24 characters.
    const std::to_chars_result r = std::to_chars(out, out + sizeof out - 1, value, std::chars_format::general,
                                                 precision);
    if (r.ec != std::errc()) return CrtPrint(out, sizeof out, "%.*g", precision, value);
    size_t n = static_cast<size_t>(r.ptr - out);
    // Widen a two-digit exponent to three, as WidenExponent does.
    for (size_t i = 0; i + 1 < n; ++i) {
        if (out[i] == 'e' && (out[i + 1] == '+' || out[i + 1] == '-')) {
            const size_t digits = n - (i + 2);
            if (digits < kExponentDigits && n + (kExponentDigits - digits) < sizeof out) {
                const size_t shift = kExponentDigits - digits;
                // The exponent digits end the text, so they can move right by the shift; memmove
                // is needed as the ranges may overlap. "1e+20" becomes "1e+020".
                std::memmove(out + i + 2 + shift, out + i + 2, digits);
                std::memset(out + i + 2, '0', shift);
                n += shift;
            }
            break;
        }
    }
    out[n] = '\0';
    return static_cast<int>(n);
}

// Text with up to digits significant digits (1 to 40) that keeps its decimal point even when
// nothing follows: 100 gives "100." and zero gives "0.". Very small or large values take exponent
// form, so 0.05 gives "5.e-002".
std::string GcvtText(double value, int digits) {
    if (!std::isfinite(value)) return FormatOne(std::string("%g"), value);
    digits = std::clamp(digits, 1, 40);
    std::string text = std::signbit(value) ? "-" : "";
    if (value == 0) return text + "0.";

    // "%.*e" rounds to the wanted digits and gives the decimal exponent after rounding.
    std::string sci = FormatOne(std::string("%.*e"), digits - 1, std::fabs(value));
    size_t e = sci.find('e');
    std::string mantissa;
    // Collecting just the digits drops the decimal point, whatever character the locale uses for
    // it.
    for (size_t i = 0; i < e; ++i) {
        if (IsDigit(sci[i])) mantissa += sci[i];
    }
    const int exponent = std::atoi(sci.c_str() + e + 1);

    std::string whole;
    std::string fraction;
    // Plain notation covers exponents from -1 to digits - 1. With 5 digits, 1234.5 has mantissa
    // "12345" and exponent 3, so it splits into "1234" and "5"; 0.5 has exponent -1 and needs the
    // leading "0".
    if (exponent >= -1 && exponent < digits) {
        if (exponent == -1) {
            whole = "0";
            fraction = mantissa;
        } else {
            whole = mantissa.substr(0, static_cast<size_t>(exponent) + 1);
            fraction = mantissa.substr(static_cast<size_t>(exponent) + 1);
        }
    } else {
        whole = mantissa.substr(0, 1);
        fraction = mantissa.substr(1);
    }
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    text += whole + "." + fraction;
    if (exponent < -1 || exponent >= digits) {
        std::string expDigits = std::to_string(std::abs(exponent));
        if (expDigits.size() < kExponentDigits) expDigits.insert(0, kExponentDigits - expDigits.size(), '0');
        text += std::string("e") + (exponent < 0 ? "-" : "+") + expDigits;
    }
    return text;
}

// Parses the longest decimal number at the start, after white space. Null or text without a
// mantissa digit gives 0.
double AtoF(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (IsCSpace(*p)) ++p;
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    size_t mantissaDigits = 0;
    for (; IsDigit(*p); ++p) ++mantissaDigits;
    if (*p == '.') {
        for (++p; IsDigit(*p); ++p) ++mantissaDigits;
    }
    if (mantissaDigits == 0) return 0;
    const char* end = p;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        // The exponent counts only if a digit follows: "2e+" is read as 2, "2e+1x" as 20.
        if (IsDigit(*q)) {
            while (IsDigit(*q)) ++q;
            end = q;
        }
    }
    // Only the decimal text found above reaches strtod, so hex, "inf" and "nan" never do.
    const std::string number(start, end);
    // strtod_l may set errno on overflow or underflow; the caller's value is put back. The C
    // locale makes '.' the decimal point whatever the process locale is.
    const int savedErrno = errno;
    const double value = strtod_l(number.c_str(), nullptr, CLocale());
    errno = savedErrno;
    return value;
}

int AtoI(const char* text) {
    return ParseInteger(text);
}

// Limited to 32 bits even where long has 64, so "3000000000" gives 2147483647.
long AtoL(const char* text) {
    return ParseInteger(text);
}

}  // namespace plat
