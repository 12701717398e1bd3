// "Remove Driver" in the installer, then the program started as before: the installer says what it removed
// and what it kept, and the program says once, in its own words, that the driver is not installed and that
// vrnsetup installs it; it installs nothing behind the user's back. Installing again brings the unit back.
#include <gtest/gtest.h>

#include <string>

#include "InstallerRun.h"
#include "ProgramRun.h"

namespace {

using road::FreshHome;

constexpr int kRemovedRunSeconds = 120;

TEST(DriverRemovedRoad, TheRemovalIsSaidAndTheNextStartNamesVrnsetup) {
    FreshHome home, runs;
    ASSERT_FALSE(home.path().empty());
    ASSERT_FALSE(runs.path().empty());
    ASSERT_TRUE(road::FirstStart(home.path(), kRemovedRunSeconds));

    const std::string removal = road::RemoveDriverWithInstaller(home.path(), road::LibraryFolder());
    EXPECT_EQ(removal.rfind("Driver removed:\n", 0), 0u) << removal;
    EXPECT_NE(removal.find("the registration of the VarnelDrv driver"), std::string::npos) << removal;
    EXPECT_NE(removal.find("vrnsetup"), std::string::npos) << removal;

    const road::ProgramRun after = road::RunLumo32(
        home.path(), "answer \"Device Not Found\" OK\nmenu File Exit\n", kRemovedRunSeconds, {}, runs.path());
    EXPECT_FALSE(after.timedOut) << after.log << after.errors;
    EXPECT_NE(after.exitCode, 3) << "a message nobody expected:\n" << after.log;
    EXPECT_EQ(road::SanitizerReport(after.errors), "");
    const std::string said =
        "answered \"Device Not Found in the Registry\" OK: The VRN driver is not installed";
    ASSERT_NE(after.log.find(said), std::string::npos) << after.log;
    EXPECT_EQ(after.log.find("answered", after.log.find(said) + 1), std::string::npos)
        << "one message only:\n"
        << after.log;
    EXPECT_NE(after.log.find("Run vrnsetup"), std::string::npos) << after.log;

    // Installed again with the sheet as it stands, the unit scans as before.
    EXPECT_EQ(road::RunInstaller(home.path(), {}, 0, road::LibraryFolder()),
              "Driver successfully installed.\n");
    const road::ProgramRun again = road::RunLumo32(
        home.path(), "menu Acquire \"Scan Single\"\nwait-status \"Sample Complete\"\nmenu File Exit\n",
        kRemovedRunSeconds);
    EXPECT_EQ(again.exitCode, 0) << again.log << again.errors;
}

}  // namespace
