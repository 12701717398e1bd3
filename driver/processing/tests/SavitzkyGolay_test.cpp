/*
 * Checks the Savitzky-Golay weights and their use on data. ComputeSavGolayCoefficients fills a
 * record with half a window of weights and a divisor for the point spacing, and ApplySavGolay runs
 * that record over an array, setting half a window at each end to zero. The weights are compared
 * with published fractions and with a separate least-squares solution, the filter with polynomials
 * whose derivatives are known. The last tests go through CalcCallerSavGolay and CalcLiveSavGolay,
 * which keep their settings in the unit, and through the pipeline.
 */
#include "SavitzkyGolay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ProcessingFixture.h"
#include "ProcessingPipeline.h"

namespace vrn32 {
namespace {

// Effective kernel k(j), j = -m..m, as the convolution applies it.
std::vector<float> Kernel(const SavGolayCoefficients& r) {
    const int m = r.points / 2;
    std::vector<float> k(2 * m + 1);
    for (int j = 0; j <= m; ++j) {
        k[m + j] = r.weights[m - j];
        k[m - j] = r.symmetric ? r.weights[m - j] : -r.weights[m - j];
    }
    return k;
}

// One table row: the weights are numerators / norm for a point spacing of 1. For second
// derivatives the norm already contains the factor 2, so the result is the derivative itself and
// not the quadratic coefficient.
struct PublishedRow {
    int kind;
    int points;
    std::vector<long> numerators;  // left to right
    long norm;
};

// Rows of the classic convolution tables (with the 1972 corrections).
const PublishedRow kPublished[] = {
    {kSmoothQuadratic, 5, {-3, 12, 17, 12, -3}, 35},
    {kSmoothQuadratic, 7, {-2, 3, 6, 7, 6, 3, -2}, 21},
    {kSmoothQuadratic, 9, {-21, 14, 39, 54, 59, 54, 39, 14, -21}, 231},
    {kSmoothQuadratic, 11, {-36, 9, 44, 69, 84, 89, 84, 69, 44, 9, -36}, 429},
    {kSmoothQuadratic,
     25,
     {-253, -138, -33, 62,  147, 222, 287, 342, 387, 422, 447,  462, 467,
      462,  447,  422, 387, 342, 287, 222, 147, 62,  -33, -138, -253},
     5175},
    {kSmoothQuartic, 7, {5, -30, 75, 131, 75, -30, 5}, 231},
    {kSmoothQuartic, 9, {15, -55, 30, 135, 179, 135, 30, -55, 15}, 429},
    {kSmoothQuartic, 11, {18, -45, -10, 60, 120, 143, 120, 60, -10, -45, 18}, 429},
    {kFirstDerivLinear, 5, {-2, -1, 0, 1, 2}, 10},
    {kFirstDerivLinear, 7, {-3, -2, -1, 0, 1, 2, 3}, 28},
    {kFirstDerivCubic, 5, {1, -8, 0, 8, -1}, 12},
    {kFirstDerivCubic, 7, {22, -67, -58, 0, 58, 67, -22}, 252},
    {kFirstDerivCubic, 9, {86, -142, -193, -126, 0, 126, 193, 142, -86}, 1188},
    {kFirstDerivQuintic, 7, {-1, 9, -45, 0, 45, -9, 1}, 60},
    {kFirstDerivQuintic, 9, {-254, 1381, -2269, -2879, 0, 2879, 2269, -1381, 254}, 8580},
    {kSecondDerivQuadratic, 5, {2, -1, -2, -1, 2}, 7},
    {kSecondDerivQuadratic, 7, {5, 0, -3, -4, -3, 0, 5}, 42},
    {kSecondDerivQuartic, 5, {-1, 16, -30, 16, -1}, 12},
    {kSecondDerivQuartic, 7, {-13, 67, -19, -70, -19, 67, -13}, 132},
    {kSecondDerivQuartic, 9, {-126, 371, 151, -211, -370, -211, 151, 371, -126}, 1716},
};

// The fraction is formed in long double and rounded to float once, then compared for equality. The
// computed weights must therefore be the correctly rounded ones, and a solution that is merely
// close would fail.
TEST(SavitzkyGolay, WeightsReproduceThePublishedTables) {
    for (const auto& row : kPublished) {
        SCOPED_TRACE(::testing::Message() << "kind " << row.kind << ", " << row.points << " points");
        SavGolayCoefficients r;
        ASSERT_TRUE(ComputeSavGolayCoefficients(row.kind, row.points, r, 1.0f));
        const auto k = Kernel(r);
        ASSERT_EQ(k.size(), row.numerators.size());
        for (size_t i = 0; i < k.size(); ++i) {
            EXPECT_EQ(k[i], static_cast<float>(static_cast<long double>(row.numerators[i]) / row.norm)) << i;
        }
    }
}

// Least-squares weights computed independently from the normal equations, for every kind and many windows.
std::vector<long double> LeastSquaresKernel(int m, int degree, int derivative) {
    const int n = degree + 1;
    std::vector<std::vector<long double>> a(n, std::vector<long double>(2 * n, 0.0L));
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            // Here pow(0, 0) is 1, so the centre point counts in the first sum, which becomes the
            // number of points.
            for (int p = -m; p <= m; ++p) a[r][c] += std::pow(static_cast<long double>(p), r + c);
        }
        a[r][n + r] = 1.0L;
    }
    for (int c = 0; c < n; ++c) {
        // Taking the largest remaining entry as pivot limits rounding; the sums of high powers
        // differ from the low ones by many orders of magnitude.
        int pivot = c;
        for (int r = c + 1; r < n; ++r) {
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        }
        std::swap(a[c], a[pivot]);
        // The pivot is copied first because the loop below divides the whole row, this entry
        // included. The factor f further down is copied for the same reason.
        const long double d = a[c][c];
        for (auto& v : a[c]) v /= d;
        for (int r = 0; r < n; ++r) {
            if (r == c) continue;
            const long double f = a[r][c];
            for (int k = 0; k < 2 * n; ++k) a[r][k] -= f * a[c][k];
        }
    }
    std::vector<long double> kernel(2 * m + 1, 0.0L);
    // The derivative at the window centre is the fitted coefficient times the factorial of the
    // order: 2 for the second derivative, 1 for the value and the first.
    const long double factorial = derivative == 2 ? 2.0L : 1.0L;
    for (int p = -m; p <= m; ++p) {
        for (int b = 0; b < n; ++b)
            kernel[p + m] += factorial * a[derivative][n + b] * std::pow((long double)p, b);
    }
    return kernel;
}

TEST(SavitzkyGolay, EveryKindMatchesLeastSquaresOverManyWindows) {
    struct KindFit {
        int kind, degree, derivative, minPoints;
    };
    // The smallest window is the first odd number that holds degree + 1 points: degree 3 needs
    // four points and starts at 5, degree 5 needs six and starts at 7.
    const KindFit kinds[] = {{0, 2, 0, 3}, {1, 4, 0, 5}, {2, 1, 1, 3}, {3, 3, 1, 5},
                             {4, 5, 1, 7}, {5, 2, 2, 3}, {6, 4, 2, 5}};
    for (const auto& kf : kinds) {
        for (int points = kf.minPoints; points <= 41; points += 2) {
            SCOPED_TRACE(::testing::Message() << "kind " << kf.kind << ", " << points << " points");
            SavGolayCoefficients r;
            ASSERT_TRUE(ComputeSavGolayCoefficients(kf.kind, points, r, 1.0f));
            const auto k = Kernel(r);
            const auto expected = LeastSquaresKernel(points / 2, kf.degree, kf.derivative);
            for (size_t i = 0; i < k.size(); ++i)
                EXPECT_NEAR(k[i], static_cast<double>(expected[i]), 1e-6) << i;
        }
    }
}

// Some polynomials are one degree above the fit. The result is still exact because the window is
// symmetric: for an even kernel the extra odd power cancels at the centre, and for an odd kernel
// the extra even power does.
TEST(SavitzkyGolay, DerivativeKindsAreExactOnPolynomialsOfTheirDegree) {
    struct Case {
        int kind;
        int points;
        float xStep;
        std::vector<double> poly;  // y = sum poly[k] x^k
        int derivative;
    };
    const Case cases[] = {
        {kFirstDerivLinear, 7, 0.5f, {1.0, 2.0, -0.5}, 1},
        {kFirstDerivCubic, 9, 0.25f, {0.5, -1.0, 0.75, 0.2}, 1},
        {kFirstDerivQuintic, 11, 0.5f, {1.0, 0.5, -0.25, 0.1, 0.02, -0.01}, 1},
        {kSecondDerivQuadratic, 7, 0.5f, {2.0, -1.0, 1.5, 0.3}, 2},
        {kSecondDerivQuartic, 9, 0.25f, {0.0, 1.0, -2.0, 0.4, 0.3, -0.05}, 2},
        {kSmoothQuadratic, 9, 1.0f, {1.0, -0.5, 0.25, 0.01}, 0},
        {kSmoothQuartic, 11, 1.0f, {3.0, 0.2, -0.1, 0.02, 0.003, -0.0002}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind);
        const int n = 40;
        std::vector<float> y(n);
        std::vector<double> expected(n);
        for (int i = 0; i < n; ++i) {
            // x is measured from the middle of the array, which keeps the powers small enough for
            // float input.
            const double x = (i - n / 2) * double(c.xStep);
            double v = 0, d1 = 0, d2 = 0;
            for (size_t k = 0; k < c.poly.size(); ++k) {
                v += c.poly[k] * std::pow(x, double(k));
                // The conditions on k also keep pow(0, -1) out at x = 0, where an infinity times
                // zero would spoil the expected value.
                if (k >= 1) d1 += k * c.poly[k] * std::pow(x, double(k) - 1);
                if (k >= 2) d2 += k * (k - 1) * c.poly[k] * std::pow(x, double(k) - 2);
            }
            y[i] = static_cast<float>(v);
            expected[i] = c.derivative == 0 ? v : c.derivative == 1 ? d1 : d2;
        }
        SavGolayCoefficients r;
        ASSERT_TRUE(ComputeSavGolayCoefficients(c.kind, c.points, r, c.xStep));
        std::vector<float> out(n, -1.0f);
        ApplySavGolay(n, y.data(), out.data(), r);
        const int m = c.points / 2;
        for (int i = 0; i < n; ++i) {
            // Points without a full window on both sides must be overwritten with zero; the -1
            // filler would show if they were skipped.
            if (i < m || i >= n - m) {
                EXPECT_EQ(out[i], 0.0f) << i;
            } else {
                EXPECT_NEAR(out[i], expected[i], 2e-3 * (1.0 + std::fabs(expected[i]))) << i;
            }
        }
    }
}

// Smoothing leaves a straight line as it is, so the input doubles as the expected result away from
// the two points at each end. Writing over the input must give the same bits as a separate array,
// which fails if a window reads points that are already filtered.
TEST(SavitzkyGolay, LineThroughFivePointSmoothingAndInPlace) {
    std::vector<float> y(12);
    for (int i = 0; i < 12; ++i) y[i] = 3.0f * i - 7.0f;
    SavGolayCoefficients r;
    ASSERT_TRUE(ComputeSavGolayCoefficients(kSmoothQuadratic, 5, r, 1.0f));
    std::vector<float> separate(12);
    ApplySavGolay(12, y.data(), separate.data(), r);
    std::vector<float> inPlace = y;
    ApplySavGolay(12, inPlace.data(), inPlace.data(), r);
    for (int i = 0; i < 12; ++i) {
        const float expected = (i < 2 || i >= 10) ? 0.0f : y[i];
        EXPECT_NEAR(separate[i], expected, 1e-5f) << i;
        EXPECT_EQ(inPlace[i], separate[i]) << i;
    }
}

// The values rise by 1 per point, and with points 0.5 apart the slope is 1 / 0.5 = 2. The weights
// assume a spacing of 1; the divisor carries the real one.
TEST(SavitzkyGolay, FirstDerivativeOfALineDividesByTheStep) {
    std::vector<float> y(10);
    for (int i = 0; i < 10; ++i) y[i] = 2.0f * (0.5f * i);
    SavGolayCoefficients r;
    ASSERT_TRUE(ComputeSavGolayCoefficients(kFirstDerivLinear, 5, r, 0.5f));
    EXPECT_EQ(r.divisor, 0.5f);
    ApplySavGolay(10, y.data(), y.data(), r);
    for (int i = 2; i < 8; ++i) EXPECT_FLOAT_EQ(y[i], 2.0f) << i;
}

// A second derivative scales with the step squared, 0.5 * 0.5 = 0.25, and its kernel is mirrored
// without a change of sign.
TEST(SavitzkyGolay, SecondDerivativeDividesByTheSquaredStep) {
    SavGolayCoefficients r;
    ASSERT_TRUE(ComputeSavGolayCoefficients(kSecondDerivQuadratic, 5, r, 0.5f));
    EXPECT_EQ(r.divisor, 0.25f);
    EXPECT_EQ(r.symmetric, 1);
}

// The record keeps the requested 6 while its weights are those of 7, so the width actually used
// has to be taken as 2 * (points / 2) + 1.
TEST(SavitzkyGolay, EvenWindowUsesTheNextOddWindow) {
    SavGolayCoefficients six, seven;
    ASSERT_TRUE(ComputeSavGolayCoefficients(kSmoothQuadratic, 6, six, 1.0f));
    ASSERT_TRUE(ComputeSavGolayCoefficients(kSmoothQuadratic, 7, seven, 1.0f));
    EXPECT_EQ(six.points, 6);
    EXPECT_EQ(Kernel(six), Kernel(seven));
}

// With 8 values and a window of 9 no point has a full window, so the whole array is zeroed instead
// of being left unfiltered.
TEST(SavitzkyGolay, ShortInputLeavesEveryPointZero) {
    SavGolayCoefficients r;
    ASSERT_TRUE(ComputeSavGolayCoefficients(kSmoothQuadratic, 9, r, 1.0f));
    std::vector<float> y(8, 5.0f);
    ApplySavGolay(8, y.data(), y.data(), r);
    for (float v : y) EXPECT_EQ(v, 0.0f);
}

// The refused requests have a kind outside 0..6, a negative window, one above the limit, or one
// with too few points for the fit, such as 5 points for kind 4. The even window 2000 is refused
// because it would widen to 2001.
TEST(SavitzkyGolay, RefusedRequestsLeaveTheRecordAsItWas) {
    struct Bad {
        int kind, points;
    };
    const Bad bad[] = {{-1, 9}, {7, 9}, {0, -3}, {0, 2000}, {2, 1},
                       {3, 3},  {4, 5}, {5, 1},  {6, 3},    {1, 2001}};
    SavGolayCoefficients r;
    // A valid record comes first, so that a refused call which clears or half fills it would be
    // noticed.
    ASSERT_TRUE(ComputeSavGolayCoefficients(kSmoothQuadratic, 5, r, 1.0f));
    const SavGolayCoefficients before = r;
    for (const auto& b : bad) {
        EXPECT_FALSE(ComputeSavGolayCoefficients(b.kind, b.points, r, 1.0f)) << b.kind << " " << b.points;
        EXPECT_EQ(r.points, before.points);
        EXPECT_EQ(Kernel(r), Kernel(before));
    }
}

// The window of 1999 points involves high powers of up to 999, where overflow or lost digits would
// show. Smoothing weights must add up to 1 to keep a constant, and second-derivative weights to 0,
// since a constant has no curvature.
TEST(SavitzkyGolay, WidestWindowIsFiniteAndSmoothsAConstant) {
    for (int kind : {0, 1, 5, 6}) {
        SavGolayCoefficients r;
        ASSERT_TRUE(ComputeSavGolayCoefficients(kind, 1999, r, 1.0f)) << kind;
        double sum = 0;
        for (float w : Kernel(r)) {
            ASSERT_TRUE(std::isfinite(w));
            sum += w;
        }
        EXPECT_NEAR(sum, kind <= 1 ? 1.0 : 0.0, 1e-4) << kind;
    }
}

// Inputs longer than the filter's internal blocks, in place and into a separate array, narrow and widest
// windows: the same values, and those of a sum in double within float rounding.
TEST(SavitzkyGolay, LongInputsInPlaceMatchSeparateOutputAndADoubleSum) {
    struct Case {
        int kind, points, n;
    };
    const Case cases[] = {{kSmoothQuadratic, 25, 2048}, {kFirstDerivCubic, 25, 1500},
                          {kSecondDerivQuartic, 401, 3000}, {kSmoothQuartic, 1999, 4100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " points " << c.points);
        std::vector<float> y(c.n);
        for (int i = 0; i < c.n; ++i) y[i] = 1000.0f + 800.0f * std::sin(i / 90.0f) + float(i % 7);
        SavGolayCoefficients r;
        ASSERT_TRUE(ComputeSavGolayCoefficients(c.kind, c.points, r, 0.5f));
        std::vector<float> separate(c.n, -1.0f), inPlace = y;
        ApplySavGolay(c.n, y.data(), separate.data(), r);
        ApplySavGolay(c.n, inPlace.data(), inPlace.data(), r);
        const std::vector<float> k = Kernel(r);
        const int m = c.points / 2;
        for (int i = 0; i < c.n; ++i) {
            ASSERT_EQ(inPlace[i], separate[i]) << i;
            if (i < m || i >= c.n - m) {
                ASSERT_EQ(separate[i], 0.0f) << i;
                continue;
            }
            double sum = 0, scale = 0;
            for (int t = 0; t <= 2 * m; ++t) {
                sum += double(k[t]) * y[i - m + t];
                // Sums the sizes of the terms. In derivative kernels the terms largely cancel, so
                // the tolerance has to follow the terms and not the small result.
                scale += std::fabs(double(k[t]) * y[i - m + t]);
            }
            // A zero divisor is taken as no division by the step.
            if (r.divisor != 0.0f) sum /= r.divisor, scale /= std::fabs(r.divisor);
            // Float sums lose up to a rounding per term of the window.
            ASSERT_NEAR(separate[i], sum, 1.2e-7 * (2 * m + 1) * scale + 1e-6) << i;
        }
    }
}

// The caller record is reused while kind, window and step stay; a change of any of them takes new weights.
TEST(SavitzkyGolay, CallerRecordFollowsEveryChangeOfSettings) {
    // The calls share one unit on purpose: each changes one or two settings, and weights left over
    // from the call before would give a wrong number. y and out are separate, so the parabola
    // stays intact for all of them.
    auto unit = std::make_unique<UnitState>();
    UnitState& u = *unit;
    std::vector<float> y(40), out(40);
    for (int i = 0; i < 40; ++i) y[i] = 2.0f * (0.5f * i) * (0.5f * i);  // y = 2 x^2 on a 0.5 step
    ASSERT_TRUE(CalcCallerSavGolay(u, kFirstDerivLinear, 5, y.data(), out.data(), 40, 0.5f));
    EXPECT_NEAR(out[20], 40.0f, 1e-3f);  // 4x at x = 10
    ASSERT_TRUE(CalcCallerSavGolay(u, kFirstDerivLinear, 5, y.data(), out.data(), 40, 0.25f));
    EXPECT_NEAR(out[20], 80.0f, 1e-3f);  // the same values read on a step half as wide
    ASSERT_TRUE(CalcCallerSavGolay(u, kSecondDerivQuadratic, 5, y.data(), out.data(), 40, 0.5f));
    EXPECT_NEAR(out[20], 4.0f, 1e-3f);
    ASSERT_TRUE(CalcCallerSavGolay(u, kSecondDerivQuadratic, 7, y.data(), out.data(), 40, 0.5f));
    EXPECT_NEAR(out[20], 4.0f, 1e-3f);
    EXPECT_EQ(out[2], 0.0f);  // the wider window leaves three points at each end
    // Kind 4 needs at least 7 points, so this call is refused; the valid request after it must
    // still get its own weights.
    EXPECT_FALSE(CalcCallerSavGolay(u, kFirstDerivQuintic, 5, y.data(), out.data(), 40, 0.5f));
    ASSERT_TRUE(CalcCallerSavGolay(u, kSmoothQuadratic, 5, y.data(), out.data(), 40, 0.5f));
    EXPECT_NEAR(out[20], y[20], 1e-2f);  // quadratic smoothing keeps a parabola
}

// Setting the live filter smooths trace 0 at once; the pipeline then filters every new frame while it is on.
TEST(SavitzkyGolay, RunsThroughThePipeline) {
    auto unit = testing::MakeUnit(64, 400.0f, 0.5f);
    UnitState& u = *unit;
    testing::FillFrame(u, [](int p) { return 2.0 * p + 1.0; });
    ProcessSpectrum(u, nullptr, nullptr, nullptr, 0);
    // The pointer is taken once and read again after later calls, so the test relies on the trace
    // keeping its storage.
    float* y = testing::TraceY(u, 0);
    ASSERT_EQ(y[10], 23.0f);

    // With the last argument at 0 the filter is applied once to the trace now shown and is not
    // left on for later frames.
    ASSERT_TRUE(CalcLiveSavGolay(u, kFirstDerivLinear, 5, 0));
    EXPECT_EQ(u.SavGolayKind, kFirstDerivLinear);
    EXPECT_EQ(u.SavGolayPoints, 5);
    EXPECT_EQ(u.SavGolayEnabled, 0);
    EXPECT_FLOAT_EQ(y[10], 4.0f);  // slope 2 per point over 0.5 nm
    EXPECT_EQ(y[1], 0.0f);

    // Trace 0 holds slopes at this point. The next ProcessSpectrum call rebuilds it from the
    // unchanged frame and then smooths it, so the original line must come back, except for the
    // zeros at the ends.
    ASSERT_TRUE(CalcLiveSavGolay(u, kSmoothQuadratic, 5, 1));
    ProcessSpectrum(u, nullptr, nullptr, nullptr, 0);
    for (int i = 2; i < 62; ++i) EXPECT_NEAR(y[i], 2.0f * (i + 1) + 1.0f, 1e-4f) << i;  // pixel i + 1
    EXPECT_EQ(y[0], 0.0f);
    EXPECT_EQ(y[63], 0.0f);

    // Kind 9 does not exist; the refusal must leave the live filter set to the smoothing chosen
    // before.
    EXPECT_FALSE(CalcLiveSavGolay(u, 9, 5, 1));
    EXPECT_EQ(u.SavGolayKind, kSmoothQuadratic);
    std::vector<float> out(64, -1.0f);
    EXPECT_TRUE(CalcCallerSavGolay(u, kSmoothQuadratic, 7, y, out.data(), 64, 0.5f));
    // A window of 7 zeroes three points at each end, so index 2 is 0 here, while the live window
    // of 5 gives that point a value.
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_FALSE(CalcCallerSavGolay(u, kFirstDerivQuintic, 5, y, out.data(), 64, 0.5f));
}
}  // namespace
}  // namespace vrn32
