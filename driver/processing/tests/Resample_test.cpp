/*
 * Checks linear interpolation of a trace onto another axis, first against hand-worked values and
 * then with two routes against each other. ResampleTrace takes arbitrary ascending axes. For the
 * unit's output grid, ComputeResampleWeights prepares weights from the table and the grid
 * settings, and ResampleOntoGrid uses them, or falls back on the general route when
 * ResampleWeightsPts shows there are none. The weights must be computed after the grid settings,
 * or they describe another grid.
 */
#include "Resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ProcessingFixture.h"

namespace vrn32 {
namespace {

std::vector<float> Axis(float first, float step, int n) {
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i) x[i] = first + step * i;
    return x;
}

// Both ends of the input count as inside: 400 gives 10 and 700 gives 80, while 350 and 750 give 0.
// Between points the value is linear, so 650 lies halfway between 40 and 80 and gives 60. The
// output axis is copied when an array is passed for it.
TEST(ResampleTrace, ZeroOutsideTheInputAndInterpolatedInside) {
    const auto xIn = Axis(400, 100, 4);                 // 400 500 600 700
    const std::vector<float> yIn{10, 20, 40, 80};
    const auto xOut = Axis(350, 50, 9);                 // 350 .. 750
    std::vector<float> yOut(9, -1), xCopy(9, -1);
    ResampleTrace(xIn.data(), yIn.data(), 4, xCopy.data(), yOut.data(), 9, xOut.data());
    EXPECT_EQ(yOut, (std::vector<float>{0, 10, 15, 20, 30, 40, 60, 80, 0}));
    EXPECT_EQ(xCopy, xOut);
}

// The -1 markers must become zeros: with valid axes that do not meet, the output is still written.
TEST(ResampleTrace, DisjointAxesGiveZeros) {
    const auto xIn = Axis(400, 100, 4);
    const std::vector<float> yIn{10, 20, 40, 80};
    const auto xOut = Axis(800, 50, 3);
    std::vector<float> yOut(3, -1);
    ResampleTrace(xIn.data(), yIn.data(), 4, nullptr, yOut.data(), 3, xOut.data());
    EXPECT_EQ(yOut, (std::vector<float>{0, 0, 0}));
}

// The step from 500 back to 450 breaks the ascending order. The input is refused as a whole, so
// even the points before the break and the copy of the axis stay untouched.
TEST(ResampleTrace, NonAscendingAxisWritesNothing) {
    const std::vector<float> xIn{400, 500, 450, 700}, yIn{1, 2, 3, 4};
    const auto xOut = Axis(400, 100, 4);
    std::vector<float> yOut(4, -1), xCopy(4, -1);
    ResampleTrace(xIn.data(), yIn.data(), 4, xCopy.data(), yOut.data(), 4, xOut.data());
    EXPECT_EQ(yOut, std::vector<float>(4, -1));
    EXPECT_EQ(xCopy, std::vector<float>(4, -1));
}

// A single point has no interval, so just an exact hit on 500 gets its value. With 500 listed
// twice, the interval between the two has no width and must not be divided by: 500 takes the first
// value 2, 450 gives (1 + 2) / 2 = 1.5, and 550 starts from the second value, (4 + 6) / 2 = 5.
TEST(ResampleTrace, SinglePointAndEqualAbscissaeStayFinite) {
    const std::vector<float> one{500}, oneY{7};
    const std::vector<float> xOut{450, 500, 550};
    std::vector<float> yOut(3, -1);
    ResampleTrace(one.data(), oneY.data(), 1, nullptr, yOut.data(), 3, xOut.data());
    EXPECT_EQ(yOut, (std::vector<float>{0, 7, 0}));

    const std::vector<float> xIn{400, 500, 500, 600}, yIn{1, 2, 4, 6};
    const std::vector<float> grid{400, 450, 500, 550, 600};
    std::vector<float> y(5, -1);
    ResampleTrace(xIn.data(), yIn.data(), 4, nullptr, y.data(), 5, grid.data());
    EXPECT_EQ(y, (std::vector<float>{1, 1.5f, 2, 5, 6}));
}

// A zero count on either side returns before anything is written, so the output is not filled with
// zeros.
TEST(ResampleTrace, EmptyCountsWriteNothing) {
    const std::vector<float> x{1, 2}, y{1, 2};
    std::vector<float> out(2, -1);
    ResampleTrace(x.data(), y.data(), 0, nullptr, out.data(), 2, x.data());
    ResampleTrace(x.data(), y.data(), 2, nullptr, out.data(), 0, x.data());
    EXPECT_EQ(out, std::vector<float>(2, -1));
}

struct GridCase {
    const char* name;
    float start, step;
    int points;
    bool weighted;  // a grid wholly outside the table gets no weights
};

class OutputGrid : public ::testing::TestWithParam<GridCase> {};

// The weights give what the general resampler gives, wherever the grid lies against the table.
TEST_P(OutputGrid, WeightsMatchTheGeneralResampler) {
    const GridCase c = GetParam();
    auto unit = testing::MakeUnit(200, 400.0f, 0.5f);  // table 400 .. 499.5
    UnitState& u = *unit;
    u.LinearizeLive = 1;
    u.Xstart = c.start;
    u.Xincr = c.step;
    u.reqPts = c.points;
    ComputeResampleWeights(u);
    // The weight count doubles as the sign that weights exist; for the grid beyond the table it is
    // 0, and both routes must then give zeros.
    EXPECT_EQ(u.ResampleWeightsPts, c.weighted ? c.points : 0);

    std::vector<float> y(200), grid(c.points);
    for (int i = 0; i < 200; ++i) y[i] = float(i * i % 97);
    float x = c.start;
    // Adding the step repeatedly rounds differently from start + k * step. Both resamplers get
    // this same array, so the rounding does not enter the comparison.
    for (int k = 0; k < c.points; ++k, x += c.step) grid[k] = x;

    std::vector<float> expected(c.points, -1), got(c.points, -1);
    ResampleTrace(u.Arrays.WavelengthTable.get(), y.data(), 200, nullptr, expected.data(), c.points, grid.data());
    ResampleOntoGrid(u, y.data(), grid.data(), got.data(), c.points);
    for (int k = 0; k < c.points; ++k) EXPECT_NEAR(got[k], expected[k], 1e-3f) << "grid point " << k;
}

// Against the table 400 .. 499.5, the grids run from 410.1 to 484.8, from 390 to 529.3, from 398
// to 493.7, exactly on the table points, and wholly past the end.
INSTANTIATE_TEST_SUITE_P(Grids, OutputGrid,
                         ::testing::Values(GridCase{"inside", 410.1f, 0.3f, 250, true},
                                           GridCase{"wider", 390.0f, 0.7f, 200, true},
                                           GridCase{"coarseFromTheLeft", 398.0f, 3.3f, 30, true},
                                           GridCase{"onTablePoints", 400.0f, 0.5f, 200, true},
                                           GridCase{"beyondTheEnd", 600.0f, 1.0f, 10, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The frame-by-frame resampling gives the stored weights' own result to the last bit, on grids finer and much
// coarser than the table.
TEST(OutputGrid, EqualsTheWeightedWalkExactly) {
    for (float step : {0.37f, 3.3f}) {
        auto unit = testing::MakeUnit(400, 400.0f, 0.5f);
        UnitState& u = *unit;
        u.LinearizeLive = 1;
        u.Xstart = 401.3f;
        u.Xincr = step;
        u.reqPts = int(190.0f / step);
        ComputeResampleWeights(u);
        ASSERT_EQ(u.ResampleWeightsPts, u.reqPts);
        std::vector<float> y(400), grid(u.reqPts);
        for (int i = 0; i < 400; ++i) y[i] = std::sin(0.1f * i) * 1000.0f + float(i % 13);
        float x = u.Xstart;
        for (int k = 0; k < u.reqPts; ++k, x += u.Xincr) grid[k] = x;
        std::vector<float> walked(u.reqPts, 0.0f), got(u.reqPts, -1.0f);
        const int end = ResampleWithWeights(u, y.data(), grid.data(), walked.data());
        // Only points before the returned end are compared, so it must be large enough for the
        // exact check to mean something. The two outputs start with different fillers, so a point
        // that neither route wrote would not pass as equal.
        ASSERT_GT(end, 16);
        ResampleOntoGrid(u, y.data(), grid.data(), got.data(), u.reqPts);
        for (int k = 0; k < end; ++k) EXPECT_EQ(got[k], walked[k]) << step << " " << k;
    }
}

// A step of 0 or below cannot form an ascending grid, so the weight count must be 0 for both.
TEST(OutputGrid, AGridThatDoesNotAscendGetsNoWeights) {
    auto unit = testing::MakeUnit(10, 400.0f, 1.0f);
    for (float step : {0.0f, -1.0f}) {
        unit->Xstart = 405.0f;
        unit->Xincr = step;
        unit->reqPts = 4;
        ComputeResampleWeights(*unit);
        EXPECT_EQ(unit->ResampleWeightsPts, 0);
    }
}

// The table ends at 409 nm, so 420 gives 0, while 400.5 falls halfway between the first two values
// and gives 0.5.
TEST(OutputGrid, WithoutWeightsTheGeneralResamplerIsUsed) {
    auto unit = testing::MakeUnit(10, 400.0f, 1.0f);
    UnitState& u = *unit;
    u.reqPts = 3;  // no weights computed for it
    std::vector<float> y{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, grid{400.5f, 405.0f, 420.0f}, out(3, -1);
    ResampleOntoGrid(u, y.data(), grid.data(), out.data(), 3);
    EXPECT_EQ(out, (std::vector<float>{0.5f, 5, 0}));
}

}  // namespace
}  // namespace vrn32
