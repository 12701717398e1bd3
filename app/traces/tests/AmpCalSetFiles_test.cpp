// Amplitude-calibration sets turned into the table, response and level files.
#include <gtest/gtest.h>

#include "AmpCalSetFiles.h"
#include "TempHome.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"

namespace {

using plat::testing::ReadTextFile;
using plat::testing::TempHome;
using plat::testing::WriteTextFile;

// Writes a numbered set of trace files into the test's own home, files 2k and 2k+1 making up pair
// k. The members are public because the case functions of UnusableSetsAreRefused reach them
// through an AmpCalSet& inside a derived class, where C++ refuses protected access.
class AmpCalSet : public ::testing::Test {
  public:
    // `key` is the name the integration time is filed under, so a test can write either accepted
    // spelling or one the reader does not know. The file name uses `base_` as it stands at the
    // call.
    void SetFile(int number, double intTime, const std::vector<float>& y, const char* key = "IntTime") {
        std::string text = "**Header1 Sampling Parameters**\n" + std::string(key) + "\t" +
                           plat::CrtFormat("%g", intTime) + "\t\n**HeaderEnd**\r\n";
        for (size_t i = 0; i < y.size(); ++i) text += plat::CrtFormat("%.7g\t%.7g\t\n", 400.0 + i, y[i]);
        WriteTextFile(home_ / plat::CrtFormat("%s.%03d", base_.c_str(), number), text);
    }
    // Two pairs: the first trace of pair 0 peaks at point 4; the others are flat.
    void TwoPairs() {
        SetFile(0, 0.1, {1, 2, 3, 4, 10, 4, 3, 2, 1, 0});
        SetFile(1, 0.1, std::vector<float>(10, 2));
        SetFile(2, 0.2, std::vector<float>(10, 14), "Integration Time");
        SetFile(3, 0.2, std::vector<float>(10, 4));
    }
    TempHome home_;
    std::string base_ = "cal";
};

TEST_F(AmpCalSet, TableHoldsEveryTraceLastFirst) {
    TwoPairs();
    int points = 0, pairs = 0;
    ASSERT_EQ(BuildAmpCalTable(0, 0, home_ / "cal", home_ / "t.asc", points, pairs), 1);
    EXPECT_EQ(points, 10);
    EXPECT_EQ(pairs, 2);
    const std::string table = ReadTextFile(home_ / "t.asc");
    // The columns run from file 3 down to file 0: the first line holds their integration times,
    // the second their values at 400. Cutting at "401\t" leaves just these two lines.
    EXPECT_EQ(table.substr(0, table.find("401\t")), "\t0.2\t0.2\t0.1\t0.1\t\n400\t4\t14\t2\t1\t\n");
    ASSERT_EQ(BuildAmpCalTable(1, 2, home_ / "cal", home_ / "t2.asc", points, pairs), 1);
    EXPECT_EQ(pairs, 1);
}

TEST_F(AmpCalSet, ConsecutiveWindowGivesResponseAndLevelFiles) {
    TwoPairs();
    // The .005 is dropped to get the base "cal", so no file of that number has to exist.
    ASSERT_EQ(WriteAmpCalFilesAll(home_ / "cal.005", {2, 0}), 1);
    // After the zero row the pairs run last to first. The window of 2 holds points 3 and 4, so
    // pair 0 gives (4 + 10) / 2 = 7. Pair 1's 14 is brought to the second trace of pair 0: 14 * 2
    // / 4 = 7. The second column is proportional to integration time: 7 at 0.2, hence 3.5 at 0.1.
    const std::string response = "0\t0\t\r\n7\t7\t\r\n7\t3.5\t\r\nFPScaler=2.228169\r\n";
    EXPECT_EQ(ReadTextFile(home_ / "cal.evn"), response);
    EXPECT_EQ(ReadTextFile(home_ / "cal.odd"), response);
    // Here the rows hold the second traces, 4 and 2, followed by the window's size and its point
    // numbers.
    EXPECT_EQ(ReadTextFile(home_ / "cal.lev"), "0\t0\t\r\n4\t4\t\r\n2\t2\t\r\nCalPixels 2\t\r\n3\t\r\n4\t\r\n");
    EXPECT_TRUE(plat::FileExists(home_ / "cal.asc"));
}

TEST_F(AmpCalSet, PixelParityKeepsEvenAndOddApart) {
    TwoPairs();
    std::vector<int16_t> pixels(10);
    for (int i = 0; i < 10; ++i) pixels[i] = static_cast<int16_t>(i);
    ASSERT_EQ(WriteAmpCalFiles(home_ / "cal.dat", pixels, {2, 0}), 1);
    // The window moves off the odd pixel 3 to 4: even points 4 and 6, odd points 5 and 7.
    EXPECT_EQ(ReadTextFile(home_ / "cal.evn"), "0\t0\t\r\n7\t7\t\r\n6.5\t3.5\t\r\nFPScaler=2.069014\r\n");
    // The even points hold 10 and 3, mean 6.5, and the odd ones 4 and 2, mean 3. FPScaler follows
    // that mean: 2.228169 * 6.5 / 7 = 2.069014 and 2.228169 * 3 / 7 = 0.9549296.
    EXPECT_EQ(ReadTextFile(home_ / "cal.odd"), "0\t0\t\r\n7\t7\t\r\n3\t3.5\t\r\nFPScaler=0.9549296\r\n");
    EXPECT_EQ(ReadTextFile(home_ / "cal.lev"), "0\t0\t\r\n4\t4\t\r\n2\t2\t\r\nCalPixels 2\t\r\n5\t\r\n7\t\r\n");
    // Pixel numbers that do not cover the data are refused.
    EXPECT_EQ(WriteAmpCalFiles(home_ / "cal.dat", {0, 1}, {2, 0}), 0);
}

TEST_F(AmpCalSet, TenPairsScaleFromPairTwo) {
    for (int k = 0; k < 10; ++k) {
        // Pair k has integration time k + 1 but the same flat traces, so the measured column stays
        // at 10 while the proportional one grows.
        SetFile(2 * k, k + 1, std::vector<float>(6, 10));
        SetFile(2 * k + 1, k + 1, std::vector<float>(6, 1));
    }
    ASSERT_EQ(WriteAmpCalFilesAll(home_ / "cal", {2, 0}), 1);
    const std::string evn = ReadTextFile(home_ / "cal.evn");
    // Pair 2 reads 10 at time 3, so time 10 gives 10 / 3 * 10 = 33.33333. Scaling from the last
    // pair, as with two pairs, would give 10.
    EXPECT_EQ(evn.rfind("0\t0\t\r\n10\t33.33333\t\r\n", 0), 0u) << evn;  // pair 9: 10/3 of the level
}

TEST_F(AmpCalSet, UnusableSetsAreRefused) {
    struct Case {
        const char* what;
        void (*make)(AmpCalSet&);
        AmpCalWindowSettings window;
    } cases[] = {
        {"no set", [](AmpCalSet&) {}, {2, 0}},
        {"no integration time", [](AmpCalSet& t) { t.TwoPairs(); t.SetFile(3, 0.2, std::vector<float>(10, 4), "Time"); },
         {2, 0}},
        {"differing lengths", [](AmpCalSet& t) { t.TwoPairs(); t.SetFile(3, 0.2, std::vector<float>(9, 4)); }, {2, 0}},
        {"no window", [](AmpCalSet& t) { t.TwoPairs(); }, {0, 0}},
        {"single file", [](AmpCalSet& t) { t.SetFile(0, 0.1, {1, 2}); }, {1, 0}},
        {"dark second trace", [](AmpCalSet& t) { t.TwoPairs(); t.SetFile(3, 0.2, std::vector<float>(10, 0)); }, {2, 0}},
    };
    for (const Case& c : cases) {
        // Set before `make`, because SetFile builds its names from it. A base of its own keeps the
        // files of earlier cases from completing a set such as "single file".
        base_ = c.what;
        c.make(*this);
        EXPECT_EQ(WriteAmpCalFilesAll(home_ / base_, c.window), 0) << c.what;
        EXPECT_FALSE(plat::FileExists(home_ / (base_ + ".evn"))) << c.what;
    }
}

TEST_F(AmpCalSet, WindowPastTheDataStaysInside) {
    // Peak at the last point, window wider than the data: no read beyond it.
    SetFile(0, 0.1, {1, 2, 3, 9});
    SetFile(1, 0.1, {2, 2, 2, 2});
    ASSERT_EQ(WriteAmpCalFiles(home_ / "cal", {}, {8, 1}), 1);
    // A mean that took in the 9 would be at least (1 + 2 + 3 + 9) / 4 = 3.75, so the expected 2
    // leaves the peak out.
    EXPECT_EQ(ReadTextFile(home_ / "cal.evn").substr(0, 12), "0\t0\t\r\n2\t2\t\r\n");
}

}  // namespace

namespace {

// The set reader every part of the program uses: the headed trace file reader and its header key search.
TEST(AmpCalSetReader, RowsFollowTheHeaderAndStopAtTheLimitOrTheFirstNonRow) {
    struct Case {
        const char* what;
        const char* text;
        int maxRows;
        size_t rows;
    };
    const Case cases[] = {
        {"headed", "**Header\r\nIntTime\t0.5\t\n**HeaderEnd**\r\n1\t10\t\n2\t20\t\n", 100, 2},
        {"plain with a trailing key line", "1\t10\t\n2\t20\t\n3\t30\t\nFPScaler=1\r\n", 100, 3},
        {"limit", "1\t10\n2\t20\n3\t30\n4\t40\n", 3, 3},
        {"empty line ends the rows", "1\t10\n\n3\t30\n", 100, 1},
        {"empty", "", 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        WriteTextFile(home / "t.000", c.text);
        const auto t = ReadAmpCalTrace(home / "t.000", c.maxRows);
        // Even the empty file gives a trace, one without rows; the missing file below gives none.
        ASSERT_TRUE(t);
        EXPECT_EQ(t->y.size(), c.rows);
        EXPECT_EQ(t->x.size(), c.rows);
        if (c.rows) {
            EXPECT_EQ(t->y[0], 10.0f);
        }
    }
    TempHome home;
    EXPECT_FALSE(ReadAmpCalTrace(home / "missing.000", 10));
}

TEST(AmpCalSetReader, IntegrationTimeUnderEitherKeyOfTheHeaderBlock) {
    TempHome home;
    WriteTextFile(home / "a.000", "**Header\r\nIntTime\t0.25\t\n**HeaderEnd**\r\n1\t2\n");
    WriteTextFile(home / "b.000", "**Header\r\nIntegration Time\t1.5\t\n**HeaderEnd**\r\n1\t2\n");
    WriteTextFile(home / "c.000", "**Header\r\nSerialNo\t3\t\n**HeaderEnd**\r\nIntTime\t4\n");
    WriteTextFile(home / "d.000", "IntTime\t4\n1\t2\n");
    EXPECT_EQ(SetFileIntTime(home / "a.000"), 0.25);
    EXPECT_EQ(SetFileIntTime(home / "b.000"), 1.5);
    EXPECT_FALSE(SetFileIntTime(home / "c.000")) << "nothing after the header counts";
    EXPECT_FALSE(SetFileIntTime(home / "d.000")) << "a file without a header block has no keys";
    EXPECT_FALSE(SetFileIntTime(home / "missing.000"));
    EXPECT_EQ(AmpCalSetFileName("c:\\cal\\$ampcal$", 7), "c:\\cal\\$ampcal$.007");
    // Only a dot after the last backslash starts an extension, so the one in the folder name cal.d
    // stays.
    EXPECT_EQ(AmpCalSetBase("c:\\cal.d\\set.000"), "c:\\cal.d\\set");
    EXPECT_EQ(AmpCalSetBase("c:\\cal.d\\set"), "c:\\cal.d\\set");
}

}  // namespace
