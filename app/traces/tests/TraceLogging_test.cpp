// Numbered file names and the trace-logging step.
#include <gtest/gtest.h>

#include "NumberedFileName.h"
#include "TempHome.h"
#include "TraceFileNames.h"
#include "TraceLogging.h"
#include "plat/Clock.h"

namespace {

using plat::testing::TempHome;
using plat::testing::WriteTextFile;

// These cases step the path in place. A number of two or more digits keeps its width and grows
// only when it must: 09 becomes 10, s99 becomes s100. A name with no number, or with a single
// digit, gets six digits, so scan7 becomes scan000008.
TEST(NumberedFileName, StepsTheNumberAtTheEndOfTheName) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a\\scan09.txt", "a\\scan10.txt"},
        {"a\\scan.txt", "a\\scan000001.txt"},
        {"a\\scan7.txt", "a\\scan000008.txt"},
        {"a\\s99.spc", "a\\s100.spc"},
        {"c:\\d\\run0098.dat", "c:\\d\\run0099.dat"},
        {"c:\\d\\avg00009", "c:\\d\\avg00010"},
    };
    TempHome home;
    for (const Case& c : cases) {
        std::string path = c.in;
        EXPECT_EQ(MakeNumberedFileName(path), 0) << c.in;
        EXPECT_EQ(path, c.out);
    }
    // An empty path has no name to step and gives -2.
    std::string empty;
    EXPECT_EQ(MakeNumberedFileName(empty), -2);
    WriteTextFile(home / "run02.dat", "1 2\n");
    std::string existing = home / "run01.dat";
    // Stepping run01 lands on run02, which was just written, so the result is -1. The path holds
    // the stepped name all the same.
    EXPECT_EQ(MakeNumberedFileName(existing), -1);
    EXPECT_EQ(existing, home / "run02.dat");
}

TEST(NumberedFileName, LogNamesAlwaysHaveSixDigits) {
    EXPECT_EQ(NextLogFileName("c:\\log\\run7.dat"), "c:\\log\\run000008.dat");
    EXPECT_EQ(NextLogFileName("c:\\log\\s.spc"), "c:\\log\\s000001.spc");
    // The extension is compared without regard to case, and a .spc in a folder name does not
    // count.
    EXPECT_TRUE(IsSpcPath("c:\\log\\s000001.SPC"));
    EXPECT_FALSE(IsSpcPath("c:\\log.spc\\s"));
}

TEST(NumberedFileName, SequenceNamesCountPerBaseWhateverItsCase) {
    SequenceFileNames names;
    names.SetLimit(3);
    names.running = true;
    EXPECT_EQ(names.Next("c:\\a\\b.dat"), "c:\\a\\b.000");
    EXPECT_EQ(names.Next("C:\\A\\B.DAT"), "c:\\a\\b.001") << "the same base in another case goes on";
    EXPECT_TRUE(names.running);
    EXPECT_EQ(names.Next("c:\\a\\b.dat"), "c:\\a\\b.002");
    EXPECT_FALSE(names.running) << "the run's limit was reached";
    EXPECT_EQ(names.Next("c:\\a\\c.dat"), "c:\\a\\c.000");
    EXPECT_EQ(names.Next("c:\\cal\\$ampcal$"), "c:\\cal\\$ampcal$.000");
    names.SetLimit(5000);  // held at 1000
    // The name .000 was taken above, so these 998 calls use up .001 to .998 and the next one gets
    // .999, the last that three digits can hold.
    for (int i = 1; i < 999; ++i) names.Next("c:\\cal\\$ampcal$");
    names.running = true;
    EXPECT_EQ(names.Next("c:\\cal\\$ampcal$"), "c:\\cal\\$ampcal$.999");
    EXPECT_FALSE(names.running);
}

// Records what the logger asks to have written, with the path and the SPC flag at the same index,
// and reports success each time. The writer captures this object's address, so the object must
// outlive it.
struct Saved {
    std::vector<std::string> paths;
    std::vector<bool> spc;
    std::function<bool(const std::string&, bool)> writer() {
        return [this](const std::string& p, bool s) {
            paths.push_back(p);
            spc.push_back(s);
            return true;
        };
    }
};

TEST(TraceLogging, SkipCounterSavesEveryNthScanFromTheFirst) {
    plat::ManualClock clock;
    plat::ScopedClock scoped(clock);
    TraceLogger log;
    log.settings.on = true;
    log.settings.rootPath = "c:\\log\\s.spc";
    log.settings.skipCounter = 3;
    log.Restart();
    Saved saved;
    std::vector<int> savedScans;
    for (int scan = 1; scan <= 8; ++scan) {
        if (!log.Step(saved.writer()).empty()) savedScans.push_back(scan);
    }
    EXPECT_EQ(savedScans, (std::vector<int>{1, 4, 7}));
    EXPECT_EQ(saved.paths, (std::vector<std::string>{"c:\\log\\s000001.spc", "c:\\log\\s000002.spc",
                                                     "c:\\log\\s000003.spc"}));
    EXPECT_EQ(saved.spc, (std::vector<bool>{true, true, true}));
    // The root path has moved on to the last name saved, from which the next one is stepped.
    EXPECT_EQ(log.settings.rootPath, "c:\\log\\s000003.spc");
}

TEST(TraceLogging, ClockIntervalSavesTheFirstScanAtOrAfterEachMark) {
    plat::ManualClock clock;
    plat::ScopedClock scoped(clock);
    TraceLogger log;
    log.settings.on = true;
    log.settings.rootPath = "c:\\log\\t.dat";
    log.settings.intervalMode = 1;
    log.settings.intervalSeconds = 10;
    log.Restart();
    Saved saved;
    std::vector<int> savedAt;
    // A scan comes every 4 seconds and a mark every 10. The marks stay at 10, 20, 30 and 40:
    // counted from the late save at 12 instead, the next save would come at 24, not 20.
    for (int t = 0; t <= 40; t += 4) {
        if (!log.Step(saved.writer()).empty()) savedAt.push_back(t);
        clock.Advance(4000);
    }
    EXPECT_EQ(savedAt, (std::vector<int>{0, 12, 20, 32, 40}));
    EXPECT_EQ(saved.spc.front(), false);
}

TEST(TraceLogging, MaximumEndsLoggingWithTheCompletionText) {
    plat::ManualClock clock;
    plat::ScopedClock scoped(clock);
    TraceLogger log;
    log.settings.on = true;
    log.settings.rootPath = "c:\\log\\run7.dat";
    log.settings.maxFiles = 5;
    log.Restart();
    Saved saved;
    std::string status;
    // The first save steps run7 to run000008, so the fourth file is run000011.
    for (int i = 0; i < 4; ++i) status = log.Step(saved.writer());
    EXPECT_EQ(status, "Saved 4 Files: run000011.dat");
    EXPECT_EQ(log.Step(saved.writer()), "Data Logging Completed. Saved 5 Files.");
    EXPECT_FALSE(log.settings.on);
    // Reaching the maximum switched logging off, so a sixth step neither reports nor saves
    // anything.
    EXPECT_EQ(log.Step(saved.writer()), "");
    EXPECT_EQ(saved.paths.size(), 5u);

    TraceLogger noRoot;
    noRoot.settings.on = true;
    EXPECT_EQ(noRoot.Step(saved.writer()), "");
    EXPECT_EQ(saved.paths.size(), 5u);
}

}  // namespace
