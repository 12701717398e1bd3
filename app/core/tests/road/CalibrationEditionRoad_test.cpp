// The calibration edition of the real program on its default unit, in real time. Here the link takes its own
// time between the writes of a change of integration time, so the frame of the short count the change loads
// reaches the unit's store before the frame at the new time: what a procedure reads first after a change is
// that frame. The test procedures are walked as a user walks them; each takes tens of seconds of real frames,
// which no manual clock can stand in for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ProgramRun.h"

namespace {

using road::FreshHome;

constexpr int kEditionRunSeconds = 300;

// The number after `label` in the step log ("answered ... OK: light noise: 39.7"), -1 when it is not there.
double Logged(const std::string& log, const std::string& label) {
    const size_t at = log.find(label);
    return at == std::string::npos ? -1.0 : std::atof(log.c_str() + at + label.size());
}

// Dark Noise Test while the unit scans: the light brought to 60,000 counts, then its two results. Each change
// of integration time's first frame is of the short count and dark; read as the light, it sent the time up
// round after round without end.
TEST(CalibrationEditionRoad, DarkNoiseTestGivesBothResultsWhileTheUnitScans) {
    FreshHome home;
    ASSERT_FALSE(home.path().empty());
    ASSERT_TRUE(road::FirstStart(home.path()));
    ASSERT_TRUE(road::SetCalibrationEdition(home.path()));

    const std::string script = "timeout 30\n"
                               "menu Acquire \"Scan Continuous\"\n"
                               "wait-status \"Sample Complete\"\n"
                               "timeout 150\n"
                               "answer result OK\n"
                               "answer result OK\n"
                               "menu Calibration \"Dark Noise Test\"\n"
                               "expect-answered\n"
                               "menu File Exit\n";
    const road::ProgramRun run = road::RunLumo32(home.path(), script, kEditionRunSeconds);
    ASSERT_FALSE(run.timedOut) << run.log << run.errors;
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_EQ(road::SanitizerReport(run.errors), "");
    const double light = Logged(run.log, "light noise: "), dark = Logged(run.log, "dark noise: ");
    EXPECT_GT(dark, 0.0) << run.log;
    EXPECT_GT(light, dark) << run.log;
}

// The calibration edition's procedures wait for their end the same way: the window closed during the Dark
// Noise Test's adjustment and answered Yes ends the test, then the program, cleanly.
TEST(CalibrationEditionRoad, ClosingDuringTheDarkNoiseTestEndsItThenTheProgram) {
    FreshHome home;
    ASSERT_FALSE(home.path().empty());
    ASSERT_TRUE(road::FirstStart(home.path()));
    ASSERT_TRUE(road::SetCalibrationEdition(home.path()));

    const std::string script =
        "timeout 60\n"
        "menu Acquire \"Scan Continuous\"\n"
        "wait-status \"Sample Complete\"\n"
        "close-during Adjusting\n"
        "answer Lumo32 Yes\n"
        "menu Calibration \"Dark Noise Test\"\n"
        "expect-answered\n"
        "sleep 5000\n";
    const road::ProgramRun run = road::RunLumo32(home.path(), script, kEditionRunSeconds);
    ASSERT_FALSE(run.timedOut) << "the program did not close:\n" << run.log << run.errors;
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_EQ(road::SanitizerReport(run.errors), "");
    EXPECT_NE(run.log.find("closed during \"Adjusting"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("noise: "), std::string::npos) << "the test ran on:\n" << run.log;
}

// The 10 to 1 Test's progress, like every dialog, belongs to the main window (test builds stop at a dialog
// shown without a visible owner): it came up owned by the window system's hidden group leader and fell
// behind the main window, which then looked hung. Closed during its adjustment, the test and the program end.
// "Adjusting signal" lasts only until the first frame, which a loaded machine's poll can miss; the prompt to
// adjust the light that follows it stays until the user acts.
TEST(CalibrationEditionRoad, TheTenToOneTestShowsItsProgressOverTheMainWindow) {
    FreshHome home;
    ASSERT_FALSE(home.path().empty());
    ASSERT_TRUE(road::SetCalibrationEdition(home.path()));
    const std::string script = "timeout 150\n"
                               "menu Acquire \"Scan Single\"\n"
                               "wait-status \"Sample Complete\"\n"
                               "close-during Adjust\n"
                               "answer Lumo32 Yes\n"
                               "menu Calibration \"10 to 1 Test\"\n"
                               "expect-answered\n"
                               "sleep 5000\n";
    const road::ProgramRun run = road::RunLumo32(home.path(), script, kEditionRunSeconds);
    ASSERT_FALSE(run.timedOut) << run.log << run.errors;
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_EQ(run.errors.find("without a visible owner"), std::string::npos) << run.errors;
    EXPECT_EQ(road::SanitizerReport(run.errors), "");
    EXPECT_NE(run.log.find("closed during \""), std::string::npos) << run.log;
}

}  // namespace
