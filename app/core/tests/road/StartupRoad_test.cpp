// What the program says when it cannot start, as the user sees it: the real program on a data root of its
// own, its start-up messages answered by the user script.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "ReadOnlyFolder.h"
#include "ViewReport.h"
#include "sim/CalibrationFile.h"

namespace {

using road::FreshHome;

constexpr int kStartupRunSeconds = 120;

// One scan after the start, reported; the program's calibration message, if any, is answered.
road::ViewReport ScanAfterStart(const FreshHome& home, road::ProgramRun& run) {
    std::filesystem::remove(home / "road.log");
    std::filesystem::remove(home / "scan.txt");
    run = road::RunLumo32(home.path(),
                          "answer Calibrate OK\n"
                          "menu Acquire \"Scan Single\"\nwait-status \"Sample Complete\"\n"
                          "report " + home / "scan.txt" + "\nmenu File Exit\n",
                          kStartupRunSeconds);
    return road::ReadReport(home / "scan.txt");
}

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
// claim that no devices are installed. It says once at the start that nothing will be saved, and each save
// that fails says so once, naming the file and the reason. Two starts of the real program, some 15 s.
TEST(StartupRoad, AReadOnlyDataRootStillScansItsInstalledUnit) {
    FreshHome home, runs;
    ASSERT_FALSE(home.path().empty());
    ASSERT_FALSE(runs.path().empty());
    ASSERT_TRUE(road::FirstStart(home.path(), kStartupRunSeconds));

    const int result = plat::testing::RunWithFolderReadOnly(home.path(), [&] {
        const road::ProgramRun run =
            road::RunLumo32(home.path(),
                            "timeout 30\nanswer \"Data Folder\" OK\n"
                            "menu Acquire \"Scan Single\"\nwait-status \"Sample Complete\"\n"
                            "answer-file \"Save Device0 Setup File\" " +
                                home / "kept.stp" +
                                "\n"
                                "answer \"Save Setup\" OK\n"
                                "menu Setup \"Save Setup...\"\n"
                                "expect-answered\n"
                                "answer \"Trace Display\" Save...\n"
                                "answer-file \"\" " +
                                home / "kept.dat" +
                                "\n"
                                "answer \"file write error\" OK\n"
                                "answer \"Trace Display\" \"Close Dialog\"\n"
                                "menu File \"Save Trace...\"\n"
                                "expect-answered\n"
                                "answer \"Save Configuration File\" OK\nmenu File Exit\n",
                            kStartupRunSeconds, {}, runs.path());
        return run.exitCode;
    });
    // The device-memory block's lock of a data root that takes no files was made in the temporary folder.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("lumo-vrndev-", 0) == 0 && entry.path().extension() == ".lock")
            std::filesystem::remove(entry.path());
    }
    if (result == plat::testing::kNoReadOnlyView) {
        GTEST_SKIP() << "no mount namespace can be made here";
    }
    const std::string log = road::ReadFile(runs / "road.log");
    const std::string errors = road::ReadFile(runs / "road.stderr");
    EXPECT_EQ(result, 0) << log << errors;
    EXPECT_NE(log.find("\nend\n"), std::string::npos) << log << errors;
    EXPECT_EQ(log.find("No devices installed"), std::string::npos) << log;
    EXPECT_EQ(road::SanitizerReport(errors), "");
    // One message a save, each with its file and the reason.
    const auto answered = [&](const std::string& caption) {
        std::vector<std::string> lines;
        for (size_t at = log.find("answered \"" + caption + "\""); at != std::string::npos;
             at = log.find("answered \"" + caption + "\"", at + 1))
            lines.push_back(log.substr(at, log.find("\nanswered", at + 1) - at));
        return lines;
    };
    const struct {
        const char* caption;
        std::string file;
    } saves[] = {{"Data Folder", home.path()},
                 {"Save Setup", home / "kept.stp"},
                 {"file write error", home / "kept.dat"},
                 {"Save Configuration File", home / "setup$1.txt"}};
    for (const auto& save : saves) {
        const std::vector<std::string> lines = answered(save.caption);
        ASSERT_EQ(lines.size(), 1u) << save.caption << ":\n" << log;
        EXPECT_NE(lines[0].find(save.file), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("Read-only file system"), std::string::npos) << lines[0];
    }
}

// Two programs on one data root: while the first scans device 0, a second start is told who holds the unit
// and ends without touching it. The first one is then killed, as a crash ends a program: its hold goes with
// it, and the next start scans.
TEST(StartupRoad, OneProgramHoldsAUnitAndACrashedOneLocksNobodyOut) {
    FreshHome home, second;
    ASSERT_FALSE(home.path().empty());
    ASSERT_FALSE(second.path().empty());
    ASSERT_TRUE(road::FirstStart(home.path(), kStartupRunSeconds));

    road::ProgramRun refused;
    bool killed = false;
    const road::ProgramRun first = road::RunLumo32(
        home.path(),
        "menu Acquire \"Scan Continuous\"\nwait-status \"Sample Complete\"\ntimeout 300\nsleep 240000\n",
        kStartupRunSeconds, [&](pid_t pid, double) {
            if (killed || road::ReadFile(home / "road.log").find("ok: wait-status Sample Complete") ==
                              std::string::npos)
                return;
            refused = road::RunLumo32(home.path(), "answer \"Device In Use\" OK\nmenu File Exit\n",
                                      kStartupRunSeconds, {}, second.path());
            EXPECT_NE(refused.log.find("Device 0 is in use by another Lumo32 (process " + std::to_string(pid) +
                                       ")"),
                      std::string::npos)
                << refused.log;
            killed = kill(pid, SIGKILL) == 0;
        });
    EXPECT_TRUE(killed) << first.log << first.errors;
    EXPECT_FALSE(refused.timedOut);
    EXPECT_EQ(refused.exitCode, 0) << refused.log << refused.errors;
    EXPECT_EQ(refused.log.find("\nend\n"), std::string::npos) << "the second program went on:\n" << refused.log;
    EXPECT_EQ(road::SanitizerReport(refused.errors), "");

    const road::ProgramRun after = road::RunLumo32(
        home.path(), "menu Acquire \"Scan Single\"\nwait-status \"Sample Complete\"\nmenu File Exit\n",
        kStartupRunSeconds);
    EXPECT_EQ(after.exitCode, 0) << after.log << after.errors;
    EXPECT_NE(after.log.find("\nend\n"), std::string::npos) << after.log;
}

// The calibration file in the unit folder, beside the setup, is read first and is the axis until the setup's
// own wavelength table replaces it. Taken after the setup, it had put every start on its axis, whatever table
// the setup was saved with, and a setup saved with none did not load at all. It is judged against the unit's
// detector: one that does not fit is refused once, by name, and the setup's axis stays.
TEST(StartupRoad, TheCalibrationFileIsTheAxisUntilTheSetupsOwnTableReplacesIt) {
    FreshHome home;
    ASSERT_FALSE(home.path().empty());
    road::ProgramRun run;
    const road::ViewReport setupAxis = ScanAfterStart(home, run);
    ASSERT_EQ(run.exitCode, 0) << run.log << run.errors;
    ASSERT_GT(setupAxis.xy.size(), 1000u);
    const std::string table = road::ReadFile(home / "default.wc");
    ASSERT_FALSE(table.empty());

    sim::UnitConfig other;  // the installed unit's detector, its lines some 100 nm further up
    other.spectrum.wavelength = {300.0, 0.3, 0.0, 0.0};
    ASSERT_TRUE(sim::WriteCalibrationFile(other, home / "lumo.cal"));
    const std::string fits = road::ReadFile(home / "lumo.cal");
    sim::UnitConfig larger;
    larger.numPix = 4096;
    ASSERT_TRUE(sim::WriteCalibrationFile(larger, home / "larger.cal"));
    const size_t points = setupAxis.xy.size();
    const struct {
        const char* name;
        std::string calibration;
        bool setupTable;
        const char* why;  // the calibration file's fault, said once; none when it fits
        double first, last;
    } cases[] = {
        {"a setup with its own table", fits, true, nullptr, setupAxis.xy.front().first,
         setupAxis.xy.back().first},
        // It had refused to load ("default.wc is not found"): it starts, on its own grid of points.
        {"a setup saved without one", fits, false, nullptr, setupAxis.xy.front().first, setupAxis.xy.back().first},
        {"a cut calibration file", fits.substr(0, 60), true, " holds ", setupAxis.xy.front().first,
         setupAxis.xy.back().first},
        {"another detector's", road::ReadFile(home / "larger.cal"), true, " has the pixel window ",
         setupAxis.xy.front().first, setupAxis.xy.back().first},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        road::WriteFile(home / "lumo.cal", c.calibration);
        if (c.setupTable)
            road::WriteFile(home / "default.wc", table);
        else
            std::filesystem::remove(home / "default.wc");
        const road::ViewReport scanned = ScanAfterStart(home, run);
        EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
        if (c.why)
            EXPECT_NE(run.log.find("answered \"Calibrate\" OK: Load Failed\nCalibration file " +
                                   home / "lumo.cal" + c.why),
                      std::string::npos)
                << run.log;
        else
            EXPECT_EQ(run.log.find("answered \"Calibrate\""), std::string::npos) << run.log;
        ASSERT_EQ(scanned.xy.size(), points);
        EXPECT_NEAR(scanned.xy.front().first, c.first, 1e-3);
        EXPECT_NEAR(scanned.xy.back().first, c.last, 1e-2);
    }
}

// Help > About names the program's version and, per device, the driver library the program loaded and that
// file's own version, read here from the copy in the data root itself.
TEST(StartupRoad, AboutNamesTheProgramAndTheDriverItRuns) {
    FreshHome home;
    ASSERT_FALSE(home.path().empty());
    const road::ProgramRun run = road::RunLumo32(
        home.path(), "answer \"About Lumo32\" OK\nmenu Help \"About Lumo32...\"\nmenu File Exit\n",
        kStartupRunSeconds);
    ASSERT_FALSE(run.timedOut) << run.log << run.errors;
    ASSERT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_EQ(road::SanitizerReport(run.errors), "");

    std::vector<std::string> copies;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
        if (entry.path().filename() == "libVRN32.so") copies.push_back(entry.path());
    ASSERT_EQ(copies.size(), 1u);
    const std::string bytes = road::ReadFile(copies[0]);
    const std::string marker = "LumoFileVersion=";
    const size_t at = bytes.find(marker);
    ASSERT_NE(at, std::string::npos);
    std::string copyVersion = bytes.substr(at + marker.size(), bytes.find('\0', at) - at - marker.size());
    EXPECT_EQ(copyVersion, LUMO_VERSION_TEXT);
    std::string programVersion = LUMO_VERSION_TEXT;
    std::replace(copyVersion.begin(), copyVersion.end(), ',', '.');
    std::replace(programVersion.begin(), programVersion.end(), ',', '.');
    EXPECT_NE(run.log.find("answered \"About Lumo32\" OK: Lumo32 Version: " + programVersion +
                           " | Device 0: libVRN32.so Version: " + copyVersion + "\n"),
              std::string::npos)
        << run.log;
}

}  // namespace
