#include "ManualCalibration.h"
#include "ManualCalDlg.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>

#include <cmath>

#include "CalibrationViewStandIns.h"
#include "ScriptedPrompt.h"
#include "plat/NumberText.h"

namespace calibration {
namespace {

TEST(ManualCalibration, BuiltInTablesKeepTheirAlwaysUsedLines) {
    EXPECT_EQ(HgArLineTable().front().flag, 1);
    EXPECT_FLOAT_EQ(HgArLineTable().front().wavelength, 253.652f);
    EXPECT_EQ(HgArLineTable()[1].flag, 0);
    EXPECT_EQ(XenonLineTable().size(), 11u);
    EXPECT_EQ(XenonLineTable().back().flag, 1);
    EXPECT_EQ(XenonLineTable().front().flag, 0);
}

TEST(ManualCalibration, CustomTableTextBecomesSortedRows) {
    const auto rows = ParseCustomLineTable("700, 600\r\n650\r\n");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_FLOAT_EQ(rows[0].wavelength, 600);
    EXPECT_FLOAT_EQ(rows[1].wavelength, 650);
    EXPECT_FLOAT_EQ(rows[2].wavelength, 700);
    EXPECT_EQ(rows[0].flag, 0);
    EXPECT_FLOAT_EQ(rows[0].widthLimit, 10.0f);
    // The padding of short rows is no line.
    EXPECT_EQ(ParseCustomLineTable("500\t510\n520\n").size(), 3u);
}

TEST(ManualCalibration, EditorRowsDecideUseAndKind) {
    const struct {
        const char* text;
        size_t count;
        bool used;
        LineSourceKind kind;
    } cases[] = {
        {"512.0\t546.08\tno\tX\r\n", 1, false, LineSourceKind::Xe},
        {"512.0\t546.08\r\n", 1, true, LineSourceKind::HgAr},
        {"Pixel\tWavelength\tUsed?\tSource Type\r\n512\t546.08\tUsed\tCustom\r\n", 1, true,
         LineSourceKind::Custom},
        {"512\t546.08\tNot Used\tHgAr\r\n", 1, false, LineSourceKind::HgAr},
        {"512\t546.08\t\t\r\n", 1, true, LineSourceKind::HgAr},
        {"512\r\n513\r\n", 0, true, LineSourceKind::HgAr},
        {"512\tabc\r\n", 0, true, LineSourceKind::HgAr},
    };
    for (const auto& c : cases) {
        const auto lines = ParseManualLines(c.text);
        ASSERT_EQ(lines.size(), c.count) << c.text;
        if (c.count == 0) continue;
        EXPECT_EQ(lines[0].used, c.used) << c.text;
        EXPECT_EQ(lines[0].kind, c.kind) << c.text;
        EXPECT_DOUBLE_EQ(lines[0].wavelength, 546.08);
    }
    std::vector<ManualLine> lines{{0, 546.08, 512, 100, LineSourceKind::Xe, false, 0}};
    EXPECT_EQ(ManualLinesText(lines),
              "Pixel\tWavelength\tUsed?\tSource Type\r\n512.000000\t546.080000\tNot Used\tXe\r\n");
    EXPECT_EQ(ParseManualLines(ManualLinesText(lines)).at(0).kind, LineSourceKind::Xe);
}

TEST(ManualCalibration, WidthTestMeasuresAtEightyPercent) {
    std::vector<float> x, y;
    for (int i = 0; i < 40; ++i) {
        x.push_back(float(i));
        y.push_back(i >= 15 && i <= 20 ? 100.0f : 10.0f);
    }
    const ManualPeak peak{17, 100, 10, 25};
    EXPECT_TRUE(PassesWidthTest(x, y, peak, 5.0f));
    EXPECT_FALSE(PassesWidthTest(x, y, peak, 4.0f));
    // Indices from a peak record outside the arrays are clamped into them.
    EXPECT_TRUE(PassesWidthTest(x, y, {17, 100, -5, 4000}, 5.0f));
}

// The dialog's grid from a pixel axis 1..2047: 16,380 points from 2 in steps of 2045 / 16,380; a peak's
// boundaries land on the grid points at their x, whatever the record's own indices count.
TEST(ManualCalibration, TheWidthTestLooksAtTheResampledSpectrum) {
    std::vector<float> x, y;
    for (int p = 1; p <= 2047; ++p) {
        x.push_back(float(p));
        y.push_back(std::fabs(p - 1000.0f) < 3 ? 1000.0f : 10.0f);
    }
    const ResampledSpectrum grid = ResampleForWidthTest(x, y);
    ASSERT_EQ(grid.x.size(), size_t(kManualGridPoints));
    const double step = 2045.0 / kManualGridPoints;
    EXPECT_FLOAT_EQ(grid.x.front(), 2.0f);
    EXPECT_FLOAT_EQ(grid.x[100], float(2.0 + 100 * step));
    PeakRecord record{};
    record.xMax = record.centre = 1000, record.yMax = 1000;
    record.xStart = 990, record.xEnd = 1010;
    record.startIndex = 989, record.endIndex = 1009;
    const std::vector<ManualPeak> peaks = ManualPeaksOf({record}, PeakPositionMode::FwhmCentre, grid);
    ASSERT_EQ(peaks.size(), 1u);
    EXPECT_NEAR(grid.x[peaks[0].firstIndex], 990, step);
    EXPECT_NEAR(grid.x[peaks[0].lastIndex], 1010, step);
    EXPECT_TRUE(PassesWidthTest(grid.x, grid.y, peaks[0], 10.0f));
    // Too short an axis gives no grid and no test passes on it.
    EXPECT_TRUE(ResampleForWidthTest({1.0f}, {1.0f}).x.empty());
}

// A view whose peak table holds the given positions.
using testing::TableView;

// The spreads come from the board type at the first opening of the run and stay, as do the lines; a view
// without peaks closes the dialog before it shows.
TEST(ManualCalibration, TheDialogKeepsWhatTheFirstOpeningSet) {
    ManualKept() = ManualCalKept{};
    TableView view({100.25f, 200.5f, 300.75f});
    ManualCalDevice device;
    for (int p = 1; p <= 400; ++p) device.x.push_back(float(p)), device.y.push_back(10.0f);
    device.boardType = 2;
    {
        CManualCalDlg dlg(view, device);
        ASSERT_TRUE(dlg.InitDialog());
        EXPECT_EQ(dlg.MinSpread()->text().toStdString(), "0.9");
        EXPECT_EQ(dlg.MaxSpread()->text().toStdString(), "1.1");
        ASSERT_EQ(dlg.Peaks()->count(), 3);
        EXPECT_EQ(dlg.Peaks()->itemText(1).toStdString(), "1 - 200.500000");
        EXPECT_EQ(dlg.Lines()->itemText(0).toStdString(), "0 - 253.651993");
        dlg.OnSelectSource(1);
        EXPECT_EQ(dlg.Lines()->count(), 11);
    }
    ManualKept().lines.push_back({1, 546.08, 200.5, 1000, LineSourceKind::HgAr, true, 0});
    device.boardType = 4;
    {
        CManualCalDlg dlg(view, device);
        ASSERT_TRUE(dlg.InitDialog());
        EXPECT_EQ(dlg.MinSpread()->text().toStdString(), "0.9");
        EXPECT_EQ(dlg.Sources()->currentIndex(), 1);
        EXPECT_EQ(ManualKept().lines.size(), 1u);
        // One used line makes no fit; nothing is asked to be saved.
        plat::testing::ScriptedPrompt prompts;
        prompts.ExpectMessage("Cannot use less than 4 lines in a fit");
        dlg.OnCalibrate();
        prompts.VerifyAllShown();
    }
    TableView empty({});
    plat::testing::ScriptedPrompt prompts;
    prompts.ExpectMessage("Calibration cannot continue with no detected peaks");
    CManualCalDlg dlg(empty, device);
    EXPECT_FALSE(dlg.InitDialog());
    prompts.VerifyAllShown();
}

// Peaks where a unit of 0.5 nm per pixel puts the lines of a table, with a weaker stray peak in between.
TEST(ManualCalibration, WalkPairsLinesWithPeaksOfPlausibleSpread) {
    const std::vector<LineRow> table{{0, 400, 10},  {0, 420, 10}, {1, 450, 10},
                                     {-1, 500, 10}, {0, 520, 10}, {0, 540, 10}};
    std::vector<ManualPeak> peaks;
    for (double nm : {400.0, 420.0, 430.0, 450.0, 500.0, 520.0}) {
        peaks.push_back({(nm - 300.0) / 0.5, nm == 430.0 ? 50.0 : 1000.0, 0, 0});
    }
    PairingInputs in;
    in.table = &table;
    in.peaks = &peaks;
    in.startPeak = 0;
    in.startWavelength = 401;
    in.minSpread = 0.45, in.maxSpread = 0.55;
    std::vector<ManualLine> lines;
    plat::testing::ScriptedPrompt none;
    ASSERT_TRUE(PairLinesWithPeaks(in, lines));
    ASSERT_EQ(lines.size(), 5u);
    const int expectedPeaks[] = {0, 1, 3, 4, 5};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(lines[i].peak, expectedPeaks[i]) << i;
        EXPECT_DOUBLE_EQ(lines[i].position, peaks[expectedPeaks[i]].position);
    }
    EXPECT_FALSE(lines[0].used);  // width test without the arrays
    EXPECT_TRUE(lines[2].used);   // flag 1
    EXPECT_FALSE(lines[3].used);  // flag -1
}

// A fluorescent room light on a unit of 0.44 nm per pixel: mercury's 404.66, 435.84, 546.08 and argon's
// 763.51 are in the HgAr table, the phosphor lines (587.6, 611.6, 631.1 and 707.0) are not; 707.0 lies
// 0.28 nm from argon's 706.72, which no position can tell apart. Lines the light lacks (696.54, 750.39) lie
// in the spread window of the phosphor peaks but far from where the earlier pairs put them.
TEST(ManualCalibration, WalkPairsNoLineTheLightLacks) {
    const double measuredNm[] = {404.628, 435.847, 546.268, 587.6, 611.6, 631.1, 706.87, 763.65};
    const struct {
        const char* axis;
        double nmPerUnit, offset;
        float minSpread, maxSpread;
    } axes[] = {{"nm", 1.0, 0.0, 0.8f, 1.5f}, {"pixels", 0.44, 200.0, 0.4f, 0.5f}};
    const double expected[] = {404.66, 435.84, 546.08, 706.72, 763.51};
    for (const auto& axis : axes) {
        std::vector<ManualPeak> peaks;
        for (double nm : measuredNm) peaks.push_back({(nm - axis.offset) / axis.nmPerUnit, 1000.0, 0, 0});
        PairingInputs in;
        in.table = &HgArLineTable();
        in.peaks = &peaks;
        in.startPeak = 0;
        in.startWavelength = 404.66;
        in.minSpread = axis.minSpread, in.maxSpread = axis.maxSpread;
        std::vector<ManualLine> lines;
        plat::testing::ScriptedPrompt none;
        ASSERT_TRUE(PairLinesWithPeaks(in, lines)) << axis.axis;
        std::string paired;
        for (const ManualLine& l : lines) paired += plat::CrtFormat(" %.2f", l.wavelength);
        std::string wanted;
        for (double nm : expected) wanted += plat::CrtFormat(" %.2f", nm);
        EXPECT_EQ(paired, wanted) << axis.axis;
    }
}

TEST(ManualCalibration, WalkNeedsTwoLinesAndRoom) {
    const std::vector<LineRow> one{{0, 400, 10}};
    const std::vector<ManualPeak> peaks{{10, 1, 0, 0}, {20, 1, 0, 0}};
    PairingInputs in;
    in.table = &one;
    in.peaks = &peaks;
    std::vector<ManualLine> lines;
    {
        plat::testing::ScriptedPrompt prompts;
        prompts.ExpectMessage("You need at least 2 custom lines to do this operation");
        EXPECT_FALSE(PairLinesWithPeaks(in, lines));
    }
    const std::vector<LineRow> two{{0, 400, 10}, {0, 410, 10}};
    in.table = &two;
    lines.resize(150);
    plat::testing::ScriptedPrompt prompts;
    prompts.ExpectMessage("Cannot add any more lines for use in the fit. The max is 150");
    EXPECT_FALSE(PairLinesWithPeaks(in, lines));
    EXPECT_EQ(lines.size(), 150u);
}

TEST(ManualCalibration, OutputFileText) {
    const std::vector<ManualLine> lines{{0, 402.0, 2.0, 100, LineSourceKind::HgAr, true, 0}};
    ManualOutputInputs in{&lines, {400, 1, 0, 0}, 0.8, 1.5, 2.0, 402.0};
    EXPECT_EQ(ManualOutputText(in),
              "pixel\ttheory\tfit\terror\tused\r\n2.000000\t402.000000\t402.000000\t0.000000\tUsed\r\n"
              "\r\nY = 400.000000 + 1.000000*x + 0.000000*sin(x/896) + 0.000000*cos(x/896)\r\n"
              "\r\nMaxSpread\t1.500000\r\nMinSpread\t0.800000\r\nStart Peak\t2.000000\r\nStart "
              "Wavelength\t402.000000\r\n");
}

TEST(ManualCalibration, OutputBaseNameCutsTheSourceFromTheSetupName) {
    EXPECT_EQ(ManualOutputBaseName("c:\\vrn32\\unit12hg.stp"), "c:\\vrn32\\unit12");
    EXPECT_EQ(ManualOutputBaseName("c:\\vrn32\\unitxe2.stp"), "c:\\vrn32\\unit");
    EXPECT_EQ(ManualOutputBaseName("c:\\vrn32\\default.stp"), "c:\\vrn32\\default");
}

}  // namespace
}  // namespace calibration
