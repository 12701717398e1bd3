// What the program says when it cannot start, as the user sees it: the real program on a data root of its
// own, its start-up messages answered by the user script.
#include <gtest/gtest.h>

#include <filesystem>

#include "ProgramRun.h"
#include "ReadOnlyFolder.h"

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

// The data root of an installed unit mounted read-only: the program finds the unit and scans, and does not
// claim that no devices are installed. Two starts of the real program, some 10 s.
TEST(StartupRoad, AReadOnlyDataRootStillScansItsInstalledUnit) {
    FreshHome home, runs;
    ASSERT_FALSE(home.path().empty());
    ASSERT_FALSE(runs.path().empty());
    const road::ProgramRun first = road::RunLumo32(home.path(), "menu File Exit\n", kStartupRunSeconds);
    ASSERT_EQ(first.exitCode, 0) << first.log << first.errors;

    const int result = plat::testing::RunWithFolderReadOnly(home.path(), [&] {
        const road::ProgramRun run =
            road::RunLumo32(home.path(),
                            "timeout 30\nmenu Acquire \"Scan Single\"\nwait-status \"Sample Complete\"\n"
                            "answer CreateFile OK\nmenu File Exit\n",
                            kStartupRunSeconds, {}, runs.path());
        return run.exitCode;
    });
    // The device-memory block's lock of a data root that takes no files was made in the temporary folder.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("lumo-vrndev-", 0) == 0 && entry.path().extension() == ".lock")
            std::filesystem::remove(entry.path());
    }
    if (result == plat::testing::kNoReadOnlyView) GTEST_SKIP() << "no mount namespace can be made here";
    const std::string log = road::ReadFile(runs / "road.log");
    const std::string errors = road::ReadFile(runs / "road.stderr");
    EXPECT_EQ(result, 0) << log << errors;
    EXPECT_NE(log.find("\nend\n"), std::string::npos) << log << errors;
    EXPECT_EQ(log.find("No devices installed"), std::string::npos) << log;
    EXPECT_EQ(road::SanitizerReport(errors), "");
}

}  // namespace
