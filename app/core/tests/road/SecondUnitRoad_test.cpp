// A second unit added the way a user adds one: described, installed on the installer's next device page,
// then File > Create Configuration in the program with the sheet as it comes up and the new configuration
// used at once. The new unit gets a setup of its own once, said in one message; it never scans on the first
// unit's setup without a word, and no later start asks about it again.
#include <gtest/gtest.h>

#include <string>

#include "InstallerRun.h"
#include "ProgramRun.h"
#include "ViewReport.h"

namespace {

using road::FreshHome;

constexpr int kSecondUnitRunSeconds = 180;

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

void ExpectSecondUnitRunClean(const road::ProgramRun& run) {
    EXPECT_FALSE(run.timedOut) << run.log << run.errors;
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_EQ(road::SanitizerReport(run.errors), "");
}

TEST(SecondUnitRoad, ANewUnitGetsASetupOfItsOwnOnce) {
    FreshHome home, runs, laterRuns;
    ASSERT_FALSE(home.path().empty());
    ASSERT_FALSE(runs.path().empty());
    ASSERT_FALSE(laterRuns.path().empty());
    ExpectSecondUnitRunClean(road::RunLumo32(home.path(), "menu File Exit\n", kSecondUnitRunSeconds));
    const std::string firstSetup = road::ReadFile(home / "default.stp");
    ASSERT_NE(firstSetup.find("SerialNo=SNKT1001"), std::string::npos);

    std::string units = road::ReadFile(home / "sim/units.ini");
    units += "[Unit1]\r\nInterface=usb\r\nSerialNo=SIM2002\r\nSceneCountsPerSecond=20000\r\n";
    road::WriteFile(home / "sim/units.ini", units);
    EXPECT_EQ(road::RunInstaller(home.path(), {{}, {"VRN USB Interface", "", "SIM2002", false, ""}}, 1,
                                 road::LibraryFolder()),
              "Driver successfully installed.\n");

    // Both devices on the pages as they come up, the configuration used at once, the new device scanned.
    const std::string configuration = home / "two.txt";
    std::string script = "timeout 60\n";
    script += "answer \"Create Configuration File\" OK\n";
    script += "answer-file \"Save Configuration File\" " + configuration + "\n";
    script += "answer \"Load New Configuration\" Yes\n";
    script += "answer \"New Unit\" OK\n";
    script += "menu File \"Create Configuration...\"\nexpect-answered\n";
    script += "window \"Device 1\"\nmenu Acquire \"Scan Single\"\nwait-status \"Sample Complete\"\n";
    script += "report " + runs / "device1.txt" + "\nmenu File Exit\n";
    const road::ProgramRun made = road::RunLumo32(home.path(), script, kSecondUnitRunSeconds, {}, runs.path());
    ExpectSecondUnitRunClean(made);
    EXPECT_EQ(Occurrences(made.log, "answered \"New Unit\""), 1u) << made.log;
    EXPECT_NE(made.log.find("Device 1 is a new unit, SNKT2002"), std::string::npos) << made.log;
    EXPECT_NE(made.log.find("saved as " + home / "SNKT2002.stp"), std::string::npos) << made.log;
    EXPECT_EQ(made.log.find("Error on Load Setup"), std::string::npos) << made.log;
    EXPECT_EQ(road::ReadReport(runs / "device1.txt").title, "SNKT2002");

    // The unit's own setup carries its serial; the first unit's stays as it was.
    EXPECT_NE(road::ReadFile(home / "SNKT2002.stp").find("SerialNo=SIM2002"), std::string::npos);
    EXPECT_EQ(road::ReadFile(home / "default.stp"), firstSetup);

    // The next start opens the same configuration and asks nothing.
    const road::ProgramRun again =
        road::RunLumo32(home.path(), "menu File Exit\n", kSecondUnitRunSeconds, {}, laterRuns.path());
    ExpectSecondUnitRunClean(again);
    EXPECT_EQ(again.log.find("answered"), std::string::npos) << again.log;
}

}  // namespace
