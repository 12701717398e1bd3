// The binary kinetic data file read frame by frame: header and axis, the frames in order, files that do not
// hold what their counts promise, and a long run read with no more memory than one frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "KineticDataFile.h"
#include "TempHome.h"

namespace {

using plat::testing::TempHome;

// Appends the word low byte first by shifting, so the test file has the same bytes whatever the
// byte order of the machine.
void Put32(std::string& bytes, uint32_t w) {
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((w >> (8 * i)) & 0xFF);
}
// Copies the bit pattern instead of converting the number, so the file holds the float exactly.
void PutFloat(std::string& bytes, float v) {
    uint32_t w;
    std::memcpy(&w, &v, sizeof w);
    Put32(bytes, w);
}

// Header words as the board driver writes them; the axis 400 + k and frame f's value k as 10 f + k.
// Only the header when `framesWritten` is negative.
std::string KineticFile(int32_t frames, int32_t points, int32_t framesWritten) {
    // The header is six words, 24 bytes, with the frame count in the first two. `frames` is what
    // the header promises and `framesWritten` what follows, so a test can make them disagree.
    // Frame f starts at byte 24 + 4 * points * (1 + f).
    std::string bytes;
    Put32(bytes, static_cast<uint32_t>(frames));
    Put32(bytes, static_cast<uint32_t>(frames));
    Put32(bytes, static_cast<uint32_t>(points));
    Put32(bytes, 0x256D4000u);  // 2000-01-01 00:00
    Put32(bytes, 0x01BF53EBu);
    PutFloat(bytes, 0.25f);
    if (framesWritten < 0) return bytes;
    for (int k = 0; k < points; ++k) PutFloat(bytes, 400.0f + k);
    for (int f = 0; f < framesWritten; ++f)
        for (int k = 0; k < points; ++k) PutFloat(bytes, 10.0f * f + k);
    return bytes;
}

void Write(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a reader opens it.
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(KineticDataFile, HeaderAxisAndFramesInOrder) {
    TempHome home;
    Write(home / "run.dat", KineticFile(3, 4, 3));
    KineticDataReader file;
    ASSERT_TRUE(file.Open(home / "run.dat"));
    EXPECT_EQ(file.frames, 3);
    EXPECT_EQ(file.points, 4);
    EXPECT_EQ(file.startLow, 0x256D4000u);
    EXPECT_EQ(file.startHigh, 0x01BF53EBu);
    EXPECT_EQ(file.interval, 0.25f);
    EXPECT_EQ(file.axis, (std::vector<float>{400, 401, 402, 403}));
    std::vector<float> frame(4);
    for (int f = 0; f < 3; ++f) {
        ASSERT_TRUE(file.NextFrame(frame.data()));
        EXPECT_EQ(frame, (std::vector<float>{10.0f * f, 10.0f * f + 1, 10.0f * f + 2, 10.0f * f + 3}));
    }
    EXPECT_FALSE(file.NextFrame(frame.data())) << "no frame beyond the count, though a longer file may follow";
}

// Open has to compare the counts with the file's size before any frame is read. Three frames of 4
// points need 24 + 16 + 3 * 16 = 88 bytes, and the cut file has 87. The huge counts promise about
// 1.8e19 bytes, more than a signed 64-bit size holds. Bytes beyond the promised frames do no harm.
TEST(KineticDataFile, FilesShortOfTheirCountsOrWithoutAHeaderAreRefused) {
    TempHome home;
    const struct {
        const char* what;
        std::string bytes;
        bool opens;
    } cases[] = {
        {"empty", "", false},
        {"header cut", KineticFile(1, 2, 1).substr(0, 20), false},
        {"last frame cut", KineticFile(3, 4, 3).substr(0, 24 + 16 + 3 * 16 - 1), false},
        {"frames missing", KineticFile(5, 4, 2), false},
        {"negative frames", KineticFile(-1, 4, 0), false},
        {"negative points", KineticFile(2, -4, 0), false},
        {"huge counts", KineticFile(0x7FFFFFFF, 0x7FFFFFFF, -1) + std::string(4096, 0), false},
        {"garbage", std::string(100, '\xA5'), false},
        {"no frames", KineticFile(0, 4, 0), true},
        {"longer than its counts", KineticFile(1, 2, 3), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write(home / "k.dat", c.bytes);
        KineticDataReader file;
        EXPECT_EQ(file.Open(home / "k.dat"), c.opens);
        // A failed Open must not leave counts or an axis from a header it rejected.
        if (!c.opens) {
            EXPECT_TRUE(file.axis.empty());
            EXPECT_EQ(file.frames, 0);
        }
    }
    KineticDataReader missing;
    EXPECT_FALSE(missing.Open(home / "none.dat"));
}

// Peak resident memory of the process since the last reset, in bytes (0 where the system does not say).
size_t PeakResident() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The line gives the peak in kB after its label; stoull skips the blanks and stops at the
    // unit.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}
void ResetPeakResident() {
    // On Linux, writing 5 here sets the peak back to the memory now in use.
    std::ofstream("/proc/self/clear_refs") << "5";
}

TEST(KineticDataFile, ALongRunIsReadWithTheMemoryOfOneFrame) {
    TempHome home;
    const int32_t points = 1024, frames = 25600;  // 100 MiB of values
    {
        // Written frame by frame, as the driver writes it.
        std::FILE* out = std::fopen((home / "long.dat").c_str(), "wb");
        ASSERT_NE(out, nullptr);
        // A negative third argument gives the header alone, so the 100 MiB never exist as one
        // string.
        const std::string head = KineticFile(frames, points, -1);
        std::vector<float> axis(points);
        for (int k = 0; k < points; ++k) axis[k] = 400.0f + k;
        std::fwrite(head.data(), 1, head.size(), out);
        std::fwrite(axis.data(), sizeof(float), axis.size(), out);
        std::vector<float> frame(points);
        for (int f = 0; f < frames; ++f) {
            for (int k = 0; k < points; ++k) frame[k] = static_cast<float>(f + k);
            std::fwrite(frame.data(), sizeof(float), frame.size(), out);
        }
        // Closing writes out what is still buffered, so a full disk can show up here and not as a
        // short file later.
        ASSERT_EQ(std::fclose(out), 0);
    }
    // Comes after the block above, whose buffers are gone by now, so the peak measured from here
    // on belongs to the reading.
    ResetPeakResident();
    const size_t before = PeakResident();
    KineticDataReader file;
    ASSERT_TRUE(file.Open(home / "long.dat"));
    std::vector<float> frame(points);
    int read = 0;
    double sum = 0;
    while (file.NextFrame(frame.data())) {
        // Frame f holds f + k, so its first and last values identify it. A mismatch ends the loop,
        // and `read` then falls short of `frames` in the check below.
        if (frame[0] != static_cast<float>(read) || frame[points - 1] != static_cast<float>(read + points - 1)) break;
        sum += frame[1];
        ++read;
    }
    EXPECT_EQ(read, frames);
    EXPECT_GT(sum, 0);
    if (before > 0) {
        // The limit of 16 MiB is far above one frame of 4 KiB and far below the 100 MiB of the
        // file, so ordinary allocations pass and holding the file does not.
        EXPECT_LT(PeakResident() - before, size_t(16) << 20) << "the file was held in memory";
    }
}

}  // namespace
