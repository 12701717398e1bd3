/*
 * Drives the automatic saving of trace 0 into numbered files inside a temporary home. The first
 * three tests call AutoSaveTick directly to pin down names, numbering and file contents; the last
 * two go through AutoSaveStep, which also decides whether a save is due. The unit carries the
 * counter and the on and started flags from one call to the next, so the order of calls within a
 * test decides the number each file gets.
 */
#include "vrn32/AutoSave.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "plat/Clock.h"
#include "plat/NumberText.h"

namespace vrn32 {
namespace {

using plat::testing::TempHome;

// Three points, (500, 0), (501, 10) and (502, 20), are enough to tell whole, thinned and empty
// output apart. The extension in the name is only a placeholder: a save puts the file number in
// its place, so run.dat becomes run.000.
std::unique_ptr<UnitState> SavingUnit(const TempHome& home) {
    auto u = std::make_unique<UnitState>();
    EXPECT_EQ(AllocateUnitArrays(*u), 1);
    TraceData& t = u->Documents[0]->Traces[0];
    for (int i = 0; i < 3; ++i) t.x[i] = 500.0f + float(i), t.y[i] = float(10 * i);
    t.Points = 3;
    u->AutoSaveFlag = 1;
    SetText(u->SaveFileBegin, (home / "run.dat").c_str());
    return u;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(AutoSave, NumbersFilesUpToTheLimitThenSwitchesItselfOff) {
    TempHome home;
    auto u = SavingUnit(home);
    // Set by hand because the tick is called without the step, so that the check for 0 at the end
    // sees a real change.
    u->AutoSaveStarted = 1;
    char name[256] = "";
    AutoSaveTick(*u, 0, u->SaveFileBegin.data(), name);
    EXPECT_STREQ(name, (home / "run.000").c_str());
    EXPECT_EQ(ReadAll(home / "run.000"), "500\t0\t\r\n501\t10\t\r\n502\t20\t\r\n");
    // Number 000 is used, this loop takes 001 to 997 and the next call 998, the last of the 999
    // names; a null name buffer is accepted.
    for (int i = 1; i < kAutoSaveFileLimit - 1; ++i) AutoSaveTick(*u, 0, u->SaveFileBegin.data(), nullptr);
    EXPECT_EQ(u->AutoSaveFlag, 1);
    AutoSaveTick(*u, 0, u->SaveFileBegin.data(), name);
    EXPECT_STREQ(name, (home / "run.998").c_str());
    EXPECT_EQ(u->AutoSaveFlag, 0);
    EXPECT_EQ(u->AutoSaveStarted, 0);
    EXPECT_TRUE(std::filesystem::exists(home / "run.998"));
    EXPECT_FALSE(std::filesystem::exists(home / "run.999"));
}

TEST(AutoSave, AnotherBaseNameStartsAgainButNotAnotherCase) {
    TempHome home;
    auto u = SavingUnit(home);
    char name[256];
    AutoSaveTick(*u, 0, (home / "run.dat").c_str(), name);
    // Differing only in case, the name continues the series at 001, yet the file takes the
    // spelling just passed in.
    AutoSaveTick(*u, 0, (home / "RUN.DAT").c_str(), name);
    EXPECT_STREQ(name, (home / "RUN.001").c_str());
    AutoSaveTick(*u, 0, (home / "other.dat").c_str(), name);
    EXPECT_STREQ(name, (home / "other.000").c_str());
}

TEST(AutoSave, HeadersAndCompressedData) {
    TempHome home;
    auto u = SavingUnit(home);
    u->AutoInstHdr = 1, u->AutoTraceData = 1, u->SaveFileIntvl = 5;
    AutoSaveTick(*u, 0, u->SaveFileBegin.data(), nullptr);
    const std::string headed = ReadAll(home / "run.000");
    EXPECT_NE(headed.find("Comment\tSave Interval 5 sec\n"), std::string::npos);
    EXPECT_NE(headed.find("**HeaderEnd**\r\n500\t0\t\n"), std::string::npos);

    // Every second point from 0 up to 3 gives points 0 and 2. The header flags are still set, but
    // the compressed file has no header.
    u->CompressFlag = 1, u->FSkipFactor = 2, u->FFirstPoint = 0, u->FLastPoint = 3;
    AutoSaveTick(*u, 0, u->SaveFileBegin.data(), nullptr);
    EXPECT_EQ(ReadAll(home / "run.001"), "500\t0\t\r\n502\t20\t\r\n");
    u->FFirstPoint = 4;  // nothing to write: the counter still moves on
    AutoSaveTick(*u, 0, u->SaveFileBegin.data(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(home / "run.002"));
    EXPECT_EQ(u->AutoSaveCounter, 3);
}

// The acquisition step saves the first complete result, then once per interval on the clock in force.
TEST(AutoSave, IntervalSavesFollowTheClock) {
    TempHome home;
    plat::ManualClock clock;
    plat::ScopedClock scoped(clock);
    auto u = SavingUnit(home);
    u->SaveFileIntvl = 2;
    u->AverageFlag = 1, u->AvgSamples = 4.0f, u->AvgN = 2.0f;
    EXPECT_EQ(AutoSaveStep(*u), 0);  // the average is not complete
    u->AvgN = 5.0f;
    u->BgRequest = 1;
    EXPECT_EQ(AutoSaveStep(*u), 0);  // a capture is pending
    u->BgRequest = 0;
    EXPECT_EQ(AutoSaveStep(*u), 1);  // first result of the run, which starts the interval
    EXPECT_EQ(u->AutoSaveStarted, 1);
    EXPECT_EQ(AutoSaveStep(*u), 0);
    clock.Advance(1999);
    EXPECT_EQ(AutoSaveStep(*u), 0);
    clock.Advance(1);
    EXPECT_EQ(AutoSaveStep(*u), 1);
    // The interval counts again from the last save: 1999 ms is short of 2 s, one more is enough.
    clock.Advance(1999);
    EXPECT_EQ(AutoSaveStep(*u), 0);
    clock.Advance(1);
    EXPECT_EQ(AutoSaveStep(*u), 1);
    EXPECT_EQ(u->AutoSaveCounter, 3);

    u->SaveFileIntvl = 0;  // every complete result
    EXPECT_EQ(AutoSaveStep(*u), 1);
    EXPECT_EQ(AutoSaveStep(*u), 1);
    u->AutoSaveFlag = 0;
    EXPECT_EQ(AutoSaveStep(*u), 0);
    // Three timed saves took 000 to 002, so the two saves without an interval end at 004.
    EXPECT_TRUE(std::filesystem::exists(home / "run.004"));
}

// An earlier run's files are passed over; when they take every name of the series, the result is not dropped
// without a word: the message names the series and auto-save switches off, and no earlier file is written.
TEST(AutoSave, AFullSeriesIsSaidAndSwitchesAutoSaveOff) {
    const struct {
        const char* what;
        int earlier;        // run.000 .. run.(earlier-1) are there
        bool saved;
    } cases[] = {{"a series with room", 1, true}, {"a full series", kAutoSaveFileLimit, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        for (int i = 0; i < c.earlier; ++i) std::ofstream(home / plat::CrtFormat("run.%03i", i)) << "earlier";
        auto u = SavingUnit(home);
        plat::testing::ScriptedPrompt prompts;
        if (!c.saved) prompts.ExpectMessage((home / "run.000") + " to " + (home / "run.998"));
        EXPECT_EQ(AutoSaveStep(*u), c.saved ? 1 : 0);
        prompts.VerifyAllShown();
        EXPECT_EQ(u->AutoSaveFlag, c.saved ? 1 : 0);
        if (!c.saved) {
            EXPECT_NE(prompts.Seen().back().text.find("Auto-save is switched off."), std::string::npos);
        }
        for (int i = 0; i < c.earlier; ++i) EXPECT_EQ(ReadAll(home / plat::CrtFormat("run.%03i", i)), "earlier");
        // With one earlier file the save moves on to 001; in the full series 001 is itself an
        // earlier file.
        EXPECT_EQ(std::filesystem::exists(home / "run.001"), c.saved || c.earlier > 1);
    }
}

}  // namespace
}  // namespace vrn32
