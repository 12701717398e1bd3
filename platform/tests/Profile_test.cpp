/*
 * Drives the INI-file calls of plat against a real file under a temporary home folder and compares
 * both what the calls return and the exact bytes left on disk. The fixture writes the same
 * Windows-style text before each test, and a test edits that file or puts its own text in place.
 * Reads go mostly through one helper that turns the caller's raw buffer into a string, so lists
 * with embedded zeros can be compared whole. Tests of writes apply the same edit to a string copy
 * of the text and expect the file to equal it byte for byte.
 */
#include "plat/Profile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "TempHome.h"

namespace {

using plat::DWORD;
using plat::testing::ReadTextFile;
using plat::testing::TempHome;
using plat::testing::WriteTextFile;

// As a Windows program leaves a file: CR LF, quotes, mixed case, a key given twice, a section given twice.
const std::string kWindowsMade =
    "; setup written on the lab PC\r\n"
    "[Document]\r\n"
    "Title = \"  Quoted Title  \"\r\n"
    "Single='x'\r\n"
    "Half=\"open\r\n"
    "Empty=\r\n"
    "  IntegrationTime = 100 \r\n"
    "integrationtime=200\r\n"
    ";Commented=1\r\n"
    "NoEquals\r\n"
    "\r\n"
    "[BOARD]\r\n"
    "Name=pcb_usb2\r\n"
    "Gain=-3\r\n"
    "\r\n"
    "[document]\r\n"
    "Later=1\r\n";

// A literal with its embedded zeros.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
    // N counts the terminator the compiler appends, so N - 1 keeps just the written bytes: for
    // "\0\0" N is 3 and the result is two zeros. A plain conversion from const char* would stop at
    // the first zero.
    return std::string(text, N - 1);
}

// Keeps the returned count beside the text, because with a short buffer the two are checked
// separately.
struct Read {
    DWORD result;
    std::string text;
};

// A null section or key asks for a list, as in the call itself. The size must be at least 1, since
// the single-value branch relies on a terminator being written.
Read ReadString(const char* section, const char* key, const char* def, const std::string& file,
                DWORD size = 256) {
    // The fill is neither zero nor blank, so a terminator in the result must have been put there
    // by the call.
    std::vector<char> buffer(size + 1, '#');
    DWORD n = plat::GetPrivateProfileString(section, key, def, buffer.data(), size, file.c_str());
    if (section && key) return {n, std::string(buffer.data())};
    // A list runs up to its double zero.
    const std::string bytes(buffer.data(), size);
    // Both zeros stay in the text, so an empty list compares as two zeros. If no double zero is
    // found the full size is returned, and the comparison then shows what was in the buffer.
    const size_t end = bytes.find(Bytes("\0\0"));
    return {n, end == std::string::npos ? bytes : bytes.substr(0, end + 2)};
}

class ProfileTest : public ::testing::Test {
  protected:
    // Must be declared before the path below, which is built from it during construction.
    TempHome home;
    std::string file = home / "c/vrn32/setup.s$$";
    // Rewritten for each test, so a test may change or delete the file without affecting the next.
    void SetUp() override { WriteTextFile(file, kWindowsMade); }
};

// Covers lookup rules by pairs of section and key; "dflt" as the expected text means the key was
// not found, while "" means it was found with an empty value.
TEST_F(ProfileTest, ReadsAWindowsMadeFileAsWindowsDid) {
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    // One matching pair of quotes, single or double, is taken off and the blanks inside it stay; a
    // lone opening quote is kept as text. Blanks around the section and key that are asked for are
    // ignored, and so is case.
    const Case cases[] = {
        {"Document", "Title", "  Quoted Title  "},
        {"DOCUMENT", "single", "x"},
        {"document", "Half", "\"open"},
        {"Document", "Empty", ""},
        {"Document", "IntegrationTime", "100"},  // the first of a repeated key
        {"Document", "Commented", "dflt"},       // a comment is no key
        {"Document", "NoEquals", "dflt"},
        {"Document", "Later", "dflt"},  // a second section of the same name is not searched
        {"board", "NAME", "pcb_usb2"},
        {" Board ", "\tGain ", "-3"},
        {"Missing", "Title", "dflt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        // Windows drops trailing blanks of the default.
        Read r = ReadString(c.section, c.key, "dflt  ", file);
        EXPECT_EQ(r.text, c.expected);
        // The count leaves out the terminator, so it equals the length of the text.
        EXPECT_EQ(r.result, std::string(c.expected).size());
    }
    // A null default acts as an empty one when nothing is found.
    EXPECT_EQ(ReadString("Document", "Title", nullptr, home / "nofile.ini").text, "");
    EXPECT_EQ(ReadString("Document", "Title", "d", home / "nofile.ini").text, "d");
    // Windows paths find the file whatever the case of its name.
    EXPECT_EQ(ReadString("BOARD", "Name", "", "C:\\VRN32\\SETUP.S$$").text, "pcb_usb2");
    // Without a drive letter the path leads to the same file as the one on C: above.
    EXPECT_EQ(ReadString("BOARD", "Name", "", "\\Vrn32\\Setup.s$$").text, "pcb_usb2");
}

// A single value keeps at most size - 1 characters plus its terminator, while a list keeps at most
// size - 2 plus two zeros.
TEST_F(ProfileTest, CutsValuesAndListsToTheBuffer) {
    struct Case {
        const char* section;
        const char* key;
        DWORD size;
        DWORD result;
        std::string text;
    };
    // The section list is "Document", zero, "BOARD", zero, which is 9 + 6 = 15 bytes, and a
    // closing zero makes 16. So size 16 holds it whole and returns 15, while size 15 cuts it to 13
    // bytes plus two zeros and returns 13.
    const Case cases[] = {
        {"Board", "Name", 256, 8, "pcb_usb2"},
        {"Board", "Name", 9, 8, "pcb_usb2"},
        {"Board", "Name", 8, 7, "pcb_usb"},
        {"Board", "Name", 5, 4, "pcb_"},
        {"Board", "Name", 1, 0, ""},
        {nullptr, nullptr, 256, 15, Bytes("Document\0BOARD\0\0")},
        {nullptr, nullptr, 16, 15, Bytes("Document\0BOARD\0\0")},
        {nullptr, nullptr, 15, 13, Bytes("Document\0BOAR\0\0")},
        {nullptr, nullptr, 2, 0, Bytes("\0\0")},
        {"board", nullptr, 256, 10, Bytes("Name\0Gain\0\0")},
        {"board", nullptr, 8, 6, Bytes("Name\0G\0\0")},
        {"Missing", nullptr, 8, 0, Bytes("\0\0")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section ? c.section : "(sections)") + " size " + std::to_string(c.size));
        Read r = ReadString(c.section, c.key, "", file, c.size);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.text, c.text);
    }
    // A repeated key is listed once, in its first spelling. The comment line, the line without an
    // equals sign and the key of the second section with this name are left out.
    Read keys = ReadString("document", nullptr, "", file);
    EXPECT_EQ(keys.text, Bytes("Title\0Single\0Half\0Empty\0IntegrationTime\0\0"));
    // With a size of 0 there is no room even for a terminator, so the single byte must stay as it
    // was.
    char untouched = '#';
    EXPECT_EQ(plat::GetPrivateProfileString("Board", "Name", "", &untouched, 0, file.c_str()), 0u);
    EXPECT_EQ(untouched, '#');
}

// The default is used only for a missing or empty value. Text that is present but has no leading
// number gives 0 instead.
TEST_F(ProfileTest, ReadsIntegersAsDecimalWithSign) {
    WriteTextFile(file,
                  "[Int]\r\nA=42\r\nB=-7\r\nC=+3\r\nD=12abc\r\nE=abc\r\nF=\r\nG=0x10\r\nH= 5 \r\n"
                  "I=99999999999\r\nJ=\"8\"\r\n");
    struct Case {
        const char* key;
        plat::UINT expected;
    };
    // Digits are read up to the first other character, so "12abc" gives 12 and "0x10" gives 0. A
    // number too large stops at INT_MAX, and quotes are taken off before the digits are read.
    const Case cases[] = {
        {"A", 42},         {"B", static_cast<plat::UINT>(-7)},
        {"C", 3},          {"D", 12},
        {"E", 0},          {"F", 1234},  // an empty value counts as missing
        {"G", 0},          {"H", 5},
        {"I", INT_MAX},    {"J", 8},
        {"Missing", 1234},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plat::GetPrivateProfileInt("int", c.key, 1234, file.c_str()), c.expected) << c.key;
    }
    // A negative default comes back converted to the unsigned return type, so the expected value
    // needs the same cast.
    EXPECT_EQ(plat::GetPrivateProfileInt("Int", "A", -1, (home / "none.ini").c_str()),
              static_cast<plat::UINT>(-1));
}

// Each step edits the expected text the same way as the file, so the steps build on one another
// and cannot be reordered.
TEST_F(ProfileTest, WriteChangesOnlyTheLineItWrites) {
    // A second name for the original file: it keeps the old text only if writes replace the file.
    const std::string original = file + ".orig";
    ASSERT_EQ(link(file.c_str(), original.c_str()), 0);

    ASSERT_EQ(plat::WritePrivateProfileString("document", "INTEGRATIONTIME", "150", file.c_str()), 1);
    std::string expected = kWindowsMade;
    // The old line is 26 bytes long with its blanks and CR LF. The new one keeps the key's
    // spelling from the file, not the caller's capitals, and drops the blanks; the later repeat of
    // the key stays as it is.
    expected.replace(expected.find("  IntegrationTime = 100 \r\n"), 26, "IntegrationTime=150\r\n");
    EXPECT_EQ(ReadTextFile(file), expected);
    EXPECT_EQ(ReadString("Document", "IntegrationTime", "", file).text, "150");

    // A key new to its section follows the section's last non-blank line.
    ASSERT_EQ(plat::WritePrivateProfileString("Board", "Offset", "12", file.c_str()), 1);
    // The 9 steps over "Gain=-3" and its CR LF, which puts the new key ahead of the blank line
    // that closes the section.
    expected.insert(expected.find("Gain=-3\r\n") + 9, "Offset=12\r\n");
    EXPECT_EQ(ReadTextFile(file), expected);

    // A new section goes to the end of the file.
    ASSERT_EQ(plat::WritePrivateProfileString("Page0", "Title", "A \"b\"", file.c_str()), 1);
    // An empty line is put before the new header. The quotes inside the value are written as given
    // and read back unchanged, because they do not enclose the whole value.
    expected += "\r\n[Page0]\r\nTitle=A \"b\"\r\n";
    EXPECT_EQ(ReadTextFile(file), expected);
    EXPECT_EQ(ReadString("page0", "title", "", file).text, "A \"b\"");

    // Writing the value a key already has leaves the file alone.
    struct stat mid;
    // Replacing a file gives it another inode number, so equal numbers before and after show that
    // no write took place.
    ASSERT_EQ(stat(file.c_str(), &mid), 0);
    ASSERT_EQ(plat::WritePrivateProfileString("BOARD", "name", "pcb_usb2", file.c_str()), 1);
    struct stat after;
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, mid.st_ino);
    EXPECT_EQ(ReadTextFile(original), kWindowsMade);  // written by replacing the file
}

// A changed or added line ends in CR LF even in a file that uses LF, while the line ends already
// there are kept. The last line "y=2" has none, so it is given CR LF as soon as something has to
// follow it.
TEST_F(ProfileTest, EditsLfFilesWithoutTouchingTheirOtherLines) {
    WriteTextFile(file, "[A]\nx=1\ny=2");
    ASSERT_EQ(plat::WritePrivateProfileString("A", "x", "9", file.c_str()), 1);
    EXPECT_EQ(ReadTextFile(file), "[A]\nx=9\r\ny=2");
    ASSERT_EQ(plat::WritePrivateProfileString("A", "z", "3", file.c_str()), 1);
    EXPECT_EQ(ReadTextFile(file), "[A]\nx=9\r\ny=2\r\nz=3\r\n");
    ASSERT_EQ(plat::WritePrivateProfileString("B", "k", "v", file.c_str()), 1);
    EXPECT_EQ(ReadTextFile(file), "[A]\nx=9\r\ny=2\r\nz=3\r\n\r\n[B]\r\nk=v\r\n");
}

TEST_F(ProfileTest, WriteCreatesFileAndFolders) {
    // The folder "vrn32" exists from the fixture and is found in spite of the capital V; "New" is
    // created as spelled. In an empty file the header comes first, with no blank line above it.
    ASSERT_EQ(plat::WritePrivateProfileString("S", "k", "v", "c:\\Vrn32\\New\\cfg.ini"), 1);
    EXPECT_EQ(ReadTextFile(home / "c/vrn32/New/cfg.ini"), "[S]\r\nk=v\r\n");
}

// Deleting a key removes each of its repeats in the section, unlike a write, which changes the
// first one only.
TEST_F(ProfileTest, NullValueDeletesKeyAndNullKeyDeletesSection) {
    ASSERT_EQ(plat::WritePrivateProfileString("DOCUMENT", "integrationTime", nullptr, file.c_str()), 1);
    std::string expected = kWindowsMade;
    expected.erase(expected.find("  IntegrationTime = 100 \r\n"), 26);
    // Its length is 21: 15 for the name, 1 for the equals sign, 3 for the digits and 2 for CR LF.
    expected.erase(expected.find("integrationtime=200\r\n"), 21);
    EXPECT_EQ(ReadTextFile(file), expected);

    // Both sections of this name go, although a read looks only in the first. Blank lines belong
    // to the section above them, so the one after "Gain=-3" remains.
    ASSERT_EQ(plat::WritePrivateProfileString("document", nullptr, nullptr, file.c_str()), 1);
    EXPECT_EQ(ReadTextFile(file),
              "; setup written on the lab PC\r\n[BOARD]\r\nName=pcb_usb2\r\nGain=-3\r\n\r\n");

    // Deleting what is not there succeeds and creates no file.
    EXPECT_EQ(plat::WritePrivateProfileString("X", nullptr, nullptr, (home / "none.ini").c_str()), 1);
    EXPECT_EQ(plat::WritePrivateProfileString("X", "k", nullptr, (home / "none.ini").c_str()), 1);
    struct stat st;
    EXPECT_NE(stat((home / "none.ini").c_str(), &st), 0);
}

TEST_F(ProfileTest, RefusedWritesLeaveTheFile) {
    WriteTextFile(home / "blocker", "a file where a folder should be");
    // The parent folder cannot be made because a plain file has its name, so the call returns 0.
    EXPECT_EQ(plat::WritePrivateProfileString("S", "k", "v", (home / "blocker/x.ini").c_str()), 0);

    struct Case {
        const char* section;
        const char* key;
        const char* value;
        const char* file;
    };
    // The table keeps pointers into this string, so it has to live as long as the cases do.
    const std::string f = file;
    // Apart from the null arguments, each row would not read back as the entry it was given as. A
    // line break would start another line, "]" would end the header early, and a key with "=" or a
    // leading ";" or "[" would be taken for something else.
    const Case cases[] = {
        {nullptr, "k", "v", f.c_str()},
        {"S", "k", "v", nullptr},
        {"S", "k", "line\r\nInjected=1", f.c_str()},
        {"S", "k", "a\nb", f.c_str()},
        {"S\r\n[T", "k", "v", f.c_str()},
        {"S]x", "k", "v", f.c_str()},
        {"S", "a=b", "v", f.c_str()},
        {"S", " ", "v", f.c_str()},
        {"S", ";k", "v", f.c_str()},
        {"S", "[k", "v", f.c_str()},
        {"", "k", "v", f.c_str()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plat::WritePrivateProfileString(c.section, c.key, c.value, c.file), 0);
        EXPECT_EQ(plat::GetLastError(), static_cast<DWORD>(plat::ERROR_INVALID_PARAMETER));
    }
    // Checked after the loop, so one comparison covers the refused rows together.
    EXPECT_EQ(ReadTextFile(file), kWindowsMade);
}

TEST_F(ProfileTest, SeesChangesMadeByOthers) {
    // This read has to come first: it gives the engine the old contents, which the later reads
    // must not return.
    EXPECT_EQ(ReadString("Board", "Gain", "", file).text, "-3");
    // Same size, same inode: only the modification time tells.
    std::string changed = kWindowsMade;
    changed.replace(changed.find("Gain=-3"), 7, "Gain=-4");
    WriteTextFile(file, changed);
    // The fixed time lies in January 1970, far from the time of the first write. Without it two
    // writes close together could carry the same time stamp.
    const timespec times[2] = {{1000000, 0}, {1000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(ReadString("Board", "Gain", "", file).text, "-4");

    WriteTextFile(file, "[Board]\r\nGain=5\r\n");
    EXPECT_EQ(ReadString("Board", "Gain", "", file).text, "5");
    std::remove(file.c_str());
    EXPECT_EQ(ReadString("Board", "Gain", "gone", file).text, "gone");
}

TEST_F(ProfileTest, LongLinesAndBinaryGarbageAreHarmless) {
    std::string garbage;
    // Holds each byte value once, including zero, CR, LF, brackets, the equals sign and the
    // semicolon, so it breaks into several lines when parsed.
    for (int i = 0; i < 256; ++i) garbage += static_cast<char>(i);
    const std::string longValue(1 << 20, 'y');
    // Puts a line of 1,048,576 characters ahead of the first header and ends in a header that a
    // line feed from the garbage cuts off before any "]".
    const std::string text = std::string(1 << 20, 'x') + "\r\n[Long]\r\nLong=" + longValue + "\r\n[Bin]\r\n" +
                             garbage + "\r\n" + Bytes("\0=\0\r\n") + "Key=ok\r\n[" + garbage;
    WriteTextFile(file, text);
    EXPECT_EQ(ReadString("Bin", "Key", "", file).text, "ok");
    Read cut = ReadString("Long", "Long", "", file, 60);
    EXPECT_EQ(cut.result, 59u);
    EXPECT_EQ(cut.text, std::string(59, 'y'));
    // The form that returns a string has no buffer to cut to, so the full value must come back.
    EXPECT_EQ(plat::ReadProfileValue(file, "Long", "Long"), longValue);
    // The names found in garbage are not compared; these calls only have to return.
    ReadString(nullptr, nullptr, "", file, 64);
    ReadString("Bin", nullptr, "", file, 64);

    ASSERT_EQ(plat::WritePrivateProfileString("Bin", "Key", "new", file.c_str()), 1);
    std::string expected = text;
    expected.replace(expected.find("Key=ok\r\n"), 8, "Key=new\r\n");
    // Comparing the complete text shows that the write carried zeros and the other odd bytes
    // through unchanged.
    EXPECT_EQ(ReadTextFile(file), expected);
}

// These forms tell an empty value from a missing one, which the buffer calls can do only by way of
// the default.
TEST_F(ProfileTest, CxxFormsOfTheEngine) {
    EXPECT_EQ(plat::ReadProfileValue(file, "document", "title"), "  Quoted Title  ");
    EXPECT_EQ(plat::ReadProfileValue(file, "Document", "Empty"), "");
    EXPECT_EQ(plat::ReadProfileValue(file, "Document", "Missing"), std::nullopt);
    EXPECT_EQ(plat::ReadProfileValue(home / "none.ini", "Document", "Title"), std::nullopt);
    EXPECT_EQ(plat::ProfileSectionNames(file), (std::vector<std::string>{"Document", "BOARD"}));
    EXPECT_EQ(plat::ProfileKeyNames(file, "board"), (std::vector<std::string>{"Name", "Gain"}));
    EXPECT_TRUE(plat::ProfileKeyNames(file, "none").empty());
    EXPECT_TRUE(plat::ProfileSectionNames(home / "none.ini").empty());
}

// A write reads the file, edits the text and puts it back, so two overlapping writes could drop
// one of the keys. Each thread has its own key names, which makes a lost write show up as a
// missing key among the 60.
TEST_F(ProfileTest, ThreadsWritingOneFileLoseNothing) {
    constexpr int kThreads = 4;
    constexpr int kKeys = 15;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int k = 0; k < kKeys; ++k) {
                const std::string key = "K" + std::to_string(t) + "_" + std::to_string(k);
                plat::WritePrivateProfileString("Threads", key.c_str(), std::to_string(k).c_str(),
                                                file.c_str());
                // The result is ignored; the call is there to mix reads with the writes of the
                // other threads.
                plat::GetPrivateProfileInt("Threads", key.c_str(), -1, file.c_str());
            }
        });
    }
    for (auto& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kKeys; ++k) {
            const std::string key = "K" + std::to_string(t) + "_" + std::to_string(k);
            // The default of -1 cannot equal an expected value, which lies between 0 and 14.
            EXPECT_EQ(plat::GetPrivateProfileInt("threads", key.c_str(), -1, file.c_str()),
                      static_cast<plat::UINT>(k));
        }
    }
    EXPECT_EQ(ReadString("Board", "Name", "", file).text, "pcb_usb2");
}

}  // namespace
