// File > Open Configuration as the user takes it: the configuration opened scans at once, and its first
// Single is the spectrum the unit sees, as before the open.
#include <gtest/gtest.h>

#include <string>

#include "ProgramRun.h"
#include "ViewReport.h"

namespace {

using road::FreshHome;
using road::ReadReport;
using road::ViewReport;

// Limit in seconds on the whole run. It ends a program that hangs outside any scripted step, where
// the script's own "timeout 30" may not reach.
constexpr int kOpenRunSeconds = 180;

TEST(OpenConfigurationRoad, TheFirstSingleAfterTheOpenIsTakenAndShowsTheSignal) {
    FreshHome home;
    ASSERT_FALSE(home.path().empty());
    const std::string script = "timeout 30\n"
                               "menu Acquire \"Scan Continuous\"\n"
                               "wait-status \"Sample Complete\"\n"
                               "menu Acquire \"Abort Scan\"\n"
                               "report " + home / "before.txt" + "\n"
                               "answer-file \"Open Configuration\" " + home / "setup$1.txt" + "\n"
                               "menu File \"Open Configuration...\"\n"
                               "expect-answered\n"
                               "expect-status Ready\n"
                               "menu Acquire \"Scan Single\"\n"
                               "wait-status \"Sample Complete\"\n"
                               "report " + home / "after.txt" + "\n"
                               "answer \"Close Configuration\" No\n"
                               "menu File Exit\n";
    const road::ProgramRun run = road::RunLumo32(home.path(), script, kOpenRunSeconds);
    ASSERT_FALSE(run.timedOut) << run.log << run.errors;
    ASSERT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_EQ(road::SanitizerReport(run.errors), "");
    const ViewReport before = ReadReport(home / "before.txt");
    const ViewReport after = ReadReport(home / "after.txt");
    // An empty report must not pass: with no points in either one, the size comparison below would
    // hold without showing any spectrum.
    ASSERT_GT(before.xy.size(), 1000u);
    ASSERT_EQ(after.xy.size(), before.xy.size());
    // Counts grow with the integration time, so the means below are comparable only if the open
    // left it as it was.
    EXPECT_EQ(after.intTime, before.intTime);
    // The tolerance is relative because two scans of the same light differ by noise: a mean of
    // 20000 counts before the open accepts 19400 to 20600 after it.
    EXPECT_NEAR(road::MeanY(after), road::MeanY(before), 0.03 * road::MeanY(before));
}

}  // namespace
