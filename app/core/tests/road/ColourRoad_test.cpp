// Colorimetry as a user reads it: the colour table on the screen against the colorimetry section of the trace
// saved from it, after interpolation was turned on and off again; then the table after a restart, where
// online colorimetry and colour rendering, kept in the setup by Yes at Exit, are on again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "ProgramRun.h"
#include "ViewReport.h"

namespace {

using road::FreshHome;
using road::ReadReport;
using road::ViewReport;

constexpr int kColourRunSeconds = 300;

// The rows of the colour table drawn on the graph: label (one cell of 13 characters) -> value text.
std::map<std::string, std::string> ColourTable(const ViewReport& r) {
    std::map<std::string, std::string> rows;
    for (const road::DrawnText& t : r.texts) {
        if (t.text.find("Lumens") == std::string::npos) continue;
        // The report puts a blank between the colours and the text.
        std::stringstream lines(t.text.substr(t.text.starts_with(' ') ? 1 : 0));
        std::string line;
        while (std::getline(lines, line, '|')) {
            std::string label = line.substr(0, 13), value = line.size() > 13 ? line.substr(13) : "";
            label.erase(label.find_last_not_of(' ') + 1);
            const size_t end = value.find_last_not_of(' ');
            value = end == std::string::npos ? std::string() : value.substr(0, end + 1);
            rows[label] = value;
        }
    }
    return rows;
}

// The value of `key` in a headed trace file's section ("key\tvalue\t").
double HeaderValue(const std::string& file, const std::string& key) {
    const size_t at = file.find("\n" + key + "\t");
    if (at == std::string::npos) return -1e300;
    return std::strtod(file.c_str() + at + key.size() + 2, nullptr);
}

TEST(ColourRoad, TheTableShowsWhatTheSavedTraceSaysAndComesBackOnlineAfterARestart) {
    FreshHome home;
    ASSERT_FALSE(home.path().empty());
    const std::string first =
        "timeout 60\n"
        "menu Acquire \"Scan Single\"\n"
        "wait-status \"Sample Complete\"\n"
        // Interpolation on a grid of 0.5 nm, then back to the calibration's own axis (0.44 nm).
        "answer \"Wavelength Interpolation\" OK \"Start Wavelenth\"=300 \"End Wavelength\"=900 "
        "\"Step Size\"=0.5 \"Enable Linear Interpolation\"=1\n"
        "menu Process \"Wavelength Interpolation...\"\n"
        "answer \"Wavelength Interpolation\" OK \"Revert to raw\"=1\n"
        "menu Process \"Wavelength Interpolation...\"\n"
        "answer \"CIE Colorimetry\" OK \"Online Colorimetry\"=1 Lumens=1 \"Show Colorimetry Data Table\"=1\n"
        "menu Analysis \"CIE Colorimetry...\"\n"
        "answer \"Color Rendering\" OK \"Online CRI\"=1 \"Color Rendering Indices (1 - 8)\"=1\n"
        "menu Analysis \"Color Rendering Index...\"\n"
        "expect-answered\n"
        "menu Acquire \"Scan Single\"\n"
        "wait-status \"Sample Complete\"\n"
        "sleep 300\n"
        "report " + home / "colour.txt" + "\n"
        "answer \"Trace Display\" Save... \"Colorimetry Header\"=1\n"
        "answer-file \"\" " + home / "colour.dat" + "\n"
        "answer \"Trace Display\" \"Close Dialog\"\n"
        "menu File \"Save Trace...\"\n"
        "expect-answered\n"
        "answer \"Close Configuration\" Yes\n"
        "menu File Exit\n";
    road::ProgramRun run = road::RunLumo32(home.path(), first, kColourRunSeconds);
    ASSERT_FALSE(run.timedOut) << run.log << run.errors;
    ASSERT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_EQ(road::SanitizerReport(run.errors), "");
    // The setup keeps the online colorimetry: Exit asks about it.
    EXPECT_NE(run.log.find("the peak detection or colorimetry settings"), std::string::npos) << run.log;

    const ViewReport shown = ReadReport(home / "colour.txt");
    ASSERT_GT(shown.xy.size(), 1000u);
    // The live axis is the calibration's again.
    EXPECT_NEAR(shown.xy[1].first - shown.xy[0].first, 0.44, 0.01);
    std::map<std::string, std::string> table = ColourTable(shown);
    ASSERT_TRUE(table.count("Lumens")) << "no colour table drawn";
    const std::string saved = road::ReadFile(home / "colour.dat");
    const double savedLumens = HeaderValue(saved, "lumens");
    ASSERT_GT(savedLumens, 0) << saved.substr(0, 4000);
    const double shownLumens = std::strtod(table["Lumens"].c_str(), nullptr);
    // The screen shows 6 digits of what the file saves; both sum over the axis' own step.
    EXPECT_NEAR(shownLumens, savedLumens, 1e-4 * savedLumens);
    for (int i = 1; i <= 8; ++i) {
        const std::string row = "CRI " + std::to_string(i);
        ASSERT_TRUE(table.count(row)) << row;
        const double shownIndex = std::strtod(table[row].c_str(), nullptr);
        EXPECT_GT(shownIndex, 0) << row;
        EXPECT_NEAR(HeaderValue(saved, "R_i[" + std::to_string(i - 1) + "]"), shownIndex,
                    1e-5 * std::abs(shownIndex) + 1e-3)
            << row;
    }

    // The next start keeps the table, and the online colorimetry and colour rendering the setup kept: the
    // rows show the new scan's numbers, near the first run's (the same simulated lamp).
    const std::string second =
        "timeout 60\n"
        "menu Acquire \"Scan Single\"\n"
        "wait-status \"Sample Complete\"\n"
        "sleep 300\n"
        "report " + home / "restart.txt" + "\n"
        "answer \"Close Configuration\" No\n"
        "menu File Exit\n";
    run = road::RunLumo32(home.path(), second, kColourRunSeconds);
    ASSERT_FALSE(run.timedOut) << run.log << run.errors;
    ASSERT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_EQ(road::SanitizerReport(run.errors), "");
    std::map<std::string, std::string> restarted = ColourTable(ReadReport(home / "restart.txt"));
    ASSERT_TRUE(restarted.count("Lumens")) << "the table did not come back";
    EXPECT_NEAR(std::strtod(restarted["Lumens"].c_str(), nullptr), shownLumens, 0.05 * shownLumens);
    for (int i = 1; i <= 8; ++i) {
        const std::string row = "CRI " + std::to_string(i);
        ASSERT_TRUE(restarted.count(row)) << row;
        EXPECT_NE(restarted[row], "") << row;
        EXPECT_NEAR(std::strtod(restarted[row].c_str(), nullptr), std::strtod(table[row].c_str(), nullptr),
                    2.0)
            << row;
    }
}

}  // namespace
