// A unit whose calibration is its plain pixel numbering shows its axis labelled in pixels from the start.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ProgramRun.h"
#include "ViewReport.h"

namespace {

using road::FreshHome;
using road::ReadReport;

constexpr int kRunSeconds = 300;

TEST(PixelAxisRoad, AUnitStartedOnItsPixelsIsLabelledPixels) {
    FreshHome home;
    ASSERT_FALSE(home.path().empty());
    ASSERT_TRUE(road::FirstStart(home.path()));
    // The setup's wavelength table (one float a point) as a setup reverted to pixels keeps it: pixel p at p.
    const size_t points = road::ReadFile(home / "default.wc").size() / sizeof(float);
    ASSERT_GT(points, 1000u);
    std::string table(points * sizeof(float), '\0');
    for (size_t p = 0; p < points; ++p) {
        const float x = float(p + 1);
        std::memcpy(table.data() + p * sizeof(float), &x, sizeof x);
    }
    road::WriteFile(home / "default.wc", table);

    const std::string script = "timeout 60\n"
                               "menu Acquire \"Scan Single\"\n"
                               "wait-status \"Sample Complete\"\n"
                               "report " + home / "pixels.txt" + "\n"
                               "answer \"Close Configuration\" No\n"
                               "menu File Exit\n";
    const road::ProgramRun run = road::RunLumo32(home.path(), script, kRunSeconds);
    ASSERT_FALSE(run.timedOut) << run.log << run.errors;
    ASSERT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_EQ(road::SanitizerReport(run.errors), "");
    const road::ViewReport shown = ReadReport(home / "pixels.txt");
    ASSERT_GT(shown.xy.size(), 1000u);
    ASSERT_EQ(shown.xy[0].first, 1.0) << "the unit did not start on its pixels";
    ASSERT_EQ(shown.xy[1].first, 2.0);
    EXPECT_EQ(shown.xlabel, "pixels");
}

}  // namespace
