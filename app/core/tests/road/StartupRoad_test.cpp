// What the program says when it cannot start, as the user sees it: the real program on a data root of its
// own, its start-up messages answered by the user script.
#include <gtest/gtest.h>

#include <filesystem>

#include "ProgramRun.h"

namespace {

using road::FreshHome;

constexpr int kStartupRunSeconds = 120;

// A data root that takes no files: the first start names what could not be written and where, and ends;
// it does not go on to "no devices installed" as if the installer had never run.
TEST(StartupRoad, ADataRootThatCannotBeWrittenIsSaidAndTheProgramEnds) {
    FreshHome home;
    ASSERT_FALSE(home.path().empty());
    road::WriteFile(home / "registry", "not a folder");
    const road::ProgramRun run =
        road::RunLumo32(home.path(), "answer ERROR OK\nmenu File Exit\n", kStartupRunSeconds);
    ASSERT_FALSE(run.timedOut) << run.log << run.errors;
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.exitCode, 3) << "a dialog nobody expected:\n" << run.log;
    EXPECT_NE(run.log.find("could not be written"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find(home / "registry"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("No devices installed"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("\nend\n"), std::string::npos) << "the program went on:\n" << run.log;
    EXPECT_EQ(road::SanitizerReport(run.errors), "");
}

}  // namespace
