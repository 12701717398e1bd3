/*
 * Checks how many frames and values a kinetic series is given room for, and the bytes its data
 * file holds. The file tests build tick stamps with Ft, have WriteKineticFile write into a
 * temporary home, then read the whole file back and pick fields out by offset with At. Failed
 * writes are told apart by their negative return codes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "KineticSampling.h"
#include "TempHome.h"

// Buffer sizing of a kinetic series and the layout of its data file.
namespace vrn32nt {
namespace {

// The uncapped rows expect the whole frame times in the window plus 128. A pre-trigger lengthens
// the window: (1 s + 500 ms) / 0.125 s = 12, so 140 frames, and 10 points each make 1400 values.
TEST(KineticBuffers, FramesFollowTheWindowWithMarginAndCap) {
    struct Case {
        float seconds;
        int family, durationS, preTriggerMs, points;
        int64_t frames, values;
    };
    const Case cases[] = {
        {0.125f, 2, 1, 0, 100, 136, 13600},
        {0.1f, 2, 1, 0, 100, 137, 13700},            // 1 s over a float 0.1 s truncates to 9 frames
        {0.25f - 0.002048f, 1, 2, 0, 100, 136, 13600},  // family 1 adds its readout time
        {0.125f, 2, 1, 500, 10, 140, 1400},
        {0.01f, 2, 1000, 0, 1024, 65534, 67108863},     // capped
        {1e-30f, 2, 1, 0, 1024, 65534, 67108863},      // a time per frame no board has: capped, not overflowed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        const KineticSizes s = SizeKineticBuffers(c.seconds, c.family, c.durationS, c.preTriggerMs, c.points);
        EXPECT_EQ(s.frames, c.frames);
        // The capped value count is a limit of its own, not frames times points: 65534 * 1024
        // would be 67106816.
        EXPECT_EQ(s.values, c.values);
    }
}

plat::FILETIME Ft(uint64_t t) {
    return plat::FILETIME{static_cast<plat::DWORD>(t), static_cast<plat::DWORD>(t >> 32)};
}

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Copies the bytes because a field may be misaligned for its type, as the 64-bit start at offset
// 12 is. The offset is not checked against the size.
template <typename T>
T At(const std::vector<uint8_t>& bytes, size_t offset) {
    T v{};
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

TEST(KineticFile, HoldsCountsStartIntervalAxisAndFrames) {
    plat::testing::TempHome home;
    struct Case {
        std::vector<uint64_t> stamps;
        uint64_t start;
        uint64_t interval;
    };
    const uint64_t t0 = 133'000'000'000'000'000ULL;
    // With a repeated first stamp the span is divided by N - 1, 200 / 3 = 66, and the start moves
    // back by that interval.
    const Case cases[] = {
        {{t0, t0 + 1000, t0 + 2000, t0 + 3000}, t0, 750},          // distinct: (last - first) / N
        {{t0, t0, t0 + 100, t0 + 200}, t0 - 66, 66},                // the first stamp again at 1
        {{t0}, t0, 0},                                              // one frame
        {{t0, t0 + 1000, t0 - 5000}, t0, 0},                        // the clock set back: no wrapped interval
    };
    const int points = 3;
    const float x[points] = {400.0f, 500.0f, 600.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamps.size());
        std::vector<plat::FILETIME> stamps;
        for (uint64_t t : c.stamps) stamps.push_back(Ft(t));
        const int n = static_cast<int>(stamps.size());
        std::vector<float> values(size_t(n) * points);
        for (size_t i = 0; i < values.size(); ++i) values[i] = float(i);
        // The cases share one path, so the 48 bytes of the one-frame case also show that the
        // earlier 84-byte file was replaced.
        const std::string path = home / "kin.dat";
        const int64_t written = WriteKineticFile(path, stamps, n, points, x, values.data());
        EXPECT_EQ(written, points * 4 * (n + 1) + 24);
        const std::vector<uint8_t> bytes = ReadAll(path);
        ASSERT_EQ(int64_t(bytes.size()), written);
        EXPECT_EQ(At<uint32_t>(bytes, 0), uint32_t(n));
        EXPECT_EQ(At<uint32_t>(bytes, 4), uint32_t(n));
        EXPECT_EQ(At<uint32_t>(bytes, 8), uint32_t(points));
        EXPECT_EQ(At<uint64_t>(bytes, 12), c.start);
        // Stamps count 100 ns ticks and the file holds seconds: 750 ticks become 7.5e-5.
        EXPECT_FLOAT_EQ(At<float>(bytes, 20), float(c.interval * 1e-7));
        EXPECT_EQ(At<float>(bytes, 28), 500.0f);
        // The frames follow the 24-byte header and the 12-byte axis. Each value equals its index,
        // so with four frames the last is 11, at offset 80.
        EXPECT_EQ(At<float>(bytes, 24 + 12 + 4 * (n * points - 1)), float(n * points - 1));
    }
}

TEST(KineticFile, NoFramesOrNoFileWriteNothing) {
    plat::testing::TempHome home;
    const float x[1] = {1.0f};
    EXPECT_EQ(WriteKineticFile(home / "none.dat", {}, 0, 1, x, x), -2);
    EXPECT_EQ(WriteKineticFile(home.path(), {Ft(1)}, 1, 1, x, x), -1);  // a folder is not a file
    // The failure names the file and why.
    std::string failure;
    EXPECT_EQ(WriteKineticFile(home.path(), {Ft(1)}, 1, 1, x, x, &failure), -1);
    EXPECT_EQ(failure, "Unable to save " + home.path() + ": Is a directory.");
}

}  // namespace
}  // namespace vrn32nt
