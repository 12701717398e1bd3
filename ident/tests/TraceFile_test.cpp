// Target trace files: the forms they come in, and the ones that are refused.
#include "TraceFile.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Basis.h"
#include "TempHome.h"
#include "plat/Paths.h"

namespace rexid {
namespace {

using plat::testing::TempHome;
using plat::testing::WriteTextFile;

// Drives ReadTraceFile and WriteTraceFile through files written into a TempHome, a new one in each
// test. Tables pair file contents with the points expected back or with the reason for a refusal;
// further tests cover the longest trace, random bytes, a missing file, a Windows path and the
// written format. A refused file gives an empty optional and, when asked for, a reason that opens
// with the resolved path. A file without points still counts as readable, so an empty trace and no
// trace are different results.
struct TraceCase {
    const char* what;
    std::string contents;
    bool readable;
    std::vector<std::pair<float, float>> points;
};

TEST(ReadTraceFile, ReadsTheFormsTraceFilesComeIn) {
    const std::string header = "**Header\r\nTraceFile\tx.dat\r\nDate\t1/2/03\r\n**HeaderEnd**\r\n";
    // An empty line, or one without a number such as x, ends data that has begun, and the points
    // before it are kept. A row with one number, like 401 alone, refuses the whole file, and so
    // does text on the first line. The binary case holds zero bytes, so its length of 20 is passed
    // explicitly; otherwise the string would stop at the first of them.
    const std::vector<TraceCase> cases = {
        {"LF, no header", "400\t1.5\n401\t2.5\n", true, {{400, 1.5f}, {401, 2.5f}}},
        {"CR LF, no header", "400\t1.5\r\n401\t2.5\r\n", true, {{400, 1.5f}, {401, 2.5f}}},
        {"headed", header + "400\t1\t\r\n401\t2\t\r\n", true, {{400, 1}, {401, 2}}},
        {"headed, LF", "**Header\nA\tb\n**HeaderEnd**\n400 1\n", true, {{400, 1}}},
        {"header after an empty first line", "\r\nkey\tvalue\r\n**HeaderEnd**\r\n7 8\r\n", true, {{7, 8}}},
        {"separators", "  412.5 ; 0.125\r\n", true, {{412.5f, 0.125f}}},
        {"exponents", "4.125e+002\t1.5E-005\r\n", true, {{412.5f, 1.5e-5f}}},
        {"signs", "-1.5,+2\r\n", true, {{-1.5f, 2}}},
        {"dash between the columns", "412.5 - 0.125\r\n", true, {{412.5f, 0.125f}}},
        {"end-of-file character without its line end", "1 2\r\n3 4\r\n\x1a", true, {{1, 2}, {3, 4}}},
        {"empty line ends the data", "1 2\r\n3 4\r\n\r\n5 6\r\n", true, {{1, 2}, {3, 4}}},
        {"short line ends the data", "1 2\n3 4\nx\n5 6\n", true, {{1, 2}, {3, 4}}},
        {"blank line ends the data", "1 2\r\n   \r\n5 6\r\n", true, {{1, 2}}},
        {"end-of-file character", "1 2\r\n\x1a", true, {{1, 2}}},
        {"long line", "1 2" + std::string(400, ' ') + "\r\n3 4\r\n", true, {{1, 2}, {3, 4}}},
        {"empty file", "", true, {}},
        {"header only", header, true, {}},
        {"header without end", "**Header\r\nTraceFile\tx.dat\r\n400 1\r\n", false, {}},
        {"empty first line without header end", "\r\n400 1\r\n401 2\r\n", false, {}},
        {"one number", "400 1\r\n401\r\n", false, {}},
        {"text", "wavelength counts\r\n400 1\r\n", false, {}},
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\0", 20), false, {}},
    };
    TempHome home;
    for (const TraceCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = home / "trace.dat";
        WriteTextFile(path, c.contents);
        std::optional<TraceData> trace = ReadTraceFile(path);
        ASSERT_EQ(trace.has_value(), c.readable);
        if (!trace) continue;
        // Both lengths are asserted first because the loop below indexes the columns by the
        // expected count.
        ASSERT_EQ(trace->x.size(), c.points.size());
        ASSERT_EQ(trace->y.size(), c.points.size());
        for (size_t i = 0; i < c.points.size(); ++i) {
            EXPECT_FLOAT_EQ(trace->x[i], c.points[i].first);
            EXPECT_FLOAT_EQ(trace->y[i], c.points[i].second);
        }
    }
}

// A target is the whole trace or none: the largest trace is read, a longer one is refused rather than cut.
TEST(ReadTraceFile, ReadsTheLargestTraceAndRefusesALongerOne) {
    TempHome home;
    std::string text;
    // x runs from 0 to 16383, so the row 16384 added below is the first point over the limit. That
    // number is written out there and in the expected message, so a change of kMaxPoints has to be
    // carried into both.
    for (int i = 0; i < kMaxPoints; ++i) text += std::to_string(i) + "\t1\r\n";
    WriteTextFile(home / "largest.dat", text);
    std::optional<TraceData> trace = ReadTraceFile(home / "largest.dat");
    ASSERT_TRUE(trace);
    EXPECT_EQ(trace->y.size(), static_cast<size_t>(kMaxPoints));
    EXPECT_EQ(trace->x.back(), kMaxPoints - 1);
    WriteTextFile(home / "long.dat", text + "16384\t1\r\n");
    std::string why;
    EXPECT_FALSE(ReadTraceFile(home / "long.dat", &why));
    EXPECT_EQ(
        why, plat::ResolvePath(home / "long.dat") + " holds more than 16384 points, the most a target holds");
}

// What is read is what was written: a value that is no finite number, or a last line the file's end cut
// (its last number may have lost digits), refuses the file, naming it and the line. The forms beside them
// read.
TEST(ReadTraceFile, RefusesACutLastLineOrAValueThatIsNoNumberNamingTheFileAndLine) {
    const std::string header = "**Header\r\nTraceFile\tx.dat\r\n**HeaderEnd**\r\n";
    // A final row of 402 and 3 parses as a pair, but without its line end the 3 could be the start
    // of 3.5, so the file is refused. In the nan row with a third column, skipping the nan would
    // wrongly pair 401 with 7. 1e999 does not fit a float and is refused instead of being read as
    // infinity.
    const struct {
        const char* what;
        std::string contents;
        const char* why;  // nullptr: read, three points
    } cases[] = {
        {"whole", header + "400\t1\t\r\n401\t2\t\r\n402\t3\t\r\n", nullptr},
        {"whole, LF, no header", "400 1\n401 2\n402 3\n", nullptr},
        {"cut in the last row", header + "400\t1\t\r\n401\t2\t\r\n402\t3",
         "ends in the middle of line 6: the file is cut"},
        {"cut in the last row's y", "400\t1\r\n401\t2\r\n402\t3",
         "ends in the middle of line 3: the file is cut"},
        {"cut to the last row's x", "400\t1\r\n401\t2\r\n4", "ends in the middle of line 3: the file is cut"},
        {"a row short", header + "400\t1\t\r\n401\t\r\n402\t3\t\r\n", "holds no pair of numbers at line 5"},
        {"a value nan", header + "400\t1\t\r\n401\tnan\t\r\n402\t3\t\r\n",
         "holds no pair of numbers at line 5"},
        {"a value nan before a third column", "400\t1\t7\r\n401\tnan\t7\r\n402\t3\t7\r\n",
         "holds no pair of numbers at line 2"},
        {"a value inf", "400\t1\r\n401\t-INF\r\n402\t3\r\n", "holds no pair of numbers at line 2"},
        {"a value past the float range", "400\t1\r\n401\t1e999\r\n402\t3\r\n",
         "holds no pair of numbers at line 2"},
        {"a header without its end", "**Header\r\n400\t1\r\n", "has a header without its end"},
    };
    TempHome home;
    const std::string path = home / "run.dat";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteTextFile(path, c.contents);
        std::string why;
        const std::optional<TraceData> trace = ReadTraceFile(path, &why);
        if (!c.why) {
            ASSERT_TRUE(trace) << why;
            EXPECT_EQ(trace->y, (std::vector<float>{1, 2, 3}));
            EXPECT_EQ(trace->x, (std::vector<float>{400, 401, 402}));
            continue;
        }
        EXPECT_FALSE(trace);
        // The whole message is compared, so the wording and the line number are both fixed by this
        // table.
        EXPECT_EQ(why, plat::ResolvePath(path) + " " + c.why);
    }
}

TEST(ReadTraceFile, RandomBytesNeverOverrun) {
    // Mostly number characters, separators and line ends, so that many blobs get past the first line.
    std::string alphabet = "0123456789+-eEgG. \t;,\r\n\n\x1a*HeaderEnd";
    // A zero byte inside the literal would end the string there, so it is appended afterwards.
    alphabet.push_back('\0');
    // The generator repeats its sequence from a fixed seed, so a blob that fails comes back on the
    // next run.
    std::mt19937 random(21);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 3000);
    TempHome home;
    for (int i = 0; i < 300; ++i) {
        std::string blob(static_cast<size_t>(length(random)), ' ');
        for (char& c : blob) c = alphabet[pick(random)];
        // A third of the blobs open with a header line, which sends the reader looking for the
        // header's end.
        if (i % 3 == 0) blob = "**Header\r\n" + blob;
        WriteTextFile(home / "blob.dat", blob);
        std::optional<TraceData> trace = ReadTraceFile(home / "blob.dat");
        // Reading and refusing are both allowed for such bytes. What must hold is that a trace has
        // as many x as y values and stays within the limit.
        if (trace) {
            EXPECT_EQ(trace->x.size(), trace->y.size());
            EXPECT_LE(trace->y.size(), static_cast<size_t>(kMaxPoints));
        }
    }
}

TEST(ReadTraceFile, MissingFileIsRefused) {
    TempHome home;
    // The reason is optional: here a refusal is reported without a string to receive it.
    EXPECT_FALSE(ReadTraceFile(home / "none.dat"));
}

TEST(ReadTraceFile, FindsAWindowsPathBelowTheHome) {
    TempHome home;
    WriteTextFile(home / "d/lab/Target1.TXT", "400 1\r\n");
    // The drive letter becomes the folder d below the home, backslashes become separators, and
    // target1.txt finds Target1.TXT despite the different case. The path does not mention home, so
    // the lookup depends on home being alive at this point.
    std::optional<TraceData> trace = ReadTraceFile("D:\\lab\\target1.txt");
    ASSERT_TRUE(trace);
    EXPECT_EQ(trace->y.size(), 1u);
}

TEST(WriteTraceFile, WritesTheColumnsAsTheOriginalDid) {
    TempHome home;
    const float x[] = {400.0f, 401.5f, 1e-5f};
    // The last value needs more digits than are written: seven significant digits turn it into
    // 1.234568e+008. A written trace can therefore come back slightly changed, and the check after
    // reading uses 401.5, which survives.
    const float y[] = {0.125f, -3.0f, 123456789.0f};
    ASSERT_TRUE(WriteTraceFile(home / "out.dat", x, y, 3));
    // A tab follows each value, the last in a row included, rows end in CR LF and exponents have
    // three digits. Reading the file back shows that the reader accepts the tab at the end of a
    // row.
    EXPECT_EQ(plat::testing::ReadTextFile(home / "out.dat"),
              "400\t0.125\t\r\n401.5\t-3\t\r\n1e-005\t1.234568e+008\t\r\n");
    std::optional<TraceData> back = ReadTraceFile(home / "out.dat");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->y.size(), 3u);
    EXPECT_FLOAT_EQ(back->x[1], 401.5f);
}

TEST(WriteTraceFile, ReportsAFailedWrite) {
    TempHome home;
    const float v[] = {1.0f};
    // A plain file takes the name the folder would need, so nothing can be created below it,
    // whatever rights the test runs with.
    WriteTextFile(home / "blocked", "a file where the folder should be");
    EXPECT_FALSE(WriteTraceFile(home / "blocked/out.dat", v, v, 1));
}

}  // namespace
}  // namespace rexid
