/*
 * Checks the DF1 writer and reader against each other and against literal file text, then the text
 * describing a file's size and time and the titles and fields written to a profile file. Each test
 * makes its TempHome before any file call, and a path such as c:\vrn32\s.df1 is then found under
 * c/vrn32 in that home. Reads go through one helper whose arrays and count start at marker values,
 * so a test can tell what the reader left untouched.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "BoardDataFiles.h"
#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "plat/Paths.h"
#include "plat/Profile.h"

// DF1 files, the file information text and the data-header fields of the board library.
namespace vrn32nt {
namespace {

constexpr int kCapacity = 64;

// The -7 and -1 are values no case here produces, so finding them after a call means the reader
// did not write there.
struct Df1Read {
    int result = -1, count = -1;
    std::vector<float> x = std::vector<float>(kCapacity, -7.0f), y = std::vector<float>(kCapacity, -7.0f);
};

// The arrays are kCapacity long whatever capacity is passed, so a larger argument would let the
// reader write past their ends.
Df1Read Read(const char* path, int capacity = kCapacity) {
    Df1Read r;
    r.result = ReadDF1File(r.x.data(), r.y.data(), path, &r.count, capacity);
    return r;
}

TEST(Df1File, BothFormsReadBackTheirValuesOnTheHeadersAxis) {
    plat::testing::TempHome home;
    const std::vector<float> y = {1.5f, -2.25f, 1e-3f, 65535.0f, 0.0f};
    for (const bool binary : {true, false}) {
        SCOPED_TRACE(binary);
        Df1Header h;
        h.binary = binary;
        h.comment = "lamp";
        h.text = "second";
        // The axis must match the five values of y: (402 - 400) / 0.5 + 1 = 5 points, the last at
        // 402.
        h.firstX = 400.0f, h.lastX = 402.0f, h.step = 0.5f;
        ASSERT_EQ(WriteDF1File("c:\\vrn32\\s.df1", h, y.data(), int(y.size())), 1);
        const std::string text = plat::testing::ReadTextFile(home / "c/vrn32/s.df1");
        // Searching backward from position 0 can match only at the start of the file, so this is a
        // prefix test. What follows 204 on its line is not compared.
        EXPECT_EQ(text.rfind(binary ? "\r\n 1 DF1B\r\n 100 c:\\vrn32\\s.df1\r\n 202 lamp\r\n 204 "
                                    : "\r\n 1 DF1A\r\n 100 c:\\vrn32\\s.df1\r\n 202 lamp\r\n 204 ",
                             0),
                  0u);
        EXPECT_NE(text.find(" 220 second\r\n 802 400\r\n 804 402\r\n 806 0.5\r\n 9999 \r\n\r\n"),
                  std::string::npos);
        const Df1Read r = Read("c:\\vrn32\\s.df1");
        ASSERT_EQ(r.result, 1);
        ASSERT_EQ(r.count, 5);
        for (int i = 0; i < 5; ++i) {
            EXPECT_FLOAT_EQ(r.x[i], 400.0f + 0.5f * float(i));
            EXPECT_FLOAT_EQ(r.y[i], y[size_t(i)]);
        }
    }
}

// What a reader cannot take is refused with nothing written; a short file gives what it holds; a header
// promising more than the caller holds gives the caller's capacity.
TEST(Df1File, BadHeadersAreRefusedAndCountsStayWithinTheCaller) {
    plat::testing::TempHome home;
    // Everything ahead of the axis lines, so the cases that use it differ only in 802, 804, 806
    // and what follows.
    const std::string head = "\r\n 1 DF1A\r\n 100 p\r\n 202 \r\n 204 d\r\n 205 t\r\n 220 \r\n";
    struct Case {
        const char* name;
        std::string file;
        int result, count;
    };
    // A count of -1 means the reader never set it. The short file promises (5 - 1) / 1 + 1 = 5
    // points but has two rows, giving 2; the last promises about 10^9 and has no rows, so it is
    // accepted with count 0.
    const Case cases[] = {
        {"no blank first line", "x\r\n 1 DF1A\r\n", 0, -1},
        {"other kind", "\r\n 1 DF1C\r\n", 0, -1},
        {"header cut short", head + " 802 1\r\n", 0, -1},
        {"zero step", head + " 802 1\r\n 804 5\r\n 806 0\r\n 9999 \r\n\r\n1\t\n", 0, -1},
        {"last below first", head + " 802 5\r\n 804 1\r\n 806 1\r\n 9999 \r\n\r\n1\t\n", 0, -1},
        {"short data", head + " 802 1\r\n 804 5\r\n 806 1\r\n 9999 \r\n\r\n7\t\n8\t\n", 1, 2},
        {"more than the caller holds", head + " 802 0\r\n 804 1e9\r\n 806 1\r\n 9999 \r\n", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::testing::WriteTextFile(home / "c/vrn32/bad.df1", c.file);
        const Df1Read r = Read("c:\\vrn32\\bad.df1");
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.count, c.count);
        // Only a refusal must leave the arrays alone: an accepted file gets its axis filled even
        // without data rows, as the check after the loop shows.
        if (c.result == 0) {
            EXPECT_EQ(r.x[0], -7.0f);
        }
    }
    EXPECT_EQ(Read("c:\\vrn32\\missing.df1").result, 0);
    // The axis of a file promising 10^9 points stops at the caller's capacity.
    plat::testing::WriteTextFile(home / "c/vrn32/bad.df1",
                                 head + " 802 0\r\n 804 1e9\r\n 806 1\r\n 9999 \r\n");
    // One element beyond the stated capacity serves as a guard: x[63] must become 63 while x[64]
    // keeps its -7.
    std::vector<float> x(kCapacity + 1, -7.0f), y(kCapacity + 1, -7.0f);
    int count = -1;
    EXPECT_EQ(ReadDF1File(x.data(), y.data(), "c:\\vrn32\\bad.df1", &count, kCapacity), 1);
    EXPECT_EQ(x[kCapacity - 1], float(kCapacity - 1));
    EXPECT_EQ(x[kCapacity], -7.0f);
}

TEST(FileInfo, SizeAndAccessTimeOrEmpty) {
    plat::testing::TempHome home;
    plat::testing::WriteTextFile(home / "c/vrn32/f.txt", std::string(1234, 'x'));
    std::string text = "old";
    EXPECT_EQ(FileInfoText("c:\\vrn32\\f.txt", text), 1);
    // The whole string must match, including the two spaces after Bytes and the closing newline; a
    // one-digit day may be padded with a space.
    EXPECT_TRUE(std::regex_match(text, std::regex("1234 Bytes  [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d "
                                                  "\\d\\d:\\d\\d:\\d\\d \\d{4}\n")))
        << text;
    // The text still holds the previous file's description here, so a failed call has to clear it.
    EXPECT_EQ(FileInfoText("c:\\vrn32\\none.txt", text), 0);
    EXPECT_EQ(text, "");
}

TEST(DataHeaderFields, TitlesAndFieldTextsGoUnderDataHeader) {
    plat::testing::TempHome home;
    plat::testing::ScriptedPrompt prompts;
    auto unit = std::make_unique<vrn32::UnitState>();
    // Only slot 1 gets a document; slot 2 stays null for the last check.
    unit->Documents[1] = std::make_unique<vrn32::DocumentRecord>();
    vrn32::DocumentLayout& layout = unit->Documents[1]->Layout;
    vrn32::SetText(layout.XTitle.Str, "Wavelength (nm)");
    vrn32::SetText(layout.YTitle.Str, "Counts");
    vrn32::SetText(layout.Fields[vrn32::DIntTime].Str, "Int. Time: 0.1");
    vrn32::SetText(layout.Fields[vrn32::DGainFile].Str, "Gain: none");
    vrn32::SetText(layout.Fields[vrn32::DFileName].Str, "not written");
    WriteDataHeaderFields(*unit, "c:\\vrn32\\page.ini", 1);
    const std::string file = "c:\\vrn32\\page.ini";
    EXPECT_EQ(plat::ReadProfileValue(file, "Data Header", "XTitle"), "Wavelength (nm)");
    EXPECT_EQ(plat::ReadProfileValue(file, "Data Header", "YTitle"), "Counts");
    EXPECT_EQ(plat::ReadProfileValue(file, "Data Header", "DIntTime"), "Int. Time: 0.1");
    EXPECT_EQ(plat::ReadProfileValue(file, "Data Header", "DGainFile"), "Gain: none");
    EXPECT_EQ(plat::ReadProfileValue(file, "Data Header", "DPeak"), "");
    // Five texts were set above, so twelve keys show that fields without text get an entry too.
    EXPECT_EQ(plat::ProfileKeyNames(file, "Data Header").size(), 12u);
    // A document that is not there writes nothing.
    WriteDataHeaderFields(*unit, "c:\\vrn32\\none.ini", 2);
    EXPECT_FALSE(plat::FileExists("c:\\vrn32\\none.ini"));
}

}  // namespace
}  // namespace vrn32nt
