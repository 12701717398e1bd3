// The road a new user walks first, in the real program against its embedded simulated unit: scan, abort,
// background with the lamp off, reference with the lamp on, percent and absorbance, peaks with their table,
// save a trace and open it again, exit. Every step has its time-out in the script; the run as a whole has
// one here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "ViewReport.h"

namespace {

using road::DrawnText;
using road::FreshHome;
using road::ReadReport;
using road::ViewReport;

constexpr int kRunTimeoutSeconds = 300;

double Lightness(int colour) {
    const int r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    return (std::max({r, g, b}) + std::min({r, g, b})) / 2.0;
}

bool Readable(const DrawnText& t) {
    return std::abs(Lightness(t.colour) - Lightness(t.background)) >= 96;
}

// The steps a user takes, with the prompts answered as a user answers them.
std::string RoadScript(const std::string& home) {
    return "timeout 30\n"
           "menu Acquire \"Scan Continuous\"\n"
           "wait-status \"Sample Complete\"\n"
           "menu Acquire \"Abort Scan\"\n"
           "expect-status Ready\n"
           // An entry of a submenu: its value prompt comes up and is cancelled.
           "answer \"Timing Test\" Cancel\n"
           "menu Acquire Procedures \"Test Fast Loop\"\n"
           "expect-answered\n"
           // The background and reference prompts come while the shutter is not switched automatically.
           "answer Setup OK\n"
           "menu Acquire \"Acquire BG\"\n"
           "answer Setup OK\n"
           "menu Acquire \"Acquire Reference\"\n"
           "expect-answered\n"
           "select control355 1\n"
           "menu Acquire \"Scan Continuous\"\n"
           "wait-status \"Sample Complete\"\n"
           "sleep 1500\n"
           "report " +
           home +
           "/lit.txt\n"
           "select control355 2\n"
           "sleep 1500\n"
           "report " +
           home +
           "/percent.txt\n"
           "select control355 3\n"
           "sleep 1500\n"
           "report " +
           home +
           "/absorbance.txt\n"
           "select control355 0\n"
           "sleep 500\n"
           "answer \"Peak Detection\" OK \"Max Number of Peak Labels\"=5 \"Max Number of Peaks in Table\"=5\n"
           "menu Analysis \"Peak Detection...\"\n"
           "sleep 1500\n"
           "report " +
           home +
           "/peaks.txt\n"
           "menu Acquire \"Abort Scan\"\n"
           "answer \"Trace Display\" Save...\n"
           "answer-file \"\" " +
           home +
           "/road.dat\n"
           "answer \"Trace Display\" \"Close Dialog\"\n"
           "menu File \"Save Trace...\"\n"
           "expect-answered\n"
           "answer-file \"\" " +
           home +
           "/road.dat\n"
           "menu File \"Open Trace...\"\n"
           "sleep 500\n"
           "report " +
           home +
           "/opened.txt\n"
           // The background and reference taken are not wanted for the next start.
           "answer \"Close Configuration\" No\n"
           "menu File Exit\n";
}

TEST(Road, ScanBackgroundReferencePercentAbsorbancePeaksSaveOpenExit) {
    FreshHome home;
    ASSERT_FALSE(home.path().empty());
    const road::ProgramRun run = road::RunLumo32(home.path(), RoadScript(home.path()), kRunTimeoutSeconds);
    ASSERT_FALSE(run.timedOut) << run.log << run.errors;
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_NE(run.log.find("\nend\n"), std::string::npos) << run.log;
    EXPECT_EQ(road::SanitizerReport(run.errors), "");

    // Lit: where the lamp adds light over the background; percent is about 100 there, absorbance about 0.
    const ViewReport lit = ReadReport(home / "lit.txt");
    const ViewReport percent = ReadReport(home / "percent.txt");
    const ViewReport absorbance = ReadReport(home / "absorbance.txt");
    ASSERT_GT(lit.xy.size(), 1000u);
    ASSERT_EQ(percent.xy.size(), lit.xy.size());
    ASSERT_EQ(absorbance.xy.size(), lit.xy.size());
    EXPECT_EQ(percent.ylabel, "Percent");
    EXPECT_EQ(absorbance.ylabel, "Absorbance Units (AU)");
    size_t litPoints = 0, percentNear100 = 0, absorbanceNear0 = 0;
    for (size_t i = 0; i < lit.xy.size(); ++i) {
        if (lit.xy[i].second < 10000) continue;
        ++litPoints;
        if (std::abs(percent.xy[i].second - 100.0) < 5.0) ++percentNear100;
        if (std::abs(absorbance.xy[i].second) < 0.03) ++absorbanceNear0;
    }
    EXPECT_GT(litPoints, lit.xy.size() / 4) << "the lamp lights too little of the range";
    EXPECT_GT(percentNear100, litPoints * 95 / 100);
    EXPECT_GT(absorbanceNear0, litPoints * 95 / 100);
    // The percent trace is on the chart's scale.
    EXPECT_LE(percent.ymin, 90.0);
    EXPECT_GE(percent.ymax, 100.0);

    // Peaks: labels and a table with a header and five rows, all readable on the graph. The highest peaks
    // reach the top of the plot, where the table sits: their labels are drawn inside the plot, clear of the
    // table and of one another.
    const ViewReport peaks = ReadReport(home / "peaks.txt");
    std::vector<DrawnText> labels, tables;
    for (const DrawnText& t : peaks.texts) {
        EXPECT_TRUE(Readable(t)) << t.text << " drawn in " << std::hex << t.colour << " on " << t.background;
        (t.text.find("Wavelength") != std::string::npos ? tables : labels).push_back(t);
    }
    EXPECT_EQ(labels.size(), 5u);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(std::count(tables[0].text.begin(), tables[0].text.end(), '|'), 5) << tables[0].text;
    const auto apart = [](const road::Box& a, const road::Box& b) {
        return a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
    };
    for (size_t i = 0; i < labels.size(); ++i) {
        const road::Box& b = labels[i].box;
        const double slack = 1.0;  // boxes are rounded to whole pixels
        EXPECT_TRUE(b.left >= peaks.plot.left - slack && b.top >= peaks.plot.top - slack &&
                    b.right <= peaks.plot.right + slack && b.bottom <= peaks.plot.bottom + slack)
            << labels[i].text << " runs off the plot";
        EXPECT_TRUE(apart(b, tables[0].box)) << labels[i].text << " lies under the table";
        for (size_t j = i + 1; j < labels.size(); ++j)
            EXPECT_TRUE(apart(b, labels[j].box)) << labels[i].text << " covers " << labels[j].text;
    }

    // The saved trace came back as a second trace.
    const ViewReport opened = ReadReport(home / "opened.txt");
    EXPECT_EQ(opened.traces, 2);
}

// Averaged samples in the real program on its default unit: a single scan with 2, 4 and 64 averages ends with
// its sample, a continuous scan keeps delivering them, and after Abort the next scan with averages back at 1
// still runs. Each step has its time-out in the script; a scan that never completes ends the run.
std::string AveragingScript() {
    std::string script = "timeout 180\n";
    for (const char* averages : {"2", "4", "64"}) {
        script += std::string("answer \"Sample Averaging\" OK \"Samples to average\"=") + averages + "\n"
                  "menu Setup \"Sample Averaging...\"\n"
                  "expect-answered\n"
                  "menu Acquire \"Scan Single\"\n"
                  "wait-status \"Sample Complete\"\n"
                  // The scan ticks write the driver's status over the last "Sample Complete" before the next.
                  "menu Acquire \"Scan Continuous\"\n"
                  "sleep 1500\n"
                  "wait-status \"Sample Complete\"\n"
                  "sleep 1500\n"
                  "wait-status \"Sample Complete\"\n"
                  "menu Acquire \"Abort Scan\"\n"
                  "expect-status Ready\n";
    }
    script += "answer \"Sample Averaging\" OK \"Samples to average\"=1\n"
              "menu Setup \"Sample Averaging...\"\n"
              "menu Acquire \"Scan Single\"\n"
              "wait-status \"Sample Complete\"\n"
              "menu File Exit\n";
    return script;
}

TEST(Road, AveragedScansCompleteInSingleAndContinuousScanning) {
    FreshHome home;
    ASSERT_FALSE(home.path().empty());
    const road::ProgramRun run = road::RunLumo32(home.path(), AveragingScript(), kRunTimeoutSeconds);
    ASSERT_FALSE(run.timedOut) << run.log << run.errors;
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_NE(run.log.find("\nend\n"), std::string::npos) << run.log;
    EXPECT_EQ(road::SanitizerReport(run.errors), "");
}

// The configuration's File commands keep what is on screen: a cancelled Open changes nothing, and Close
// leaves the program running with the frame's own menu, from which the configuration opens again.
TEST(Road, CancelledOpenKeepsTheSpectrumAndCloseKeepsTheProgram) {
    FreshHome home;
    ASSERT_FALSE(home.path().empty());
    const std::string script = "timeout 30\n"
                               "menu Acquire \"Scan Single\"\n"
                               "wait-status \"Sample Complete\"\n"
                               "report " + home / "before.txt" + "\n"
                               "answer \"Open Configuration\" Cancel\n"
                               "menu File \"Open Configuration...\"\n"
                               "expect-answered\n"
                               "sleep 500\n"
                               "report " + home / "after.txt" + "\n"
                               "menu File Close\n"
                               "sleep 1500\n"
                               "menu File Exit\n";
    const road::ProgramRun run = road::RunLumo32(home.path(), script, kRunTimeoutSeconds);
    ASSERT_FALSE(run.timedOut) << run.log << run.errors;
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_NE(run.log.find("\nend\n"), std::string::npos) << "the program ended before its script:\n" << run.log;
    EXPECT_EQ(road::SanitizerReport(run.errors), "");
    const ViewReport before = ReadReport(home / "before.txt"), after = ReadReport(home / "after.txt");
    ASSERT_GT(before.xy.size(), 1000u);
    EXPECT_EQ(after.xy, before.xy) << "the spectrum on screen was lost";
}

// Picks that used to hang, stop or ask on a fresh data root: the timing test of 20 samples ends with its
// result; a setup saved in a folder of the user's opens again without a question; temperatures are logged
// at the interval typed, with no scan running, under a header of their columns.
TEST(Road, TimingTestEndsSavedSetupReopensTemperaturesLogAtTheirInterval) {
    FreshHome home;
    ASSERT_FALSE(home.path().empty());
    std::filesystem::create_directories(home / "mine");
    const std::string script = "timeout 60\n"
                               "answer \"Timing Test\" OK \"Number\"=20\n"
                               "answer \"Sample Stats\" OK\n"
                               "menu Acquire Procedures \"Test Fast Loop\"\n"
                               "wait-status \"Timing test complete.\"\n"
                               "sleep 1000\n"
                               "expect-answered\n"
                               "answer-file \"\" " + home / "mine/mine.stp" + "\n"
                               "menu Setup \"Save Setup...\"\n"
                               "answer-file \"\" " + home / "mine/mine.stp" + "\n"
                               "menu Setup \"Open Setup...\"\n"
                               "expect-answered\n"
                               "menu Acquire \"Scan Single\"\n"
                               "wait-status \"Sample Complete\"\n"
                               "answer \"Temperature Logging\" OK \"Log Time Interval\"=2\n"
                               "menu Acquire \"Log Time Interval...\"\n"
                               "menu Acquire \"Log Temperatures\"\n"
                               "sleep 5000\n"
                               "menu Acquire \"Log Temperatures\"\n"
                               "menu File Exit\n";
    const road::ProgramRun run = road::RunLumo32(home.path(), script, kRunTimeoutSeconds);
    ASSERT_FALSE(run.timedOut) << run.log << run.errors;
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_NE(run.log.find("\nend\n"), std::string::npos) << run.log;
    EXPECT_EQ(road::SanitizerReport(run.errors), "");
    EXPECT_NE(run.log.find("Timing Test"), std::string::npos);

    // About five seconds at two seconds a line: a header and two or three lines, each "mm/dd/yyyy hh:mm:ss".
    std::ifstream in(home / "temperaturelog.asc", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_LE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Time\tArrayC\tBoardC\tTECA\tOpticC\t");
    for (size_t i = 1; i < lines.size(); ++i) {
        ASSERT_GE(lines[i].size(), 19u) << lines[i];
        EXPECT_EQ(lines[i][2], '/') << lines[i];
        EXPECT_EQ(lines[i][5], '/') << lines[i];
        EXPECT_EQ(lines[i][10], ' ') << lines[i];
    }
}

// The first spectrum of a view is seen on every start of a data root. The program's exit keeps the view's
// graph, which holds no spectrum when none was taken; the next start opened on that graph's empty ranges
// (-1 to 1) and drew the first spectrum off them until the user fitted it. A user also changes the units and
// shows peaks before an exit: the next start opened under the old session's axis label ("Percent" over raw
// counts, the units box saying Raw) with its peak labels and table of a spectrum no longer shown.
TEST(Road, FirstSpectrumOfEveryStartIsSeen) {
    FreshHome home;
    ASSERT_FALSE(home.path().empty());
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start + 1));
        const std::string opened = home / ("opened" + std::to_string(start) + ".txt");
        const std::string report = home / ("start" + std::to_string(start) + ".txt");
        // The first start ends without a scan: what the second start finds is a graph without a spectrum.
        const std::string scan = start == 0 ? ""
                                            : "report " + opened + "\n"
                                              "menu Acquire \"Scan Single\"\n"
                                              "wait-status \"Sample Complete\"\n"
                                              "sleep 500\n"
                                              "report " + report + "\n";
        // The second start ends in percent, with its peaks labelled and tabled.
        const std::string percentAndPeaks =
            start != 1 ? ""
                       : "select control355 2\n"
                         "answer \"Peak Detection\" OK \"Max Number of Peak Labels\"=5 \"Max Number of Peaks "
                         "in Table\"=5\n"
                         "menu Analysis \"Peak Detection...\"\n"
                         "sleep 500\n"
                         // The unit changed is not kept in the setup; the next start draws the graph's traces
                         // under it all the same, and its Exit asks about it again.
                         "answer \"Close Configuration\" No\n";
        const std::string askedAgain = start != 2 ? "" : "answer \"Close Configuration\" No\n";
        const road::ProgramRun run = road::RunLumo32(
            home.path(),
            "timeout 30\n" + scan + percentAndPeaks + askedAgain + "menu File Exit\nexpect-answered\n",
            kRunTimeoutSeconds);
        ASSERT_FALSE(run.timedOut) << run.log << run.errors;
        ASSERT_EQ(run.exitCode, 0) << run.log << run.errors;
        EXPECT_EQ(road::SanitizerReport(run.errors), "");
        if (start == 0) continue;
        // Before the first spectrum: the axis names the unit the units box shows, on that unit's scale, and
        // nothing of the last session's spectrum is labelled.
        const ViewReport before = ReadReport(opened);
        EXPECT_EQ(before.ylabel, before.unitsBox);
        // The second start's graph holds percent traces: they come back under percent.
        if (start == 2) {
            EXPECT_EQ(before.ylabel, "Percent");
        }
        EXPECT_GT(before.ymax - before.ymin, 2.0) << "y " << before.ymin << ".." << before.ymax;
        EXPECT_TRUE(before.texts.empty()) << before.texts.front().text;

        const ViewReport r = ReadReport(report);
        ASSERT_GT(r.xy.size(), 1000u);
        EXPECT_EQ(r.ylabel, r.unitsBox);
        size_t outside = 0;
        for (const auto& [x, y] : r.xy)
            if (x < r.xmin - 1 || x > r.xmax + 1 || y < r.ymin || y > r.ymax) ++outside;
        EXPECT_EQ(outside, 0u) << "x " << r.xmin << ".." << r.xmax << ", y " << r.ymin << ".." << r.ymax;
    }
}

}  // namespace
