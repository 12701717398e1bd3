/*
 * Runs the calibration routines directly on the test's own thread against a simulated source and
 * checks what they leave in the unit. A fixture test sets the source's line error, brightness or
 * dark level, calls a routine, then reads the result code, the wavelength tables and the wtc_
 * fields. Order matters: a run with initialise 1 records where the lines lie, and a later run with
 * 0 measures the lines against those records and corrects the working table. Many tests also take
 * a Snapshot before the call and compare it afterwards, because a routine changes live settings
 * while it works and has to give them back on failure too.
 */
#include "AutoCalibration.h"

#include <gtest/gtest.h>

#include <cmath>

#include "AutoCalSource.h"
#include "plat/Clock.h"

namespace vrn32 {
namespace {

using testing::AutoCalSource;
using testing::MakeAutoCalUnit;

// The settings every routine must give back, whatever its result.
struct Settings {
    float intTime, avgSamples, offset;
    int32_t triggerMode, displayLoad, displayAvg, noComp, noCompensation, bgndMode, refMode;
    uint8_t a, b, c;
    // Floats compare exactly here, so a routine passes only if it puts back the value it saved;
    // one recomputed with a rounding error would fail.
    bool operator==(const Settings&) const = default;
};

// The values fill Settings by position, so a new field must be added at the same place in both.
// wtc_OffsetVolts is left out on purpose of the comparison: a run may change it, and tests that
// care check it separately.
Settings Snapshot(const UnitState& u) {
    return {u.IntegrationTime,
            u.AvgSamples,
            u.OffsetVoltage,
            u.TriggerMode,
            u.DisplayBufferLoad,
            u.DisplayBufferAvg,
            u.NoCompFlag,
            u.NocompensationFlag,
            u.BgndMode,
            u.RefMode,
            u.SAMode,
            u.SAMode2,
            u.SAMode3};
}

class AutoCal : public ::testing::Test {
  protected:
    // The five results land in the fixture's fields, so a test can read them after the call. With
    // initialise 1 the run records line positions; with 0 it corrects against them.
    int Calibrate(int initialise) {
        return CalibrateToInternalSource(*unit, source, &mean, &min, &max, &correction, &shift, initialise);
    }
    // Records the line positions with the source as it stands.
    void Initialise() {
        // A failed ASSERT leaves this helper only, not the test that called it; the test then goes
        // on with whatever was recorded.
        ASSERT_EQ(Calibrate(1), kAutoCalDone);
        // A run leaves the offset it worked at in this field. With 100 here the next run starts
        // from the live 7 V again, as the second half of LowFrameRaisesTheOffsetOnce shows, where
        // one raise gives 8 V.
        unit->wtc_OffsetVolts = 100.0f;
    }
    // The working table is the one a correction rewrites; the base table is the reference the
    // expected values are worked out from.
    float Table(int i) const { return unit->Arrays.WavelengthTable[i]; }
    float Base(int i) const { return unit->Arrays.BaseWavelengthTable[i]; }

    // Declaration order matters: scoped is built from clock and source from *unit, so each must
    // come after what it refers to. Destruction runs in reverse, so the referring object goes
    // first.
    plat::ManualClock clock;
    plat::ScopedClock scoped{clock};
    std::unique_ptr<UnitState> unit = MakeAutoCalUnit();
    AutoCalSource source{*unit};
    // The value -99 is no plausible result, so a check such as correction == 0 also proves that
    // the routine wrote the field.
    float mean = -99, min = -99, max = -99, correction = -99, shift = -99;
};

TEST(AutoCalPause, QuarterOfTheIntegrationTimeAtLeastFiveMs) {
    // A quarter of 0.024 s is 6 ms, while 0.003 s would give 0.75 ms and is raised to 5. Negative
    // time and NAN must also end at 5: NAN fails ordered comparisons and converting it to int is
    // undefined, so the floor has to catch it before the conversion.
    const struct {
        float seconds;
        int ms;
    } cases[] = {{0.003f, 5}, {0.02f, 5}, {0.024f, 6}, {0.1f, 25}, {1.0f, 250}, {-1.0f, 5}, {NAN, 5}};
    for (const auto& c : cases) EXPECT_EQ(CalFramePauseMs(c.seconds), c.ms) << c.seconds;
}

TEST(AutoCalLines, ListEndsAtTheFirstWavelengthBelowTwo) {
    UnitState u;
    EXPECT_EQ(AutoCalLineCount(u), 3);
    u.wtc_nm[1] = 1.5f;
    // The third entry still holds a wavelength, but counting stops at the 1.5 before it, so the
    // result is 1 and not 2.
    EXPECT_EQ(AutoCalLineCount(u), 1);
    u.wtc_nm[0] = 0.0f;
    EXPECT_EQ(AutoCalLineCount(u), 0);
}

TEST(AutoCalLines, EachLineTakesTheClosestPeakInsideItsWindow) {
    PeakTable peaks{};
    const float centres[] = {1000.0f, 1012.0f, 1015.0f, 1130.0f, 1530.0f};
    peaks.setup.count = 5;
    for (int p = 0; p < 5; ++p) {
        peaks.peaks[p].centre = centres[p];
        peaks.peaks[p].xStart = centres[p] - 3;
        peaks.peaks[p].xEnd = centres[p] + 3;
    }
    // Two peaks lie near the first line: 1012 is 1.975 nm away and 1015 is 1.025 nm away, so 1015
    // wins. The other lines take 1130 (1.26 nm off) and 1530 (0.418 nm off).
    const float lines[] = {1013.975f, 1128.74f, 1529.582f};
    EXPECT_EQ(MatchCalLines(peaks, lines, 3, 950.0f, 1600.0f),
              (std::vector<float>{1015.0f, 1130.0f, 1530.0f}));
    // A line whose window holds no peak leaves the match incomplete.
    const float missing[] = {1013.975f, 1300.0f, 1529.582f};
    // The result is empty, not shortened, so in a non-empty match entry k belongs to line k.
    EXPECT_TRUE(MatchCalLines(peaks, missing, 3, 950.0f, 1600.0f).empty());
    // Fewer peaks than lines.
    peaks.setup.count = 2;
    // The entries past the count still hold usable peaks; the count alone decides what is looked
    // at.
    EXPECT_TRUE(MatchCalLines(peaks, lines, 3, 950.0f, 1600.0f).empty());
}

TEST_F(AutoCal, InitialiseRecordsWhereTheLinesLieAndWritesTheSourceFile) {
    source.offsetNm = 0.2f;
    const Settings before = Snapshot(*unit);
    ASSERT_EQ(Calibrate(1), kAutoCalDone);
    for (int k = 0; k < 3; ++k) {
        // The initialise run stores the apparent positions, error included, and not the nominal
        // wavelengths. A later run therefore corrects only what has drifted since.
        EXPECT_NEAR(unit->wtc_pk[k], source.Apparent(unit->wtc_nm[k]), 0.05) << k;
        EXPECT_EQ(unit->AutoCalMeasured[k], unit->wtc_pk[k]);
        EXPECT_EQ(unit->AutoCalDiff[k], 0.0f);
    }
    // In an initialise run the mean is the distance of the measured lines from their nominal
    // wavelengths, here the 0.2 nm offset, and the table stays as it was.
    EXPECT_NEAR(mean, 0.2, 0.05);
    EXPECT_LE(min, mean);
    EXPECT_GE(max, mean);
    EXPECT_EQ(correction, 0.0f);
    EXPECT_EQ(shift, 0.0f);
    EXPECT_EQ(unit->wtc_Enable, 1);
    EXPECT_EQ(Table(500), Base(500));
    ASSERT_EQ(source.calSourceFiles, 1);
    EXPECT_EQ(source.fileX.size(), 1024u);
    EXPECT_EQ(source.fileX[10], Table(10));
    EXPECT_GE(source.filePeaks, 3);
    EXPECT_EQ(Snapshot(*unit), before);
    EXPECT_EQ(unit->AutoCalProgress.load(), 100);
    // The source warmed up for the whole warm-up time before its first frame.
    EXPECT_GE(source.firstSourceFrameMs - source.switchedOnMs, 30000u);
    EXPECT_FALSE(source.sourceOn);
    EXPECT_EQ(unit->wtc_OffsetVolts, 7.0f);
}

TEST_F(AutoCal, ShiftModeCorrectsAnOffsetOfTheLines) {
    Initialise();
    unit->wtc_mode = 0;
    source.offsetNm = 0.3f;
    const Settings before = Snapshot(*unit);
    ASSERT_EQ(Calibrate(0), kAutoCalDone);
    // The lines appear 0.3 nm too high, so the table moves the other way, by -0.3 nm.
    EXPECT_NEAR(unit->wtc_ShiftNm, -0.3f, 0.05f);
    EXPECT_EQ(correction, unit->wtc_ShiftNm);
    EXPECT_NEAR(shift, -0.3f, 0.05f);
    for (int i : {0, 400, 1023}) EXPECT_FLOAT_EQ(Table(i), Base(i) + unit->wtc_ShiftNm);
    // The mean describes the lines after the correction, so it is near 0, while AutoCalDiff below
    // keeps the 0.3 nm measured before it.
    EXPECT_NEAR(mean, 0.0f, 0.05f);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(unit->AutoCalDiff[k], 0.3f, 0.05f) << k;
    EXPECT_EQ(Snapshot(*unit), before);
}

TEST_F(AutoCal, LinearModeCorrectsASlopeError) {
    Initialise();
    unit->wtc_mode = 1;
    source.slope = 0.001f;  // 0.01 nm at the first line, 0.53 nm at the last
    ASSERT_EQ(Calibrate(0), kAutoCalDone);
    EXPECT_NEAR(unit->wtc_m, 0.001, 0.0002);
    // The error is modelled as d = m x + b. With m = 0.001 and 0.53 nm at 1529.582, b comes out
    // near -1.0.
    EXPECT_NEAR(unit->wtc_m * 1529.582 + unit->wtc_b, 0.53, 0.05);
    for (int i : {0, 512, 1023}) {
        EXPECT_NEAR(Table(i), Base(i) - (Base(i) * unit->wtc_m + unit->wtc_b), 1e-3) << i;
    }
    EXPECT_NEAR(mean, 0.0f, 0.05f);
    // In line mode the reported correction is the size of d at the table's last point, without its
    // sign: about 0.001 * 1599.6 - 1.0 = 0.60 nm.
    EXPECT_NEAR(correction, std::fabs(unit->wtc_m * Base(1023) + unit->wtc_b), 1e-4);
}

// The line mode fits a slope only to lines that spread over the table; lines close together (as the
// simulated unit's own, 710 to 738 nm of a 900 nm table) correct by their mean shift. Each line is moved by
// its own amount after the initialise run; the expected corrections are worked out by hand from those moves.
TEST_F(AutoCal, LineModeFitsOnlyWhatItsLinesDetermine) {
    const struct {
        const char* what;
        std::vector<float> lines, moves;
        bool slope;
        double m, b;  // expected d = m x + b; a shift has m = 0 and b = the mean move
    } cases[] = {
        // Mean (0.30 + 0.32 + 0.28) / 3 = 0.30; a line through them would have slope -0.001 and move the
        // table's first point by 0.30 + 0.001 * (1120 - 950) = 0.47 nm and its last by -0.18 nm.
        {"narrow, scattered", {1100.0f, 1120.0f, 1140.0f}, {0.30f, 0.32f, 0.28f}, false, 0.0, 0.30},
        // A true slope seen through narrow lines is still only a shift: (0.2 + 0.22 + 0.24) / 3 = 0.22.
        {"narrow, sloped", {1100.0f, 1120.0f, 1140.0f}, {0.20f, 0.22f, 0.24f}, false, 0.0, 0.22},
        // 28 nm, as the simulated unit's 710.748 .. 738.398: mean (0.1 + 0.15 + 0.05) / 3 = 0.1.
        {"28 nm", {1110.748f, 1127.294f, 1138.398f}, {0.10f, 0.15f, 0.05f}, false, 0.0, 0.10},
        // 515.6 nm of 649.6: d = 0.001 x - 0.9 exactly at 1013.975, 1128.74, 1529.582.
        {"wide, sloped",
         {1013.975f, 1128.74f, 1529.582f},
         {0.113975f, 0.22874f, 0.629582f},
         true,
         0.001,
         -0.9},
        {"wide, shifted", {1013.975f, 1128.74f, 1529.582f}, {0.25f, 0.25f, 0.25f}, true, 0.0, 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A run can itself turn wtc_mode to 0, as SingleLineAlwaysShifts shows, so the line mode
        // is set again for each case.
        unit->wtc_mode = 1;
        for (int k = 0; k < 3; ++k) unit->wtc_nm[k] = c.lines[k];
        source.linesNm = c.lines;
        Initialise();
        // The lines move only after Initialise has recorded them unmoved; moved earlier, they
        // would become the reference and the run would find no error.
        for (int k = 0; k < 3; ++k) source.linesNm[k] = c.lines[k] + c.moves[k];
        ASSERT_EQ(Calibrate(0), kAutoCalDone);
        for (int i : {0, 300, 1023}) {
            // The correction subtracts d from the base table. For the wide sloped case d at 950 nm
            // is 0.95 - 0.9 = 0.05, so the first point goes to 949.95.
            const double expected = Base(i) - (c.m * Base(i) + c.b);
            EXPECT_NEAR(Table(i), expected, 0.03) << i;
        }
        if (c.slope) {
            EXPECT_NEAR(unit->wtc_m, c.m, 2e-5);
        } else {
            EXPECT_EQ(unit->wtc_m, 0.0);
            EXPECT_EQ(unit->wtc_b, 0.0);
            // A mean shift is held in wtc_ShiftNm with the opposite sign of the move, with m and b
            // at exactly 0: moves averaging 0.22 give -0.22.
            EXPECT_NEAR(unit->wtc_ShiftNm, -c.b, 0.02);
        }
    }
}

TEST_F(AutoCal, SingleLineAlwaysShifts) {
    // A wavelength below 2 ends the list, which leaves one line. One point cannot fix both a slope
    // and an offset, so the run itself sets the mode to 0.
    unit->wtc_nm[1] = 0.0f;
    unit->wtc_mode = 1;
    Initialise();
    EXPECT_EQ(unit->wtc_mode, 0);
    source.offsetNm = -0.5f;
    ASSERT_EQ(Calibrate(0), kAutoCalDone);
    EXPECT_NEAR(unit->wtc_ShiftNm, 0.5f, 0.05f);
}

TEST_F(AutoCal, DeadBandAndLimit) {
    Initialise();
    unit->wtc_mode = 0;
    // Errors are given in table steps of about 0.635 nm. So 0.05 steps is 0.03 nm, 4.5 steps is
    // 2.86 nm and 5.5 steps is 3.49 nm; the limit lies between the last two and holds for both
    // signs.
    const float step = Base(1) - Base(0);
    const struct {
        float errorSteps;
        int result;
        bool applied;
    } cases[] = {{0.05f, kAutoCalDone, false},
                 {0.5f, kAutoCalDone, true},
                 {4.5f, kAutoCalDone, true},
                 {5.5f, kAutoCalBeyondLimit, false},
                 {-5.5f, kAutoCalBeyondLimit, false}};
    const Settings before = Snapshot(*unit);
    for (const auto& c : cases) {
        // Shift and table go back to the uncorrected state, or a case that applies nothing would
        // be judged on the correction of the case before. The recorded line positions stay.
        unit->wtc_ShiftNm = 0.0f;
        std::copy_n(unit->Arrays.BaseWavelengthTable.get(), 1024, unit->Arrays.WavelengthTable.get());
        source.offsetNm = c.errorSteps * step;
        EXPECT_EQ(Calibrate(0), c.result) << c.errorSteps;
        if (c.applied) {
            EXPECT_NEAR(unit->wtc_ShiftNm, -c.errorSteps * step, 0.05f) << c.errorSteps;
        } else {
            // An error inside the dead band also returns kAutoCalDone, so that code does not mean
            // the table was moved.
            EXPECT_EQ(unit->wtc_ShiftNm, 0.0f) << c.errorSteps;
            EXPECT_EQ(Table(300), Base(300)) << c.errorSteps;
        }
        EXPECT_EQ(Snapshot(*unit), before) << c.errorSteps;
    }
}

TEST_F(AutoCal, SaturatedSourceShortensOnceThenFails) {
    source.countsPerSecond = 1.0e9;
    const Settings before = Snapshot(*unit);
    EXPECT_EQ(Calibrate(1), kAutoCalNoFrame);
    ASSERT_GE(source.intTimes.size(), 2u);
    // The last entry is the live time being given back, so the last calibration time is the one
    // before it. Even 0.002 s yields 2,000,000 counts here, so the single shortening cannot help.
    EXPECT_FLOAT_EQ(source.intTimes[source.intTimes.size() - 2],
                    0.002f);  // 0.02 s x 0.1, last dark and source
    EXPECT_EQ(Snapshot(*unit), before);
    EXPECT_EQ(unit->wtc_Enable, 0);
}

TEST_F(AutoCal, WithAStoredBackgroundEveryProblemEndsTheRunAtOnce) {
    ASSERT_EQ(SampleCalSourceBackground(*unit, source), kAutoCalDone);
    unit->AutoCalInitialised = 1;
    source.OpticSwitch2(0);
    source.countsPerSecond = 1.0e9;  // saturates only while the source is lit
    // Sampling the background has already logged its own times; clearing them leaves just those of
    // the run under test.
    source.intTimes.clear();
    const Settings before = Snapshot(*unit);
    EXPECT_EQ(Calibrate(1), kAutoCalNoFrame);
    // One calibration frame with the source lit, then the live time given back; no dark frame.
    EXPECT_EQ(source.intTimes, (std::vector<float>{0.02f, before.intTime}));
    EXPECT_FALSE(source.sourceOn);
    EXPECT_EQ(Snapshot(*unit), before);
}

TEST_F(AutoCal, WeakSourceLengthensOnceThenReportsMissingLines) {
    source.countsPerSecond = 2000.0;  // 40 counts at 0.02 s, 200 at 0.1 s: below the peak threshold
    const Settings before = Snapshot(*unit);
    EXPECT_EQ(Calibrate(1), kAutoCalLinesNotFound);
    EXPECT_NE(std::find(source.intTimes.begin(), source.intTimes.end(), 0.1f), source.intTimes.end());
    EXPECT_EQ(Snapshot(*unit), before);
}

TEST_F(AutoCal, LowFrameRaisesTheOffsetOnce) {
    // One volt is worth 1000 counts, so the raise takes -500 to 500. In the second half it takes
    // -5000 only to -4000, and the run gives up.
    source.darkCounts = -500.0;  // 1 V more lifts the dark level to 500
    EXPECT_EQ(Calibrate(1), kAutoCalDone);
    EXPECT_FLOAT_EQ(unit->wtc_OffsetVolts, 8.0f);
    EXPECT_EQ(std::count(source.offsets.begin(), source.offsets.end(), 8.0f), 1);
    EXPECT_FLOAT_EQ(unit->OffsetVoltage, 7.0f);  // the live offset is given back

    source.darkCounts = -5000.0;  // still low after the one correction
    unit->wtc_OffsetVolts = 100.0f;
    source.offsets.clear();
    EXPECT_EQ(Calibrate(1), kAutoCalNoFrame);
    EXPECT_EQ(std::count(source.offsets.begin(), source.offsets.end(), 8.0f), 1);
}

TEST_F(AutoCal, NoCompleteFrameWithinTheBudget) {
    source.framesReady = false;
    const Settings before = Snapshot(*unit);
    EXPECT_EQ(Calibrate(1), kAutoCalNoFrame);
    // One discarded call, then the budget of 12 calls per averaged frame, then the restart of live data.
    EXPECT_EQ(source.converts, 1 + 4 * 12 + 1);
    EXPECT_EQ(Snapshot(*unit), before);
}

TEST_F(AutoCal, StopDuringTheWarmUpEndsWithMinusSixAndGivesEverythingBack) {
    unit->ProbeMode = 2;
    const Settings before = Snapshot(*unit);
    // The routines read this flag but do not clear it, so setting it once stops all three calls
    // below.
    unit->AutoCalStop = 1;
    EXPECT_EQ(Calibrate(1), kAutoCalStopped);
    EXPECT_EQ(unit->AutoCalProgress.load(), 0);
    EXPECT_EQ(Snapshot(*unit), before);
    EXPECT_FALSE(source.probeReferenceOn);
    EXPECT_EQ(SampleCalSourceBackground(*unit, source), kAutoCalStopped);
    EXPECT_EQ(AdjustCalSourceIntegration(*unit, source), kAutoCalStopped);
    EXPECT_EQ(Snapshot(*unit), before);
}

TEST_F(AutoCal, StopBetweenFramesIsSeenBeforeTheNextCall) {
    source.onConvert = [&](int n) {
        if (n == 1) unit->AutoCalStop = 1;
    };
    EXPECT_EQ(SampleCalSourceBackground(*unit, source), kAutoCalStopped);
    // Stopping still restarts live data, so the caller gets its display running again; a count of
    // 1 would mean that step was skipped.
    EXPECT_EQ(source.converts, 2);  // the discarded call, then the one that restarts live data
}

TEST_F(AutoCal, GainsOfTheDetectorTypesAreSetAndGivenBack) {
    unit->DetectorFamily = 2;
    SetText(unit->EPLDRev, "rev KTUSB1");
    EXPECT_EQ(SampleCalSourceBackground(*unit, source), kAutoCalDone);
    EXPECT_EQ(source.programmableGain, 2.0f);

    unit->DetectorFamily = 1;
    unit->XdetTyp = 1;
    bool cleared = false;
    // The final value alone cannot show that the decode was changed during the run, so the hook
    // remembers whether it was 0 at some conversion.
    source.onConvert = [&](int) { cleared = cleared || source.muxDecode == 0; };
    EXPECT_EQ(SampleCalSourceBackground(*unit, source), kAutoCalDone);
    EXPECT_TRUE(cleared);
    EXPECT_EQ(source.muxDecode, 5);
}

TEST_F(AutoCal, BackgroundIsTheFrameAtCalibrationSettings) {
    const Settings before = Snapshot(*unit);
    ASSERT_EQ(SampleCalSourceBackground(*unit, source), kAutoCalDone);
    // 5000 counts above the present offset lift the dark level by 500.
    EXPECT_FLOAT_EQ(unit->Arrays.AutoCalBackground[100], 2500.0f);
    EXPECT_FLOAT_EQ(unit->Arrays.AutoCalLastSample[100], 2500.0f);
    // The raise of 0.5 V is worth 500 counts and lifts the dark level from 2000 to 2500. The
    // raised offset is kept in wtc_OffsetVolts, while the live OffsetVoltage returns to its old
    // value.
    EXPECT_FLOAT_EQ(unit->wtc_OffsetVolts, 7.5f);
    EXPECT_EQ(Snapshot(*unit), before);
}

TEST_F(AutoCal, AdjustFindsAnUnsaturatedTimeAndConfirmsIt) {
    Initialise();
    unit->wtc_StartIntTime = 0.1f;  // 100000 counts: saturated
    const Settings before = Snapshot(*unit);
    ASSERT_EQ(AdjustCalSourceIntegration(*unit, source), kAutoCalDone);
    // Shortened in 0.02 s steps until unsaturated, then confirmed at 1.5 times the time.
    EXPECT_LT(unit->wtc_StartIntTime * 1.0e6f + 2500.0f, 65000.0f);
    EXPECT_GT(unit->wtc_StartIntTime, 0.01f);
    EXPECT_FLOAT_EQ(unit->Arrays.AutoCalBackground[10], 2500.0f);
    EXPECT_GT(
        *std::max_element(unit->Arrays.AutoCalSpectrum.get(), unit->Arrays.AutoCalSpectrum.get() + 1024),
        500.0f);
    EXPECT_EQ(Snapshot(*unit), before);
}

TEST_F(AutoCal, AutoCalSpectrumNeedsTheInitialisationAndChecksItsRange) {
    // Without the initialisation the routine refuses with the same code as a stop, although no
    // stop was asked for.
    EXPECT_EQ(SampleAutoCalSpectrum(*unit, source), kAutoCalStopped);
    Initialise();
    source.OpticSwitch2(0);
    ASSERT_EQ(SampleCalSourceBackground(*unit, source), kAutoCalDone);
    // The initialise run does not set this mark; in the threaded path InitCalSourceThreaded does,
    // so a direct call needs it set by hand.
    unit->AutoCalInitialised = 1;
    source.OpticSwitch2(1);
    const Settings before = Snapshot(*unit);
    const struct {
        double countsPerSecond, dark;
        int result;
    } cases[] = {{1.0e6, 2000, kAutoCalDone},
                 {1.0e8, 2000, kAutoCalSaturated},
                 {1.0e6, -3000, kAutoCalNonPositive},
                 {2000, 2000, kAutoCalLinesNotFound}};
    for (const auto& c : cases) {
        source.countsPerSecond = c.countsPerSecond;
        source.darkCounts = c.dark;
        // Each case starts from the same offset, so a dark level of -3000 is really seen as
        // non-positive and no earlier case can influence the next.
        unit->wtc_OffsetVolts = 7.0f;
        EXPECT_EQ(SampleAutoCalSpectrum(*unit, source), c.result) << c.countsPerSecond;
        EXPECT_EQ(Snapshot(*unit), before);
        // A run that fails still ends at 100; a stopped one stands at 0.
        EXPECT_EQ(unit->AutoCalProgress.load(), 100);
    }
}

TEST_F(AutoCal, AutoCalSpectrumAveragesTheSamples) {
    Initialise();
    unit->AutoCalInitialised = 1;
    source.OpticSwitch2(1);
    unit->wtc_OffsetVolts = 7.0f;
    for (int n = 0; n < 4; ++n) ASSERT_EQ(SampleAutoCalSpectrum(*unit, source), kAutoCalDone);
    EXPECT_EQ(unit->AutoCalSampleCount, 4);
    // The line lies 178.74 nm above the table's start, which is 281.48 steps of 0.635 nm; adding
    // 0.5 and truncating gives point 281.
    const int line = int((1128.74f - 950.0f) / 0.635f + 0.5f);
    // The simulated frames are alike, so their average matches the last sample; a plain sum of
    // four would be about four times as high.
    EXPECT_NEAR(unit->Arrays.AutoCalSpectrum[line], unit->Arrays.AutoCalLastSample[line], 1.0f);
    ASSERT_EQ(SampleAutoCalSpectrum(*unit, source), kAutoCalDone);
    // The fifth sample begins a new average instead of extending the old one.
    EXPECT_EQ(unit->AutoCalSampleCount, 1);
}

TEST_F(AutoCal, ComputeOnAGivenSpectrum) {
    Initialise();
    unit->wtc_mode = 0;
    source.offsetNm = 0.3f;
    // The spectrum is handed over without a background to subtract, so the dark level is taken out
    // before the points are read.
    source.darkCounts = 0.0;
    source.OpticSwitch2(1);
    unit->IntegrationTime = 0.02f;
    std::vector<float> y(1024);
    for (int i = 0; i < 1024; ++i) y[i] = source.Point(i);
    ASSERT_EQ(ComputeAutoCal(*unit, source, y.data(), 1024), kAutoCalDone);
    EXPECT_NEAR(unit->wtc_ShiftNm, -0.3f, 0.05f);
    // Once corrected, the lines must be found back at the positions recorded by the initialise
    // run.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(unit->AutoCalVerified[k], unit->wtc_pk[k], 0.05f);

    // This field bounds the accepted error; at 0 the same spectrum that just passed is beyond the
    // limit.
    unit->wtc_epix = 0;
    EXPECT_EQ(ComputeAutoCal(*unit, source, y.data(), 1024), kAutoCalBeyondLimit);
    std::fill(y.begin(), y.end(), 1.0f);
    EXPECT_EQ(ComputeAutoCal(*unit, source, y.data(), 1024), kAutoCalLinesNotFound);
    EXPECT_EQ(ComputeAutoCal(*unit, source, nullptr, 1024), kAutoCalLinesNotFound);
}

TEST_F(AutoCal, ComputeRefusesASingularFit) {
    // Two lines recorded at one position: found, but no line fits through them.
    unit->wtc_pk = {1100.0f, 1100.0f};
    unit->wtc_nm = {1013.975f, 1128.74f};
    unit->wtc_mode = 1;
    source.linesNm = {1013.975f, 1128.74f};
    source.OpticSwitch2(1);
    unit->IntegrationTime = 0.02f;
    std::vector<float> y(1024);
    // The simulated dark level of 2000 counts is removed by hand, since the routine gets the
    // spectrum ready for the line search.
    for (int i = 0; i < 1024; ++i) y[i] = source.Point(i) - 2000.0f;
    EXPECT_EQ(ComputeAutoCal(*unit, source, y.data(), 1024), kAutoCalSingularFit);
}

TEST_F(AutoCal, TablesTooSmallForALineSearchChangeNothing) {
    unit->NumPtsUsed = unit->NumPtsLive = 1;
    const Settings before = Snapshot(*unit);
    EXPECT_EQ(Calibrate(1), kAutoCalLinesNotFound);
    EXPECT_EQ(AdjustCalSourceIntegration(*unit, source), kAutoCalLinesNotFound);
    EXPECT_EQ(SampleCalSourceBackground(*unit, source), kAutoCalNoFrame);
    EXPECT_EQ(Snapshot(*unit), before);
    // The size is checked before the hardware is used, so not even the call that restarts live
    // data is made.
    EXPECT_EQ(source.converts, 0);
}

}  // namespace
}  // namespace vrn32
