/*
 * Checks how per-pixel compensation factors are built from a stored reference and then corrected
 * for differing integration times. Each test gets a new eight-pixel unit from the fixture, writes
 * reference, background or timing fields into it, calls one or more routines, and reads the
 * results back from the arrays of the same unit. Order matters for the time correction, which
 * scales factors that must have been built beforehand. Expected values are small enough to work
 * out by hand.
 */
#include "Compensation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ProcessingFixture.h"

namespace vrn32 {
namespace {

// A counter with the period of the fast clock and no offsets: the effective time is the time itself.
uint16_t ExactCounter(UnitState& unit, float seconds) {
    // At 0.001 s per count, 0.1 s gives 100 counts. The cast wraps above 65535 counts, about 65.5
    // s at that rate, so test times must stay below it.
    return static_cast<uint16_t>(std::lround(seconds / unit.SecPerCountHigh));
}

class Compensation : public ::testing::Test {
  protected:
    void SetUp() override {
        unit = testing::MakeUnit(8);
        // With both rates equal, a count converts to the same time whichever rate is applied.
        u().SecPerCountLow = u().SecPerCountHigh = 0.001f;
        u().Max_Int_No_Prescale = 100.0f;
        // A detector type whose time is the programmed count plus a fixed offset: no per-pixel lag.
        u().DetectorFamily = 1;
        SetText(u().EPLDRev, "NIRMUX1");
        u().ManIntTimeOffset = u().AutoIntTimeOffset = 0.0f;  // the offset is zero: the time is the count's
    }
    UnitState& u() { return *unit; }
    // M() and L() return borrowed pointers into arrays the unit owns, so they are valid only while
    // `unit` lives.
    float* M() { return u().Arrays.CompensationMultiplier.get(); }
    float* L() { return u().Arrays.LogReference.get(); }
    std::unique_ptr<UnitState> unit;
};

// The offset `bias` is taken off first: 100 / (210 - 10) = 0.5. A pixel at or below the offset
// gets 0 instead of an infinite or negative factor.
TEST_F(Compensation, PercentFactorIsOneHundredOverTheReference) {
    u().bias = 10.0f;
    u().Arrays.ReferenceData[0] = 210.0f;  // 200 counts above the offset
    u().Arrays.ReferenceData[1] = 10.0f;   // nothing above it
    u().Arrays.ReferenceData[2] = -5.0f;
    u().Arrays.ReferenceData[3] = 10.0f + 1e-38f;  // would overflow
    u().NormMaxFlag = 1;
    RebuildYModeFactors(u());
    EXPECT_FLOAT_EQ(M()[0], 0.5f);
    EXPECT_EQ(M()[1], 0.0f);
    EXPECT_EQ(M()[2], 0.0f);
    EXPECT_TRUE(std::isfinite(M()[3]));
}

// For a reference of 1000 the log term is log10(1000) = 3, negated in the dB mode and positive in
// the AU mode. A zero reference gives 0, since its logarithm would be minus infinity.
TEST_F(Compensation, LogFactorsByMode) {
    u().Arrays.ReferenceData[0] = 1000.0f;
    u().Arrays.ReferenceData[1] = 0.0f;
    u().NormDBFlag = 1;
    BuildPercentFactors(u());
    EXPECT_FLOAT_EQ(L()[0], -3.0f);
    EXPECT_EQ(L()[1], 0.0f);
    u().NormDBFlag = 0;
    u().NormAUFlag = 1;
    BuildPercentFactors(u());
    EXPECT_FLOAT_EQ(L()[0], 3.0f);
}

// The factor starts at 100 / 200 = 0.5 and is scaled by 0.1 / 0.2, giving 0.25. The log term moves
// by log10 of the same ratio, so both arrays stay in step.
TEST_F(Compensation, ReferenceAtHalfTheSampleTimeHalvesTheFactors) {
    u().Arrays.ReferenceData[0] = 200.0f;
    u().NormDBFlag = 1;
    BuildPercentFactors(u());
    const float l = L()[0];
    IntTimeRatioCorrection(u(), 0.1f, 0.2f, ExactCounter);
    EXPECT_FLOAT_EQ(M()[0], 0.25f);
    EXPECT_NEAR(L()[0], l - std::log10(2.0f), 1e-6f);

    // Without a counter, in dual beam, or with a zero time nothing changes.
    IntTimeRatioCorrection(u(), 0.1f, 0.2f, nullptr);
    // Taken as a ratio, a zero reference time would wipe out the factors, so 0.25 must survive
    // this call.
    IntTimeRatioCorrection(u(), 0.0f, 0.2f, ExactCounter);
    u().DualBeamMode = 1;
    IntTimeRatioCorrection(u(), 0.1f, 0.2f, ExactCounter);
    EXPECT_FLOAT_EQ(M()[0], 0.25f);
}

// Each detector family turns the two times into the times its hardware integrates before taking the ratio.
TEST_F(Compensation, EffectiveTimesByDetectorFamily) {
    // The offsets set below account for the ratios. 0.12 is 0.1 + 0.01 (automatic offset) + 10
    // pixels (8 + 2 extra) at 0.001; 0.11 has the automatic offset alone; 0.108 is 0.1 + 0.005
    // (manual offset) + 3 delay pixels at 0.001. Family 0 adds nothing but rounds down to whole
    // counts, 0.1055 to 0.105, or to even counts when double clocked, 0.104.
    struct Case {
        const char* name;
        int family, dateCode, timed;
        const char* type;
        uint8_t controlA, controlB;
        float refTime, sampleTime;
        double ratio;
    } cases[] = {
        {"family4TimedReadsThePixels", 4, 29971029, 1, "", 0, 0, 0.1f, 0.2f, 0.12 / 0.22},
        {"family2TimedNewBoard", 2, 19970210, 1, "", 0, 0, 0.1f, 0.2f, 0.12 / 0.22},
        {"family5Timed", 5, 0, 1, "", 0, 0, 0.1f, 0.2f, 0.11 / 0.21},
        {"family5ManualDelay", 5, 0, 0, "", 0, 0, 0.1f, 0.2f, 0.108 / 0.208},
        {"chilledUsbAnyFamily", 3, 0, 0, "CHILLUSB2", 0, 0, 0.1f, 0.2f, 0.11 / 0.21},
        {"family0Truncates", 0, 0, 0, "", 0, 0, 0.1055f, 0.2005f, 0.105 / 0.2},
        {"family0DoubleClock", 0, 0, 0, "", 0, 0x01, 0.1055f, 0.2005f, 0.104 / 0.2},
        {"family0DoubleClockFromA", 0, 0, 0, "", 0x04, 0, 0.1055f, 0.2005f, 0.104 / 0.2},
    };
    for (const Case& c : cases) {
        // A new unit for each case keeps scaled factors and type settings from carrying over to
        // the next.
        auto fresh = testing::MakeUnit(8);
        UnitState& v = *fresh;
        v.SecPerCountLow = v.SecPerCountHigh = 0.001f;
        v.Max_Int_No_Prescale = 100.0f;
        v.ExtraReadPixels = 2;
        v.PixelReadTime = 0.001f;
        v.PixelLagTime = 0.001f;
        v.ModeDelayPixels = 3;
        v.AutoIntTimeOffset = 0.01f;
        v.ManIntTimeOffset = 0.005f;
        v.DetectorFamily = c.family;
        v.BoardDateCode = c.dateCode;
        v.BoardTimed = c.timed;
        v.SAMode = c.controlA;
        v.SAMode2 = c.controlB;
        SetText(v.EPLDRev, c.type);
        // A reference of 100 makes each factor 1 before the correction, so the factor read
        // afterwards is the time ratio itself.
        for (int i = 0; i < 8; ++i) v.Arrays.ReferenceData[i] = 100.0f;
        BuildPercentFactors(v);
        IntTimeRatioCorrection(v, c.refTime, c.sampleTime, ExactCounter);
        EXPECT_NEAR(v.Arrays.CompensationMultiplier[3], c.ratio, 1e-5) << c.name;
    }
}

// Lag counts pixels from one while the array counts from zero: entry 0 has one lag, 0.11 / 0.21,
// and entry 1 has two, 0.12 / 0.22. A single ratio for the whole row would fail here.
TEST_F(Compensation, PerPixelLagRow) {
    u().DetectorFamily = 2;  // not board-timed: lag per pixel
    u().BoardTimed = 0;
    u().ManIntTimeOffset = 0.0f;
    u().PixelLagTime = 0.01f;
    u().Arrays.ReferenceData[0] = 100.0f;
    u().Arrays.ReferenceData[1] = 100.0f;
    BuildPercentFactors(u());
    IntTimeRatioCorrection(u(), 0.1f, 0.2f, ExactCounter);
    // Pixel p: (p*lag + 0.1) / (p*lag + 0.2).
    EXPECT_NEAR(M()[0], 1.0f * (0.01f + 0.1f) / (0.01f + 0.2f), 1e-6f);
    EXPECT_NEAR(M()[1], 1.0f * (0.02f + 0.1f) / (0.02f + 0.2f), 1e-6f);
}

TEST_F(Compensation, OffsetModes) {
    // The raw frame is filled from index 1, unlike the zero-based live and reference arrays.
    for (int p = 1; p <= 8; ++p) u().Arrays.AveragedRawFrame[p] = 100.0f;
    u().TrackSensors = 1;
    u().BgndMode = 0;
    u().bias = 5.0f;
    ComputeOffsetCompensation(u(), ExactCounter);
    EXPECT_EQ(u().bias, 0.0f);

    // Dark groups 1..4 and 7..8: six pixels of 100 counts, an eighth of their sum.
    u().BgndMode = 2;
    ComputeOffsetCompensation(u(), ExactCounter);
    EXPECT_FLOAT_EQ(u().bias, 75.0f);

    // This mode must leave the offset alone; 3 differs from both earlier results, 0 and 75, so a
    // recomputed value would show.
    u().BgndMode = 7;
    u().bias = 3.0f;
    ComputeOffsetCompensation(u(), ExactCounter);
    EXPECT_EQ(u().bias, 3.0f);
}

TEST_F(Compensation, StoreBackgroundResetsTheOffset) {
    u().bias = 12.0f;
    // With averaging off the background comes from LiveData; StoreLiveCopy below, with averaging
    // on, reads AveragedLiveData.
    u().AverageFlag = 0;
    u().Arrays.LiveData[3] = 42.0f;
    u().Arrays.AveragedRawFrame[5] = 7.0f;
    StoreBackgroundCopy(u());
    EXPECT_EQ(u().bias, 0.0f);
    EXPECT_EQ(u().Arrays.BackgroundData[3], 42.0f);
    EXPECT_EQ(u().StoredBackgroundTrace[3], 42.0f);
    EXPECT_EQ(u().Arrays.BackgroundRawFrame[5], 7.0f);
}

// Subtraction comes before linearization: 300 - 100 = 200, then 200 + 0.001 * 200 * 200 = 240.
// Linearizing each first would give 390 - 110 = 280. StoredCopy keeps the unsubtracted 300, and
// the reference array holds the integration time in the slot just after its eight pixels.
TEST_F(Compensation, StoreLiveCopySubtractsTheBackgroundAndKeepsTheTime) {
    u().IntegrationTime = 0.25f;
    u().AverageFlag = 1;
    u().Arrays.AveragedLiveData[2] = 300.0f;
    u().Arrays.BackgroundData[2] = 100.0f;
    u().SA_LinearizePixels = 1;
    u().EvenEqnMode = u().OddEqnMode = -1;
    u().PDA_c2 = 0.001;  // 200 -> 240
    StoreLiveCopy(u(), 0);
    EXPECT_EQ(u().Arrays.StoredCopy[2], 300.0f);
    EXPECT_FLOAT_EQ(u().Arrays.ReferenceData[2], 240.0f);
    EXPECT_EQ(u().Arrays.ReferenceData[8], 0.25f);
    EXPECT_EQ(u().RefIntTime, 0.25f);
}

TEST_F(Compensation, CalibratedModesGiveZeroWhereTheReferenceIsMissing) {
    for (int i = 0; i < 8; ++i) u().Arrays.ReferenceData[i] = i == 4 ? 0.0f : 100.0f;
    u().Arrays.WavelengthTable[7] = 0.0f;  // no wavelength: no blackbody value
    // BuildFileFactors has to stay last, because the check after the loop reads its result, 50 /
    // 100 = 0.5.
    for (auto build : {BuildBlackbodyFactors, BuildRadiatorFactors, BuildFileFactors}) {
        u().Arrays.FileReference[0] = 50.0f;
        build(u());
        EXPECT_EQ(M()[4], 0.0f);
        for (int i = 0; i < 8; ++i) EXPECT_TRUE(std::isfinite(M()[i]));
    }
    EXPECT_FLOAT_EQ(M()[0], 0.5f);  // the file builder ran last
}

// With a flat reference of 1 the factors follow the blackbody curve alone, scaled so the largest
// equals Multiplier. Samples lie 100 nm apart, and 900 nm (index 5) is nearer the peak than 1000
// nm.
TEST_F(Compensation, BlackbodyFactorsAreNormalisedToTheLargestValue) {
    u().DegK = 3100.0f;
    u().Multiplier = 2.0f;
    for (int i = 0; i < 8; ++i) u().Arrays.ReferenceData[i] = 1.0f;
    for (int i = 0; i < 8; ++i) u().Arrays.WavelengthTable[i] = 400.0f + 100.0f * i;  // peak near 935 nm
    BuildBlackbodyFactors(u());
    float largest = 0;
    for (int i = 0; i < 8; ++i) largest = std::max(largest, M()[i]);
    EXPECT_FLOAT_EQ(largest, 2.0f);
    EXPECT_FLOAT_EQ(M()[5], 2.0f);  // 900 nm
}

TEST_F(Compensation, DualFiberRatio) {
    // Sample channel 4 points, reference channel behind it.
    u().NumPtsLive = 4;
    // Entries 0 to 3 are the sample and 4 to 7 the reference channel, so the ratio is 100 / 50 =
    // 2. The zero at entry 6 must give ratio 0 for point 2, not a division by zero.
    for (int i = 0; i < 4; ++i) {
        u().Arrays.ReferenceData[i] = 100.0f;
        u().Arrays.ReferenceData[4 + i] = i == 2 ? 0.0f : 50.0f;
    }
    StoreDFCopy(u());
    EXPECT_FLOAT_EQ(u().Arrays.RefChannelRatio[0], 2.0f);
    EXPECT_EQ(u().Arrays.RefChannelRatio[2], 0.0f);
    EXPECT_FLOAT_EQ(u().Arrays.RefChannelCorrected[1], 100.0f);
}

}  // namespace
}  // namespace vrn32
