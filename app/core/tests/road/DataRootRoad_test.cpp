// The data root and the configuration as a user meets them over several starts of the real program: a damaged
// or deleted configuration, a configuration saved over another one, a data root copied elsewhere, the
// background and reference taken before Exit, and the command line's information options.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "ViewReport.h"

namespace {

namespace fs = std::filesystem;
using road::FreshHome;

constexpr int kRunSeconds = 180;

std::string RunScript(const FreshHome& home, const std::string& script) {
    const road::ProgramRun run = road::RunLumo32(home.path(), "timeout 30\n" + script, kRunSeconds);
    EXPECT_FALSE(run.timedOut) << run.log << run.errors;
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_NE(run.log.find("\nend\n"), std::string::npos) << "the program ended before its script:\n"
                                                          << run.log;
    EXPECT_EQ(road::SanitizerReport(run.errors), "");
    return run.log;
}

// Bytes of no configuration, and no section header among them.
std::string Garbage() {
    std::string bytes;
    for (int i = 0; i < 600; ++i) {
        const char c = static_cast<char>((i * 131 + 7) & 0xFF);
        bytes += c == '[' ? 'x' : c;
    }
    return bytes;
}

constexpr const char* kScanOnce = "menu Acquire \"Scan Single\"\nwait-status \"Sample Complete\"\n";
// A configuration just opened: its window comes to the front before a scan is asked of it.
constexpr const char* kOpened = "sleep 1000\n";

// A configuration overwritten with other bytes, and then deleted, would end every start: it is named and
// kept, and the program starts on a new one.
TEST(ConfigurationRoad, ADamagedOrDeletedConfigurationIsKeptAndTheProgramStarts) {
    FreshHome home;
    ASSERT_FALSE(home.path().empty());
    RunScript(home, "menu File Exit\n");

    road::WriteFile(home / "setup$1.txt", Garbage());
    const std::string log = RunScript(
        home, "answer \"configuration file error\" OK\n" + std::string(kScanOnce) + "menu File Exit\n");
    EXPECT_NE(log.find(home / "setup$1.txt holds no [Lumo32] section."), std::string::npos) << log;
    EXPECT_NE(log.find("It is kept as " + home / "setup$1.damaged.txt"), std::string::npos) << log;
    EXPECT_EQ(road::ReadFile(home / "setup$1.damaged.txt"), Garbage());

    fs::remove(home / "setup$1.txt");
    RunScript(home, std::string(kScanOnce) + "menu File Exit\n");
    EXPECT_NE(road::ReadFile(home / "setup$1.txt").find("nSources=1"), std::string::npos);
    EXPECT_EQ(road::ReadFile(home / "setup$1.damaged.txt"), Garbage());
}

// Create Configuration saved over an older configuration writes the configuration chosen, whole: the old
// file's second source and shared view go, and the program's check takes the file now and at the next start.
// The name field still holding its filter names no file; the chooser comes again. A configuration that cannot
// be used, picked in Open Configuration, leaves the working one open.
TEST(ConfigurationRoad, AConfigurationSavedOverAnotherIsTheOneChosenWhole) {
    FreshHome home;
    ASSERT_FALSE(home.path().empty());
    RunScript(home, "menu File Exit\n");
    const std::string old = home / "old.txt";
    road::WriteFile(old,
                    "[Lumo32]\r\nnSources=2\r\nnViews=1\r\n\r\n[Source0]\r\nDeviceNum=0\r\n\r\n[Source1]\r\n"
                    "DeviceNum=0\r\n\r\n[View0]\r\nGraphFilename=old.g00\r\nGrCode=3\r\nSourceListSize=2\r\n"
                    "ndxSource0=0\r\nndxSource1=1\r\n");
    road::WriteFile(home / "garbage.txt", Garbage());
    const std::string log = RunScript(home,
                                      "answer \"Create Configuration File\" OK\n"
                                      "answer-file \"Save Configuration File\" *.txt\n"
                                      "answer-file \"Save Configuration File\" " +
                                          old +
                                          "\n"
                                          "answer \"Save Configuration File\" Yes\n"
                                          "answer \"Load New Configuration\" Yes\n"
                                          "menu File \"Create Configuration...\"\n"
                                          "expect-answered\n" +
                                          kOpened + kScanOnce + "answer-file \"Open Configuration File\" " +
                                          home / "garbage.txt" +
                                          "\n"
                                          "answer \"configuration file error\" OK\n"
                                          "menu File \"Open Configuration...\"\n"
                                          "expect-answered\n" +
                                          kOpened + kScanOnce + "menu File Exit\n");
    EXPECT_EQ(log.find("Illegal or corrupted"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(home / "*.txt")) << "a file was named after the filter";
    const std::string created = road::ReadFile(old);
    EXPECT_NE(created.find("nSources=1\r\n"), std::string::npos) << created;
    // Exit saves the open configuration into its own file: its view's graph is named after it (old.g00) again,
    // now with the one source's view.
    for (const char* stale : {"[Source1]", "ndxSource1", "GrCode=3"})
        EXPECT_EQ(created.find(stale), std::string::npos) << stale << " was kept:\n" << created;
    EXPECT_EQ(road::ReadFile(home / "garbage.txt"), Garbage());

    // The next start opens the configuration chosen, as the recent-file list names it.
    RunScript(home, std::string(kScanOnce) + "menu File Exit\n");
}

// A data root copied elsewhere is whole on its own: nothing it keeps names the original's files, which the
// copy's run does not touch.
TEST(DataRootRoad, ACopiedDataRootNamesOnlyItsOwnFiles) {
    FreshHome original, copy;
    ASSERT_FALSE(original.path().empty());
    ASSERT_FALSE(copy.path().empty());
    RunScript(original, "menu File Exit\n");
    for (const char* ext : {"stp", "wc", "bg", "ref", "pi", "and"})
        fs::copy_file(original / (std::string("default.") + ext), original / (std::string("d0.") + ext));
    RunScript(original,
              "answer \"Create Configuration File\" Browse... \"tab:Device 0\"\n"
              "answer-file \"Select Device 0 Setup File\" " +
                  original / "d0.stp" +
                  "\n"
                  "answer \"Create Configuration File\" OK\n"
                  "answer-file \"Save Configuration File\" " +
                  original / "conf.txt" +
                  "\n"
                  "answer \"Load New Configuration\" Yes\n"
                  "menu File \"Create Configuration...\"\n"
                  "expect-answered\n" +
                  kOpened + kScanOnce + "menu File Exit\n");

    fs::remove_all(copy.path());
    fs::copy(original.path(), copy.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const std::string before = road::ReadFile(original / "conf.txt");
    const auto stamp = fs::last_write_time(original / "conf.txt");
    RunScript(copy, std::string(kScanOnce) + "menu File Exit\n");

    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(copy.path())) {
        if (!entry.is_regular_file() || entry.path().filename().string().rfind("road.", 0) == 0) continue;
        EXPECT_EQ(road::ReadFile(entry.path().string()).find(original.path()), std::string::npos)
            << entry.path() << " names the original data root";
    }
    EXPECT_EQ(road::ReadFile(original / "conf.txt"), before);
    EXPECT_EQ(fs::last_write_time(original / "conf.txt"), stamp);
}

// The background and reference live in the setup's files: Exit asks before it loses them, and the next start
// finds them. A background file refused at the next start leaves the Y mode that needs it, saying why,
// instead of drawing a percent trace divided by nothing.
TEST(DataRootRoad, BackgroundAndReferenceAreKeptOrTheModeThatNeedsThemIsLeft) {
    FreshHome home;
    ASSERT_FALSE(home.path().empty());
    std::string log = RunScript(home,
                                "answer Setup OK\nmenu Acquire \"Acquire BG\"\n"
                                "answer Setup OK\nmenu Acquire \"Acquire Reference\"\nexpect-answered\n"
                                "select control355 2\n" +
                                    std::string(kScanOnce) + "report " + home / "before.txt" +
                                    "\nanswer \"Close Configuration\" Yes\nmenu File Exit\n");
    EXPECT_NE(log.find("answered \"Close Configuration\" Yes"), std::string::npos)
        << "Exit did not ask about the background and reference:\n"
        << log;

    RunScript(home, "select control355 2\n" + std::string(kScanOnce) + "report " + home / "after.txt" +
                        "\nmenu File Exit\n");
    const road::ViewReport before = road::ReadReport(home / "before.txt");
    const road::ViewReport after = road::ReadReport(home / "after.txt");
    EXPECT_EQ(after.ylabel, "Percent");
    ASSERT_GT(after.xy.size(), 1000u);
    EXPECT_NEAR(road::MeanY(after), road::MeanY(before), 0.1 * std::abs(road::MeanY(before)) + 1.0);

    fs::resize_file(home / "default.bg", 16);
    log = RunScript(home, "answer ReadSetupFile OK\n" + std::string(kScanOnce) + "report " +
                              home / "refused.txt" + "\nmenu File Exit\n");
    EXPECT_NE(log.find(home / "default.bg is 16 bytes long"), std::string::npos) << log;
    EXPECT_NE(log.find("The background is not used: the Y mode is now A/D counts."), std::string::npos)
        << log;
    EXPECT_EQ(road::ReadReport(home / "refused.txt").ylabel, "Raw A/D Counts");
    EXPECT_EQ(fs::file_size(home / "default.bg"), 16u) << "the refused file was overwritten";
}

// "--help" and "--version" print and end before anything starts: no window, no data root touched. An option
// it does not know, or a configuration that is not there, is said and ends it the same way, instead of the
// default configuration opening as if nothing had been asked. Qt's own options ("-platform offscreen") are
// not refused as unknown: they are Qt's to take.
TEST(CommandLine, AnsweredOrRefusedBeforeAnythingStarts) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        const char* said;
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: Lumo32"},
        {{"--version"}, 0, "Lumo32 1."},
        {{"--bogus"}, 2, "Lumo32: unknown option '--bogus'"},
        {{"/nonexistent/setup.txt"}, 2, "Lumo32: cannot open the configuration '/nonexistent/setup.txt'"},
        {{"a.txt", "b.txt"}, 2, "Lumo32: too many arguments"},
        // Qt's own options are left to Qt, with their values, in both forms.
        {{"-platform", "offscreen", "--version"}, 0, "Lumo32 1."},
        {{"-style=fusion", "--help"}, 0, "Usage: Lumo32"},
        {{"-platform"}, 2, "Lumo32: option '-platform' needs a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        FreshHome home, runs;
        ASSERT_FALSE(home.path().empty());
        const road::ProgramRun run =
            road::RunLumo32(home.path(), "menu File Exit\n", 60, {}, runs.path(), c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.errors;
        EXPECT_EQ(run.log, "") << "the program started";
        EXPECT_NE(run.errors.find(c.said), std::string::npos) << run.errors;
        EXPECT_TRUE(fs::is_empty(home.path())) << "the data root was touched";
    }
}

}  // namespace
