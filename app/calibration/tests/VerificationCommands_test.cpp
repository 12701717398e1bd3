/*
 * Checks the reports that set measured peaks against the known lines of a check source. One test
 * runs every check source of a descriptor, another saves one source's rows, and the last sends
 * hand-made peak tables through a calibration fit. Each report reaches the test through a
 * callback, whose answer decides whether a file is saved. The data has 0.5 nm to a pixel, so an
 * error in pixels is twice the error in nm.
 */
#include "VerificationCommands.h"

#include <gtest/gtest.h>

#include "CalibrationViewStandIns.h"
#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "WriterRule.h"
#include "plat/Clock.h"

namespace calibration {
namespace {

// The centre and the maximum of a peak are the same, so a check gets one measured value whichever
// of them it reads. The width of 4 is in the units of the positions.
PeakTable TableAt(std::initializer_list<float> positions) {
    PeakTable t{};
    for (float p : positions) {
        PeakRecord& r = t.peaks[t.setup.count++];
        r.centre = r.xMax = p;
        r.fwhm = 4;
    }
    return t;
}

using testing::OneTraceView;

TEST(VerificationCommands, VerifyAllLinesReportsEachCheckSourceAndSavesOnOk) {
    plat::testing::TempHome home;
    HardwareDescriptor d;
    d.checkSourceNames = {"HgAr", "Kr"};
    // Two entries must give no row: 700 is on the axis, which runs from 400 to 899.5 nm, but has
    // no peak near it, and 0 is off the axis.
    d.checkLineLists = {{435.84f, 546.08f, 0, 700}, {760.15f}};
    std::vector<float> axis;
    for (int i = 0; i < 1000; ++i) axis.push_back(400.0f + 0.5f * float(i));
    OneTraceView view(TableAt({436.0f, 546.0f}));
    const SourceTraceNames names = VerifyTraceNames(home / "unit7hg.stp");
    EXPECT_EQ(names.baseName, "unit7");
    plat::testing::WriteTextFile(home / "unit7kr.0", "trace");
    plat::testing::WriteTextFile(home / "unit7kr.stp", "[Setup]\r\nBaseLevel=100\r\nBaselineType=0\r\n");

    std::vector<std::string> captions, texts;
    const ShowReport show = [&](const std::string& caption, std::string& text) {
        captions.push_back(caption);
        texts.push_back(text);
        // Accepting only the HgAr report leaves one file to ask for, so one file prompt is
        // scripted although two reports are shown.
        return caption == "Verify HgAr Peaks";
    };
    plat::testing::ScriptedPrompt prompts;
    prompts.ExpectFile(home / "check.txt");
    EXPECT_EQ(VerifyAllLines(view, names, d, axis, show), 2);
    EXPECT_TRUE(view.live);  // the HgAr source is the setup in use
    EXPECT_EQ(captions, (std::vector<std::string>{"Verify HgAr Peaks", "Verify Kr Peaks"}));
    EXPECT_EQ(texts[0],
              "HgAr Line\tMeasured\tError(nm)\tError(pix)\tFWHM(nm)\r\n"
              "435.840\t436.000\t0.1600\t0.3200\t4.0000\r\n546.080\t546.000\t-0.0800\t-0.1600\t4.0000\r\n");
    EXPECT_EQ(prompts.Seen().at(0).caption, "Save HgAr Line Wavelength Check Data");
    const std::string file = plat::testing::ReadTextFile(home / "check.txt");
    EXPECT_NE(file.find("Measured\tHgAr\tError(nm)\tError(pix)\tFWHM(nm)\t\n436.000\t435.840\t0.1600\t0."
                        "3200\t4.0000\t\n"),
              std::string::npos);
}

// The wavelength check data of a source, walked through the rule of the user's files; a file it cannot write
// is said, naming it.
TEST(VerificationCommands, CheckDataKeepsTheUsersFileRule) {
    plat::ManualClock clock;
    plat::ScopedClock fixed(clock);
    const std::vector<VerifyRow> rows{{435.84, 3, 436.0, 0.16, 0.32, 4.0}};
    plat::testing::ExpectWriterRule("Save Line Wavelength Check Data",
                                    plat::testing::ChosenThenSaidInAMessage([&] {
                                        ReportSourceVerification(
                                            "HgAr", rows, [](const std::string&, std::string&) { return true; });
                                    }),
                                    ".txt");
}

// The fit is over pixels: peaks taken on the pixel axis go through it as they stand, peaks taken on a
// calibrated axis are taken back to their pixels through that axis first (their widths too).
TEST(VerificationCommands, OutputVerificationFilesAppliesTheFitAtThePeaksPixels) {
    // With c and d at zero the model is a straight line: pixel 72 is 400 + 0.5 * 72 = 436 nm and
    // pixel 292 is 546 nm, so both cases below describe the same two peaks.
    const CalCoefficients k{400, 0.5, 0, 0};
    HardwareDescriptor d;
    d.calSourceNames = {"HgAr"};
    d.checkSourceNames = {"HgAr"};
    d.checkLineLists = {{435.84f, 546.08f}};
    std::vector<float> pixelAxis, nmAxis;
    std::vector<int16_t> pixels;
    for (int p = 1; p <= 2048; ++p) {
        pixelAxis.push_back(float(p));
        nmAxis.push_back(float(EvalCalibration(p, k)));
        pixels.push_back(int16_t(p));
    }
    // The widths tell the cases apart: 4 pixels are 2 nm, while 4 nm are 8 pixels and come back as
    // 4 nm.
    const struct {
        const char* axis;
        std::vector<float> tableAxis;
        std::initializer_list<float> peaks;  // 4 wide on their axis
        const char* fwhm;
    } cases[] = {
        {"pixels", pixelAxis, {72.0f, 292.0f}, "2.0000"},
        {"nanometres", nmAxis, {436.0f, 546.0f}, "4.0000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.axis);
        LineCollection lines;
        // Four points exactly on the line are enough for the four coefficients, so the fit gives k
        // back.
        for (double p : {10.0, 200.0, 500.0, 800.0}) lines.points.push_back({p, EvalCalibration(p, k), 1});
        lines.storedTables = {TableAt(c.peaks)};
        lines.tableAxis = c.tableAxis;
        lines.tablePixels = pixels;
        std::string shown;
        const ShowReport show = [&](const std::string&, std::string& text) {
            shown = text;
            return false;
        };
        plat::testing::ScriptedPrompt none;
        ASSERT_TRUE(OutputVerificationFiles(lines, PeakPositionMode::FwhmCentre, d, 2047, show));
        // Errors in pixels by the fit's dispersion, widths turned into nm by it.
        EXPECT_EQ(shown, std::string("HgAr Line\tMeasured\tError(nm)\tError(pix)\tFWHM(nm)\r\n"
                                     "435.840\t436.000\t0.1600\t0.3200\t") +
                             c.fwhm + "\r\n546.080\t546.000\t-0.0800\t-0.1600\t" + c.fwhm + "\r\n");
    }
}

}  // namespace
}  // namespace calibration
