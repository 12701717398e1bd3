// Picks whose outcome the user could not see, walked in the real program: each now either acts where it can
// be seen or says why it does not.
#include <gtest/gtest.h>

#include <string>

#include "ProgramRun.h"

namespace {

using road::FreshHome;

constexpr int kPickOutcomeRunSeconds = 180;

// Show Timing Test Results before any test showed a table of zeros; Save Setup ended without a word; after
// File > Close the toolbar's Scan, Single, Stop, BG and Ref and the dialog bar's Auto Configure and Enter
// stayed enabled and did nothing.
TEST(PickOutcomeRoad, NothingMeasuredOrNothingToActOnIsSaid) {
    FreshHome home;
    ASSERT_FALSE(home.path().empty());
    ASSERT_TRUE(road::SetCalibrationEdition(home.path()));
    std::string closed;
    for (const char* name : {"Scan", "Single", "Stop", "BG", "Ref", "control393", "control392"})
        closed += std::string("expect-enabled ") + name + " 0\n";
    const road::ProgramRun run = road::RunLumo32(home.path(),
                                                 "timeout 30\n"
                                                 "answer \"Timing Test Results\" OK\n"
                                                 "menu Calibration \"Show Timing Test Results\"\n"
                                                 "expect-answered\n"
                                                 "menu Acquire \"Scan Single\"\n"
                                                 "wait-status \"Sample Complete\"\n"
                                                 "sleep 500\n"
                                                 "expect-enabled Scan 1\n"
                                                 "expect-enabled control392 1\n"
                                                 "answer-file \"\" " +
                                                     home / "mine.stp" +
                                                     "\n"
                                                     "menu Setup \"Save Setup...\"\n"
                                                     "expect-status \"Setup of device 0 saved to " +
                                                     home / "mine.stp" +
                                                     ".\"\n"
                                                     "answer \"Close Configuration\" No\n"
                                                     "menu File Close\n"
                                                     "sleep 1000\n" +
                                                     closed + "menu File Exit\n",
                                                 kPickOutcomeRunSeconds);
    ASSERT_FALSE(run.timedOut) << run.log << run.errors;
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_NE(run.log.find("\nend\n"), std::string::npos) << run.log;
    EXPECT_EQ(road::SanitizerReport(run.errors), "");
    EXPECT_NE(run.log.find("answered \"Timing Test Results\" OK: No timing test has been run yet"),
              std::string::npos)
        << run.log;
}

}  // namespace
