// Setup > Amplitude Calibration... as a user picks the blackbody radiator: the units box says the unit the
// axis is labelled in, the graph says which blackbody the radiance assumes the stored reference to be, and a
// Scale Output that would draw a flat or turned-over trace is refused in the dialog.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ProgramRun.h"
#include "ViewReport.h"

namespace {

using road::FreshHome;
using road::ReadReport;
using road::ViewReport;

constexpr int kUnitsRunSeconds = 240;

TEST(AmplitudeUnitsRoad, TheRadiatorIsShownAsItIsAndItsScaleMustBePositive) {
    FreshHome home;
    ASSERT_FALSE(home.path().empty());
    std::string script =
        "timeout 60\n"
        "answer Setup OK\n"
        "menu Acquire \"Acquire Reference\"\n"
        "answer \"Amplitude Calibration\" OK \"Calibrate to Blackbody Radiator\"=1 \"Blackbody Source\"=3100 "
        "\"Scale Output\"=1\n"
        "menu Setup \"Amplitude Calibration...\"\n"
        "menu Acquire \"Scan Single\"\n"
        "wait-status \"Sample Complete\"\n"
        "sleep 300\n"
        "report " + home / "radiator.txt" + "\n";
    // Each refused scale brings the range message, then the dialog again, cancelled.
    for (const char* scale : {"0", "-5"}) {
        script += "answer \"Amplitude Calibration\" OK \"Calibrate to Blackbody Radiator\"=1 \"Scale Output\"=" +
                  std::string(scale) + "\n"
                  "answer \"\" OK\n"
                  "answer \"Amplitude Calibration\" Cancel\n"
                  "menu Setup \"Amplitude Calibration...\"\n"
                  "expect-answered\n";
    }
    script += "answer \"Amplitude Calibration\" OK \"Calibrate to Blackbody Radiator\"=1 \"Blackbody Source\"=2856\n"
              "menu Setup \"Amplitude Calibration...\"\n"
              "menu Acquire \"Scan Single\"\n"
              "wait-status \"Sample Complete\"\n"
              "sleep 300\n"
              "report " + home / "after.txt" + "\n"
              "answer \"Close Configuration\" No\n"
              "menu File Exit\n";
    const road::ProgramRun run = road::RunLumo32(home.path(), script, kUnitsRunSeconds);
    ASSERT_FALSE(run.timedOut) << run.log << run.errors;
    ASSERT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_EQ(road::SanitizerReport(run.errors), "");

    const ViewReport radiator = ReadReport(home / "radiator.txt");
    EXPECT_EQ(radiator.ylabel, "Watts/sq m");
    EXPECT_EQ(radiator.unitsBox, "Watts/sq m");
    EXPECT_EQ(radiator.subtitle, "Radiance if the stored reference is a blackbody at 3100 K (Scale Output 1)");
    // The refused scales left the trace as it was: not flat.
    const ViewReport after = ReadReport(home / "after.txt");
    EXPECT_EQ(after.unitsBox, "Watts/sq m");
    EXPECT_EQ(after.subtitle, "Radiance if the stored reference is a blackbody at 2856 K (Scale Output 1)");
    EXPECT_GT(road::MeanY(after), 1.0);
}

// The graph a configuration keeps holds its traces in the unit they were drawn in. Whatever the answer at
// Exit about the changed unit, the next start draws them under that unit: with No the setup keeps its own
// unit on disk, and the unit the graph put in force is a change the next Exit asks about.
TEST(AmplitudeUnitsRoad, ATraceComesBackUnderTheUnitItWasSavedIn) {
    const struct {
        const char* answer;
        bool askedAgain;  // the setup on disk does not hold the unit the graph put in force
    } cases[] = {{"Yes", false}, {"No", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        FreshHome home;
        ASSERT_FALSE(home.path().empty());
        const std::string first = "timeout 60\n"
                                  "select control355 3\n"
                                  "menu Acquire \"Scan Single\"\n"
                                  "wait-status \"Sample Complete\"\n"
                                  "sleep 300\n"
                                  "report " + home / "before.txt" + "\n"
                                  "answer \"Close Configuration\" " + c.answer + "\n"
                                  "menu File Exit\n"
                                  "expect-answered\n";
        road::ProgramRun run = road::RunLumo32(home.path(), first, kUnitsRunSeconds);
        ASSERT_FALSE(run.timedOut) << run.log << run.errors;
        ASSERT_EQ(run.exitCode, 0) << run.log << run.errors;
        EXPECT_NE(run.log.find("the amplitude unit"), std::string::npos) << run.log;

        std::string second = "timeout 60\n"
                             "report " + home / "restart.txt" + "\n"
                             "menu Acquire \"Scan Single\"\n"
                             "wait-status \"Sample Complete\"\n"
                             "sleep 300\n"
                             "report " + home / "after.txt" + "\n";
        if (c.askedAgain) second += "answer \"Close Configuration\" No\n";
        second += "menu File Exit\nexpect-answered\n";
        run = road::RunLumo32(home.path(), second, kUnitsRunSeconds);
        ASSERT_FALSE(run.timedOut) << run.log << run.errors;
        // Exit code 3 is a question expected and not asked: the reports below were made before it.
        EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
        EXPECT_EQ(road::SanitizerReport(run.errors), "");
        if (c.askedAgain) {
            EXPECT_NE(run.log.find("the amplitude unit"), std::string::npos) << run.log;
        }

        const ViewReport before = ReadReport(home / "before.txt");
        const ViewReport restart = ReadReport(home / "restart.txt");
        const ViewReport after = ReadReport(home / "after.txt");
        EXPECT_EQ(before.ylabel, "Absorbance Units (AU)");
        // The graph as it comes back, before any scan, and the scans after it: one unit, the saved one.
        EXPECT_EQ(restart.ylabel, "Absorbance Units (AU)");
        EXPECT_EQ(restart.unitsBox, "Absorbance Units (AU)");
        EXPECT_EQ(after.ylabel, "Absorbance Units (AU)");
        EXPECT_EQ(after.unitsBox, "Absorbance Units (AU)");
        // The same lamp against the same reference: the absorbance it had.
        EXPECT_NEAR(road::MeanY(after), road::MeanY(before), 0.05);
    }
}

}  // namespace
