/*
 * Runs the INI readers and writers on real files in a temporary home, with a scripted prompt
 * answering the message boxes. The fixture writes a setup file and a defaults file, and the
 * readers go to the second when the first has no usable value. One IniReads travels through the
 * calls: it names the defaults and carries the stop flag, and once that flag is 1 later reads
 * leave their outputs alone. The writers are checked by reading their text back, and the last test
 * appends lines to a byte buffer instead of a file.
 */
#include "vrn32/IniHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"

namespace vrn32 {
namespace {

using plat::testing::ScriptedPrompt;
using plat::testing::TempHome;
using plat::testing::WriteTextFile;

constexpr const char* kFile = "c:\\vrn32\\unit.stp";
constexpr const char* kDefaults = "c:\\vrn32\\default.s$$";

class IniHelpersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The values are awkward on purpose: letters after a number, blanks round one, an entry
        // with nothing after the equals sign, and a string longer than a reader returns.
        WriteTextFile(home / "c/vrn32/unit.stp",
                      "[Setup]\r\nInt=12abc\r\nReal=  3.5  \r\nEmpty=\r\nText=READERROR\r\nLong=" +
                          std::string(70, 'x') + "\r\nQuoted=\"a b\"\r\nMinus=-7\r\nExp=5.e-007\r\n");
        WriteTextFile(home / "c/vrn32/default.s$$",
                      "[Setup]\nOnlyDefault=42\nText=from defaults\n[pcb_area]\nVoltsPerCount=0.000305\n");
        reads.defaultsPath = kDefaults;
    }
    TempHome home;
    IniReads reads;
};

struct NumberCase {
    const char* key;
    double value;
    int32_t integer;
};

// Parsing stops at the first character that does not belong to the number, so "12abc" gives 12.
// The integer reader also stops at the decimal point: "3.5" gives 3, and "5.e-007" gives 5 where
// the real reader gives 0.0000005. OnlyDefault is absent from the unit's file and comes from the
// defaults.
TEST_F(IniHelpersTest, NumbersParseAsTheRuntimeDid) {
    const NumberCase cases[] = {
        {"Int", 12, 12}, {"Real", 3.5, 3}, {"Minus", -7, -7}, {"Exp", 5e-7, 5}, {"OnlyDefault", 42, 42}};
    ScriptedPrompt prompts;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_DOUBLE_EQ(GetRealFromINI(reads, kFile, "Setup", c.key), c.value);
        EXPECT_EQ(GetIntFromINI(reads, kFile, "Setup", c.key), c.integer);
    }
    EXPECT_EQ(reads.stop, 0);
}

TEST_F(IniHelpersTest, StringsComeCutQuotedAndFromTheDefaults) {
    ScriptedPrompt prompts;
    char out[kIniValueChars + 1];
    GetStringFromINI(reads, kFile, "Setup", "Long", out);
    // 70 characters are in the file and 59 come back, so a longer value is shortened without a
    // prompt.
    EXPECT_EQ(std::string(out), std::string(59, 'x'));
    GetStringFromINI(reads, kFile, "Setup", "Quoted", out);
    EXPECT_STREQ(out, "a b");
    GetStringFromINI(reads, kFile, "Setup", "Text", out);  // READERROR counts as missing
    EXPECT_STREQ(out, "from defaults");
    GetStringFromINI(reads, kFile, "Setup", "Empty", out);  // an empty string is a value
    EXPECT_STREQ(out, "");
}

TEST_F(IniHelpersTest, MissingEntryAsksOnceAndNoStopsTheSequence) {
    ScriptedPrompt prompts;
    // The file where it really is.
    prompts.ExpectMessage("File: " + plat::ResolvePath(kFile) + "\nSection: Setup\nEntry: Empty\nNot found\n Continue ?",
                          plat::IDYES);
    // The entry exists but holds no text. A number reader counts that as not found and asks, while
    // the string reader accepts it as a value. Yes returns 0 and lets the sequence go on.
    EXPECT_EQ(GetIntFromINI(reads, kFile, "Setup", "Empty"), 0);
    EXPECT_EQ(reads.stop, 0);
    prompts.ExpectMessage("Entry: Nowhere", plat::IDNO);
    // No also returns 0, so the result alone cannot tell the two answers apart; the caller has to
    // look at stop.
    EXPECT_EQ(GetRealFromINI(reads, kFile, "Setup", "Nowhere"), 0.0);
    EXPECT_EQ(reads.stop, 1);
    prompts.VerifyAllShown();
    // An ASSERT, because the next lines index the second prompt and must not run if it was not
    // shown.
    ASSERT_EQ(prompts.Seen().size(), 2u);
    EXPECT_EQ(prompts.Seen()[1].caption, "GetRealFromINI");
    EXPECT_EQ(prompts.Seen()[1].type, plat::MB_YESNO | plat::MB_ICONQUESTION | plat::MB_TASKMODAL);

    // Stopped: nothing is read, nothing asked, strings stay as they were.
    EXPECT_EQ(GetIntFromINI(reads, kFile, "Setup", "Int"), 0);
    char out[kIniValueChars + 1] = "kept";
    GetStringFromINI(reads, kFile, "Setup", "Quoted", out);
    EXPECT_STREQ(out, "kept");
    float quiet = 9;
    // The entry Real is in the file and would read as 3.5; the result 0 and the untouched 9 show
    // that the stop flag is tested before any lookup.
    EXPECT_EQ(ReadIniValueQuiet(reads, kFile, "Setup", "Real", &quiet, "Setup"), 0);
    EXPECT_EQ(quiet, 9);
}

TEST_F(IniHelpersTest, MissingStringPromptsAndComesBackEmpty) {
    ScriptedPrompt prompts;
    prompts.ExpectMessage("Entry: Absent", plat::IDYES);
    char out[kIniValueChars + 1] = "old";
    GetStringFromINI(reads, kFile, "Setup", "Absent", out);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(prompts.Seen().at(0).caption, "GetStringFromINI");
}

TEST_F(IniHelpersTest, QuietReaderFallsBackToTheBoardSectionOnly) {
    ScriptedPrompt prompts;
    float value = -1;
    // Neither file has a Board section, so the value can only come from the section named last,
    // which is found in the defaults. The result is 1 when a value was stored and 0 when not, and
    // no prompt or stop follows a failure.
    EXPECT_EQ(ReadIniValueQuiet(reads, kFile, "Board", "VoltsPerCount", &value, "pcb_area"), 1);
    EXPECT_FLOAT_EQ(value, 0.000305f);
    // Set back to -1 so that the value stored by the first call cannot pass for one stored by the
    // next two.
    value = -1;
    EXPECT_EQ(ReadIniValueQuiet(reads, kFile, "Board", "VoltsPerCount", &value, ""), 0);
    EXPECT_EQ(ReadIniValueQuiet(reads, kFile, "Board", "VoltsPerCount", &value, "pcb_tchip"), 0);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(reads.stop, 0);
}

TEST_F(IniHelpersTest, ImageFirstReadersSearchTheImageThenTheDefaults) {
    ScriptedPrompt prompts;
    // The image has no section headers, so its keys are found by name alone. The L after 1024 ends
    // the number like any other letter.
    const char* image = "Title=x\r\nNumPtsUsed=1024L\r\nTempCommand=-10.5\r\nPix1=3\r\n";
    EXPECT_EQ(GetIntFromINI(reads, "flash", "Setup", "NumPtsUsed", image), 1024);
    EXPECT_DOUBLE_EQ(GetFloatFromINI(reads, "flash", "Setup", "TempCommand", image), -10.5);
    EXPECT_EQ(GetIntFromINI(reads, "flash", "Setup", "OnlyDefault", image), 42);
    float quiet = 0;
    EXPECT_EQ(ReadIniValueQuiet(reads, "flash", "Board", "VoltsPerCount", &quiet, "pcb_area", image), 1);
    EXPECT_FLOAT_EQ(quiet, 0.000305f);
    // Pix1 is in the image and Pix11 is not: a key has to match in full, or this read would return
    // 3. The file argument serves here as the name shown in the prompt.
    prompts.ExpectMessage("File: flash\nSection: Setup\nEntry: Pix11", plat::IDNO);
    EXPECT_EQ(GetIntFromINI(reads, "flash", "Setup", "Pix11", image), 0);
    EXPECT_EQ(reads.stop, 1);
}

struct WrittenCase {
    double value;
    const char* tenDigits;
    const char* precise;
};

TEST_F(IniHelpersTest, WritersUseTheRuntimeNumberForms) {
    // The first form has ten significant digits and keeps a decimal point on whole numbers ("1.",
    // "5.e-007"). The second has up to sixteen digits and no bare point. Exponents have three
    // digits in both.
    const WrittenCase cases[] = {{0.1, "0.1", "0.1"},
                                 {1, "1.", "1"},
                                 {7.4, "7.4", "7.4"},
                                 {100, "100.", "100"},
                                 {0.0000005, "5.e-007", "5e-007"},
                                 {0, "0.", "0"},
                                 {1.0 / 3, "0.3333333333", "0.3333333333333333"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tenDigits);
        WriteToIniFile(kFile, "Out", "Ten", c.value);
        WritePreciseToIniFile(kFile, "Out", "Precise", c.value);
        // A fresh state for each case, so a stop set by one failed read could not silence the
        // cases after it.
        IniReads r{0, kDefaults};
        char out[kIniValueChars + 1];
        GetStringFromINI(r, kFile, "Out", "Ten", out);
        EXPECT_STREQ(out, c.tenDigits);
        GetStringFromINI(r, kFile, "Out", "Precise", out);
        EXPECT_STREQ(out, c.precise);
        // Sixteen digits bring the double back within the few units in the last place that the
        // check allows; ten digits would not for 1/3.
        EXPECT_DOUBLE_EQ(GetDoubleFromINI(r, kFile, "Out", "Precise"), c.value);
    }
    // A float is written as the double it widens to.
    WriteToIniFile(kFile, "Out", "Float", 7.4f);
    WriteToIniFile(kFile, "Out", "Int", int32_t(-12));
    WriteToIniFile(kFile, "Out", "Cut", std::string(70, 'y').c_str());
    const std::string text = plat::testing::ReadTextFile(home / "c/vrn32/unit.stp");
    // The section did not exist before the first write, so the writer has to create it, with the
    // same CRLF line ends.
    EXPECT_NE(text.find("[Out]\r\nTen="), std::string::npos);
    EXPECT_NE(text.find("Float=7.400000095\r\nInt=-12\r\nCut=" + std::string(59, 'y') + "\r\n"),
              std::string::npos);
}

TEST_F(IniHelpersTest, FailedWriteSaysSoAndTheSequenceGoesOn) {
    // A plain file takes the folder's name, so nothing can be created beneath it and the write has
    // to fail.
    WriteTextFile(home / "c/blocked", "a file where a folder should be");
    ScriptedPrompt prompts;
    prompts.ExpectMessage("Unable to save [Setup] (Key) to INI file", plat::IDOK);
    // On failure the writer hands back the answer to its message box.
    EXPECT_EQ(WriteToIniFile("c:\\blocked\\x.stp", "Setup", "Key", "v"), plat::IDOK);
    EXPECT_EQ(prompts.Seen().at(0).caption, "WriteToIniFile");
    EXPECT_EQ(prompts.Seen().at(0).type, plat::MB_OK | plat::MB_ICONEXCLAMATION | plat::MB_TASKMODAL);
    EXPECT_EQ(prompts.Beeps(), 1);
}

TEST_F(IniHelpersTest, GraphRangeRoundTripsAndKeepsSixteenBitCounts) {
    GraphRange range;
    range.RangeXMin = 380, range.RangeXMax = 780.5f, range.YTickSpace = 0.25f;
    // 70000 does not fit sixteen bits. The text written is still "70000", but reading it back
    // keeps the low sixteen bits: 70000 - 65536 = 4464.
    range.XSmallTicks = 70000, range.YLabelPrec = 3;
    WriteGraphRange(kFile, "ZoomIn", range);
    // Writing also fills the text fields of the range passed in, which is why range cannot be
    // const.
    EXPECT_STREQ(range.Text[1], "780.5");
    EXPECT_STREQ(range.Text[8], "70000");
    GraphRange back;
    ReadGraphRange(reads, kFile, "ZoomIn", back);
    EXPECT_EQ(back.RangeXMin, 380);
    EXPECT_EQ(back.RangeXMax, 780.5f);
    EXPECT_EQ(back.YTickSpace, 0.25f);
    EXPECT_EQ(back.XSmallTicks, 4464);
    EXPECT_EQ(back.YLabelPrec, 3);
    EXPECT_STREQ(back.PrecText[1], "3");
}

TEST(ImageLineWriters, AppendLinesAndStopAtTheEnd) {
    uint8_t buffer[128] = {};
    ImageText image{buffer, buffer + sizeof buffer};
    AppendImageLong(image, "SaveFileIntvl", 5);
    AppendImageInt(image, "MAX_DATA", -1);
    AppendImageFloat(image, "AvgN", 0.1f);
    AppendImageFixed(image, "MC1", 1.5);
    AppendImageDouble(image, "ea", 1e-7);
    // Long values carry an L and integers do not. The fixed form has ten decimals, and 0.1f shows
    // the digits of the nearest float.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size_t(image.pos - buffer)),
              "SaveFileIntvl=5L\r\nMAX_DATA=-1\r\nAvgN=0.1000000015\r\nMC1=1.5000000000\r\nea=1e-007\r\n");
    uint8_t* before = image.pos;
    AppendImageArraysMarker(image);
    // The marker line is 31 characters with its line end, and the NUL after it is counted too, so
    // pos is left at the first byte behind the terminator.
    EXPECT_EQ(image.pos - before, 32);
    EXPECT_EQ(before[31], 0);

    // 79 bytes of lines and 32 of marker leave 17 of the 128, too few for this line. The writer
    // sets full and leaves pos where it was, so no part of a line counts as written.
    AppendImageString(image, "Title", std::string(100, 't').c_str());
    EXPECT_TRUE(image.full);
    EXPECT_EQ(image.pos - before, 32);
}

}  // namespace
}  // namespace vrn32
