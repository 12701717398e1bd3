/*
 * Runs burst acquisition against a simulated card and checks the scans, the buffer limits and the
 * ways a burst ends. TriggerBurst is the whole path, from trigger mode to processed floats;
 * RunBurstAcquisition and RunBurstAcquisition2 deliver raw bytes; UnpackBurstFrame and
 * UnpackBufferedSpectra turn stored words into pixels. The fixture makes the processing neutral,
 * so outputs can be compared directly with the pattern. Buffers start at -1, a value the pattern
 * cannot give, which shows what was left unwritten.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "PeakFinder.h"
#include "SimBoardFixture.h"
#include "plat/MessageQueue.h"
#include "vrn32/BoardControls.h"
#include "vrn32/BurstAcquisition.h"
#include "vrn32/PeakResults.h"

namespace vrn32::testing {
namespace {

// Must match NumPix=64 in the ini texts.
constexpr int kPixels = 64;

// Pixel j of every scan on the burst card: pattern index j as 14 bits.
float BurstPixel(int j) {
    // Pixel 0 is 1000 and pixel 40 is 1280. The highest, 1000 + 7 * 63 = 1441, is far below the
    // 14-bit mask, so no pixel wraps.
    return static_cast<float>((1000 + 7 * j) & 0x3FFF);
}

// A port board of family 2 feeding the burst card, and a unit processed point for point in counts.
class Burst : public SimBoardFixture {
  protected:
    void SetUp() override {
        SimBoardFixture::SetUp();
        Attach(Path::Port, "BurstCard=1\nDetectorType=2\nNumPix=64\nPattern=1\nNewFIFOs=1\nFifoSizeK=64\n");
        unit.DetectorFamily = 2;
        unit.NumPix = kPixels;
        unit.NewFIFOs = 1;
        unit.NumPtsUsed = unit.NumPtsLive = kPixels;
        // Each point takes the pixel of its own index with a multiplier of 1, so a processed value
        // equals the raw count.
        for (int i = 0; i < kPixels; ++i) {
            unit.Arrays.PixelIndexArray[i] = static_cast<int16_t>(i);
            unit.Arrays.WavelengthTable[i] = 500.0f + i;
            unit.Arrays.CompensationMultiplier[i] = 1.0f;
        }
        unit.Documents[0]->Traces[0].Points = kPixels;
        // Continuous acquisition with zero-length integrations.
        unit.SAMode = 0x05;
        // Setting the shadow alone does not reach the board; this write starts the acquisition
        // there.
        WriteRegister(unit, kRegControlA, unit.SAMode);
    }
};

TEST_F(Burst, UnpackTakesFourteenBitPixels) {
    // Pixels come high byte first with two extra low bits, which are shifted out: 0xFFFC becomes
    // 0x3FFF, 0x0007 becomes 1 and 0x1234 becomes 0x048D.
    const uint8_t scan[] = {0xFF, 0xFC, 0x00, 0x07, 0x12, 0x34};
    // The scan above holds three pixels, so the fixture's 64 would read past its end.
    unit.NumPix = 3;
    UnpackBurstFrame(unit, scan);
    EXPECT_EQ(unit.Arrays.RawFrame[0], 0x3FFF);
    EXPECT_EQ(unit.Arrays.RawFrame[1], 1);
    EXPECT_EQ(unit.Arrays.RawFrame[2], 0x048D);
    EXPECT_EQ(unit.Arrays.PixelWords[0], 0x3FFF);
}

TEST_F(Burst, CardBurstDeliversTheScansAskedProcessed) {
    unit.TriggerMode = 8;
    std::vector<float> out(3 * kPixels, -1.0f);
    int done = -1, points = -1;
    // The size argument is in bytes, hence the factor 4. The return value and `done` both give the
    // number of scans delivered.
    EXPECT_EQ(TriggerBurst(unit, out.data(), static_cast<int>(out.size() * 4), 3, &done, &points), 3);
    EXPECT_EQ(done, 3);
    EXPECT_EQ(points, kPixels);
    for (int k = 0; k < 3; ++k) {
        // Scans lie back to back, 64 floats apart. Checking pixels 0 and 40 of each shows that no
        // scan starts shifted.
        EXPECT_EQ(out[k * kPixels + 0], BurstPixel(0)) << k;
        EXPECT_EQ(out[k * kPixels + 40], BurstPixel(40)) << k;
    }
}

TEST_F(Burst, SoftwareBurstStaysInsideASmallBuffer) {
    unit.TriggerMode = 1;
    // Room for two processed scans and a half; five asked.
    std::vector<float> out(3 * kPixels, -1.0f);
    // 160 floats, or 640 bytes. A processed scan takes 256, so two fit and the half scan left over
    // is not used.
    const int bytes = static_cast<int>((2 * kPixels + kPixels / 2) * 4);
    int done = -1, points = -1;
    EXPECT_EQ(TriggerBurst(unit, out.data(), bytes, 5, &done, &points), 2);
    EXPECT_EQ(done, 2);
    EXPECT_EQ(points, kPixels);
    EXPECT_EQ(out[kPixels + 5], BurstPixel(5));
    // Past the caller's bytes nothing was written.
    for (size_t i = bytes / 4; i < out.size(); ++i) ASSERT_EQ(out[i], -1.0f) << i;
}

// In these modes the call returns 0 before it sets even its output count, so callers must not read
// `done` after a 0.
TEST_F(Burst, OtherTriggerModesTouchNothing) {
    for (int mode : {2, 5, 7, 14, 30}) {
        unit.TriggerMode = mode;
        std::vector<float> out(kPixels, -1.0f);
        int done = -1, points = -1;
        EXPECT_EQ(TriggerBurst(unit, out.data(), kPixels * 4, 1, &done, &points), 0) << mode;
        EXPECT_EQ(done, -1);
        EXPECT_EQ(out[0], -1.0f);
    }
}

// Where no card sits at the fixed ports they read 0xFF: end and data ready at once, and every pixel marked as
// a scan start. Such a burst is refused at once in every burst mode, and the loops themselves stay bounded.
class BurstWithoutCard : public SimBoardFixture, public ::testing::WithParamInterface<Path> {};

TEST_P(BurstWithoutCard, IsRefusedAndTheLoopsEnd) {
    // No BurstCard key here, unlike the Burst fixture.
    Attach(GetParam(), "DetectorType=2\nNumPix=64\n");
    unit.DetectorFamily = 2;
    unit.NumPix = kPixels;
    for (int mode : {0, 1, 8, 9, 10, 11, 12, 13}) {
        unit.TriggerMode = mode;
        std::vector<float> out(2 * kPixels, -1.0f);
        int done = -1, points = -1;
        EXPECT_EQ(TriggerBurst(unit, out.data(), static_cast<int>(out.size() * 4), 2, &done, &points), 0) << mode;
        EXPECT_EQ(out[0], -1.0f) << mode;
    }
    std::vector<uint8_t> raw(2 * kPixels * 2);
    // TriggerBurst has already refused above, so the two loops are called directly to show that
    // they end by themselves.
    EXPECT_EQ(RunBurstAcquisition(unit, raw.data(), raw.size(), 2), 0);
    EXPECT_EQ(RunBurstAcquisition2(unit, raw.data(), raw.size(), 2), 0);
}

INSTANTIATE_TEST_SUITE_P(UsbUnitAndBoardWithoutCard, BurstWithoutCard, ::testing::Values(Path::Usb, Path::Port),
                         [](const ::testing::TestParamInfo<Path>& info) {
                             // Test names may hold only letters, digits and underscores, so plain
                             // words are given.
                             return info.param == Path::Usb ? std::string("Usb") : std::string("Port");
                         });

TEST_F(Burst, KeyPressWaitingAbortsTheCardBurst) {
    plat::WNDCLASS wc;
    wc.lpfnWndProc = plat::DefWindowProc;
    wc.lpszClassName = "BurstTestWindow";
    ASSERT_NE(plat::RegisterClass(&wc), 0);
    // The posted message needs a window to go to, and the window needs a registered class.
    plat::HWND window = plat::CreateWindow("BurstTestWindow", "", nullptr);
    ASSERT_NE(window, nullptr);
    // No scan start ever comes while the board waits for a trigger that never comes.
    unit.SAMode = 0x04;
    WriteRegister(unit, kRegControlA, unit.SAMode);
    // Posted before the call, since the burst runs on this same thread and nothing else could post
    // during it.
    ASSERT_TRUE(plat::PostMessage(window, 0x0100 /* WM_KEYDOWN */, 'A', 0));
    std::vector<uint8_t> raw(kPixels * 2);
    EXPECT_EQ(RunBurstAcquisition(unit, raw.data(), raw.size(), 1), 0);
    plat::MSG msg;
    // Also takes the key out of the queue, so it cannot abort a burst in a later test.
    EXPECT_TRUE(plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE));  // left queued for the application
    EXPECT_EQ(msg.message, 0x0100u);
    // The window goes first: a class cannot be unregistered while one of its windows exists.
    plat::DestroyWindow(window);
    plat::UnregisterClass("BurstTestWindow", nullptr);
}

// The capacity is cut to whole frames: 2.9 gives 2 and 0.5 gives 0. Families 3 and 6 give nothing
// whatever the capacity.
TEST_F(Burst, BufferedSpectraProcessWholeFramesOnly) {
    struct Case {
        int family;
        float cap;
        int expected;
    };
    const Case cases[] = {{2, 2.9f, 2}, {0, 1.0f, 1}, {5, 3.0f, 3}, {3, 2.0f, 0}, {6, 2.0f, 0}, {2, 0.5f, 0}};
    auto* fifo = reinterpret_cast<uint16_t*>(unit.Arrays.FifoBuffer.get());
    for (int k = 0; k < 3; ++k) {
        // Frame k holds 100 * (k + 1) + i, so point 3 is 103 in the first frame and 203 in the
        // second, and a mixed-up frame is seen at once.
        for (int i = 0; i < kPixels; ++i) fifo[k * kPixels + i] = static_cast<uint16_t>(100 * (k + 1) + i);
    }
    for (const Case& c : cases) {
        unit.DetectorFamily = c.family;
        unit.Buffer_Cap = c.cap;
        // Room for four frames, more than any capacity in the table, so here the capacity sets the
        // limit and not the buffer.
        std::vector<float> out(4 * kPixels, -1.0f);
        EXPECT_EQ(UnpackBufferedSpectra(unit, out.data(), out.size()), c.expected)
            << c.family << " " << c.cap;
        if (c.family == 2 && c.expected == 2) {
            EXPECT_EQ(out[3], 103.0f);
            EXPECT_EQ(out[kPixels + 3], 203.0f);
            EXPECT_EQ(out[2 * kPixels], -1.0f);
        }
    }
    // A buffer with room for one trace takes one.
    unit.DetectorFamily = 2;
    unit.Buffer_Cap = 3.0f;
    // 74 floats hold one frame and ten spare. The size here counts floats, where TriggerBurst
    // takes bytes.
    std::vector<float> small(kPixels + 10, -1.0f);
    EXPECT_EQ(UnpackBufferedSpectra(unit, small.data(), small.size()), 1);
    EXPECT_EQ(small[kPixels], -1.0f);
}

TEST(PeakResults, RecordsAreCappedAt150WhateverTheCountSays) {
    static PeakTable table{};
    table.peaks[149].xMax = 42.0f;
    table.peaks[0].maxIndex = 7;
    // One record more than the cap of 150, plus the leading count, so the slot after the last
    // record exists and can be checked.
    std::vector<float> out(1 + 151 * kPeakRecordValues, -1.0f);
    const struct {
        int count;
        int expected;
    } cases[] = {{200, 150}, {3, 3}, {0, 0}, {-4, 0}};
    for (const auto& c : cases) {
        table.setup.count = c.count;
        std::fill(out.begin(), out.end(), -1.0f);
        // With true the count goes into out[0] and the records start at 1; with false they start
        // at 0. A negative count is treated as none.
        EXPECT_EQ(CopyPeakRecords(table, out.data(), true), c.expected);
        EXPECT_EQ(out[0], static_cast<float>(c.expected));
        EXPECT_EQ(out[1 + c.expected * kPeakRecordValues], -1.0f);  // nothing past the last record
        EXPECT_EQ(CopyPeakRecords(table, out.data(), false), c.expected);
    }
    table.setup.count = 200;
    CopyPeakRecords(table, out.data(), false);
    // The last record allowed, number 149, is copied in full, and its first value is xMax.
    EXPECT_EQ(out[149 * kPeakRecordValues], 42.0f);
    int32_t index = 0;
    // The index is stored as integer bits in a float slot, not converted, so it has to be copied
    // out; reading the slot as a float would not give 7.
    std::memcpy(&index, &out[22], 4);
    EXPECT_EQ(index, 7);
}

}  // namespace
}  // namespace vrn32::testing
