// "Manual" calibration on the unit a first run installs, its room light seen on the calibrated nm axis: the user
// finds the peaks, names the 404.66 nm mercury line, and lets the dialog pair the HgAr table with the other
// peaks. The light (the simulator's scene lines: mercury 404.656, 435.833, 546.074, the phosphors' 487.7,
// 542.4, 587.6, 611.6, 631.1, 707.0 and 763.5) holds four lines of the table and one, 707.0, that lies 0.28 nm
// from argon's 706.72: no position tells them apart.
#if defined(LUMO_WITH_VRN32) && defined(LUMO_WITH_VRNREG)
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "CalibrationMenu.h"
#include "DriverTable.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "ManualCalDlg.h"
#include "ManualCalibrationWalk.h"
#include "PeakDetectionDlg.h"
#include "ProgramOnSimulatedUnit.h"
#include "Resource.h"

namespace {

using namespace calibration;

class ManualCalibrationOnUnit : public ScannedInstalledUnit {
  protected:
    // Analysis > Peak Detection... with a slope search that finds the lines, not the noise.
    void DetectPeaks() {
        DetectRoomLightPeaksNext();
        ASSERT_TRUE(frame->SendCommand(ID_PEAK_DETECTION));
    }
};

// The lines the Get Lines walk pairs, as the line editor lists them.
std::vector<double> PairedLines(const std::string& editorText) {
    std::vector<double> lines;
    size_t at = editorText.find('\n');
    while (at != std::string::npos && at + 1 < editorText.size()) {
        const size_t tab = editorText.find('\t', at);
        if (tab == std::string::npos) break;
        lines.push_back(std::round(std::atof(editorText.c_str() + tab + 1) * 100) / 100);
        at = editorText.find('\n', tab);
    }
    return lines;
}

// The walk names none of the argon lines the light lacks (696.54 and 750.39 lie in the spread window of the
// 707.0 and 763.5 peaks); applied, the calibration keeps the light's lines where the unit showed them.
TEST_F(ManualCalibrationOnUnit, TheWalkPairsOnlyLinesTheLightHoldsAndTheAxisKeepsThem) {
    DetectPeaks();
    const std::vector<float> axisBefore = DriverAxis();
    ManualKept() = ManualCalKept{};
    // Told that the fit may bend beyond its lines, the user applies it all the same.
    prompts.ExpectMessage("The fit may be off by more than a pixel where no line holds it", plat::IDYES);
    prompts.ExpectFile(home / "defaulta.out").ExpectFile(home / "defaulta.cal");
    prompts.ExpectMessage("Would you like to apply this calibration?", plat::IDYES);
    std::string pairs;
    WalkManualCalibrationNext(404.66, 404.66, [&](std::string& text) { pairs = text; });
    ASSERT_TRUE(frame->SendCommand(ID_MANUAL_CALIBRATION));
    prompts.VerifyAllShown();
    EXPECT_EQ(PairedLines(pairs), (std::vector<double>{404.66, 435.84, 546.08, 706.72, 763.51})) << pairs;
    // Where the installed axis showed each line of the light, the applied one shows it within half a pixel:
    // the peaks are centred at their maximum pixel and 707.0 stands for 706.72, which is what the light allows.
    const std::vector<float> axisAfter = DriverAxis();
    ASSERT_EQ(axisAfter.size(), axisBefore.size());
    for (double nm : {404.656, 435.833, 546.074, 587.6, 631.1, 763.5}) {
        const size_t i = size_t(std::upper_bound(axisBefore.begin(), axisBefore.end(), float(nm)) - axisBefore.begin());
        ASSERT_GT(i, 0u);
        ASSERT_LT(i, axisBefore.size());
        const double share = (nm - axisBefore[i - 1]) / (double(axisBefore[i]) - axisBefore[i - 1]);
        const double shown = axisAfter[i - 1] + share * (double(axisAfter[i]) - axisAfter[i - 1]);
        EXPECT_NEAR(shown, nm, 0.22) << pairs;
    }
}

// The line editor's first column, headed "Pixel".
std::vector<double> EditorPixels(const std::string& editorText) {
    std::vector<double> pixels;
    for (size_t at = editorText.find('\n'); at != std::string::npos && at + 1 < editorText.size();
         at = editorText.find('\n', at + 1))
        pixels.push_back(std::atof(editorText.c_str() + at + 1));
    return pixels;
}

// The dialog opens on the first peak and the table's first line (253.652): on the calibrated axis Get Lines
// pairs each peak with the line nearest it whichever start is picked, and the "Pixel" column holds the pixel
// of each line on the installed axis, 200 nm + 0.44 nm per pixel: (404.656 - 200) / 0.44 = 465.1 and so on.
// Lines typed out of order are refused with the reason, and nothing is written.
TEST_F(ManualCalibrationOnUnit, GetLinesPairsByWavelengthAndTheEditorShowsPixels) {
    DetectPeaks();
    const std::vector<float> axisBefore = DriverAxis();
    const struct {
        double startLine;
        bool swap;
    } cases[] = {{253.652, false}, {404.66, false}, {253.652, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.startLine + (c.swap ? 0.5 : 0.0));
        ManualKept() = ManualCalKept{};
        prompts.ExpectMessage(c.swap ? "Lines out of order: " : "The fit may be off by more than a pixel",
                              plat::IDNO);
        std::string pairs;
        WalkManualCalibrationNext(404.66, c.startLine, [&](std::string& text) {
            pairs = text;
            if (!c.swap) return;
            const size_t a = text.find("\t435.839996\t"), b = text.find("\t546.080017\t");
            ASSERT_NE(a, std::string::npos);
            ASSERT_NE(b, std::string::npos);
            text.replace(b, 12, "\t435.839996\t");
            text.replace(a, 12, "\t546.080017\t");
        });
        ASSERT_TRUE(frame->SendCommand(ID_MANUAL_CALIBRATION));
        prompts.VerifyAllShown();
        EXPECT_EQ(PairedLines(pairs), (std::vector<double>{404.66, 435.84, 546.08, 706.72, 763.51})) << pairs;
        const std::vector<double> pixels = EditorPixels(pairs);
        const double lightNm[] = {404.656, 435.833, 546.074, 707.0, 763.5};
        ASSERT_EQ(pixels.size(), 5u) << pairs;
        for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(pixels[i], (lightNm[i] - 200.0) / 0.44, 1.5) << pairs;
        EXPECT_EQ(DriverAxis(), axisBefore);
        EXPECT_FALSE(std::filesystem::exists(home / "defaulta.out"));
    }
}

// The walk's five lines (707.0 nm of the light standing for argon's 706.72, 546.07 blended with 542.4) are met
// by the fit within hundredths of a nm, yet applied it put the axis off by a nm at 200 nm: the residuals are of
// the lines the fit was made to meet. The preview gives each line's error against the fit of the others and
// how far one line less moves the fit beyond the lines; Calibrate asks before anything is written.
TEST_F(ManualCalibrationOnUnit, AFitThatBendsBeyondItsLinesIsToldAndAskedAboutFirst) {
    DetectPeaks();
    const std::vector<float> axisBefore = DriverAxis();
    ManualKept() = ManualCalKept{};
    prompts.ExpectMessage("The fit may be off by more than a pixel where no line holds it", plat::IDNO);
    std::string preview;
    WalkManualCalibrationNext(404.66, 404.66, [](std::string&) {}, [&](const std::string& text) { preview = text; });
    ASSERT_TRUE(frame->SendCommand(ID_MANUAL_CALIBRATION));
    prompts.VerifyAllShown();
    EXPECT_NE(preview.find("Error of each line left out of the fit: rms "), std::string::npos) << preview;
    EXPECT_NE(preview.find("Beyond the lines one line less moves the fit by up to "), std::string::npos) << preview;
    EXPECT_EQ(DriverAxis(), axisBefore);
    EXPECT_FALSE(std::filesystem::exists(home / "defaulta.out"));
    EXPECT_FALSE(std::filesystem::exists(home / "defaulta.cal"));
}

// A pair the user types wrong in the line editor (706.9 nm's peak named argon's 696.54) bends the fit: the
// lines beyond a pixel of it are named before anything is written or applied.
TEST_F(ManualCalibrationOnUnit, WrongPairsOfTheRoomLightAreReportedBeforeAnythingIsWritten) {
    DetectPeaks();
    const std::vector<float> axisBefore = DriverAxis();
    ASSERT_FALSE(axisBefore.empty());
    ManualKept() = ManualCalKept{};
    prompts.ExpectMessage("These lines lie more than a pixel from the fit:\n", plat::IDNO);
    std::string pairs;
    WalkManualCalibrationNext(404.66, 404.66, [&](std::string& text) {
        const size_t at = text.find("\t706.719971\t");
        if (at != std::string::npos) text.replace(at, 12, "\t696.539978\t");
        pairs = text;
    });
    ASSERT_TRUE(frame->SendCommand(ID_MANUAL_CALIBRATION));
    prompts.VerifyAllShown();
    EXPECT_NE(pairs.find("\t696.539978\tUsed"), std::string::npos) << pairs;
    ASSERT_FALSE(prompts.Seen().empty());
    const std::string warning = prompts.Seen().back().text;
    EXPECT_NE(warning.find(" nm: error "), std::string::npos) << warning << pairs;
    EXPECT_EQ(DriverAxis(), axisBefore);
    EXPECT_FALSE(std::filesystem::exists(home / "defaulta.out"));
    EXPECT_FALSE(std::filesystem::exists(home / "defaulta.cal"));
}

}  // namespace
#endif
