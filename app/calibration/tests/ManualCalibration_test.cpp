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

// On an axis already in nm the start the user picks plays no part: each line of the table is paired with
// the peak nearest it when that peak has no nearer line and lies within 5 nm. The first peak (404.628) named
// with the table's first line (253.652), as the dialog opens, paired every peak with the wrong line; the
// start picked right gives the same pairs. On a pixel axis the walk from the start stays as it was.
TEST(ManualCalibration, OnAWavelengthAxisEachPeakTakesTheLineNearestIt) {
    // The room light: 542.4 lies 3.7 nm from 546.08, whose own peak (546.268) is nearer; 587.6 is 8.5 nm
    // from 579.07.
    const double measuredNm[] = {404.628, 435.847, 542.4, 546.268, 587.6, 611.6, 631.1, 706.87, 763.65};
    const struct {
        const char* what;
        bool wavelengthAxis;
        double startLine;
        std::string wanted;
    } cases[] = {
        {"nm, start 253.652", true, 253.652, " 404.66 435.84 546.08 706.72 763.51"},
        {"nm, start 404.66", true, 404.66, " 404.66 435.84 546.08 706.72 763.51"},
        {"nm, start 763.51", true, 763.51, " 404.66 435.84 546.08 706.72 763.51"},
    };
    for (const auto& c : cases) {
        std::vector<ManualPeak> peaks;
        for (double nm : measuredNm) peaks.push_back({nm, 1000.0, 0, 0});
        PairingInputs in;
        in.table = &HgArLineTable();
        in.peaks = &peaks;
        in.startPeak = 0;
        in.startWavelength = c.startLine;
        in.minSpread = 0.8f, in.maxSpread = 1.5f;
        in.wavelengthAxis = c.wavelengthAxis;
        std::vector<ManualLine> lines;
        plat::testing::ScriptedPrompt none;
        ASSERT_TRUE(PairLinesWithPeaks(in, lines)) << c.what;
        std::string paired;
        for (const ManualLine& l : lines) {
            paired += plat::CrtFormat(" %.2f", l.wavelength);
            EXPECT_LE(std::fabs(l.position - l.wavelength), 5.0) << c.what;
        }
        EXPECT_EQ(paired, c.wanted) << c.what;
    }
}

// A fit is no calibration when its lines are out of order or its axis reaches 0 nm: worked out by hand for
// the model a + b x (c = d = 0) over pixels 0 .. 1023.
TEST(ManualCalibration, AFitOutOfOrderOrBelowZeroIsRefused) {
    auto line = [](double pixel, double nm, bool used = true) {
        ManualLine l;
        l.position = pixel, l.wavelength = nm, l.used = used;
        return l;
    };
    const struct {
        const char* what;
        std::vector<ManualLine> lines;
        CalCoefficients k;
        std::string refusal;  // the start of the reason; empty: a calibration
    } cases[] = {
        {"in order", {line(465, 404.66), line(536, 435.84), line(787, 546.08)}, {200, 0.44, 0, 0}, ""},
        {"out of order",
         {line(465, 404.66), line(536, 546.08), line(787, 435.84)},
         {200, 0.44, 0, 0},
         "Lines out of order: pixel 536.000 is 546.080 nm, pixel 787.000 is 435.840 nm."},
        {"out of order, not used",
         {line(465, 404.66), line(536, 546.08, false), line(787, 435.84)},
         {200, 0.44, 0, 0},
         ""},
        // 253.652 at pixel 465 and 706.72 at 1083 (the pairs): a = 253.652 - 465 b with b = 0.733;
        // at pixel 0 the axis is at -87.2 nm.
        {"below 0 nm",
         {line(465, 253.652), line(1083, 706.72)},
         {253.652 - 465 * (453.068 / 618), 453.068 / 618, 0, 0},
         "The fit's axis runs from -87.249 to 662.733 nm"},
    };
    for (const auto& c : cases) {
        const std::string why = ManualFitRefusal(c.lines, c.k, 0, 1023);
        if (c.refusal.empty()) {
            EXPECT_EQ(why, "") << c.what;
        } else {
            EXPECT_EQ(why.rfind(c.refusal, 0), 0u) << c.what << ": " << why;
        }
    }
}

// The editor's "Pixel" column and back: pixel numbers from the axis values, linear between entries.
TEST(ManualCalibration, PositionsAndPixelsConvertBothWays) {
    const std::vector<float> axis{200.0f, 200.44f, 200.88f, 201.32f};
    const std::vector<int16_t> pixels{1, 2, 3, 4};
    for (double pixel : {1.0, 2.5, 3.25, 4.0}) {
        const double nm = 200.0 + 0.44 * (pixel - 1);
        EXPECT_NEAR(PositionAtPixel(axis, pixels, pixel), nm, 1e-5) << pixel;
        EXPECT_NEAR(PixelAtPosition(axis, pixels, nm), pixel, 1e-4) << pixel;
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
