// The kinetic text export read back: which samples are taken, and files that are not such an export.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KineticAscii.h"
#include "TempHome.h"

namespace {

using plat::testing::TempHome;
using plat::testing::WriteTextFile;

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
    ASSERT_EQ(ReadKineticAsciiFile(x, y, home / "run.asc", points, samples, 1, 5), 1);
    EXPECT_EQ(points, 3);
    EXPECT_EQ(samples, 2) << "the file ends after two";
    EXPECT_EQ(x, (std::vector<float>{400, 401, 402}));
    EXPECT_EQ(y, (std::vector<float>{4, 5, 6, 7, 8, 9}));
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

TEST(KineticAscii, RefusesWhatIsNoKineticExport) {
    TempHome home;
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"axis without numbers", "label\t\n0\t1\t\n"},
        {"garbage axis", "label\tabc\tdef\t\n0\t1\t2\t\n"},
        {"garbage sample", "label\t400\t401\t\n0\t1\tx2\t\n"},
        {"truncated sample", "label\t400\t401\t402\t\n0\t1\t2\t3\t\n0.5\t4\t5"},
        {"oversized line", "label\t400\t\n0\t" + std::string(70000, '1') + "\t\n"},
        {"binary", std::string("\x01\x02\x03\x04\x00\xff\xfe", 7)},
    };
    for (const Case& c : cases) {
        WriteTextFile(home / "bad.asc", c.text);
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
