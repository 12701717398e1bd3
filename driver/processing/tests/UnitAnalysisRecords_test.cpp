#include <gtest/gtest.h>

#include <cmath>

#include "Colorimetry.h"
#include "PeakFinder.h"
#include "ProcessingFixture.h"
#include "ProcessingPipeline.h"
#include "SavitzkyGolay.h"

// Two units side by side (two devices of one program, or a test beside a driver copy): each keeps its own
// smoothing weights, colour and peaks, so a frame of one never changes what the other reports.
namespace vrn32 {
namespace {

double Band(double nm, double centre, double width) {
    return std::exp(-std::pow(nm - centre, 2) / width);
}

TEST(UnitAnalysisRecords, TwoUnitsKeepTheirOwnSmoothingColourAndPeaks) {
    auto unitA = testing::MakeUnit(600, 400.0f, 0.5f);
    auto unitB = testing::MakeUnit(600, 400.0f, 0.5f);
    UnitState& a = *unitA;
    UnitState& b = *unitB;
    // A: two bands and a first derivative; B: one band far to the red and plain smoothing.
    testing::FillFrame(a, [](int p) {
        const double nm = 400.0 + 0.5 * (p - 1);
        return 300.0 * Band(nm, 520.0, 50.0) + 80.0 * Band(nm, 610.0, 18.0);
    });
    testing::FillFrame(b, [](int p) { return 200.0 * Band(400.0 + 0.5 * (p - 1), 660.0, 30.0); });
    for (UnitState* u : {&a, &b}) {
        u->OnLineColor = 1;
        u->Ref_Illum = kIllumEqualEnergy;
        u->PksOnline = 1;
        u->BaselineType = kPeakModeSlope;
        u->BaseLevel = 0.05f;
        u->PkThresh = 50.0f;
        u->Xincr = 0.5f;
    }
    ASSERT_TRUE(CalcLiveSavGolay(a, kSmoothQuadratic, 5, 0));
    ASSERT_TRUE(CalcLiveSavGolay(b, kSmoothQuartic, 9, 0));

    ProcessSpectrum(a, nullptr, nullptr, nullptr, 0);
    const ColorimetryRecord colourA = a.Colour.live;
    ASSERT_EQ(a.Peaks.setup.count, 2);
    const float firstPeakA = a.Peaks.peaks[0].xMax;

    ProcessSpectrum(b, nullptr, nullptr, nullptr, 0);
    ASSERT_EQ(b.Peaks.setup.count, 1);
    EXPECT_NEAR(b.Peaks.peaks[0].xMax, 660.0, 0.3);
    EXPECT_GT(b.Colour.live.chr_x, colourA.chr_x);  // B's band lies further to the red

    // B's frame left A's results and weights as they were.
    EXPECT_EQ(a.Peaks.setup.count, 2);
    EXPECT_EQ(a.Peaks.peaks[0].xMax, firstPeakA);
    EXPECT_EQ(a.Colour.live.chr_x, colourA.chr_x);
    EXPECT_EQ(a.Colour.live.chr_y, colourA.chr_y);
    EXPECT_EQ(a.SavGolay.live.points, 5);
    EXPECT_EQ(b.SavGolay.live.points, 9);
    EXPECT_NE(a.SavGolay.live.weights[2], b.SavGolay.live.weights[4]);

    // The caller record is the unit's too: B's request does not replace the weights A computed.
    std::vector<float> y(64), out(64);
    for (int i = 0; i < 64; ++i) y[i] = 0.25f * i * i;
    ASSERT_TRUE(CalcCallerSavGolay(a, kFirstDerivLinear, 5, y.data(), out.data(), 64, 1.0f));
    ASSERT_TRUE(CalcCallerSavGolay(b, kSecondDerivQuadratic, 7, y.data(), out.data(), 64, 1.0f));
    EXPECT_TRUE(a.SavGolay.callerMadeFrom.MadeFrom({kFirstDerivLinear, 5, 1.0f}));
    EXPECT_EQ(a.SavGolay.caller.points, 5);
    EXPECT_EQ(b.SavGolay.caller.points, 7);
}

}  // namespace
}  // namespace vrn32
