// A program left scanning must not grow: resident memory and open file descriptors of the real program,
// scanning continuously against its embedded unit, stay flat once the first seconds are over. CI runs a
// one-minute soak; the build has a longer one labelled manual.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "ProgramRun.h"

namespace {

// The first allocations of the scan and the allocator's caches settle in this time, counted from the first
// complete scan: start-up takes longer on a busy machine, and its growth is no leak.
constexpr double kWarmUpSeconds = 10.0;
// A spectrum kept per scan is some MiB per minute; the allocator's own breathing (under the sanitizer, up to
// about 1 MiB a minute while its caches fill) stays below this.
constexpr double kMaxGrowthKiBPerMinute = 2048.0;

// The suite is named by the soak's length, so that the CI and the manual soak are two tests.
TEST(SOAK_SUITE, ResidentMemoryAndHandlesStayFlatWhileScanning) {
    road::FreshHome home;
    ASSERT_FALSE(home.path().empty());
    const int scanSeconds = SOAK_SECONDS;
    // The script's report marks when scanning is under way.
    const std::string scanningMark = home.path() + "/scanning.txt";
    const std::string script = "timeout " + std::to_string(scanSeconds + 60) +
                               "\n"
                               "menu Acquire \"Scan Continuous\"\n"
                               "wait-status \"Sample Complete\"\n"
                               "report " + scanningMark + "\n"
                               "sleep " + std::to_string(scanSeconds * 1000) +
                               "\n"
                               "menu Acquire \"Abort Scan\"\n"
                               "menu File Exit\n";
    // The sanitizer's quarantine of freed blocks reads as growth for minutes: the program runs without it.
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS",
           (std::string(asan ? asan : "") + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0").c_str(), 1);
    struct Sample {
        double seconds;
        long rss;
        int fds;
    };
    std::vector<Sample> samples;
    double scanStart = -1;
    const road::ProgramRun run =
        road::RunLumo32(home.path(), script, scanSeconds + 180, [&](pid_t pid, double seconds) {
            std::error_code ec;
            if (scanStart < 0 && std::filesystem::exists(scanningMark, ec)) scanStart = seconds;
            const long rss = road::ResidentKiB(pid);
            const int fds = road::OpenFds(pid);
            if (rss > 0 && fds > 0) samples.push_back({seconds, rss, fds});
        });
    ASSERT_FALSE(run.timedOut) << run.log << run.errors;
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_EQ(road::SanitizerReport(run.errors), "");

    // The scanning part of the run after the warm-up: a least-squares slope of the resident size, and the
    // handle count at its start and end.
    ASSERT_GE(scanStart, 0.0) << "the scan never completed a sample: " << run.log;
    std::vector<Sample> scanning;
    for (const Sample& s : samples)
        if (s.seconds >= scanStart + kWarmUpSeconds && s.seconds <= scanStart + scanSeconds - 5) scanning.push_back(s);
    ASSERT_GE(scanning.size(), 20u);
    double st = 0, sr = 0, stt = 0, str = 0;
    for (const Sample& s : scanning) {
        st += s.seconds;
        sr += static_cast<double>(s.rss);
        stt += s.seconds * s.seconds;
        str += s.seconds * static_cast<double>(s.rss);
    }
    const double n = static_cast<double>(scanning.size());
    const double slopeKiBPerSecond = (n * str - st * sr) / (n * stt - st * st);
    RecordProperty("RssSlopeKiBPerMinute", std::to_string(slopeKiBPerSecond * 60.0));
    RecordProperty("RssFirstKiB", std::to_string(scanning.front().rss));
    RecordProperty("RssLastKiB", std::to_string(scanning.back().rss));
    EXPECT_LT(slopeKiBPerSecond * 60.0, kMaxGrowthKiBPerMinute)
        << "resident " << scanning.front().rss << " KiB at " << scanning.front().seconds << " s, "
        << scanning.back().rss << " KiB at " << scanning.back().seconds << " s";
    EXPECT_EQ(scanning.back().fds, scanning.front().fds);
}

}  // namespace
