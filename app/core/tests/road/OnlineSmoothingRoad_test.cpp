// Online smoothing as the user switches it on: Process > Derivative..., a smooth with "Enable Online", then
// new scans. Every spectrum on the screen is the frame smoothed once, whether it was there at OK or came
// after it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "ViewReport.h"

namespace {

using road::FreshHome;
using road::ReadReport;
using road::ViewReport;

constexpr int kSmoothingRunSeconds = 240;
constexpr int kSmoothPoints = 11;
// The quadratic smooth over 11 points (the published table).
constexpr double kSmoothWeights[kSmoothPoints] = {-36, 9, 44, 69, 84, 89, 84, 69, 44, 9, -36};
constexpr double kSmoothNorm = 429;

// The filter gives no value where its window does not fit: the half window at either end is 0.
std::vector<double> SmoothOnce(const ViewReport& r) {
    std::vector<double> out(r.xy.size(), 0.0);
    const int n = static_cast<int>(out.size()), m = kSmoothPoints / 2;
    for (int i = m; i < n - m; ++i) {
        double s = 0;
        for (int j = -m; j <= m; ++j) s += kSmoothWeights[j + m] * r.xy[i + j].second;
        out[i] = s / kSmoothNorm;
    }
    return out;
}

TEST(OnlineSmoothingRoad, EveryNewScanIsSmoothedOnceAsTheOneAtOk) {
    FreshHome home;
    ASSERT_FALSE(home.path().empty());
    const std::string script =
        "timeout 60\n"
        "menu Acquire \"Scan Single\"\n"
        "wait-status \"Sample Complete\"\n"
        "report " + home / "raw.txt" + "\n"
        "answer Savitsky-Golay OK \"Number of Points\"=11 \"Savitsky-Golay Method\"=\"Smooth, Degree 2\" "
        "\"Enable Online\"=1\n"
        "menu Process Derivative...\n"
        "expect-answered\n"
        "report " + home / "atok.txt" + "\n"
        "menu Acquire \"Scan Single\"\n"
        "wait-status \"Sample Complete\"\n"
        "sleep 300\n"
        "report " + home / "single.txt" + "\n"
        "menu Acquire \"Scan Continuous\"\n"
        "sleep 1500\n"
        "wait-status \"Sample Complete\"\n"
        "menu Acquire \"Abort Scan\"\n"
        "report " + home / "continuous.txt" + "\n"
        "answer \"Close Configuration\" No\n"
        "menu File Exit\n";
    const road::ProgramRun run = road::RunLumo32(home.path(), script, kSmoothingRunSeconds);
    ASSERT_FALSE(run.timedOut) << run.log << run.errors;
    ASSERT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_EQ(road::SanitizerReport(run.errors), "");

    const ViewReport raw = ReadReport(home / "raw.txt");
    const ViewReport atOk = ReadReport(home / "atok.txt");
    ASSERT_GT(raw.xy.size(), 1000u);
    ASSERT_EQ(atOk.xy.size(), raw.xy.size());
    // At OK the frame on the screen is smoothed once.
    const std::vector<double> once = SmoothOnce(raw);
    for (size_t i = 0; i < once.size(); ++i)
        ASSERT_NEAR(atOk.xy[i].second, once[i], 0.01 * std::abs(once[i]) + 0.5) << "point " << i;

    // A new frame is another sample of the same light: smoothed once it lies on the one at OK within the
    // smoothed noise everywhere, the points near the ends too, where a second pass pulls it away.
    for (const char* name : {"single.txt", "continuous.txt"}) {
        const ViewReport scan = ReadReport(home / name);
        ASSERT_EQ(scan.xy.size(), raw.xy.size()) << name;
        for (size_t i = 0; i < once.size(); ++i)
            ASSERT_NEAR(scan.xy[i].second, once[i], 0.03 * std::abs(once[i]) + 20) << name << " point " << i;
    }
}

}  // namespace
