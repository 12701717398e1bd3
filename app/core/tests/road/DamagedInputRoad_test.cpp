// Damaged files handed to the real program through its menus, as a user hands them: each is refused once,
// naming the file and what is wrong with it, before anything of it is taken or written, and the program goes
// on with what it had.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ProgramRun.h"

namespace {

using road::FreshHome;

constexpr int kDamagedInputRunSeconds = 180;

// The program walked its whole script and ended by itself, with no sanitizer report.
void ExpectWalkedToTheEnd(const road::ProgramRun& run) {
    EXPECT_FALSE(run.timedOut) << run.log << run.errors;
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_NE(run.log.find("\nend\n"), std::string::npos) << run.log;
    EXPECT_EQ(road::SanitizerReport(run.errors), "");
}

// Lines of the step log that answered a dialog whose title holds `title`.
size_t Answered(const std::string& log, const std::string& title) {
    size_t count = 0;
    for (size_t at = log.find("answered \""); at != std::string::npos; at = log.find("answered \"", at + 1)) {
        const size_t end = log.find('"', at + 10);
        if (log.compare(at + 10, end - at - 10, title) == 0) ++count;
    }
    return count;
}

// Bytes no writer of the program makes, the same in every run.
std::string RandomBytes(size_t count) {
    std::mt19937 generator(74);
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// A setup saved by the program and cut after 700 bytes: Open Setup said "Not found Continue ?" for each of
// some 240 entries, and the "No" the user could give ended the program. Now one message names the file and
// the entries it lacks, and the setup in use stays: the unit still scans.
TEST(DamagedInputRoad, OpenSetupRefusesASetupCutShortInOneMessage) {
    FreshHome home;
    ASSERT_FALSE(home.path().empty());
    ASSERT_TRUE(road::FirstStart(home.path(), kDamagedInputRunSeconds));
    const std::string saved = road::ReadFile(home / "default.s$$");
    ASSERT_GT(saved.size(), 2000u);
    road::WriteFile(home / "cut.stp", saved.substr(0, 700));

    const road::ProgramRun run = road::RunLumo32(home.path(),
                                                 "timeout 30\n"
                                                 "answer-file \"\" " +
                                                     home / "cut.stp" +
                                                     "\n"
                                                     "answer \"Setup File Error\" OK\n"
                                                     "menu Setup \"Open Setup...\"\n"
                                                     "expect-answered\n"
                                                     "expect-status \"stays in use\"\n"
                                                     "menu Acquire \"Scan Single\"\n"
                                                     "wait-status \"Sample Complete\"\n"
                                                     "menu File Exit\n",
                                                 kDamagedInputRunSeconds);
    ExpectWalkedToTheEnd(run);
    EXPECT_EQ(Answered(run.log, "Setup File Error"), 1u) << run.log;
    EXPECT_NE(run.log.find(home / "cut.stp" + " lacks "), std::string::npos) << run.log;
    EXPECT_EQ(road::ReadFile(home / "cut.stp"), saved.substr(0, 700));
}

// Random bytes handed to the commands that take a file as a setup or as data, in the calibration edition:
// each is refused in one message that names the file, before anything else is asked or written. Patch Setup
// File asked about 16 entries and then appended a setup's sections to the file; Open Kinetic Data left an
// empty window; Convert Binary to SPCs asked for an output name first.
TEST(DamagedInputRoad, RandomBytesAreRefusedFirstNamingTheFile) {
    FreshHome home;
    ASSERT_FALSE(home.path().empty());
    ASSERT_TRUE(road::SetCalibrationEdition(home.path()));
    const std::string noise = RandomBytes(4096);
    for (const char* name : {"noise.stp", "noise.dat", "noise.sdt"}) road::WriteFile(home / name, noise);

    const road::ProgramRun run =
        road::RunLumo32(home.path(),
                        "timeout 30\n"
                        "answer-file \"\" " +
                            home / "noise.stp" +
                            "\n"
                            "answer \"Setup File Error\" OK\n"
                            "menu Calibration \"Patch Setup File...\"\n"
                            "expect-answered\n"
                            "answer \"Select Kinetic Data Format\" OK\n"
                            "answer \"Load Kinetic Data File\" OK \"Kinetic Data File\"=" +
                            home / "noise.dat" +
                            "\n"
                            "answer \"Open Kinetic Data\" OK\n"
                            "menu Window \"Open Kinetic Data...\"\n"
                            "expect-answered\n"
                            "answer-file \"\" " +
                            home / "noise.sdt" +
                            "\n"
                            "answer Lumo32 OK\n"
                            "menu File \"SPC Files\" \"Convert Binary to SPCs\"\n"
                            "expect-answered\n"
                            "menu File Exit\n",
                        kDamagedInputRunSeconds);
    ExpectWalkedToTheEnd(run);
    EXPECT_NE(run.log.find(home / "noise.stp" + " holds no [Setup] or [Board] section"), std::string::npos)
        << run.log;
    EXPECT_NE(run.log.find(home / "noise.dat" + " is "), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("Invalid buffered data file.\n" + home / "noise.sdt" + " holds no whole spectrum"),
              std::string::npos)
        << run.log;
    EXPECT_EQ(road::ReadFile(home / "noise.stp"), noise) << "the patch wrote into a file that is no setup";
}

// Files cut short in the middle of a number: Open Trace drew the last point as 1,448 where it was 14,480, and
// View Kinetic ASCII took the cut sample as whole. Each reader now leaves the cut line out and says so.
TEST(DamagedInputRoad, ACutLastLineIsLeftOutAndSaid) {
    FreshHome home;
    ASSERT_FALSE(home.path().empty());
    std::string trace;
    for (int x = 400; x < 500; ++x) trace += std::to_string(x) + "\t" + std::to_string(100 + x) + "\n";
    road::WriteFile(home / "cut.dat", trace + "500\t1448");
    road::WriteFile(home / "cut.asc",
                    "time\t400\t500\t600\n0.000000\t1\t2\t3\n1.000000\t4\t5\t6\n2.000000\t7\t8\t1448");

    const road::ProgramRun run = road::RunLumo32(home.path(),
                                                 "timeout 30\n"
                                                 "answer-file \"\" " +
                                                     home / "cut.dat" +
                                                     "\n"
                                                     "answer \"file error\" OK\n"
                                                     "menu File \"Open Trace...\"\n"
                                                     "expect-answered\n"
                                                     "answer-file \"\" " +
                                                     home / "cut.asc" +
                                                     "\n"
                                                     "answer \"Select Traces\" OK\n"
                                                     "answer \"Select Traces\" OK\n"
                                                     "answer \"file error\" OK\n"
                                                     "menu File \"View Kinetic ASCII...\"\n"
                                                     "expect-answered\n"
                                                     "answer \"Close Configuration\" No\n"
                                                     "menu File Exit\n",
                                                 kDamagedInputRunSeconds);
    ExpectWalkedToTheEnd(run);
    EXPECT_NE(
        run.log.find(home / "cut.dat" + " ends in the middle of a line: its last point is left out, and the "
                                        "100 points before it were read."),
        std::string::npos)
        << run.log;
    EXPECT_NE(
        run.log.find(home / "cut.asc" + " ends in the middle of sample 2: it is left out, and the 2 samples "
                                        "before it are shown."),
        std::string::npos)
        << run.log;
}

}  // namespace
