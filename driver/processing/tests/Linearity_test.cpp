/*
 * Checks the linearity correction of counts, in which a point's pixel number picks the even or the
 * odd coefficient set and that set's model turns the count into a corrected value. LinearizeValue,
 * which corrects one point, is first held to results worked out by hand. Its values, narrowed to
 * float, then serve as the reference for Linearizer, whose Apply rewrites a spectrum in place and
 * whose ApplyToDifference also subtracts a background and a bias. Those comparisons ask for exact
 * equality, so reordering the arithmetic in either path can fail them.
 */
#include "Linearity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ProcessingFixture.h"

namespace vrn32 {
namespace {

struct ModelCase {
    const char* name;
    int model;
    std::array<double, 22> coeffs;
    // Number of coefficients in use. The array is longer, and whatever an initialiser leaves out
    // is zero.
    int count;
    // Stored in EvenFPScaler and divides x in the Fourier model: x = 1 with period 2 gives the
    // angle 0.5.
    double period;
    float x;
    double expected;
};

class LinearityModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(LinearityModel, EvenPixelsUseTheEvenSet) {
    const ModelCase c = GetParam();
    auto unit = std::make_unique<UnitState>();
    unit->PDA_c2 = 0.5;
    unit->EvenEqnMode = c.model;
    unit->EvenCoeffs = c.coeffs;
    unit->EvenCoeffCount = c.count;
    unit->EvenFPScaler = c.period;
    // The odd set would give something else entirely.
    unit->OddEqnMode = kLinearityPolynomial;
    unit->OddCoeffs = {1000.0};
    unit->OddCoeffCount = 1;
    // Both numbers are even, 0 included, so both indexes must reach the even set.
    const int16_t pixels[] = {2, 0};
    EXPECT_NEAR(LinearizeValue(*unit, c.x, 0, pixels), c.expected, 1e-9);
    EXPECT_NEAR(LinearizeValue(*unit, c.x, 1, pixels), c.expected, 1e-9);
}

// Fourier coefficients run constant, cosine, sine, then cosine of the doubled angle. With period 0
// the angle counts as 0, so 1 + 2 cos 0 + 3 sin 0 = 3. A count of 0 gives 0 and not x, while
// kLinearityNone ignores its coefficient 9 and takes x + PDA_c2 x^2, here 2 + 0.5 * 4 = 4. The
// case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Models, LinearityModel,
    ::testing::Values(
        ModelCase{"polynomial", kLinearityPolynomial, {1.0, 2.0, 3.0}, 3, 0.0, 2.0f, 1 + 2 * 2 + 3 * 4},
        ModelCase{"fourier", kLinearityFourier, {1.0, 2.0, 3.0, 4.0}, 4, 2.0, 1.0f,
                  1 + 2 * std::cos(0.5) + 3 * std::sin(0.5) + 4 * std::cos(1.0)},
        ModelCase{"sqrtPositive", kLinearitySqrtPolynomial, {0.0, 1.0}, 2, 0.0, 4.0f, 2.0},
        ModelCase{"sqrtKeepsTheSign", kLinearitySqrtPolynomial, {0.0, 1.0}, 2, 0.0, -4.0f, -2.0},
        ModelCase{"zeroPolynomial", kLinearityPolynomial, {}, 0, 0.0, 123.0f, 0.0},
        ModelCase{"zeroFourier", kLinearityFourier, {}, 0, 1.0, 123.0f, 0.0},
        ModelCase{"zeroSqrt", kLinearitySqrtPolynomial, {}, 0, 0.0, 123.0f, 0.0},
        ModelCase{"fourierZeroPeriod", kLinearityFourier, {1.0, 2.0, 3.0}, 3, 0.0, 5.0f, 3.0},
        ModelCase{"noModel", kLinearityNone, {9.0}, 1, 0.0, 2.0f, 2 + 0.5 * 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Linearity, OddPixelsUseTheOddSet) {
    auto unit = std::make_unique<UnitState>();
    unit->OddEqnMode = kLinearityPolynomial;
    unit->OddCoeffs = {0.0, 3.0};
    unit->OddCoeffCount = 2;
    // Pixel 7 is odd, so the result is 0 + 3 * 2 = 6.
    const int16_t pixels[] = {7};
    EXPECT_DOUBLE_EQ(LinearizeValue(*unit, 2.0f, 0, pixels), 6.0);
}

TEST(Linearity, WithoutAPixelIndexEveryPointTakesTheDefaultQuadratic) {
    auto unit = std::make_unique<UnitState>();
    unit->PDA_c2 = 0.25;
    unit->EvenEqnMode = unit->OddEqnMode = kLinearityPolynomial;
    // Either empty set would give 0 if it were chosen, so the expected 8 can only come from the
    // quadratic.
    unit->EvenCoeffCount = unit->OddCoeffCount = 0;
    EXPECT_DOUBLE_EQ(LinearizeValue(*unit, 4.0f, 3, nullptr), 4.0 + 0.25 * 16);
}

// The whole-spectrum correction gives what the per-point one gives, for every pair of models.
TEST(Linearity, SpectrumMatchesPointByPoint) {
    const int models[] = {kLinearityPolynomial, kLinearityFourier, kLinearitySqrtPolynomial, kLinearityNone};
    for (int even : models) {
        for (int odd : models) {
            auto unit = std::make_unique<UnitState>();
            unit->PDA_c2 = 1e-4;
            unit->EvenEqnMode = even;
            unit->OddEqnMode = odd;
            unit->EvenCoeffs = {3.0, 1.1, 2e-5, -1e-9};
            unit->EvenCoeffCount = 4;
            unit->OddCoeffs = {-2.0, 0.9};
            unit->OddCoeffCount = 2;
            unit->EvenFPScaler = 100.0;
            unit->OddFPScaler = 50.0;
            std::vector<int16_t> pixels(150);
            std::vector<float> y(150), expected(150);
            for (int i = 0; i < 150; ++i) {
                pixels[i] = static_cast<int16_t>((i * 7) % 11);
                // Runs from -200 up, so the square root model also meets negative input.
                y[i] = float(i * 37 % 1000) - 200.0f;
                // Has to be taken before Apply, which overwrites y.
                expected[i] = static_cast<float>(LinearizeValue(*unit, y[i], i, pixels.data()));
            }
            Linearizer(*unit).Apply(y.data(), pixels.data(), 150);
            EXPECT_EQ(y, expected) << "even model " << even << ", odd model " << odd;
        }
    }
}

// Both sets polynomial and of one length, the case a spectrum takes a single pass for: every point as its own
// set gives it, to the last bit.
TEST(Linearity, SetsOfOneLengthMatchPointByPoint) {
    auto unit = std::make_unique<UnitState>();
    unit->EvenEqnMode = unit->OddEqnMode = kLinearityPolynomial;
    unit->EvenCoeffs = {3.0, 1.1, 2e-5};
    unit->OddCoeffs = {-2.0, 0.9, -3e-6};
    unit->EvenCoeffCount = unit->OddCoeffCount = 3;
    std::vector<int16_t> pixels(151);
    std::vector<float> y(151), expected(151);
    for (int i = 0; i < 151; ++i) {
        // The remainder of a negative odd number by 2 is -1 in C++, so a parity test that compares
        // it with 1 would put pixel -1 in the even set.
        pixels[i] = static_cast<int16_t>((i * 7) % 11 - 2);  // negative, even and odd numbers
        y[i] = float(i * 37 % 1000) - 200.0f + 0.25f;
        expected[i] = static_cast<float>(LinearizeValue(*unit, y[i], i, pixels.data()));
    }
    Linearizer(*unit).Apply(y.data(), pixels.data(), 151);
    EXPECT_EQ(y, expected);
}

// The correction fused with the background subtraction gives, to the last bit, the subtraction in float followed
// by the correction: for sets of one length and of two, polynomial or not, and counts that leave a tail.
TEST(Linearity, DifferenceMatchesSubtractThenApply) {
    struct Case {
        int evenModel, oddModel, evenCount, oddCount, points;
    };
    // In turn: equal lengths on a long spectrum, unequal lengths, an empty even set whose points
    // must come out as 0, and two different models.
    const Case cases[] = {{kLinearityPolynomial, kLinearityPolynomial, 3, 3, 2048},
                          {kLinearityPolynomial, kLinearityPolynomial, 4, 2, 151},
                          {kLinearityPolynomial, kLinearityPolynomial, 0, 1, 37},
                          {kLinearityPolynomial, kLinearityFourier, 3, 3, 70}};
    for (const Case& c : cases) {
        auto unit = std::make_unique<UnitState>();
        unit->EvenEqnMode = c.evenModel;
        unit->OddEqnMode = c.oddModel;
        unit->EvenCoeffs = {3.0, 1.1, 2e-5, -1e-9};
        unit->OddCoeffs = {-2.0, 0.9, -3e-6};
        unit->EvenCoeffCount = c.evenCount;
        unit->OddCoeffCount = c.oddCount;
        unit->OddFPScaler = 50.0;
        const float bias = 12.3f;
        std::vector<int16_t> pixels(c.points);
        std::vector<float> counts(c.points), background(c.points), expected(c.points), y(c.points);
        for (int i = 0; i < c.points; ++i) {
            pixels[i] = static_cast<int16_t>(i % 5 == 0 ? -i : i + 1);
            counts[i] = 1000.0f + 800.0f * std::sin(i / 9.0f) + 0.1f * float(i % 7);
            background[i] = 100.0f + 0.37f * float(i % 3);
            // Evaluated left to right in float. Adding the background and the bias first could
            // round differently and break the exact match.
            expected[i] = counts[i] - background[i] - bias;
        }
        const Linearizer linearize(*unit);
        linearize.Apply(expected.data(), pixels.data(), c.points);
        linearize.ApplyToDifference(counts.data(), background.data(), bias, y.data(), pixels.data(), c.points);
        EXPECT_EQ(y, expected) << "sets " << c.evenCount << " and " << c.oddCount << ", " << c.points << " points";
    }
}

}  // namespace
}  // namespace vrn32
