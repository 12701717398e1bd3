/*
 * Checks how a unit gets its wavelength axis and how raw pixels are laid along it. A calibration
 * file goes through the headed text reader, and LoadWavelengthCalibration then fills the
 * wavelength table and the pixel index array, or leaves the unit as it was. The shift tests move
 * the wavelength table against a separate base table, so that a shift can be taken back. The pixel
 * map tests copy a raw frame into point order, either by the three pixel segments or by an index
 * array.
 */
#include "WavelengthCalibration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HeadedTextReader.h"
#include "ProcessingFixture.h"
#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "plat/NumberText.h"

namespace vrn32 {
namespace {

using plat::testing::ScriptedPrompt;
using plat::testing::TempHome;
using plat::testing::WriteTextFile;

// Rows of a calibration file: the data rows, then the three segments and the order row.
std::string CalibrationText(const std::vector<std::pair<float, float>>& rows, bool headed = true) {
    // Each row ends in a tab before its line end, so the reader has to accept an empty third
    // column. Without the header block the first line is already data.
    std::string text = headed ? "**Header1 Sampling Parameters**\nComment\tcal\n**HeaderEnd**\r\n" : "";
    for (const auto& [x, y] : rows) text += plat::CrtFormat("%.7g\t%.7g\t\n", x, y);
    return text;
}

// Builds points + 4 rows. The second column of the data rows stays 0, which leaves the pixel
// numbers to come from the segments; the table form puts pixel numbers there instead. The last row
// carries the order in its second column, 1 for ascending and -1 for descending.
std::vector<std::pair<float, float>> SegmentFile(int points, std::array<int, 6> segments, float order) {
    std::vector<std::pair<float, float>> rows;
    for (int i = 0; i < points; ++i) rows.push_back({400.0f + 0.5f * i, 0.0f});
    rows.push_back({float(segments[0]), float(segments[1])});
    rows.push_back({float(segments[2]), float(segments[3])});
    rows.push_back({float(segments[4]), float(segments[5])});
    rows.push_back({0.0f, order});
    return rows;
}

class Calibration : public ::testing::Test {
protected:
    void SetUp() override { unit = testing::MakeUnit(1024); }
    // Each call writes to the same cal.dat, so a path returned earlier leads to the newest text.
    std::string Write(const std::string& text) {
        const std::string path = home / "cal.dat";
        WriteTextFile(path, text);
        return path;
    }
    TempHome home;
    std::unique_ptr<UnitState> unit;
};

TEST_F(Calibration, SegmentFormLaysTheSegmentsOneAfterAnother) {
    ScriptedPrompt prompts;
    // The 1028 points are the 1024 wavelengths plus the three segment rows and the order row. The
    // message belongs to the last argument of 1 in the load below; the tests that pass 0 script no
    // message.
    prompts.ExpectMessage("Read successful.\nbuffer size = 16383,\npoints read = 1028");
    // A segment whose end is one below its start is empty, so 1025 to 1024 adds no pixels and the
    // first segment supplies all 1024.
    const auto file = Write(CalibrationText(SegmentFile(1024, {1, 1024, 1025, 1024, 1025, 1024}, 1.0f)));
    ASSERT_EQ(LoadWavelengthCalibration(*unit, file.c_str(), 1), 1);
    EXPECT_EQ(unit->NumPtsUsed, 1024);
    EXPECT_EQ(unit->NumPtsLive, 1024);
    EXPECT_EQ(unit->SA_DescendingOrder, 0);
    EXPECT_EQ(unit->Arrays.PixelIndexArray[0], 1);
    EXPECT_EQ(unit->Arrays.PixelIndexArray[1023], 1024);
    EXPECT_FLOAT_EQ(unit->Arrays.WavelengthTable[1023], 400.0f + 0.5f * 1023);
    EXPECT_EQ(prompts.Seen().back().caption, "Calibrate");
}

TEST_F(Calibration, ThreeSegmentsAndDescendingOrder) {
    unit->DualBeamMode = 1;
    // The segments hold 5, 3 and 2 pixels, which together match the 10 wavelengths. Their pixels
    // are stored in file order and not sorted, so 11 to 15 come before 1 to 3.
    const auto file = Write(CalibrationText(SegmentFile(10, {11, 15, 1, 3, 20, 21}, -1.0f)));
    ASSERT_EQ(LoadWavelengthCalibration(*unit, file.c_str(), 0), 1);
    EXPECT_EQ(unit->NumPtsUsed, 10);
    EXPECT_EQ(unit->NumPtsLive, 5);
    EXPECT_EQ(unit->SA_DescendingOrder, 1);
    const std::vector<int16_t> expected{11, 12, 13, 14, 15, 1, 2, 3, 20, 21};
    EXPECT_EQ(std::vector<int16_t>(unit->Arrays.PixelIndexArray.get(), unit->Arrays.PixelIndexArray.get() + 10),
              expected);
}

TEST_F(Calibration, TableFormTakesThePixelColumn) {
    // A pixel number with a fraction is cut and not rounded, so 7.9 becomes pixel 7. The number of
    // points follows the three data rows, although the first segment row spans 1024 pixels.
    std::vector<std::pair<float, float>> rows{{500.0f, 7.9f}, {501.0f, 3.0f}, {502.0f, 1000.0f},
                                              {1, 1024},       {1025, 1024},  {1025, 1024},
                                              {0, 1}};
    const auto file = Write(CalibrationText(rows, false));
    ASSERT_EQ(LoadWavelengthCalibration(*unit, file.c_str(), 0), 1);
    EXPECT_EQ(unit->NumPtsUsed, 3);
    EXPECT_EQ(unit->NumPtsLive, 3);
    EXPECT_EQ(unit->Arrays.PixelIndexArray[0], 7);
    EXPECT_EQ(unit->Arrays.PixelIndexArray[2], 1000);
    EXPECT_FLOAT_EQ(unit->Arrays.WavelengthTable[1], 501.0f);
}

// One damaged file. The name also becomes the test's name, so it has to be unique and made of
// letters, digits or underscores.
struct BadFile {
    const char* name;
    std::string text;
};

// Adds the file as a parameter to the fixture, so each bad file meets a freshly made unit of 1024
// pixels.
class BadCalibration : public Calibration, public ::testing::WithParamInterface<BadFile> {};

// A file that does not fit is refused with every table as it was.
TEST_P(BadCalibration, IsRefusedAndChangesNothing) {
    ScriptedPrompt prompts;
    prompts.ExpectMessage("Load Failed");
    // The name "missing" is special: nothing is written for it and the path leads to no file,
    // while "empty" does write a file with no text.
    const std::string file = std::string(GetParam().name) == "missing" ? home / "none.dat" : Write(GetParam().text);
    // Kept from before the load, to show afterwards that the wavelength table was not touched.
    const float firstNm = unit->Arrays.WavelengthTable[0];
    EXPECT_EQ(LoadWavelengthCalibration(*unit, file.c_str(), 1), 0);
    EXPECT_EQ(unit->NumPtsUsed, 1024);
    EXPECT_EQ(unit->Pix11, 1);
    EXPECT_EQ(unit->Arrays.PixelIndexArray[0], 1);
    EXPECT_EQ(unit->Arrays.WavelengthTable[0], firstNm);
    EXPECT_EQ(prompts.Seen().at(0).caption, "Calibrate");
}

// Most of these break a single rule. In tooFewRows the four rows are used up by the segments and
// the order, leaving no wavelengths. In negativePixel, -3 to 0 does match the 4 points in number,
// so only the range is at fault. Segment 10 to 5 ends more than one below its start and so does
// not count as empty. In liveLongerThanSegments 20 wavelengths meet 4 pixels, and in
// tablePixelOutside pixel 4000 is above 1024.
INSTANTIATE_TEST_SUITE_P(
    Files, BadCalibration,
    ::testing::Values(BadFile{"missing", ""}, BadFile{"empty", ""},
                      BadFile{"tooFewRows", CalibrationText({{1, 10}, {11, 10}, {11, 10}, {0, 1}})},
                      BadFile{"pixelAboveNumPix", CalibrationText(SegmentFile(4, {1, 2000, 2001, 2000, 2001, 2000}, 1))},
                      BadFile{"negativePixel", CalibrationText(SegmentFile(4, {-3, 0, 1, 0, 1, 0}, 1))},
                      BadFile{"segmentBackwards", CalibrationText(SegmentFile(4, {10, 5, 1, 0, 1, 0}, 1))},
                      BadFile{"liveLongerThanSegments", CalibrationText(SegmentFile(20, {1, 4, 5, 4, 5, 4}, 1))},
                      BadFile{"tablePixelOutside",
                              CalibrationText({{500, 5}, {501, 4000}, {1, 2}, {3, 2}, {3, 2}, {0, 1}})}),
    [](const auto& info) { return std::string(info.param.name); });

// Each file is read as written or refused naming the line: no row is made up, none is left out without a
// word.
TEST(HeadedTextReader, ReadsRowsAsWrittenOrRefusesNamingTheLine) {
    TempHome home;
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::pair<float, float>> expected;
        const char* refused;  // the refusal's words, nullptr when the file is read
    } cases[] = {
        {"plain", "1\t2\t\r\n3.5\t-4e2\t\r\n", {{1, 2}, {3.5f, -400}}, nullptr},
        {"emptyFirstLineIsAHeader", "\r\nkey\tvalue\n**HeaderEnd**\r\n5\t6\t\n", {{5, 6}}, nullptr},
        {"headerBlock",
         "**Header1 x**\nWaveUnits\tnm\n**HeaderEnd**\r\n  546.07\t1234\t\n",
         {{546.07f, 1234}},
         nullptr},
        {"headerWithoutEnd", "**Header1\nabc\n", {}, nullptr},
        {"empty", "", {}, nullptr},
        {"blankLineEnds", "1\t2\n\r\n\n", {{1, 2}}, nullptr},
        {"commaAndBlanks", "1, 2\n3 ;4\n", {{1, 2}, {3, 4}}, nullptr},
        {"thirdColumnPassedOver", "1\t2\t7\n3\t4\t8\n", {{1, 2}, {3, 4}}, nullptr},
        {"columnTitles", "Wavelength\tCounts\n400\t1\n401\t2\n", {{400, 1}, {401, 2}}, nullptr},
        // Behind a level table's rows its writer puts a key line and single pixel numbers, which are no rows.
        {"levelTableKeyLine", "2\t20\t\r\n1\t10\t\r\nFPScaler=0.5\r\n", {{2, 20}, {1, 10}}, nullptr},
        {"levelTablePixels",
         "2\t20\t\r\n1\t10\t\r\nCalPixels 2\t\r\n5\t\r\n7\t\r\n",
         {{2, 20}, {1, 10}},
         nullptr},
        // The damaged forms.
        {"rowShort", "1\t2\n9\n3\t4\n", {}, "holds \"9\" at line 2, where a pair of numbers belongs"},
        {"rowWithoutItsY", "400\t1\n401\t\n402\t3\n", {}, "holds \"401 \" at line 2"},
        {"valueNan", "400\t1\n401\tnan\n402\t3\n", {}, "holds \"401 nan\" at line 2"},
        {"valueMinusNan", "400\t-nan\n", {}, "holds \"400 -nan\" at line 1"},
        {"xInf", "**Header1\n**HeaderEnd**\r\ninf\t1\n", {}, "holds \"inf 1\" at line 3"},
        {"valueOutOfFloat", "400\t1e99\n", {}, "holds \"400 1e99\" at line 1"},
        {"numberRunIntoText", "400\t12abc\n", {}, "holds \"400 12abc\" at line 1"},
        {"cutInARow", "400\t1\n401\t2\n402\t", {}, "holds \"402 \" at line 3"},
        // The calibration file ends in "0\tN" with no line end: a whole pair is a row.
        {"lastRowWithoutLineEnd", "400\t1\n401\t2\n402\t3", {{400, 1}, {401, 2}, {402, 3}}, nullptr},
        {"rowsAfterABlankLine",
         "1\t2\n\n3\t4\n",
         {},
         "holds the row \"3 4\" at line 3, after its data ended at line 2"},
        {"rowsAfterText", "1\t2\n;;;;\n3\t4\n", {}, "after its data ended at line 2"},
        {"longLine",
         "1\t2\n" + std::string(300, ' ') + "3\t4\n",
         {},
         "holds a line longer than 255 characters at line 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = home / (std::string(c.name) + ".dat");
        WriteTextFile(path, c.text);
        std::vector<float> x(kHeadedFileMaxPoints), y(kHeadedFileMaxPoints);
        // Starts at a value no read can give, so a count of 0 shows that the reader set it, also
        // when it refuses.
        int count = -1;
        std::string notRead;
        const int read = ReadHeaderedTextFile(x.data(), y.data(), path.c_str(), &count, kHeadedFileMaxPoints,
                                              nullptr, &notRead);
        // Only part of the message is compared, so a case can name just the words that matter to
        // it. The arrays are not checked after a refusal.
        if (c.refused) {
            EXPECT_EQ(read, 0);
            EXPECT_EQ(count, 0);
            EXPECT_NE(notRead.find(c.refused), std::string::npos) << notRead;
            continue;
        }
        // A return of 1 means the file was read, even with no rows: the empty file gives 1 and a
        // count of 0.
        ASSERT_EQ(read, 1) << notRead;
        ASSERT_EQ(count, int(c.expected.size()));
        for (int i = 0; i < count; ++i) {
            EXPECT_FLOAT_EQ(x[i], c.expected[i].first);
            EXPECT_FLOAT_EQ(y[i], c.expected[i].second);
        }
    }
    std::vector<float> x(kHeadedFileMaxPoints), y(kHeadedFileMaxPoints);
    int count = -1;
    std::string notRead;
    EXPECT_EQ(ReadHeaderedTextFile(x.data(), y.data(), (home / "absent.dat").c_str(), &count,
                                   kHeadedFileMaxPoints, nullptr, &notRead),
              0);
    EXPECT_EQ(count, 0);
    // With no file there is no line to name, so the message is this fixed text.
    EXPECT_EQ(notRead, "cannot be read");
}

// More points than the arrays hold: counted for a caller that asks how many, refused for one that does not.
TEST(HeadedTextReader, MorePointsThanTheArraysHold) {
    TempHome home;
    std::string text;
    // The file gets 16383 + 10 = 16393 rows, ten more than the arrays take.
    for (int i = 0; i < kHeadedFileMaxPoints + 10; ++i) text += "1\t2\n";
    WriteTextFile(home / "long.dat", text);
    std::vector<float> x(kHeadedFileMaxPoints), y(kHeadedFileMaxPoints);
    int count = 0;
    long inFile = 0;
    // Passing inFile makes the surplus acceptable: the count stops at what the arrays hold, and
    // inFile receives the full number.
    EXPECT_EQ(ReadHeaderedTextFile(x.data(), y.data(), (home / "long.dat").c_str(), &count,
                                   kHeadedFileMaxPoints, &inFile),
              1);
    EXPECT_EQ(count, kHeadedFileMaxPoints);
    EXPECT_EQ(inFile, kHeadedFileMaxPoints + 10);
    std::string notRead;
    // The same file without inFile is refused, since the caller would otherwise not learn that
    // rows were dropped.
    EXPECT_EQ(ReadHeaderedTextFile(x.data(), y.data(), (home / "long.dat").c_str(), &count,
                                   kHeadedFileMaxPoints, nullptr, &notRead),
              0);
    EXPECT_EQ(notRead, "holds 16393 points, more than the 16383 it may hold");
}

TEST(WavelengthShift, AccumulatesWhileEnabledAndKeepsTheShiftWhenDisabled) {
    auto unit = testing::MakeUnit(8);
    UnitState& u = *unit;
    // The return value is the shift in force before the call, so the first call gives 0 and the
    // second 0.5, while the total becomes 1.0.
    EXPECT_EQ(ShiftWavelengthCal(u, 0.5f, 1), 0.0f);
    EXPECT_EQ(ShiftWavelengthCal(u, 0.5f, 1), 0.5f);
    EXPECT_FLOAT_EQ(u.Arrays.WavelengthTable[2], 401.0f + 1.0f);
    // The x values of the trace move together with the table.
    EXPECT_FLOAT_EQ(testing::TraceX(u, 0)[2], 402.0f);

    // Disabling puts the table back to its base values and ignores the 3.0 passed in; the
    // accumulated 1.0 can still be read back.
    ShiftWavelengthCal(u, 3.0f, 0);
    EXPECT_FLOAT_EQ(u.Arrays.WavelengthTable[2], 401.0f);
    float shift = 0;
    int enable = -1;
    GetWavelengthShift(u, &shift, &enable);
    EXPECT_EQ(shift, 1.0f);
    EXPECT_EQ(enable, 0);

    // Enabling again starts from the new shift, not the kept one.
    ShiftWavelengthCal(u, 0.25f, 1);
    EXPECT_FLOAT_EQ(u.Arrays.WavelengthTable[0], 400.25f);
    // Makes the table as it stands, with its 0.25 shift, the new base and clears the shift. Later
    // shifts therefore count from 400.25 and no longer from 400.
    InitManualWavelengthShift(u);
    EXPECT_FLOAT_EQ(u.Arrays.BaseWavelengthTable[0], 400.25f);
    EXPECT_FLOAT_EQ(u.Arrays.WavelengthTable[0], 400.25f);
    GetWavelengthShift(u, &shift, &enable);
    EXPECT_EQ(shift, 0.0f);
    EXPECT_EQ(enable, 0);
}

// Every axis passes here; the setup loads judge it with the damaged-file rules.
std::optional<std::string> AnyAxis(const float*, size_t, size_t) {
    // An empty optional means there is no objection to the axis.
    return std::nullopt;
}

TEST(WavelengthShift, SetupAppliesTheAutomaticCorrectionOrTheStoredShift) {
    auto unit = testing::MakeUnit(4);
    UnitState& u = *unit;
    u.wtc_Enable = 1;
    // In this mode the correction is worked out for each wavelength as wtc_m * nm + wtc_b and
    // subtracted: 0.001 * 400 + 0.5 = 0.9, so 400 becomes 399.1. The base table keeps 400.
    u.wtc_mode = 1;
    u.wtc_m = 0.001;
    u.wtc_b = 0.5;
    ApplyWavelengthSetup(u, &AnyAxis);
    EXPECT_FLOAT_EQ(u.Arrays.WavelengthTable[0], 400.0f - (0.4f + 0.5f));
    EXPECT_FLOAT_EQ(u.Arrays.BaseWavelengthTable[0], 400.0f);

    auto other = testing::MakeUnit(4);
    other->wtc_Enable = 1;
    // Without wtc_mode set here, the stored shift is added instead: point 1 goes from 400.5 to
    // 402.5.
    other->wtc_ShiftNm = 2.0f;
    ApplyWavelengthSetup(*other, &AnyAxis);
    EXPECT_FLOAT_EQ(other->Arrays.WavelengthTable[1], 402.5f);
}

TEST(PixelMap, SegmentsOrIndexArrayAndOutOfRangePixels) {
    auto unit = testing::MakeUnit(6);
    UnitState& u = *unit;
    // Pixels count from 1, so a frame of 6 pixels has 7 entries, with slot 0 in front of the first
    // pixel.
    for (int p = 0; p <= 6; ++p) u.Arrays.RawFrame[p] = float(10 * p);
    u.Pix11 = 4, u.Pix12 = 6, u.Pix21 = 1, u.Pix22 = 3, u.Pix31 = 7, u.Pix32 = 6;
    // Each offset is the number of points before the segment minus its first pixel, so that pixel
    // plus offset gives the output position. Pixel 4 goes to 4 - 4 = 0 and pixel 1 to 1 + 2 = 3;
    // the third segment, 7 to 6, is empty.
    u.iIndx1 = -4, u.iIndx2 = 3 - 1, u.iIndx3 = 6 - 7;
    std::vector<float> out(6, -1);
    MapPixelIndex(u, u.Arrays.RawFrame.get(), out.data(), nullptr);
    EXPECT_EQ(out, (std::vector<float>{40, 50, 60, 10, 20, 30}));

    // When an index array is given it is used in place of the segments. Pixels 9999 and -5 lie
    // outside the frame and give 0, while index 0 reads slot 0, which also holds 0 here.
    const int16_t index[] = {2, 9999, -5, 6, 0, 1};
    MapPixelIndex(u, u.Arrays.RawFrame.get(), out.data(), index);
    EXPECT_EQ(out, (std::vector<float>{20, 0, 0, 60, 0, 10}));
}

// Long enough for the wide loop and its tail: every point as the index says, 0 where the pixel is outside.
TEST(PixelMap, LongIndexArrayMatchesPointByPoint) {
    auto unit = testing::MakeUnit(40);
    UnitState& u = *unit;
    // No entry is 0, so a 0 in the output can only stand for a pixel outside the frame; slot 0
    // holds 1.
    for (int p = 0; p <= 40; ++p) u.Arrays.RawFrame[p] = float(3 * p + 1);
    // Fewer points than pixels, and an odd number, so that a loop taking an even number of points
    // at a time has some left over.
    u.NumPtsUsed = 37;
    std::vector<int16_t> index(37);
    // The step of 13 scatters the pixels and mixes valid ones with ones outside at both ends: i =
    // 0 gives -3, i = 4 gives 52 % 47 - 3 = 2 and i = 18 gives 43.
    for (int i = 0; i < 37; ++i) index[i] = static_cast<int16_t>((i * 13) % 47 - 3);  // -3 .. 43
    std::vector<float> out(38, -1.0f);
    MapPixelIndex(u, u.Arrays.RawFrame.get(), out.data(), index.data());
    for (int i = 0; i < 37; ++i) {
        const int p = index[i];
        EXPECT_EQ(out[i], p >= 0 && p <= 40 ? float(3 * p + 1) : 0.0f) << i;
    }
    // The extra element behind the 37 points still holds its fill value, so nothing was written
    // past NumPtsUsed.
    EXPECT_EQ(out[37], -1.0f);
}

}  // namespace
}  // namespace vrn32
