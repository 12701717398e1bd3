/*
 * Writes small tab-separated files into a temporary folder and checks what is read back: how many
 * rows a trace yields, and the integration time found in its header. The last test needs no file:
 * it draws numbered names from one NumberedDataFiles object, so each expectation there depends on
 * the calls before it.
 */
#include "AmpCalSetFiles.h"

#include <gtest/gtest.h>

#include "TempHome.h"

namespace {

TEST(AmpCalSetFiles, TraceRowsFollowTheHeaderAndStopAtTheLimitOrTheFirstNonRow) {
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
        {"one number on a row", "1\t10\n2\n3\t30\n", 100, 1},
        {"empty", "", 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::testing::TempHome home;
        plat::testing::WriteTextFile(home / "t.000", c.text);
        const auto t = ReadAmpCalTrace(home / "t.000", c.maxRows);
        // An empty file still gives a trace, with no rows, unlike the missing file below.
        ASSERT_TRUE(t);
        EXPECT_EQ(t->y.size(), c.rows);
        if (c.rows) {
            EXPECT_EQ(t->y[0], 10.0f);
        }
    }
    plat::testing::TempHome home;
    EXPECT_FALSE(ReadAmpCalTrace(home / "missing.000", 10));
}

TEST(AmpCalSetFiles, IntegrationTimeUnderEitherKey) {
    plat::testing::TempHome home;
    plat::testing::WriteTextFile(home / "a.000", "**Header\r\nIntTime\t0.25\t\n**HeaderEnd**\r\n1\t2\n");
    plat::testing::WriteTextFile(home / "b.000",
                                 "**Header\r\nIntegration Time\t1.5\t\n**HeaderEnd**\r\n1\t2\n");
    plat::testing::WriteTextFile(home / "c.000", "**Header\r\nIntTimeX\t3\t\n**HeaderEnd**\r\nIntTime\t4\n");
    EXPECT_EQ(SetFileIntTime(home / "a.000"), 0.25);
    EXPECT_EQ(SetFileIntTime(home / "b.000"), 1.5);
    EXPECT_FALSE(SetFileIntTime(home / "c.000"));  // another key, and nothing after the header counts
}

TEST(AmpCalSetFiles, NumberedNamesCountPerBaseAndClearTheSavedFlagAtTheLimit) {
    NumberedDataFiles files;
    // A limit of 3 allows the numbers 000 to 002; taking 002, the last, clears the flag set by
    // hand below.
    files.SetLimit(3);
    files.saved = true;
    EXPECT_EQ(files.Next("c:\\cal\\$ampcal$"), "c:\\cal\\$ampcal$.000");
    EXPECT_EQ(files.Next("c:\\cal\\$ampcal$"), "c:\\cal\\$ampcal$.001");
    EXPECT_TRUE(files.saved);
    EXPECT_EQ(files.Next("c:\\cal\\$ampcal$"), "c:\\cal\\$ampcal$.002");
    EXPECT_FALSE(files.saved);
    EXPECT_EQ(files.Next("c:\\cal\\other"), "c:\\cal\\other.000");
    files.SetLimit(5000);  // held at 1000
    // other.000 is already taken, so these 998 calls use up 001 to 998 and the next name is 999,
    // the last below the limit.
    for (int i = 1; i < 999; ++i) files.Next("c:\\cal\\other");
    files.saved = true;
    EXPECT_EQ(files.Next("c:\\cal\\other"), "c:\\cal\\other.999");
    EXPECT_FALSE(files.saved);
    // The dot in the folder name cal.d must stay; just the file's own extension is cut.
    EXPECT_EQ(AmpCalSetBase("c:\\cal.d\\set.000"), "c:\\cal.d\\set");
    EXPECT_EQ(AmpCalSetBase("c:\\cal.d\\set"), "c:\\cal.d\\set");
}

}  // namespace
