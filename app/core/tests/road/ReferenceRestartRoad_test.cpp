// A background and reference taken, kept by Yes to the question at Exit, and the next start: percent reads
// what it read before, and nothing says that no reference is stored.
#include <gtest/gtest.h>

#include <string>

#include "ProgramRun.h"
#include "ViewReport.h"

namespace {

using road::FreshHome;
using road::ReadReport;
using road::ViewReport;

// Limit in seconds for each of the two runs, so the test as a whole may take twice as long.
constexpr int kReferenceRunSeconds = 240;

TEST(ReferenceRestartRoad, AReferenceKeptAtExitIsInForceAndShownSoAtTheNextStart) {
    FreshHome home;
    ASSERT_FALSE(home.path().empty());
    // Background and reference come before the switch to percent, which is computed from both. The
    // Yes at exit is what carries them to the next start.
    const std::string first =
        "timeout 60\n"
        "answer Setup OK\n"
        "menu Acquire \"Acquire BG\"\n"
        "answer Setup OK\n"
        "menu Acquire \"Acquire Reference\"\n"
        "select control355 2\n"
        "menu Acquire \"Scan Single\"\n"
        "wait-status \"Sample Complete\"\n"
        "sleep 300\n"
        "report " + home / "before.txt" + "\n"
        "answer \"Close Configuration\" Yes\n"
        "menu File Exit\n"
        "expect-answered\n";
    road::ProgramRun run = road::RunLumo32(home.path(), first, kReferenceRunSeconds);
    ASSERT_FALSE(run.timedOut) << run.log << run.errors;
    ASSERT_EQ(run.exitCode, 0) << run.log << run.errors;
    // Shows that the question was really asked. It has to be checked here, because the second run
    // replaces `run` and its log.
    EXPECT_NE(run.log.find("Do you wish to save the setup file"), std::string::npos) << run.log;

    // This script selects no unit and takes no reference: whatever percent it shows comes from
    // what the first run left in the data root.
    const std::string second =
        "timeout 60\n"
        "menu Acquire \"Scan Single\"\n"
        "wait-status \"Sample Complete\"\n"
        "sleep 300\n"
        "report " + home / "after.txt" + "\n"
        "answer \"Close Configuration\" No\n"
        "menu File Exit\n";
    run = road::RunLumo32(home.path(), second, kReferenceRunSeconds);
    ASSERT_FALSE(run.timedOut) << run.log << run.errors;
    ASSERT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_EQ(road::SanitizerReport(run.errors), "");

    const ViewReport before = ReadReport(home / "before.txt");
    const ViewReport after = ReadReport(home / "after.txt");
    EXPECT_EQ(before.unitsBox, "Percent");
    EXPECT_EQ(after.unitsBox, "Percent");
    // The scan sees the same light as the reference, so percent lies near 100.
    EXPECT_NEAR(road::MeanY(before), 100.0, 10.0);
    // The tolerance is in percentage points: a mean of 98 before the restart accepts 93 to 103
    // after it.
    EXPECT_NEAR(road::MeanY(after), road::MeanY(before), 5.0);
    EXPECT_EQ(after.subtitle, "");
}

}  // namespace
