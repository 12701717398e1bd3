/*
 * Pins down how numbers are turned into text and back in the style of the Windows C runtime, whose
 * exponents have at least three digits. CrtFormat is compared with literal texts first and then
 * serves as the reference for CrtFormatG, the fast form, so a change to CrtFormat moves both sides
 * of those comparisons. ShownFormat, CrtPrint and GcvtText cover other output forms, and AtoF,
 * AtoI and AtoL the reading side, where bad text gives a value and not an error.
 */
#include "plat/NumberText.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>

namespace {

using plat::CrtFormat;
using plat::ShownFormat;

// Formats the compiler would reject, passed the way a format read at run time would be.
std::string Unchecked(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text = plat::CrtFormatV(format, ap);
    va_end(ap);
    return text;
}

struct FormatCase {
    std::string got;
    const char* expected;
};

TEST(NumberTextTest, CrtFormatWritesThreeExponentDigits) {
    const double inf = std::numeric_limits<double>::infinity();
    // For "%10.2e" the text 1.50e+000 has 9 characters, so one space is added; padding before the
    // exponent is widened would make the field 11 wide. Zero padding goes after the sign, infinity
    // is padded with spaces, and a negative * width aligns left. The string argument 1e-05 must
    // come out unchanged, so widening cannot be a pass over the finished text.
    const FormatCase cases[] = {
        {CrtFormat("%e", 1e-5), "1.000000e-005"},
        {CrtFormat("%g", 1e-5), "1e-005"},
        {CrtFormat("%G", 1.5e100), "1.5E+100"},
        {CrtFormat("%.3e", 12346.0), "1.235e+004"},
        {CrtFormat("%g", 100.0), "100"},
        {CrtFormat("%.10g", 1e10), "1e+010"},
        {CrtFormat("%.7g", -2.5e-12), "-2.5e-012"},
        {CrtFormat("%g", 1e-300), "1e-300"},
        // The width takes the widened exponent into account.
        {CrtFormat("%10.2e|", 1.5), " 1.50e+000|"},
        {CrtFormat("%-12.2e|", 1.5), "1.50e+000   |"},
        {CrtFormat("%012.2e", -1.5), "-001.50e+000"},
        {CrtFormat("%+E", 2.0), "+2.000000E+000"},
        {CrtFormat("%*.*e", 12, 2, 1.5), "   1.50e+000"},
        {CrtFormat("%*.1e|", -9, 1.5), "1.5e+000 |"},
        {CrtFormat("%#.3g", 1e-7), "1.00e-007"},
        {CrtFormat("%08g", inf), "     inf"},
        {CrtFormat("%g", -inf), "-inf"},
        // Every other conversion is the C library's.
        {CrtFormat("%s=%d\r\n", "key", 5), "key=5\r\n"},
        {CrtFormat("%s", "1e-05"), "1e-05"},
        {CrtFormat("%5.1f|%x|%c|%%|%lu", 2.25, 255u, 'A', 7ul), "  2.2|ff|A|%|7"},
        {CrtFormat("%lld %zu %hd", 1LL << 40, size_t{3}, static_cast<short>(-2)), "1099511627776 3 -2"},
        {CrtFormat("%.10f", 0.1), "0.1000000000"},
        {CrtFormat("%-4s|%4s", "ab", "cd"), "ab  |  cd"},
        {Unchecked("%q"), "%q"},
        {Unchecked("tail %"), "tail %"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

// What the user reads on screen has the usual exponent; the three digits belong to the files.
TEST(NumberTextTest, ShownFormatWritesTwoExponentDigits) {
    // With the default six digits, %g turns to the exponent form for 1e9 because its exponent, 9,
    // is not below the precision.
    const FormatCase cases[] = {
        {ShownFormat("%g", 1e-5), "1e-05"},          {ShownFormat("%g s", 1e9), "1e+09 s"},
        {ShownFormat("%.3e", 12346.0), "1.235e+04"}, {ShownFormat("%g", 1e-300), "1e-300"},
        {ShownFormat("%s %g", "at", 2.5), "at 2.5"},
    };
    for (const FormatCase& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(NumberTextTest, PreciseFormTakesADoublePromotedToLongDouble) {
    // Widening a double to long double is exact, so the digits are still those of the double.
    // Sixteen digits show 0.1 as 0.1, where seventeen would show 0.10000000000000001.
    const FormatCase cases[] = {
        {CrtFormat("%.16Lg", static_cast<long double>(0.1)), "0.1"},
        {CrtFormat("%.16Lg", static_cast<long double>(1.0 / 3.0)), "0.3333333333333333"},
        {CrtFormat("%.16Lg", static_cast<long double>(123456789.0123)), "123456789.0123"},
        {CrtFormat("%.16Lg", static_cast<long double>(-4.25e-20)), "-4.25e-020"},
        {CrtFormat("%.16Lg", static_cast<long double>(1e22)), "1e+022"},
        {CrtFormat("%s=%.16Lg\r\n", "Coeff0", static_cast<long double>(2.5)), "Coeff0=2.5\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(NumberTextTest, FastGeneralFormMatchesCrtFormat) {
    const double values[] = {0.0,     -0.0,    1.0,        400.5,     -9999.0,   1234567.0, 12345678.0,
                             1e-5,    1.5e-7,  1.234567e12, -3.25e100, 0.1,       1e16,      123456789012.0,
                             5e-324,  1e308,   HUGE_VAL,   -HUGE_VAL, NAN,       0.30000001, 2.5};
    for (int precision : {1, 6, 7, 15}) {
        for (double v : values) {
            // The longest text here has 15 digits, a sign, a point and a five-character exponent,
            // 22 in all. The string is built from the returned length, so no terminator is needed.
            char out[32];
            const int n = plat::CrtFormatG(out, v, precision);
            const std::string expected = plat::CrtFormat("%.*g", precision, v);
            EXPECT_EQ(std::string(out, static_cast<size_t>(n)), expected) << v << " %." << precision << "g";
        }
    }
}

// The data table prints millions of floats: its fast form must be printf's, digit for digit, on values where
// rounding is hard (ties, carries into the next power of ten, the ends of the float and double ranges) and on
// a spread of float bit patterns.
TEST(NumberTextTest, FastGeneralFormMatchesPrintfOnAwkwardValues) {
    // At 7 digits 9999999.5 is an exact tie that rounds to the even 10000000. Its exponent is now
    // 7, no longer below the precision, so the text is 1e+007: the form must be chosen after
    // rounding, not before.
    const double values[] = {1234567.5,  1234568.5,  -1234567.5, 0.125,          2.5,          9999999.5,
                             9999999.4,  99999.995,  0.00012345675, 1e-4,        9.9999995e-5, 0.0001,
                             1e7,        9999999.0,  10000000.5, 1e-5,           123456.75,    8388607.5,
                             16777215.0, 16777216.0, 3.4028234663852886e38,     1.1754943508222875e-38,
                             1.401298464324817e-45,  1e-310,     -0.0,           0.0,          1e22,
                             1e23,       5e-324,     0.1f,       1.0f / 3.0f,    -2.0f / 3.0f, 1e-16,
                             1e-17,      6.02214076e23, 299792458.0, 4.5, 0.5, 0.05, 0.95, 9.5, 99.5};
    for (int precision : {1, 2, 6, 7, 9}) {
        for (double v : values) {
            char out[32];
            const int n = plat::CrtFormatG(out, v, precision);
            EXPECT_EQ(std::string(out, static_cast<size_t>(n)), plat::CrtFormat("%.*g", precision, v))
                << v << " %." << precision << "g";
        }
    }
    uint32_t bits = 12345;
    int mismatches = 0;
    // The limit is tested between values, so a broken fast form stops after a few messages and
    // does not flood the log.
    for (int i = 0; i < 200000 && mismatches < 5; ++i) {
        // Unsigned overflow wraps, giving a sequence that is the same in each run and does not
        // repeat within these steps. As raw bits it can also hit infinities, NaNs and subnormal
        // floats.
        bits = bits * 1664525u + 1013904223u;
        float f;
        std::memcpy(&f, &bits, sizeof f);
        for (int precision : {6, 7}) {
            char out[32];
            const int n = plat::CrtFormatG(out, static_cast<double>(f), precision);
            const std::string expected = plat::CrtFormat("%.*g", precision, static_cast<double>(f));
            if (std::string(out, static_cast<size_t>(n)) != expected) {
                ++mismatches;
                ADD_FAILURE() << std::string(out, static_cast<size_t>(n)) << " for " << expected;
            }
        }
    }
}

TEST(NumberTextTest, CrtPrintCutsToTheBuffer) {
    char buffer[8] = "xxxxxxx";
    // The full text, 1.500000e+000, has 13 characters, of which 7 and a terminator fit. The result
    // counts the characters stored, unlike snprintf, which returns the full length.
    EXPECT_EQ(plat::CrtPrint(buffer, sizeof buffer, "%e", 1.5), 7);
    EXPECT_STREQ(buffer, "1.50000");
    EXPECT_EQ(plat::CrtPrint(buffer, sizeof buffer, "%g", 1e-5), 6);
    EXPECT_STREQ(buffer, "1e-005");
    EXPECT_EQ(plat::CrtPrint(buffer, 1, "%d", 5), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(plat::CrtPrint(buffer, 0, "%d", 5), 0);
    EXPECT_EQ(plat::CrtPrint(nullptr, 4, "%d", 5), 0);
}

TEST(NumberTextTest, CountConversionStoresCharactersSoFar) {
    int count = -1;
    EXPECT_EQ(CrtFormat("ab%nc", &count), "abc");
    EXPECT_EQ(count, 2);
}

TEST(NumberTextTest, GcvtTextTenSignificantDigits) {
    struct Case {
        double value;
        const char* expected;
    };
    // Trailing zeros go but the point stays, so 100 gives "100.". Values that round to less than
    // 0.1, or need more integer digits than asked for, take the exponent form. The choice follows
    // rounding: 0.09999999999999 becomes 0.1 at ten digits and stays in the plain form.
    const Case cases[] = {
        {7.4, "7.4"},
        {100, "100."},
        {0.0000005, "5.e-007"},
        {0, "0."},
        {-0.0, "-0."},
        {0.1, "0.1"},
        {1, "1."},
        {1e10, "1.e+010"},
        {-7.4, "-7.4"},
        {-100, "-100."},
        {12345678901.0, "1.23456789e+010"},
        {1234567890.0, "1234567890."},
        {9999999999.7, "1.e+010"},  // rounding decides the form
        {0.09999999999999, "0.1"},
        {0.05, "5.e-002"},
        {-0.00123, "-1.23e-003"},
        {3.14159265358979, "3.141592654"},
        {static_cast<double>(0.1f), "0.1000000015"},
        {1e-300, "1.e-300"},
        {1.5e300, "1.5e+300"},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::GcvtText(c.value, 10), c.expected) << c.value;
    EXPECT_EQ(plat::GcvtText(123.456, 3), "123.");
    EXPECT_EQ(plat::GcvtText(1234.5, 3), "1.23e+003");
}

TEST(NumberTextTest, AtoFParsesDecimalTextOnly) {
    struct Case {
        const char* text;
        double expected;
    };
    // Parsing stops at the first character that does not fit, so 0x10 reads as its leading 0, and
    // an exponent without digits is ignored. EXPECT_EQ holds 0 and -0 equal, so the sign of a zero
    // result is not checked.
    const Case cases[] = {
        {"12abc", 12},
        {"  3.5  ", 3.5},
        {"-1.5e3", -1500},
        {"+7", 7},
        {"\t\r\n 2", 2},
        {".5", 0.5},
        {"5.", 5},
        {"5.e-007", 5e-7},
        {"1.e+010", 1e10},
        {"1e", 1},
        {"1e+", 1},
        {"1,5", 1},
        {"0x10", 0},
        {"inf", 0},
        {"-infinity", 0},
        {"nan", 0},
        {".", 0},
        {"-", 0},
        {"- 1", 0},
        {"", 0},
        {"1e999999999", HUGE_VAL},
        {"-1e999999999", -HUGE_VAL},
        {"1e-999999999", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::AtoF(c.text), c.expected) << c.text;
    EXPECT_EQ(plat::AtoF(nullptr), 0);
    // The 100000 zeros and the exponent cancel out, so neither may be clipped to the range of a
    // double before they are combined.
    EXPECT_EQ(plat::AtoF(("1" + std::string(100000, '0') + "e-100000").c_str()), 1);
}

TEST(NumberTextTest, AtoIAndAtoLSaturateAtThirtyTwoBits) {
    struct Case {
        const char* text;
        int expected;
    };
    const Case cases[] = {
        {"12abc", 12},
        {" -42", -42},
        {"+7", 7},
        {"3.9", 3},
        {"0x1F", 0},
        {"abc", 0},
        {"", 0},
        {"- 5", 0},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"99999999999999999999999999", INT_MAX},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plat::AtoI(c.text), c.expected) << c.text;
        // AtoL stops at the same limits even where long has 64 bits and could hold 2147483648.
        EXPECT_EQ(plat::AtoL(c.text), c.expected) << c.text;
    }
    EXPECT_EQ(plat::AtoI(nullptr), 0);
}

}  // namespace
