/*
 * Checks how known spectral lines are matched to measured peaks and how the outcome is written.
 * Peak records become LinePeaks through a fit or an axis, the verify functions turn these into one
 * row for each line considered, and the report functions format the rows. A peak index of -1 marks
 * a line without a match, and the reports print such a row as dashes and "Not Found". Most tests
 * use small hand-made lists whose distances can be worked out by eye.
 */
#include "LineVerification.h"

#include <gtest/gtest.h>

#include "TempHome.h"

namespace calibration {
namespace {

// Every peak gets a width of 2.5 nm and 0.5 nm per pixel, so an error in pixels is twice the error
// in nm.
std::vector<LinePeak> Peaks(std::initializer_list<double> wavelengths) {
    std::vector<LinePeak> peaks;
    for (double w : wavelengths) peaks.push_back({w, 2.5, 0.5});
    return peaks;
}

TEST(LineVerification, MatchesTheNearestPeakWithinFiveNmInsideEachWindow) {
    const std::vector<float> lines{400, 410, 500, 600, 700};
    // 506 is too far from 500; 700 lies beyond the last peak plus twice the mean step and ends the report.
    const auto rows = VerifyLines(lines, Peaks({401.0, 408.5, 506.0, 599.0}), 300, 1000, 10);
    // The last peak at 599 plus twice the step of 10 gives 619, so the line at 700 gets no row,
    // not even a "not found" one.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].peak, 0);
    EXPECT_NEAR(rows[0].errorNm, 1.0, 1e-9);
    // 1.0 nm at 0.5 nm per pixel is 2 pixels.
    EXPECT_NEAR(rows[0].errorPix, 2.0, 1e-9);
    EXPECT_EQ(rows[1].peak, 1);
    EXPECT_EQ(rows[2].peak, -1);
    // An unmatched row carries -1 in place of a measurement, so the peak index has to be tested
    // before the value is used.
    EXPECT_EQ(rows[2].measured, -1);
    EXPECT_EQ(rows[3].peak, 3);
}

TEST(LineVerification, StartsAtTheLastLineBelowTheFirstPeakAndStopsPastTheLastPeak) {
    const std::vector<float> lines{100, 200, 300, 400, 500, 600};
    // Mean step 10: lines above 320 + 20 end the report after the line that precedes them.
    const auto rows = VerifyLines(lines, Peaks({250.0, 320.0}), 50, 1000, 10);
    ASSERT_EQ(rows.size(), 2u);
    // 100 is passed over because 200 also lies below the first peak at 250. The row for 200 stays
    // unmatched, as that peak is 50 nm away.
    EXPECT_EQ(rows[0].line, 200);
    EXPECT_EQ(rows[0].peak, -1);
    EXPECT_EQ(rows[1].line, 300);
    EXPECT_EQ(rows[1].peak, -1);  // 20 nm off
}

TEST(LineVerification, TwoLinesMayShareAPeakInBothWindows) {
    const auto rows = VerifyLines({500, 504}, Peaks({502.5}), 0, 1000, 1);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].peak, -1);  // the midpoint 502 puts the peak in the second window only
    EXPECT_EQ(rows[1].peak, 0);
    // One peak on either side of the midpoint 502, so each line gets its own.
    const auto both = VerifyLines({500, 504}, Peaks({501.0, 503.0}), 0, 1000, 1);
    EXPECT_EQ(both[0].peak, 0);
    EXPECT_EQ(both[1].peak, 1);
}

TEST(LineVerification, SourceLinesEndAtZeroAndKeepToThePeakRange) {
    const std::vector<float> lines{300, 404.66f, 435.84f, 546.08f, 0, 700};
    const auto rows = VerifySourceLines(lines, Peaks({405.0, 436.0}), 200, 900);
    // From the last line not above 403 nm up to 438 nm.
    ASSERT_EQ(rows.size(), 3u);
    // The limits lie 2 nm outside the peaks at 405 and 436. 404.66 is already above 403, so the
    // rows start at 300, and 546.08 is past 438.
    EXPECT_EQ(rows[0].line, 300);
    EXPECT_EQ(rows[0].peak, -1);
    EXPECT_EQ(rows[1].peak, 0);
    EXPECT_EQ(rows[2].peak, 1);
}

TEST(LineVerification, LocalStepIsTheSpacingBelowTheMeasuredWavelength) {
    const std::vector<float> axis{400, 401, 403, 406};
    EXPECT_DOUBLE_EQ(LocalWavelengthStep(axis, 402), 2.0);
    // On a sample the spacing below it counts, 403 - 401 = 2, not the 3 above it.
    EXPECT_DOUBLE_EQ(LocalWavelengthStep(axis, 403), 2.0);
    EXPECT_DOUBLE_EQ(LocalWavelengthStep(axis, 399), 1.0);
    // Past the end the step is 1.0 and not the last spacing of 3.
    EXPECT_DOUBLE_EQ(LocalWavelengthStep(axis, 500), 1.0);
}

TEST(LineVerification, ReportTexts) {
    // The second row is a line that was not found: every field after the wavelength is -1, and
    // none of these may reach the text as a number.
    std::vector<VerifyRow> rows{{546.08, 0, 546.5, 0.42, 0.84, 2.5}, {576.96, -1, -1, -1, -1, -1}};
    EXPECT_EQ(VerifyScreenReport(LineTableType::Hg, rows),
              "Hg Line\tMeasured\tError(nm)\tError(pix)\tFWHM(nm)\r\n"
              "546.080\t546.500\t0.4200\t0.8400\t2.5000\r\n"
              "576.960\t---\t---\t---\tNot Found\r\n");
    std::tm t{};
    t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 12, t.tm_hour = 9, t.tm_min = 5, t.tm_sec = 7;
    // Unlike the screen text, the file puts the measured value first and ends each line with a tab
    // and a bare newline.
    EXPECT_EQ(VerifyFileText(LineTableType::Xe, rows, t),
              "Line Verify\t\tDate: 12/12/26\t\tTime: 09:05:07\t\n"
              "Measured\tXe Line\tError(nm)\tError(pix)\tFWHM(nm)\t\n"
              "546.500\t546.080\t0.4200\t0.8400\t2.5000\t\n"
              "---\t576.960\t---\t---\tNot Found\t\n");
    // A line not found shows and saves no measurement.
    EXPECT_EQ(VerifyScreenReport(LineTableType::ShortHg, rows),
              "Hg Line\tMeasured\tError(nm)\tFWHM(nm)\r\n546.080\t546.500\t0.4200\t2.5000\r\n"
              "576.960\t---\t---\tNot Found\r\n");
    // The short table drops the pixel error and stamps date and time on every row instead of once
    // in a heading.
    EXPECT_EQ(VerifyFileText(LineTableType::ShortHg, rows, t),
              "Date\tTime\tHg Line\tMeasured\tError(nm)\tFWHM(nm)\t\n"
              "12/12/26\t09:05:07\t546.080\t546.500\t0.4200\t2.5000\t\n"
              "12/12/26\t09:05:07\t576.960\t---\t---\tNot Found\t\n");
    // Change is 546.1 - 546.08 = 0.0200, from the separate list of measured peaks; Adjusted is the
    // row's own 546.5, and the error belongs to that.
    EXPECT_EQ(CalPeaksScreenReport({rows[0]}, {546.1f}, 0.25, -0.5),
              "Average Shift = 0.2500\r\nTotal Shift = -0.5000\r\n"
              "Original\tMeasured\tChange\tAdjusted\tError(nm)\tError(pix)\tFWHM(nm)\r\n"
              "546.080\t546.100\t0.0200\t546.500\t0.4200\t0.8400\t2.5000\r\n");
    EXPECT_EQ(SourceFileText("HgAr", {rows[1]}, t),
              "Line Verify\t\tDate: 12/12/26\t\tTime: "
              "09:05:07\t\nMeasured\tHgAr\tError(nm)\tError(pix)\tFWHM(nm)\t\n"
              "---\t576.960\t---\t---\tNot Found\t\n");
}

TEST(LineVerification, PeaksThroughAFitOrOnACalibratedAxis) {
    PeakRecord record{};
    // Three different positions, so reading the wrong one for a mode changes the result.
    record.xMax = 99, record.centre = 100, record.centroid = 101, record.fwhm = 4;
    // The fit maps pixel 100 to 400 + 0.5 * 100 = 450 nm, and its slope of 0.5 turns the width of
    // 4 pixels into 2 nm.
    const auto fitted = LinePeaksThroughFit({record}, PeakPositionMode::FwhmCentre, {400, 0.5, 0, 0});
    ASSERT_EQ(fitted.size(), 1u);
    EXPECT_NEAR(fitted[0].wavelength, 450, 1e-9);
    EXPECT_NEAR(fitted[0].fwhm, 2, 1e-6);
    EXPECT_NEAR(fitted[0].nmPerPixel, 0.5, 1e-6);
    // Here the record is already in nm, so position and width pass unchanged. The centroid 101
    // lies between 100.5 and 102, hence the step of 1.5.
    const auto onAxis = LinePeaksOnAxis({record}, PeakPositionMode::Centroid, {99, 100.5f, 102});
    EXPECT_DOUBLE_EQ(onAxis[0].wavelength, 101);
    EXPECT_DOUBLE_EQ(onAxis[0].fwhm, 4);
    EXPECT_DOUBLE_EQ(onAxis[0].nmPerPixel, 1.5);
    EXPECT_DOUBLE_EQ(PeakPosition(record, PeakPositionMode::Maximum), 99);
}

TEST(LineVerification, ReportFilesAreAppended) {
    plat::testing::TempHome home;
    const std::string path = home / "check.txt";
    ASSERT_TRUE(AppendReportFile(path, "a\t\n"));
    ASSERT_TRUE(AppendReportFile(path, "b\t\n"));
    EXPECT_EQ(plat::testing::ReadTextFile(path), "a\t\nb\t\n");
    // A file standing where the folder would be: nothing can be written.
    EXPECT_FALSE(AppendReportFile(home / "check.txt/inner.txt", "a"));
}

}  // namespace
}  // namespace calibration
