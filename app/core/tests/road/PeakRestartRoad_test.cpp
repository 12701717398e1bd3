// Online peak detection as a lab leaves it at night: switched on with its own level and threshold, kept in
// the setup by Yes at Exit. The next start searches every scan with those settings again: the peaks labelled
// after the restart are the ones labelled before it, fewer than the labels allowed (the threshold counts).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProgramRun.h"
#include "ViewReport.h"

namespace {

using road::FreshHome;
using road::ReadReport;
using road::ViewReport;

constexpr int kPeakRunSeconds = 240;
constexpr int kLabelsAllowed = 5;
// A peak threshold in counts that only the room light's two strongest lines pass (near 55000 and 51500
// counts; the next is near 45500).
const std::string kThreshold = "48000";

// The peak labels drawn (the table is hidden): each label's wavelength, its text up to the comma.
std::vector<std::string> LabelledWavelengths(const ViewReport& report) {
    std::vector<std::string> wavelengths;
    for (const road::DrawnText& t : report.texts) wavelengths.push_back(t.text.substr(0, t.text.find(',')));
    return wavelengths;
}

std::string ScanAndReport(const std::string& path) {
    return "menu Acquire \"Scan Single\"\n"
           "wait-status \"Sample Complete\"\n"
           "sleep 500\n"
           "report " +
           path + "\n";
}

TEST(PeakRestartRoad, OnlinePeakDetectionAndItsSettingsComeBackAfterARestart) {
    FreshHome home;
    ASSERT_FALSE(home.path().empty());
    const std::string labels = "\"Max Number of Peak Labels\"=" + std::to_string(kLabelsAllowed) +
                               " \"Max Number of Peaks in Table\"=0";
    const std::string first =
        "timeout 60\n"
        "answer \"Peak Detection\" OK \"Derivative\"=1 \"Peak Threshold\"=" + kThreshold +
        " \"Online Peak Detection\"=1 " + labels + "\n"
        "menu Analysis \"Peak Detection...\"\n" +
        ScanAndReport(home / "before.txt") +
        "answer \"Close Configuration\" Yes\n"
        "menu File Exit\n"
        "expect-answered\n";
    road::ProgramRun run = road::RunLumo32(home.path(), first, kPeakRunSeconds);
    ASSERT_FALSE(run.timedOut) << run.log << run.errors;
    ASSERT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_NE(run.log.find("the peak detection or colorimetry settings"), std::string::npos) << run.log;

    // Only the label counts are typed: the rest is what the dialog shows, the settings that came back.
    const std::string second =
        "timeout 60\n"
        "answer \"Peak Detection\" OK " +
        labels +
        "\n"
        "menu Analysis \"Peak Detection...\"\n" +
        ScanAndReport(home / "after.txt") +
        "answer \"Close Configuration\" No\n"
        "menu File Exit\n";
    run = road::RunLumo32(home.path(), second, kPeakRunSeconds);
    ASSERT_FALSE(run.timedOut) << run.log << run.errors;
    ASSERT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_EQ(road::SanitizerReport(run.errors), "");

    const std::vector<std::string> before = LabelledWavelengths(ReadReport(home / "before.txt"));
    const std::vector<std::string> after = LabelledWavelengths(ReadReport(home / "after.txt"));
    ASSERT_GT(before.size(), 0u) << run.log;
    EXPECT_LT(before.size(), size_t(kLabelsAllowed)) << "the threshold let every allowed label through";
    EXPECT_EQ(after, before);
}

}  // namespace
