// The kinetic text export read back: which samples are taken, and files that are not such an export.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KineticAscii.h"
#include "TraceFile.h"
#include "plat/NumberText.h"
#include "TempHome.h"

namespace {

using plat::testing::TempHome;
using plat::testing::WriteTextFile;

// A label and the axis on the first line, then one line for each sample: its time and a value for
// each axis point. The values count on from 1 to 9, so a wrong line or a shifted column shows at
// once.
const char* const kRun =
    "2000/1/1 0:0:0:0\t400\t401\t402\t\n"
    "0.000000\t1\t2\t3\t\n"
    "0.500000\t4\t5\t6\t\n"
    "1.000000\t7\t8\t9\t\n";

TEST(KineticAscii, TakesTheAskedSamplesAfterTheAxis) {
    TempHome home;
    WriteTextFile(home / "run.asc", kRun);
    std::vector<float> x, y;
    int points = 0, samples = 0;
    // The last two arguments are the first sample, counted from 0, and how many to take. Asking
    // for five from sample 1 gives the two that are there, and `samples` reports the number really
    // read. The time that leads each line does not go into `y`.
    ASSERT_EQ(ReadKineticAsciiFile(x, y, home / "run.asc", points, samples, 1, 5), 1);
    EXPECT_EQ(points, 3);
    EXPECT_EQ(samples, 2) << "the file ends after two";
    EXPECT_EQ(x, (std::vector<float>{400, 401, 402}));
    EXPECT_EQ(y, (std::vector<float>{4, 5, 6, 7, 8, 9}));
    // Asking for no samples is a valid way to learn the axis length alone.
    ASSERT_EQ(ReadKineticAsciiFile(x, y, home / "run.asc", points, samples, 0, 0), 1);
    EXPECT_EQ(points, 3);
    EXPECT_EQ(samples, 0);
    // CR LF line ends read the same.
    std::string crlf;
    for (char c : std::string(kRun)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    WriteTextFile(home / "crlf.asc", crlf);
    ASSERT_EQ(ReadKineticAsciiFile(x, y, home / "crlf.asc", points, samples, 2, 1), 1);
    EXPECT_EQ(y, (std::vector<float>{7, 8, 9}));
}

TEST(KineticAscii, ReadsLinesAsLongAsTheExportWritesThem) {
    // The kinetic view's export of a unit of 8,000 points: sample lines of some 80,000 characters.
    TempHome home;
    constexpr int kPoints = 8000;
    // The axis line ends in LF and the sample lines in CR LF, so one file holds both line ends.
    std::string text = "2000/1/1 0:0:0:0\t";
    for (int i = 0; i < kPoints; ++i) text += plat::CrtFormat("%.7g\t", 200.1234 + 0.1713 * i);
    text += "\n";
    for (int f = 0; f < 3; ++f) {
        text += plat::CrtFormat("%.6f\t", 0.5 * f);
        // The value depends on the running index f * kPoints + i, so no two points share one. The
        // last is 2 * 8000 + 7999 = 23999, which is the 3 * kPoints - 1 checked below.
        for (int i = 0; i < kPoints; ++i) text += plat::CrtFormat("%.7g\t", -1.234567e-3 * (f * kPoints + i));
        text += "\r\n";
    }
    WriteTextFile(home / "wide.asc", text);
    std::vector<float> x, y;
    int points = 0, samples = 0;
    ASSERT_EQ(ReadKineticAsciiFile(x, y, home / "wide.asc", points, samples, 1, 4), 1);
    EXPECT_EQ(points, kPoints);
    EXPECT_EQ(samples, 2);
    ASSERT_EQ(y.size(), size_t(2 * kPoints));
    EXPECT_FLOAT_EQ(x.back(), 200.1234f + 0.1713f * (kPoints - 1));
    EXPECT_FLOAT_EQ(y.back(), -1.234567e-3f * (3 * kPoints - 1));
}

TEST(KineticAscii, ReadsTheRunTraceLoggingWrote) {
    // Trace Logging writes headed trace files, or plain two-column ones, under numbers that follow each other.
    TempHome home;
    const float x[] = {400, 401, 402};
    PeakBlock peaks;
    // File k holds 10k, 10k + 1 and 10k + 2, so each value tells which file it came from.
    for (int k = 1; k <= 3; ++k) {
        const float y[] = {10.0f * k, 10.0f * k + 1, 10.0f * k + 2};
        ASSERT_EQ(WriteTraceFile(home / plat::CrtFormat("log%06d.dat", k), "c", x, y, 3, {false, true}, {}, peaks,
                                 {}, {}),
                  1);
        ASSERT_EQ(WriteXYPairs(x, y, 3, home / plat::CrtFormat("plain%06d.dat", k)), 1);
    }
    for (const char* first : {"log000001.dat", "plain000001.dat"}) {
        SCOPED_TRACE(first);
        std::vector<float> xs, ys;
        int points = 0, samples = 0;
        // Given a single trace file, the reader takes each file of the run as one sample, going on
        // by the number in the name. Sample 1 is therefore file 000002, and the values start at
        // 20.
        ASSERT_EQ(ReadKineticAsciiFile(xs, ys, home / first, points, samples, 1, 5), 1);
        EXPECT_EQ(points, 3);
        EXPECT_EQ(samples, 2) << "the run ends after the third file";
        EXPECT_EQ(xs, (std::vector<float>{400, 401, 402}));
        EXPECT_EQ(ys, (std::vector<float>{20, 21, 22, 30, 31, 32}));
        ASSERT_EQ(ReadKineticAsciiFile(xs, ys, home / first, points, samples, 0, 0), 1);
        EXPECT_EQ(points, 3);
        EXPECT_EQ(samples, 0);
    }
    // A logged file on another axis than the first is refused.
    const float other[] = {500, 501, 502}, y[] = {1, 2, 3};
    // Replaces the second file of the plain run. The first file still matches, yet the whole read
    // fails and `y` comes back empty, so a caller never gets part of a run with a mismatched axis.
    ASSERT_EQ(WriteXYPairs(other, y, 3, home / "plain000002.dat"), 1);
    std::vector<float> xs, ys;
    int points = 0, samples = 0;
    EXPECT_EQ(ReadKineticAsciiFile(xs, ys, home / "plain000001.dat", points, samples, 0, 3), 0);
    EXPECT_TRUE(ys.empty());
}

// A file cut short ends in a line without its line end: the samples before it are whole and kept, the cut
// one is left out however many of its fields are left, and the caller is told.
TEST(KineticAscii, ACutLastSampleIsLeftOutAndSaid) {
    TempHome home;
    const std::string whole = "label\t400\t401\t402\t\n0\t1\t2\t3\t\n";
    // The first cut lacks a field. The second has all four, but without a line end 1448 may be
    // only the start of a longer number, so counting fields is not enough to accept the line.
    for (const std::string& cut : {std::string("0.5\t4\t5"), std::string("0.5\t4\t5\t1448")}) {
        WriteTextFile(home / "cut.asc", whole + cut);
        std::vector<float> x, y;
        int points = 0, samples = 0;
        bool wasCut = false;
        EXPECT_EQ(ReadKineticAsciiFile(x, y, home / "cut.asc", points, samples, 0, 4, &wasCut), 1) << cut;
        EXPECT_TRUE(wasCut) << cut;
        EXPECT_EQ(samples, 1) << cut;
        EXPECT_EQ(y, (std::vector<float>{1, 2, 3})) << cut;
    }
    WriteTextFile(home / "whole.asc", whole);
    std::vector<float> x, y;
    int points = 0, samples = 0;
    // Starts as true so that the check below proves the reader clears it for a whole file; the
    // loop above starts from false for the opposite reason.
    bool wasCut = true;
    EXPECT_EQ(ReadKineticAsciiFile(x, y, home / "whole.asc", points, samples, 0, 4, &wasCut), 1);
    EXPECT_FALSE(wasCut);
    EXPECT_EQ(samples, 1);
}

TEST(KineticAscii, RefusesWhatIsNoKineticExport) {
    TempHome home;
    struct Case {
        const char* name;
        std::string text;
    };
    // The text is a std::string because the binary case holds a zero byte, which would end a C
    // string early; its length of 7 is given for the same reason.
    const Case cases[] = {
        {"empty", ""},
        {"axis without numbers", "label\t\n0\t1\t\n"},
        {"garbage axis", "label\tabc\tdef\t\n0\t1\t2\t\n"},
        {"garbage sample", "label\t400\t401\t\n0\t1\tx2\t\n"},
        {"a field too long to be a number", "label\t400\t\n0\t" + std::string(70000, '1') + "\t\n"},
        {"more values than the axis", "label\t400\t\n0\t1\t2\t\n"},
        {"binary", std::string("\x01\x02\x03\x04\x00\xff\xfe", 7)},
    };
    for (const Case& c : cases) {
        WriteTextFile(home / "bad.asc", c.text);
        // The outputs start with leftover values, so the checks show that a refusal clears
        // `samples` and `y` and does not merely leave them untouched.
        std::vector<float> x{1}, y{1};
        int points = 7, samples = 7;
        EXPECT_EQ(ReadKineticAsciiFile(x, y, home / "bad.asc", points, samples, 0, 4), 0) << c.name;
        EXPECT_EQ(samples, 0) << c.name;
        EXPECT_TRUE(y.empty()) << c.name;
    }
    std::vector<float> x, y;
    int points = 0, samples = 0;
    EXPECT_EQ(ReadKineticAsciiFile(x, y, home / "missing.asc", points, samples, 0, 1), 0);
}

}  // namespace
