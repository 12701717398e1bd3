// The arithmetic and texts of the instrument test procedures: the linearity fit and its verdict, the USP
// report's layout for fixed results, the dated log folder and the numbered result files.
#include "InstrumentTestReport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "WriterRule.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"

namespace {

using namespace calibration;

std::vector<double> SetPoints() {
    return {kLinearitySetPoints.rbegin(), kLinearitySetPoints.rend()};
}

TEST(InstrumentTestReport, LinearityFitAndVerdict) {
    const std::vector<double> r = SetPoints();
    struct Case {
        const char* name;
        double slope, intercept, bend;  // y = slope r + intercept - bend r^2
        bool fails;
    } cases[] = {
        {"linear", 1.0, 0.0, 0.0, false},
        {"slope at the upper limit", 1.049, 0.0, 0.0, false},
        {"slope too high", 1.06, 0.0, 0.0, true},
        {"offset too large", 1.0, 0.06, 0.0, true},
        {"bending detector", 1.9, 0.0, 0.9, true},
    };
    for (const Case& c : cases) {
        std::vector<double> y;
        for (double x : r) y.push_back(c.slope * x + c.intercept - c.bend * x * x);
        const LinearFit f = FitLine(r, y);
        if (c.bend == 0) {
            EXPECT_NEAR(f.slope, c.slope, 1e-9) << c.name;
            EXPECT_NEAR(f.intercept, c.intercept, 1e-9) << c.name;
        }
        EXPECT_EQ(LinearityFails(f, f), c.fails) << c.name;
    }
    // Equal integration times at every set point: no fit, and the verdict is FAIL.
    const LinearFit none = FitLine({1, 1, 1, 1, 1}, {1, 1, 1, 1, 1});
    EXPECT_EQ(none.slope, 0.0);
    EXPECT_EQ(none.intercept, 0.0);
    EXPECT_TRUE(LinearityFails(none, none));
}

TEST(InstrumentTestReport, UspReportForFixedResults) {
    UspResults r;
    r.at1200 = {0.9987, 0.0012};
    r.at1600 = {1.0613, -0.0021};
    r.noise = {0.00061f, 0.0012f, 0.00021f, 0.00043f};
    const float actual[10] = {1013.975f, 1128.74f, 1529.582f, 0.0f};
    const float measured[10] = {1014.1f, 1130.5f, 1529.0f, 0.0f};
    r.lines = UsedLines(actual, measured, 10);
    r.lampFailed = true;
    const std::string expected =
        "Photometric Linearity Test\r\nParameter\tMin Limit\tMeasured\tMax Limit\tResult\r\n"
        "Slope (1200 nm)\t0.95\t0.9987\t1.05\tPASS\r\n"
        "Intcpt (1200 nm)\t-0.05\t0.0012\t0.05\tPASS\r\n"
        "Slope (1600 nm)\t0.95\t1.0613\t1.05\tFAIL\r\n"
        "Intcpt (1600 nm)\t-0.05\t-0.0021\t0.05\tPASS\r\n"
        "\r\n"
        "Spectrophotometric Noise Test\r\nParameter\tMin Limit\tMeasured\tMax Limit\tResult\r\n"
        "High Flux Avg RMS\tN/A\t0.00021\t0.30e-3\tPASS\r\n"
        "High Flux Max RMS\tN/A\t0.00061\t0.8e-3\tPASS\r\n"
        "Low Flux Avg RMS\tN/A\t0.00043\t1.0e-3\tPASS\r\n"
        "Low Flux Max RMS\tN/A\t0.0012\t2.0e-3\tPASS\r\n"
        "\r\n"
        "Wavelength Uncertainty Test\r\nActual HgAr Peak\tMin Limit\tMeasured\tMax Limit\tResult\r\n"
        "1013.9750\t1012.4750\t1014.1000\t1015.4750\tPASS\r\n"
        "1128.7400\t1127.2400\t1130.5000\t1130.2400\tFAIL\r\n"
        "1529.5820\t1528.0820\t1529.0000\t1531.0820\tPASS\r\n"
        "\r\n"
        "Diagnostic Self-Tests\t\t\t\tResult\r\n"
        "Lamp test:\t\t\t\tFAIL\r\n"
        "Dark current range test:\t\t\tPASS\r\n"
        "Reference range test:\t\t\t\tPASS\r\n"
        "Lamp intensity test:\t\t\t\tPASS\r\n"
        "\r\n";
    EXPECT_EQ(UspReport(r), expected);

    // A table whose first line is below 2.0 leaves the wavelength block with its header only.
    const float none[10] = {1.5f, 1013.975f};
    EXPECT_TRUE(UsedLines(none, measured, 10).empty());
}

TEST(InstrumentTestReport, DatedFolderAndNumberedResults) {
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 2;
    t.tm_hour = 9;
    t.tm_min = 5;
    EXPECT_EQ(DatedLogFolder("c:\\Vrn32\\Log\\", t), "c:\\Vrn32\\Log\\2026_12_02_0905\\");

    plat::testing::TempHome home;
    const std::string folder = "c:\\Log_Calibration\\";
    std::filesystem::create_directories(plat::ResolvePath(folder));
    const std::string first = WriteNumberedResult(folder, "USP1119_0.txt", "one");
    const std::string second = WriteNumberedResult(folder, "USP1119_0.txt", "two");
    EXPECT_EQ(first, folder + "USP1119_000001.txt");
    EXPECT_EQ(second, folder + "USP1119_000002.txt");
    std::ifstream in(plat::ResolvePath(second), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "two");
    // Only whole files: nothing but the two results in the folder.
    int files = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(plat::ResolvePath(folder))) ++files;
    EXPECT_EQ(files, 2);
    EXPECT_EQ(WriteNumberedResult("", "USP1119_0.txt", "x"), "");
}

// The reports the instrument tests write under the next free number in the test log folder (the linearity
// check's, the USP series', the aborted noise files), walked through the rule of the user's files: a file of
// the name is never written over, the report goes to the next number; one it cannot write is named.
TEST(InstrumentTestReport, NumberedReportsKeepTheUsersFileRule) {
    constexpr const char* kNumbered = "000001.txt";
    plat::testing::ExpectWriterRule(
        "WriteNumberedResult",
        [&](const std::string& path) {
            plat::testing::ScriptedPrompt said;
            said.AnswerAllMessages(plat::IDOK);
            const std::filesystem::path file(path);
            const std::string name = file.filename().string();
            const std::string base = name.substr(0, name.size() - std::strlen(kNumbered)) + "0.txt";
            const std::string written =
                WriteNumberedResult(file.parent_path().string() + "/", base, "Aborted");
            // The file tried is the given one or, when that exists, one of a later number.
            const std::string stem = path.substr(0, path.size() - std::strlen(kNumbered));
            bool named = false;
            for (const auto& message : said.Seen())
                named = named || message.text.find(stem) != std::string::npos;
            EXPECT_TRUE(!written.empty() || named) << "a report not written is not named";
            return written == path;
        },
        kNumbered, plat::testing::ExistingFile::Kept);
}

}  // namespace
