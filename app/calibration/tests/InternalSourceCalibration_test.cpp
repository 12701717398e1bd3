/*
 * Runs the internal-source calibration against a scripted driver and checks what it calls, waits
 * for, shows and logs. The lambdas of the driver table capture nothing, so they read and record
 * through one global pointer, which the fixture aims at its own FakeUnit. A test first sets that
 * unit's result code, correction mode and poll count and scripts the expected messages, then runs
 * the calibration and inspects the unit, the run and the prompts. The manual clock turns the waits
 * into exact numbers. The log tests at the end need no fixture: they compare the written text
 * directly.
 */
#include "InternalSourceCalibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "plat/Clock.h"
#include "plat/Paths.h"

namespace calibration {
namespace {

// A driver that reports a shift correction of three calibration peaks and a spectrum with their lines.
struct FakeUnit {
    std::vector<int> calls;  // the reset flag of each calibration call
    // Arguments of VRN_OpticSwitch in call order, so a test can check the sequence and not just
    // the last state.
    std::vector<int> switches;
    // Handed back by the direct call as its return value, and by the threaded form through the
    // code pointer of the final poll.
    int rc = 0;
    int mode = 0;
    // Only three of the ten entries are given; the rest are zero. The sets fit together: measured
    // 1014.3 plus shift -0.3 is the recorded 1014.0, which lies 0.025 above the theoretical
    // 1013.975.
    float theory[10] = {1013.975f, 1128.74f, 1529.582f};
    float recorded[10] = {1014.0f, 1128.8f, 1529.6f};
    float measured[10] = {1014.3f, 1129.1f, 1529.9f};
    float shift = -0.3f;
    // The poll numbered pollsToFinish is the one that reports the end. computed keeps the count
    // passed to VRN_ComputeAutoCal, or -1 when the spectrum pointer was null.
    int startResult = 0, polls = 0, pollsToFinish = 3, endResult = 0, computed = 0;
    std::vector<float> axis, spectrum;
};
// Must point at a live unit whenever a table entry is called, since the lambdas dereference it
// unchecked.
FakeUnit* g_unit = nullptr;

// Stores the float's bit pattern in an int slot. A plain assignment would convert the value
// instead, and a shift of -0.3 would arrive as 0.
void PutBits(int* out, float v) {
    std::memcpy(out, &v, sizeof v);
}

// Building the table only stores the lambdas; nothing reads g_unit until an entry is called.
DriverTable FakeDriver() {
    DriverTable t;
    t.VRN_OpticSwitch = [](int on) { g_unit->switches.push_back(on); };
    t.VRN_CalSourceRESERVED = [](float* mean, float* min, float* max, int* total, int* average, int reset) {
        g_unit->calls.push_back(reset);
        *mean = 0.01f, *min = -0.02f, *max = 0.03f;
        PutBits(total, g_unit->shift);
        PutBits(average, g_unit->shift);
        return g_unit->rc;
    };
    t.VRN_GetAutoCalConfig = [](int*, float*, float*, float*, float*, float*, int*, float* nm10, float* pk10,
                                int* mode) {
        // All ten entries are copied, so the zeros after the third peak reach the caller as well.
        std::copy(g_unit->theory, g_unit->theory + 10, nm10);
        std::copy(g_unit->recorded, g_unit->recorded + 10, pk10);
        *mode = g_unit->mode;
    };
    t.VRN_GetAutoCalResults = [](float* positions, int*, float*, int*, float*, int*, int*, float*, float* m,
                                 float* b) {
        std::copy(g_unit->measured, g_unit->measured + 10, positions);
        *m = 0.0005f, *b = -0.2f;
    };
    t.VRN_GetInternalArray = [](int* out, int* count, int number, int*) {
        // Number 3 selects the wavelength axis; any other number yields the spectrum.
        const auto& a = number == 3 ? g_unit->axis : g_unit->spectrum;
        // The int buffer receives raw float bits, as in PutBits. Nothing limits the copy, so the
        // caller's buffer must hold the whole vector, 2048 values with this fixture.
        std::memcpy(out, a.data(), a.size() * sizeof(float));
        *count = int(a.size());
        return 0;
    };
    t.VRN_SetupPeakData = [](int, float, float, float, float, int) { return 0; };
    // Peaks at the measured positions corrected by the shift, as the corrected axis shows them.
    t.VRN_ComputePeakData = [](void* out, float*, float*, float, int) {
        auto* table = static_cast<PeakTable*>(out);
        // Only the first three peaks of the table are filled, and the count has to agree with
        // that.
        table->setup.count = 3;
        for (int k = 0; k < 3; ++k) {
            table->peaks[k].centre = g_unit->measured[k] + g_unit->shift;
            table->peaks[k].fwhm = 2.5f;
        }
    };
    t.VRN_CalSourceThreadedRESERVED = [](int reset) {
        // Shares the list with the direct call, so the reset flag is checked the same way for both
        // forms.
        g_unit->calls.push_back(reset);
        return g_unit->startResult;
    };
    t.VRN_CalSourceThreadStatus = [](float* mean, float*, float*, float* total, float* average, int* code) {
        // With pollsToFinish at 3 the polls return 25, 50 and then 100. The product itself reaches
        // 100 at the fourth poll, so a test that sets a large pollsToFinish has to cancel before
        // that.
        if (++g_unit->polls < g_unit->pollsToFinish) return 25 * g_unit->polls;
        *mean = 0.01f, *total = g_unit->shift, *average = g_unit->shift;
        *code = g_unit->rc;
        return 100;
    };
    t.VRN_EndCalSourceThread = []() {
        // Makes the next poll the last one whatever endResult says, so even a refused cancel leads
        // to an end.
        g_unit->pollsToFinish = g_unit->polls + 1;
        return g_unit->endResult;
    };
    t.VRN_ComputeAutoCal = [](float* spectrum, int count) {
        // A null spectrum is recorded as -1, which tells a computation on the last sampled data
        // from one on a stored spectrum.
        g_unit->computed = spectrum ? count : -1;
        return 0;
    };
    return t;
}

// Progress that presses Cancel at a given check.
struct Progress : CalSourceProgress {
    void SetStatus(const std::string& text) override { statuses.push_back(text); }
    void SetPos(int position) override { positions.push_back(position); }
    // Checks count from 1 and only the one equal to cancelAt returns true; the default of -1 is
    // never reached.
    bool CheckCancelButton() override { return ++checks == cancelAt; }
    std::vector<std::string> statuses;
    std::vector<int> positions;
    int checks = 0, cancelAt = -1;
};

// Each test gets a fresh unit, table and clock. driver_ is built before the constructor body sets
// g_unit, which works because FakeDriver does not touch the pointer. scoped_ refers to clock_ and
// so has to be declared after it.
class InternalSource : public ::testing::Test {
  protected:
    InternalSource() {
        g_unit = &unit_;
        // The axis runs from 850.42 to about 1710.16 nm, so the three peaks near 1014, 1129 and
        // 1530 nm lie well inside it.
        for (int i = 0; i < 2048; ++i) unit_.axis.push_back(850.0f + 0.42f * float(i + 1));
        unit_.spectrum.assign(2048, 100.0f);
    }
    ~InternalSource() override { g_unit = nullptr; }
    FakeUnit unit_;
    DriverTable driver_ = FakeDriver();
    plat::ManualClock clock_;
    plat::ScopedClock scoped_{clock_};
};

TEST_F(InternalSource, AdjustsAfterTheQuestionAndVerifiesTheCalibrationPeaks) {
    plat::testing::ScriptedPrompt prompts;
    prompts.ExpectMessage("Connect the input to dark, then\r\nPress OK to sample", plat::IDOK);
    // First row: corrected 1014.3 - 0.3 = 1014.0, residual against the recorded 1014.0 is 0, and
    // the absolute error against 1013.975 is 0.0250.
    prompts.ExpectMessage(
        "wtc_Shift = -0.3\r\nwtc_Pks\t\tCorrected\tCal Resid\tAbsolute Error\r\n"
        "1014.0000\t1014.0000\t0.0000\t0.0250\r\n");
    InternalSourceSettings settings;
    settings.restoreOpticSwitch = true;
    InternalSourceRun run;
    const uint64_t start = clock_.MonotonicMs();
    ASSERT_TRUE(RunInternalSourceCalibration(driver_, settings, run));
    // The clock is manual, so this is the exact sum of the waits in the run.
    EXPECT_EQ(clock_.MonotonicMs() - start, 1000u);
    EXPECT_EQ(unit_.calls, std::vector<int>{0});
    // The switch goes off first and comes back on, with restoreOpticSwitch set.
    EXPECT_EQ(unit_.switches, (std::vector<int>{0, 1}));
    EXPECT_EQ(prompts.Seen().at(1).caption, "Calibration adjustment completed successfully.");
    EXPECT_EQ(run.results.count, 3);
    // Second peak: 1129.1 - 0.3 = 1128.8.
    EXPECT_FLOAT_EQ(run.results.corrected[1], 1128.8f);
    ASSERT_EQ(run.rows.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(run.rows[k].peak, k);
        // The row's error is taken against the theoretical wavelength, not the recorded one.
        EXPECT_NEAR(run.rows[k].errorNm, run.results.corrected[k] - run.results.theory[k], 1e-4);
    }
    EXPECT_EQ(run.x.size(), 2048u);
}

TEST_F(InternalSource, CalibrationVersion100OffersTheResetAndCancelChangesNothing) {
    InternalSourceSettings settings;
    settings.calVersion = 100;
    {
        // The inner scope ends this prompt script before the next one is created.
        plat::testing::ScriptedPrompt prompts;
        prompts.ExpectMessage("Select YES to Reset Shift to Zero", plat::IDCANCEL);
        InternalSourceRun run;
        EXPECT_FALSE(RunInternalSourceCalibration(driver_, settings, run));
        // Cancel has to return before the driver is asked to calibrate, otherwise a refused reset
        // would already have changed the unit.
        EXPECT_TRUE(unit_.calls.empty());
    }
    plat::testing::ScriptedPrompt prompts;
    prompts.ExpectMessage("Select YES to Reset Shift to Zero", plat::IDYES);
    // After a reset the table compares the stored peaks with theory, 1014.0 - 1013.975 = 0.0250,
    // and has no corrected column.
    prompts.ExpectMessage("Theory\t\twtc_Pks Stored\tDifference\r\n1013.9750\t1014.0000\t0.0250\r\n");
    InternalSourceRun run;
    ASSERT_TRUE(RunInternalSourceCalibration(driver_, settings, run));
    // Answering Yes is what turns the driver's reset flag to 1.
    EXPECT_EQ(unit_.calls, std::vector<int>{1});
    EXPECT_TRUE(run.reset);
}

TEST_F(InternalSource, SilentRunsAskNothingAndCaptionsFollowTheResult) {
    InternalSourceSettings settings;
    settings.silent = true;
    // An error code from the driver does not make the run return false; the outcome is read from
    // the caption.
    unit_.rc = -4;
    // Mode 1 selects the linear correction. For the first peak it is 1014.3 * 0.0005 - 0.2 =
    // 0.30715, which gives 1013.99285. The plain shift would give 1014.0, outside the tolerance of
    // 1e-3 used below, so the test can tell the two modes apart.
    unit_.mode = 1;
    // Nothing is scripted, because a silent run is expected to show no message.
    plat::testing::ScriptedPrompt none;
    InternalSourceRun run;
    ASSERT_TRUE(RunInternalSourceCalibration(driver_, settings, run));
    EXPECT_EQ(run.caption,
              "Calibration adjustment could not be completed.  Wavelength error exceeds limit of 5 "
              "pixels. Hardware may need repair.");
    EXPECT_EQ(run.report.rfind("Max Lin Shift = -0.3\r\n", 0), 0u);
    // Linear correction: measured - (measured m + b).
    EXPECT_NEAR(run.results.corrected[0], 1014.3 - (1014.3 * 0.0005 - 0.2), 1e-3);
    EXPECT_EQ(std::string(InternalSourceCaption(-6)), "Calibration adjustment cancelled.");
}

TEST_F(InternalSource, ThreadedFormPollsUntilTheThreadReportsItsEnd) {
    InternalSourceSettings settings;
    Progress progress;
    plat::testing::ScriptedPrompt prompts;
    prompts.ExpectMessage("Connect the input to dark", plat::IDOK);
    prompts.ExpectMessage("wtc_Shift = -0.3");
    InternalSourceRun run;
    const uint64_t start = clock_.MonotonicMs();
    ASSERT_TRUE(RunInternalSourceCalibrationThreaded(driver_, settings, true, progress, run));
    // One wait of 500 ms before the polling and one for each of the three polls: 2000 ms.
    EXPECT_EQ(clock_.MonotonicMs() - start, 500u + 3 * 500u);
    // 0 at the start, then 25, 50 and 100 from the polls, then a closing 100.
    EXPECT_EQ(progress.positions, (std::vector<int>{0, 25, 50, 100, 100}));
    EXPECT_EQ(progress.statuses.back(), "Wavelength calibration complete.");
    EXPECT_EQ(run.rc, 0);
    EXPECT_FALSE(run.cancelled);
    EXPECT_FLOAT_EQ(run.results.totalShift, -0.3f);
    EXPECT_EQ(run.rows.size(), 3u);
}

TEST_F(InternalSource, ThreadedFormCancelAndStartFailure) {
    InternalSourceSettings settings;
    settings.silent = true;
    {
        unit_.rc = -6;
        // Far beyond reach, so only the cancel can end the thread: VRN_EndCalSourceThread lowers
        // it to the next poll.
        unit_.pollsToFinish = 100;
        Progress progress;
        progress.cancelAt = 2;
        plat::testing::ScriptedPrompt prompts;
        // Shown although the settings are silent.
        prompts.ExpectMessage("Operation Cancelled");
        InternalSourceRun run;
        // A cancelled run still returns true; the cancelled flag and the caption tell it from a
        // completed one.
        ASSERT_TRUE(RunInternalSourceCalibrationThreaded(driver_, settings, true, progress, run));
        EXPECT_TRUE(run.cancelled);
        EXPECT_EQ(run.caption, "Calibration adjustment cancelled.");
    }
    {
        // The thread does not stop at once: polling goes on until it ends.
        unit_.polls = 0, unit_.pollsToFinish = 100, unit_.endResult = -1;
        Progress progress;
        progress.cancelAt = 1;
        plat::testing::ScriptedPrompt prompts;
        prompts.ExpectMessage("Cancel Failed - 1");
        InternalSourceRun run;
        ASSERT_TRUE(RunInternalSourceCalibrationThreaded(driver_, settings, true, progress, run));
        EXPECT_EQ(progress.positions.back(), 100);
    }
    // A thread that never starts is the case that returns false, and its error box appears in
    // silent mode too.
    unit_.startResult = -1;
    Progress progress;
    plat::testing::ScriptedPrompt prompts;
    prompts.ExpectMessage("VRN_CalSourceThreaded could not be started");
    InternalSourceRun run;
    EXPECT_FALSE(RunInternalSourceCalibrationThreaded(driver_, settings, true, progress, run));
    EXPECT_EQ(prompts.Seen().at(0).caption, "CalSource Error");
}

// A cancelled run, or one that found no source, measured no peak: its box says so and shows no table of the
// empty result's zeros ("Corrected 0.0000, Cal Resid -1014.0000"); a run stopped at the error limit measured
// its peaks and shows them. The progress box calls only a completed run complete.
TEST_F(InternalSource, OnlyMeasuredPeaksAreReported) {
    const char* const kComplete = "Wavelength calibration complete.";
    // Cancelled cases run with all measured peaks at zero, the others with three real ones. Codes
    // -1 and -3 must therefore suppress the table even though the unit holds peaks, while -4 must
    // show it.
    const struct {
        int rc;
        int cancelAt;
        // Compared as a prefix, so the entry for -4 may stop early; the status is compared whole.
        const char* caption;
        bool table;
        const char* status;  // the progress box's last word
    } cases[] = {
        {-6, 2, "Calibration adjustment cancelled.", false, "Operation Cancelled"},
        {0, 2, "Calibration adjustment completed successfully.", false, "Operation Cancelled"},
        {-1, -1, "Calibration adjustment could not be completed.  Check light source.", false,
         "Calibration adjustment could not be completed.  Check light source."},
        {-3, -1, "Calibration adjustment could not be completed.  Hardware not responding.", false,
         "Calibration adjustment could not be completed.  Hardware not responding."},
        {-4, -1, "Calibration adjustment could not be completed.  Wavelength error exceeds limit", true,
         "Calibration adjustment could not be completed.  Wavelength error exceeds limit of 5 pixels. "
         "Hardware may need repair."},
        {0, -1, "Calibration adjustment completed successfully.", true, kComplete},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        unit_.rc = c.rc;
        // The unit is shared by all cases, so the poll count starts again for each.
        unit_.polls = 0, unit_.pollsToFinish = c.cancelAt < 0 ? 3 : 100;
        // Both branches rewrite the peaks, which keeps a case independent of the one before it.
        if (c.cancelAt < 0) std::fill(unit_.measured, unit_.measured + 3, 1014.3f);
        else std::fill(unit_.measured, unit_.measured + 10, 0.0f);
        Progress progress;
        progress.cancelAt = c.cancelAt;
        plat::testing::ScriptedPrompt prompts;
        prompts.ExpectMessage("Connect the input to dark", plat::IDOK);
        // The cancel message comes before the result box, so the result is the last one seen.
        if (c.cancelAt > 0) prompts.ExpectMessage("Operation Cancelled");
        prompts.ExpectMessage(c.table ? "wtc_Pks\t\tCorrected\tCal Resid" : "No calibration peak was measured");
        InternalSourceRun run;
        ASSERT_TRUE(RunInternalSourceCalibrationThreaded(driver_, {}, true, progress, run));
        prompts.VerifyAllShown();
        const std::string shown = prompts.Seen().back().text;
        EXPECT_EQ(prompts.Seen().back().caption.rfind(c.caption, 0), 0u) << prompts.Seen().back().caption;
        EXPECT_EQ(shown.find("Cal Resid") != std::string::npos, c.table) << shown;
        ASSERT_FALSE(progress.statuses.empty());
        EXPECT_EQ(progress.statuses.back(), c.status);
    }
}

TEST_F(InternalSource, ComputeOnlyFromAStoredSpectrumOrTheLastData) {
    InternalSourceSettings settings;
    settings.silent = true;
    InternalSourceRun run;
    const std::vector<float> stored(2048, 5.0f);
    plat::testing::ScriptedPrompt prompts;
    // A stored spectrum needs no question, so nothing is scripted yet.
    ASSERT_TRUE(ComputeInternalSourceCalibration(driver_, settings, &stored, true, run));
    EXPECT_EQ(unit_.computed, 2048);
    // Without a spectrum the question is asked even in silent mode, and No ends the call with
    // false.
    prompts.ExpectMessage("Compute AutoCal using most recent sampled data?", plat::IDNO);
    EXPECT_FALSE(ComputeInternalSourceCalibration(driver_, settings, nullptr, true, run));
    prompts.ExpectMessage("Compute AutoCal using most recent sampled data?", plat::IDYES);
    ASSERT_TRUE(ComputeInternalSourceCalibration(driver_, settings, nullptr, true, run));
    EXPECT_EQ(unit_.computed, -1);
    // Index 0 is the question answered No, since the first computation showed nothing.
    EXPECT_EQ(prompts.Seen().at(0).caption, "Compute AutoCal");
}

TEST_F(InternalSource, LogCalPeaksAppendsTheVerifiedPeaksBesideTheTrace) {
    plat::testing::TempHome home;
    CalSourceLogEntry entry{home / "trace7.dat", "SNKT01001", 30.25f, {}};
    // tm_year counts from 1900 and tm_mon from 0, so this is 1 June 2026, with the time left at
    // midnight.
    entry.time.tm_year = 126, entry.time.tm_mon = 5, entry.time.tm_mday = 1;
    std::vector<VerifyRow> rows;
    ASSERT_TRUE(LogCalibrationSource(driver_, {}, unit_.spectrum, entry, rows));
    ASSERT_TRUE(LogCalibrationSource(driver_, {}, unit_.spectrum, entry, rows));
    // Three after two calls: the second call does not add its rows to those of the first.
    ASSERT_EQ(rows.size(), 3u);
    // The log takes the trace's folder and name with the extension changed to .log.
    const std::string log = plat::testing::ReadTextFile(home / "trace7.log");
    const std::string row = "20260601_000000\t1013.975\t1014.000\t0.0250\t2.5000\t30.25\tSNKT01001\r\n";
    EXPECT_EQ(log.rfind("Date\tOriginal\tMeasured\tChange\tFWHM(nm)\tBoardC\tSerialNo.\r\n" + row, 0), 0u);
    // The search starts past the heading's own "Date", so a second heading would be found.
    EXPECT_EQ(log.find("Date", 10), std::string::npos);
}

TEST(CalibrationLog, HeaderOnceThenOneRowPerRun) {
    plat::testing::TempHome home;
    CalPeakResults r;
    r.count = 1;
    // The last columns of the row follow from these: corrected less calibrated is 0.0000,
    // corrected less theory 0.0250.
    r.theory[0] = 1013.975f, r.calibrated[0] = 1014.0f, r.measured[0] = 1014.25f, r.corrected[0] = 1014.0f;
    r.meanError = 0.01f, r.totalShift = -0.25f, r.wtc_m = 0, r.wtc_b = 0;
    std::tm t{};
    t.tm_year = 126, t.tm_mon = 0, t.tm_mday = 2, t.tm_hour = 3, t.tm_min = 4, t.tm_sec = 5;
    ASSERT_TRUE(AppendCalibrationLog(home.path() + "/", r, "SNKT01001", 31.5f, t));
    // The second run must add a row but no second heading.
    ASSERT_TRUE(AppendCalibrationLog(home.path() + "/", r, "SNKT01001", 31.5f, t));
    const std::string row =
        "20260102_030405\tSNKT01001\t31.50\t0.0100\t0.0000\t0.0000\t-0.2500\t0\t0"
        "\t1013.9750\t1014.0000\t1014.2500\t1014.0000\t0.0000\t0.0000\t0.0250\r\n";
    EXPECT_EQ(plat::testing::ReadTextFile(home / "VRN_LogI.log"),
              "Date\tSerialNo.\tBoardC\tMeanError\tMinError\tMaxError\tMaxShift\twtc_m\twtc_b"
              "\ttheory0\tcal0\tmeas0\tcorrected0\tlinshift0\tcalerror0\tabserror0\r\n" +
                  row + row);
    // No calibration peaks: an empty per-peak part.
    r.count = 0;
    EXPECT_EQ(CalibrationLogRow(r, "", 0, t),
              "20260102_030405\t\t0.00\t0.0100\t0.0000\t0.0000\t-0.2500\t0\t0\r\n");
    // A folder that cannot be made (a file stands in its place) fails.
    ASSERT_TRUE(plat::WriteFileAtomic(home / "blocked", "x"));
    EXPECT_FALSE(AppendCalibrationLog(home / "blocked/", r, "", 0, t));
}

TEST(CalibrationLog, SerialTextByDetectorClass) {
    const struct {
        int detectorClass, typeCode;
        const char* text;
    } cases[] = {{0, 0, "SN01001"},     {2, 0, "SNKT01001"}, {4, 0, "SNKT01001"}, {5, 0, "SNGM01001"},
                 {1, 128, "SNGN01001"}, {3, 7, "SNQN01001"}, {6, 0, ""}};
    // The number is padded to five digits, 1001 becoming 01001; class 6 gives an empty text,
    // without even the SN.
    for (const auto& c : cases) EXPECT_EQ(CalibrationSerialText(c.detectorClass, c.typeCode, 1001), c.text);
}

}  // namespace
}  // namespace calibration
