/*
 * Pins down the exact results of turning numbers into text and back, and of comparing text without
 * case. Most tests run a table of inputs through one function, and the parsing table also checks
 * where reading stopped. The forms differ from those of the C library, so the expected texts are
 * the contract.
 */
#include "datrix/NumberText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace datrix {
namespace {

struct ParseCase {
    const char* text;
    double value;
    size_t end;  // characters consumed
};

// The end is an offset from the start, blanks included: two blanks and -1.5e2 make 8. A second
// point does not stop the parse; decimals count from the last one, so 12.3.4 gives 123.4.
TEST(TextToDouble, ParsesAsTheTextExchangeNeeds) {
    // clang-format off
    const ParseCase cases[] = {
        {"  -1.5e2abc", -150, 8},
        {"12.3.4", 123.4, 6},
        {"+7", 7, 2},
        {"\t0.25,", 0.25, 5},
        {"1E+3", 1000, 4},
        {"25e-1", 2.5, 5},
        {"abc", 0, 0},
        {"", 0, 0},
        {"-", 0, 1},
        {".5", 0.5, 2},
    };
    // clang-format on
    for (const auto& c : cases) {
        const char* end = nullptr;
        EXPECT_DOUBLE_EQ(TextToDouble(c.text, &end), c.value) << c.text;
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.end) << c.text;
    }
}

// The time limit catches scaling by one power of ten per step. A zero mantissa has to stay 0 even
// where the power alone would overflow, since zero times infinity is NaN.
TEST(TextToDouble, HugeExponentsSaturateQuickly) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(std::isinf(TextToDouble("1e999999999")));
    EXPECT_EQ(TextToDouble("1e-999999999"), 0.0);
    EXPECT_EQ(TextToDouble("0e999999999999999999999"), 0.0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// Fixed form rounds to 8 significant digits, but exponent form cuts its mantissa, so 1.999e9 gives
// 1.99E+09. 99999999.7 would round to nine digits and therefore takes the exponent form.
TEST(DoubleToText, FixedAndExponentForms) {
    // clang-format off
    const std::pair<double, const char*> cases[] = {
        {0, "0"},
        {0.5, ".5"},
        {123.456, "123.456"},
        {2.5e-5, ".000025"},
        {-0.25, "-.25"},
        {100000000, "1.00E+08"},
        {99999999, "99999999"},
        {99999999.7, "1.00E+08"},
        {123456789, "1.23E+08"},
        {1.999e9, "1.99E+09"},
        {2.5e-9, "2.50E-09"},
        {-3e-120, "-3.00E-120"},
        {1e100, "1.00E+100"},
        {400, "400"},
        {1.23456789, "1.2345679"},
        {0.000000012345678, ".000000012345678"},
    };
    // clang-format on
    for (const auto& [value, text] : cases) EXPECT_EQ(DoubleToText(value), text) << value;
}

TEST(DoubleToText, NonFiniteValuesGiveText) {
    EXPECT_EQ(DoubleToText(INFINITY), "inf");
    EXPECT_EQ(DoubleToText(NAN), "nan");
}

TEST(CompareNoCase, FoldsAsciiLettersOnly) {
    EXPECT_EQ(CompareNoCase("ver.", "VER."), 0);
    EXPECT_EQ(CompareNoCase("Nanometers", "NANOMETERS"), 0);
    EXPECT_EQ(CompareNoCase("abc", "abd"), -1);
    EXPECT_EQ(CompareNoCase("abd", "ABC"), 1);
    EXPECT_EQ(CompareNoCase("ab", "abc"), -1);
    EXPECT_EQ(CompareNoCase("\xe9", "\xc9"), 1);  // only a-z fold
}

// Read as unsigned 32 bits, -1 is 2^32 - 1.
TEST(IntegerToText, SignedAndUnsigned) {
    EXPECT_EQ(IntegerToText(-42), "-42");
    EXPECT_EQ(IntegerToText(0), "0");
    EXPECT_EQ(IntegerToText(-1, false), "4294967295");
}

}  // namespace
}  // namespace datrix
