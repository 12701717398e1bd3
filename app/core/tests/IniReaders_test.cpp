// The INI readers with their default file and prompt, the configuration values, hex text and whole-file
// reads.
#include <gtest/gtest.h>

#include "IniReaders.h"
#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "plat/Paths.h"

namespace {

using plat::testing::ScriptedPrompt;
using plat::testing::TempHome;
using plat::testing::WriteTextFile;

// The table fixes how odd input is read with a limit of 8. No prefix is needed, and a character
// that is no hex digit holds a place as zero, so ffz1 gives FF01. Once the text is longer than
// eight characters, each prefix character costs a leading digit: $12345678 loses the 1, and
// 0x12345678 loses the 1 and the 2. Empty text and a lone $ give 0.
TEST(ParseHexText, WalksTheLastDigits) {
    struct Case {
        const char* text;
        uint32_t value;
    };
    const Case cases[] = {
        {"12AB", 0x12AB},
        {"FFFFFFFF", 0xFFFFFFFF},
        {"0FFFFFFFF", 0xFFFFFFFF},
        {"1FFFFFFFF", 0xFFFFFFFF},
        {"$1234567", 0x1234567},
        {"$12345678", 0x2345678},
        {"0x12345678", 0x345678},
        {"0x00ff", 0xFF},
        {"ffz1", 0xFF01},
        {"", 0},
        {"$", 0},
        {"310", 0x310},
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<uint32_t>(lumo32ini::ParseHexText(c.text, 8)), c.value) << c.text;
    // As 32 unsigned bits, -1 is FFFFFFFF, which is why the table lists that value for this text.
    // A caller cannot tell the two apart by the result alone.
    EXPECT_EQ(lumo32ini::ParseHexText("1FFFFFFFF", 8), -1) << "a ninth significant digit does not fit";
}

// Each test starts with a setup file and a default file of its own. Name stands in both with
// different values, so a read shows which file won, and OnlyDefault can come only from the default
// file.
class IniFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteTextFile(
            file,
            "[Board]\r\nCount=12\r\nAddr=0x310\r\nGain=1.25\r\nName=Unit A\r\nEmpty=\r\nBad=ReadError\r\n");
        WriteTextFile(plat::ResolvePath(lumo32ini::kDefaultIniFile),
                      "[Board]\r\nOnlyDefault=7\r\nName=Default\r\n");
    }
    // Must stay above file, whose initializer uses it: members are initialized in the order they
    // are declared.
    TempHome home;
    std::string file = home / "setup.stp";
};

TEST_F(IniFiles, ValuesComeFromTheFileThenTheDefaultFileWithoutPrompt) {
    // No message is scripted, so a prompt during these reads would count as unexpected.
    ScriptedPrompt prompts;
    bool stop = false;
    // Section and entry are written here in lower case, unlike in the file, and must still match.
    EXPECT_EQ(lumo32ini::GetIntFromINI(stop, file, "board", "count"), 12);
    EXPECT_EQ(lumo32ini::GetHexFromINI(stop, file, "Board", "Addr"), 0x310);
    EXPECT_DOUBLE_EQ(lumo32ini::GetDoubleFromINI(stop, file, "Board", "Gain"), 1.25);
    EXPECT_FLOAT_EQ(lumo32ini::GetFloatFromINI(stop, file, "Board", "Gain"), 1.25f);
    EXPECT_EQ(lumo32ini::GetStringFromINI(stop, file, "Board", "Name"), "Unit A");
    EXPECT_EQ(lumo32ini::GetIntFromINI(stop, file, "Board", "OnlyDefault"), 7);
    EXPECT_FALSE(stop);
}

TEST_F(IniFiles, MissingEntryAsksAndNoStopsTheFollowingReads) {
    ScriptedPrompt prompts;
    prompts
        .ExpectMessage("File: " + file + "\nSection: Board\nEntry: Missing\nNot found\n Continue ?",
                       plat::IDYES)
        .ExpectMessage("Entry: Bad", plat::IDNO);
    // One flag is passed through all the reads. Yes leaves it false and the missing value becomes
    // 0, while No sets it, and later reads then return 0 or empty text even for entries that
    // exist.
    bool stop = false;
    EXPECT_EQ(lumo32ini::GetIntFromINI(stop, file, "Board", "Missing"), 0);
    EXPECT_FALSE(stop);
    EXPECT_EQ(lumo32ini::GetStringFromINI(stop, file, "Board", "Bad"), "")
        << "\"ReadError\" counts as missing";
    EXPECT_TRUE(stop);
    EXPECT_EQ(lumo32ini::GetIntFromINI(stop, file, "Board", "Count"), 0) << "a stopped caller reads nothing";
    EXPECT_EQ(lumo32ini::GetStringFromINI(stop, file, "Board", "Name"), "");
    // Two messages for four reads show that the reads after No asked nothing. The assertion also
    // protects the indexing below.
    ASSERT_EQ(prompts.Seen().size(), 2u);
    EXPECT_EQ(prompts.Seen()[0].caption, "GetIntFromINI");
    EXPECT_EQ(prompts.Seen()[1].caption, "GetStringFromINI");
    // The mask leaves only the button set, so other bits in the type, such as an icon, do not
    // matter.
    EXPECT_EQ(prompts.Seen()[0].type & plat::MB_TYPEMASK, plat::MB_YESNO);
    EXPECT_EQ(prompts.Beeps(), 2);
}

TEST_F(IniFiles, EmptyNumberIsMissingAndHexUsesTheIntCaption) {
    ScriptedPrompt prompts;
    prompts.ExpectMessage("Entry: Empty", plat::IDYES).ExpectMessage("Entry: Nope", plat::IDYES);
    bool stop = false;
    // The entry exists but has no text after the equals sign. For a number that is the same as no
    // entry, so the prompt appears and Yes gives 0.
    EXPECT_EQ(lumo32ini::GetFloatFromINI(stop, file, "Board", "Empty"), 0.0f);
    EXPECT_EQ(lumo32ini::GetHexFromINI(stop, file, "Board", "Nope"), 0);
    EXPECT_EQ(prompts.Seen()[0].caption, "GetFloatFromINI");
    EXPECT_EQ(prompts.Seen()[1].caption, "GetIntFromINI");
}

TEST_F(IniFiles, ConfigValuesReportWhetherFound) {
    struct Case {
        const char* key;
        int value;
        int found;
    };
    // Absent and empty entries both give the default -5 and report not found. Name holds the text
    // Unit A, which counts as found although it converts to 0 and not to the default.
    const Case cases[] = {{"Count", 12, 1}, {"Absent", -5, 0}, {"Empty", -5, 0}, {"Name", 0, 1}};
    for (const Case& c : cases) {
        // Starting at -1, which is neither answer, reveals a reader that leaves the flag
        // untouched.
        int found = -1;
        EXPECT_EQ(lumo32ini::ReadConfigInt(found, file, "Board", c.key, -5), c.value) << c.key;
        EXPECT_EQ(found, c.found) << c.key;
    }
    int found = -1;
    EXPECT_EQ(lumo32ini::ReadConfigString(found, file, "Board", "Absent", "dflt"), "dflt");
    EXPECT_EQ(found, 0);
    EXPECT_FLOAT_EQ(lumo32ini::ReadConfigDouble(found, file, "Board", "Gain", 2.0f), 1.25f);
    EXPECT_EQ(found, 1);
}

TEST_F(IniFiles, ConfigWritersKeepTheFileFormats) {
    std::string config = home / "config.txt";
    EXPECT_EQ(lumo32ini::WriteConfigInt(config, "Lumo32", "nSources", 3), 1);
    EXPECT_EQ(lumo32ini::WriteConfigDouble(config, "View0", "WavelenStart0", 200.0f), 1);
    EXPECT_EQ(lumo32ini::WriteConfigDouble(config, "View0", "WavelenStop0", 1234.5f), 1);
    // 300 characters are written, but only 255 come back in the check below, so a longer value
    // does not survive the round trip.
    EXPECT_EQ(lumo32ini::WriteConfigString(config, "Source0", "SetupFilename", std::string(300, 's')), 1);
    int found = 0;
    EXPECT_EQ(lumo32ini::ReadConfigInt(found, config, "LUMO32", "nSources", 1), 3);
    // Reading the number back as text shows its stored form: 200 without a decimal point, and
    // 1234.5 without trailing zeros.
    EXPECT_EQ(lumo32ini::ReadConfigString(found, config, "View0", "WavelenStart0", ""), "200");
    EXPECT_EQ(lumo32ini::ReadConfigString(found, config, "View0", "WavelenStop0", ""), "1234.5");
    EXPECT_EQ(lumo32ini::ReadConfigString(found, config, "Source0", "SetupFilename", "").size(), 255u);
    WriteTextFile(home / "plain", "");
    EXPECT_EQ(lumo32ini::WriteConfigInt(home / "plain/x.txt", "a", "b", 1), 0)
        << "a folder that is a file cannot be written";
}

TEST_F(IniFiles, TextLinesReadTheWholeFile) {
    std::string path = home / "notes.txt";
    // The last line has no line break but still counts, which makes three. Both kinds of line
    // break must come back unchanged.
    WriteTextFile(path, "first\r\nsecond\nthird");
    int lines = 0;
    std::string text;
    EXPECT_EQ(lumo32ini::ReadTextLines(path, lines, text), 1);
    EXPECT_EQ(lines, 3);
    EXPECT_EQ(text, "first\r\nsecond\nthird");
    EXPECT_EQ(lumo32ini::ReadTextLines(home / "missing.txt", lines, text), 0);
}

TEST_F(IniFiles, TextLinesStopAfter16384Lines) {
    std::string path = home / "long.txt";
    std::string body;
    // Six lines more than the limit. The read still reports success, and the text holds 16384
    // lines of two characters, 32768 in all.
    for (int i = 0; i < 16390; ++i) body += "x\n";
    WriteTextFile(path, body);
    int lines = 0;
    std::string text;
    EXPECT_EQ(lumo32ini::ReadTextLines(path, lines, text), 1);
    EXPECT_EQ(lines, 16384);
    EXPECT_EQ(text.size(), 16384u * 2);
}

}  // namespace
