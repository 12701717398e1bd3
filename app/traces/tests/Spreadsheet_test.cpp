// The spreadsheet builder: file lists, header splitting, and the sheets it writes for each format.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "FakeProgress.h"
#include "ScriptedPrompt.h"
#include "SpcFixture.h"
#include "SpcTraceFile.h"
#include "Spreadsheet.h"
#include "TempHome.h"
#include "plat/Paths.h"

namespace {

using plat::testing::ReadTextFile;
using plat::testing::ScriptedPrompt;
using plat::testing::TempHome;
using plat::testing::WriteTextFile;

std::string Headed(const std::string& intTime, const std::string& data) {
    return "**Header1 Sampling Parameters**\nComment\tc\nIntTime\t" + intTime +
           "\t\n**Header3 Peak Table Data**\nNumPeaks\t1\t\nPeak No.\tWaveLength\tPeakValue\t\n0\t500\t9\t\n"
           "**HeaderEnd**\r\n" +
           data;
}

TEST(Spreadsheet, BlockFormPairsKeysAndTableColumns) {
    std::vector<std::string> keys, values;
    EXPECT_EQ(SplitHeaderPairs(keys, values, Headed("0.5", ""), 0, -1), 5);
    EXPECT_EQ(keys, (std::vector<std::string>{"Comment", "IntTime", "NumPeaks", "WaveLength", "PeakValue"}));
    EXPECT_EQ(values, (std::vector<std::string>{"c", "0.5", "1", "500", "9"}));
    EXPECT_EQ(SplitHeaderPairs(keys, values, Headed("0.5", ""), 0, 7), 5);
    EXPECT_EQ(values.back(), "");
    EXPECT_EQ(SplitHeaderPairs(keys, values, Headed("0.5", ""), 0, 3), 5);
    EXPECT_EQ(keys.size(), 3u);
    EXPECT_EQ(SplitHeaderPairs(keys, values, "Comment\tc\n", 0, -1), -1);
}

TEST(Spreadsheet, TabFormTakesOnePairPerLineAfterTheFirst) {
    std::vector<std::string> keys, values;
    EXPECT_EQ(SplitHeaderPairs(keys, values, "400\t0.5\r\n500\t0.25\r\n600\t\r\n", 1, -1), 2);
    EXPECT_EQ(keys, (std::vector<std::string>{"500", "600"}));
    EXPECT_EQ(values, (std::vector<std::string>{"0.25", "na"}));
    EXPECT_EQ(SplitHeaderPairs(keys, values, "only line", 1, 4), 0);
    EXPECT_EQ(keys.size(), 4u);
}

TEST(Spreadsheet, LineTokensEndWithTheText) {
    for (const std::string text : {"1\r\n\r\n3\r\n", "1\n\n3\n", "1\n\n3"}) {
        std::vector<std::string> tokens;
        std::string token;
        for (int at = 0; (at = GetNextLineToken(token, text, at)) > 0;) tokens.push_back(token);
        EXPECT_EQ(tokens, (std::vector<std::string>{"1", "na", "3"})) << text;
    }
}

class SheetFiles : public ::testing::Test {
  protected:
    std::string Sheet(SpreadsheetSettings s) {
        s.outputPath = home_ / "out.asc";
        std::filesystem::remove(s.outputPath);
        CTDatrixDispatch none;
        CreateSpreadsheet(none, s, progress_);
        return plat::FileExists(s.outputPath) ? ReadTextFile(s.outputPath) : "<none>";
    }
    TempHome home_;
    FakeProgress progress_;
};

TEST_F(SheetFiles, BaseNameModeCollectsTheNumberedRun) {
    for (const char* n : {"run01.txt", "run02.txt", "run03.txt", "run04.txt"}) WriteTextFile(home_ / n, "1\n");
    EXPECT_EQ(Sheet({home_ / "run01.txt", "", 3, false, 0, 2, false}), "run01\trun02\trun03\t\n1\t1\t1\t\n");
    std::filesystem::remove(home_ / "run02.txt");
    EXPECT_EQ(Sheet({home_ / "run01.txt", "", 3, false, 0, 2, false}), "run01\t\n1\t\n");
    EXPECT_EQ(Sheet({home_ / "absent01.txt", "", 3, false, 0, 2, false}), "<none>");
}

TEST_F(SheetFiles, WildcardModeListsEveryMatchingFile) {
    std::filesystem::create_directories(home_ / "d/sub.dat");
    for (const char* n : {"d/a.dat", "d/B.DAT", "d/c.txt"}) WriteTextFile(home_ / n, "1\n");
    std::vector<std::string> found = FindMatchingFiles(home_ / "d/", "*.dat");
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{home_ / "d/B.DAT", home_ / "d/a.dat"}));
}

TEST_F(SheetFiles, TraceFilesGiveHeaderRowsThenPoints) {
    WriteTextFile(home_ / "s01.dat", Headed("0.5", "400\t1\t\n401\t2\t\n"));
    WriteTextFile(home_ / "s02.dat", Headed("0.75", "400\t3\t\n"));
    EXPECT_EQ(Sheet({home_ / "s01.dat", "", 2, true, 0, 0, false}),
              "Filename\ts01\ts02\t\n"
              "Comment\tc\tc\t\nIntTime\t0.5\t0.75\t\nNumPeaks\t1\t1\t\nWaveLength\t500\t500\t\n"
              "PeakValue\t9\t9\t\n"
              "400\t1\t3\t\n401\t2\t\t\n");  // the file with the most points gives the rows
    EXPECT_EQ(Sheet({home_ / "s01.dat", "", 2, true, 0, 0, true}),
              "Filename\tComment\tIntTime\tNumPeaks\tWaveLength\tPeakValue\t\n"
              "s01\tc\t0.5\t1\t500\t9\t\ns02\tc\t0.75\t1\t500\t9\t\n");
    EXPECT_EQ(progress_.log.back(), "finish Header Write complete.");
    // Without header data the transposed sheet stays empty.
    EXPECT_EQ(Sheet({home_ / "s01.dat", "", 2, false, 0, 0, true}), "");
}

TEST_F(SheetFiles, ShorterTracesLeaveTheirCellsEmpty) {
    WriteTextFile(home_ / "s01.dat", "400\t1\t\n");
    WriteTextFile(home_ / "s02.dat", "400\t3\t\n401\t4\t\n");
    EXPECT_EQ(Sheet({home_ / "s01.dat", "", 2, false, 0, 0, false}), "Filename\ts01\ts02\t\n400\t1\t3\t\n401\t\t4\t\n");
}

// Every value stands on its own file's x: files on one axis (or the first points of it) share the rows; files
// on different axes, a cut line or a value that is no number leave no sheet and are named.
TEST_F(SheetFiles, EveryValueStandsOnItsOwnFilesAxis) {
    const struct {
        const char* what;
        const char* second;
        const char* sheet;   // "<none>": refused
        const char* said;    // the message, when refused
    } cases[] = {
        {"same axis", "400\t10\t\n401\t20\t\n402\t30\t\n",
         "Filename\tr01\tr02\t\n400\t1\t10\t\n401\t2\t20\t\n402\t3\t30\t\n", nullptr},
        {"first points of it", "400\t10\t\n401\t20\t\n", "Filename\tr01\tr02\t\n400\t1\t10\t\n401\t2\t20\t\n402\t3\t\t\n",
         nullptr},
        {"another axis", "900\t10\t\n950\t20\t\n1000\t30\t\n", "<none>", "the x axes of "},
        {"a longer other axis", "400\t10\t\n401.5\t20\t\n402\t30\t\n403\t40\t\n", "<none>", "the x axes of "},
        {"cut in a row", "400\t10\t\n401\t2", "<none>", "r02.dat: it ends in the middle of a line."},
        {"a row short", "400\t10\t\n401\t\n402\t30\t\n", "<none>", "r02.dat: line 2 holds"},
        {"a value nan", "400\t10\t\n401\tnan\t\n", "<none>", "r02.dat: line 2 holds \"401 nan \""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteTextFile(home_ / "r01.dat", "400\t1\t\n401\t2\t\n402\t3\t\n");
        WriteTextFile(home_ / "r02.dat", c.second);
        ScriptedPrompt prompts;
        if (c.said) prompts.ExpectMessage(std::string("Spreadsheet not written: "));
        EXPECT_EQ(Sheet({home_ / "r01.dat", "", 2, false, 0, 0, false}), c.sheet);
        prompts.VerifyAllShown();
        if (c.said) {
            ASSERT_EQ(prompts.Seen().size(), 1u);
            EXPECT_NE(prompts.Seen()[0].text.find(c.said), std::string::npos) << prompts.Seen()[0].text;
            EXPECT_NE(prompts.Seen()[0].text.find(home_ / "r02.dat"), std::string::npos) << prompts.Seen()[0].text;
        }
    }
}

TEST_F(SheetFiles, GenericTwoColumnFilesBecomeHeaderRows) {
    WriteTextFile(home_ / "g01.txt", "wl\tv\n500\t0.25\n600\t0.5\n");
    WriteTextFile(home_ / "g02.txt", "wl\tv\n500\t0.75\n600\t1\n");
    EXPECT_EQ(Sheet({home_ / "g01.txt", "", 2, false, 0, 1, false}),
              "Filename\tg01\tg02\t\n500\t0.25\t0.75\t\n600\t0.5\t1\t\n");
}

TEST_F(SheetFiles, SingleColumnRowsStopWithTheLastFile) {
    WriteTextFile(home_ / "n01.txt", "1\n2\n3\n");
    WriteTextFile(home_ / "n02.txt", "4\n5\n6\n7\n8\n");
    WriteTextFile(home_ / "n03.txt", "9\n10\n11\n12\n13\n");
    EXPECT_EQ(Sheet({home_ / "n01.txt", "", 3, false, 0, 2, false}),
              "n01\tn02\tn03\t\n1\t4\t9\t\n2\t5\t10\t\n3\t6\t11\t\n7\t12\t\n8\t13\t\n");
}

TEST_F(SheetFiles, CancelKeepsWhatWasWritten) {
    WriteTextFile(home_ / "s01.dat", Headed("0.5", "400\t1\t\n"));
    WriteTextFile(home_ / "s02.dat", Headed("0.5", "400\t1\t\n"));
    ScriptedPrompt prompts;
    prompts.ExpectMessage("Operation Cancelled");
    progress_.cancelAfter = 2;  // two files read, then Cancel during the header rows
    EXPECT_EQ(Sheet({home_ / "s01.dat", "", 2, true, 0, 0, false}), "Filename\ts01\ts02\t\nComment\tc\tc\t\n");
}

TEST_F(SheetFiles, UnchosenFormatOrSelectionWritesNothing) {
    WriteTextFile(home_ / "s01.dat", "400\t1\t\n");
    EXPECT_EQ(Sheet({home_ / "s01.dat", "", 1, false, -1, 0, false}), "<none>");
    EXPECT_EQ(Sheet({home_ / "s01.dat", "", 1, false, 0, -1, false}), "<none>");
}

using SpcSheet = SpcFixture;

TEST_F(SpcSheet, SpcFilesGiveTheirLogAsHeaderRows) {
    TraceSampling s;
    s.devices = {DeviceSampling{}};
    s.devices[0].intTime = 0.25f;
    const std::vector<float> x = {400, 500}, y = {1, 2};
    ASSERT_EQ(WriteSpcFile(*datrix_, s, x.data(), y.data(), 2, File("a.spc"), "c", {}, {}, {}, {}), 1);
    FakeProgress progress;
    CreateSpreadsheet(*datrix_, {File("a.spc"), File("a.asc"), 1, true, 0, 3, false}, progress);
    const std::string sheet = plat::testing::ReadTextFile(File("a.asc"));
    EXPECT_EQ(sheet.rfind("Filename\ta\t\n", 0), 0u) << sheet;
    EXPECT_NE(sheet.find("\nIntTime\t 0.25\t\n"), std::string::npos) << sheet;
    EXPECT_TRUE(sheet.ends_with("\n400\t1\t\n500\t2\t\n")) << sheet;
}

// Every input is read before the sheet is written: a damaged file in the set leaves no sheet, and an
// earlier sheet under the output name as it was.
TEST_F(SpcSheet, AnUnreadableInputLeavesNoSheet) {
    TraceSampling s;
    s.devices = {DeviceSampling{}};
    const std::vector<float> x = {400, 500}, y = {1, 2};
    ASSERT_EQ(WriteSpcFile(*datrix_, s, x.data(), y.data(), 2, File("a01.spc"), "c", {}, {}, {}, {}), 1);
    const std::string image = plat::testing::ReadTextFile(File("a01.spc"));
    plat::testing::WriteTextFile(File("a02.spc"), image.substr(0, image.size() / 3));
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "over an earlier sheet" : "no earlier sheet");
        std::filesystem::remove(File("a.asc"));
        if (earlier) plat::testing::WriteTextFile(File("a.asc"), "earlier sheet\n");
        ScriptedPrompt prompts;
        prompts.AnswerAllMessages(plat::IDOK);
        FakeProgress progress;
        try {
            CreateSpreadsheet(*datrix_, {File("a01.spc"), File("a.asc"), 2, true, 0, 3, false}, progress);
        } catch (const DatrixDispatchError&) {
            // The object's error ends the command; the program shows its text.
        }
        if (earlier) {
            EXPECT_EQ(plat::testing::ReadTextFile(File("a.asc")), "earlier sheet\n");
        } else {
            EXPECT_FALSE(plat::FileExists(File("a.asc")));
        }
        // Nothing half written is left beside it.
        for (const auto& entry : std::filesystem::directory_iterator(home_.path()))
            EXPECT_EQ(entry.path().filename().string().find("a.asc.tmp"), std::string::npos) << entry.path();
    }
}

}  // namespace
