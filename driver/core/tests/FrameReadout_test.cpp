/*
 * Checks the frame readouts by comparing what they store with values computed from the simulator's
 * pattern. Each readout test attaches a simulated board, sets the fields of unit to match its
 * description, has frames made, runs a readout and inspects RawFrame, the frame count or the words
 * left in the store. The parameterised suite covers the combinations of path, detector family and
 * readout form; the BoardTimedReadout tests then take up frame caps, lost sync, missing data,
 * invalid pixel counts and USB byte orders. A last test checks the index arithmetic of interleaved
 * detectors without any board.
 */
#include "vrn32/FrameReadout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "FrameReader.h"
#include "SimBoardFixture.h"
#include "vrn32/CommandPacket.h"
#include "vrn32/FrameScaling.h"
#include "vrn32/UsbFrameConversion.h"

// Every readout against the simulated boards with the bit-exact test pattern (no noise): what lands in
// RawFrame must be the simulator's frame, on every path and for every detector family.
namespace vrn32 {
namespace {

using sim::testing::PatternValue;
using sim::testing::PixelRange;
using testing::Path;

constexpr int kPixels = 64;
// The board descriptions don't pass these two numbers on, so they have to agree with the pattern
// the simulator generates by itself.
constexpr uint32_t kPatternBase = 1000, kPatternStep = 7;
// Pattern values are unsigned, so an element still holding this negative marker was not written by
// the readout.
constexpr float kUnset = -1.0f;

// Selects the function under test: ReadBoardTimedFrames, ReadPolledFrame or ReadUsbFrame.
enum class Form { BoardTimed, Polled, Packets };

// AllReadouts fills this by position, so the order of the flags matters: a tail of false, false,
// true means averaging alone.
struct ReadoutCase {
    Path path;
    int family;
    Form form;
    bool interleave = false;
    bool io16 = false;
    bool averaging = false;
};

// GoogleTest needs unique names of letters, digits and underscores, hence a suffix for each flag
// that is set, as in "_family1_timed_interleaved_averaged".
std::string Name(const ReadoutCase& c) {
    std::string name = std::string(testing::PathName(c.path)) + "_family" + std::to_string(c.family);
    name += c.form == Form::BoardTimed ? "_timed" : c.form == Form::Polled ? "_polled" : "_packets";
    if (c.interleave) name += "_interleaved";
    if (c.io16) name += "_io16";
    if (c.averaging) name += "_averaged";
    return name;
}

std::vector<ReadoutCase> AllReadouts() {
    std::vector<ReadoutCase> cases;
    for (Path path : {Path::Port, Path::Adapter, Path::NidaqPorts, Path::NidaqCard}) {
        // The adapter and both NI-DAQ paths share one readout path; just the port path is read
        // directly.
        const ReadoutPath readoutPath = path == Path::Port ? ReadoutPath::Direct : ReadoutPath::Adapter;
        for (int family = 0; family <= 5; ++family) {
            // Asking the driver which readouts exist keeps unsupported pairs of family and path
            // out of the suite.
            if (HasBoardTimedReadout(family, readoutPath)) {
                cases.push_back({path, family, Form::BoardTimed});
                cases.push_back({path, family, Form::BoardTimed, false, false, true});
            }
            if (HasPolledReadout(family, readoutPath)) cases.push_back({path, family, Form::Polled});
        }
        // Interleaving is tried with family 1 alone, in timed, averaged and polled form.
        cases.push_back({path, 1, Form::BoardTimed, true});
        cases.push_back({path, 1, Form::BoardTimed, true, false, true});
        cases.push_back({path, 1, Form::Polled, true});
    }
    cases.push_back({Path::Port, 1, Form::BoardTimed, false, true});
    cases.push_back({Path::Port, 1, Form::Polled, false, true});
    cases.push_back({Path::Port, 1, Form::BoardTimed, true, true, true});
    for (int family : {1, 2, 4, 5}) {
        cases.push_back({Path::Usb, family, Form::Packets});
        cases.push_back({Path::Usb, family, Form::Packets, false, false, true});
    }
    cases.push_back({Path::Usb, 1, Form::Packets, true});
    return cases;
}

class EveryReadout : public testing::SimBoardFixture, public ::testing::WithParamInterface<ReadoutCase> {};

TEST_P(EveryReadout, ReproducesTheSimulatorsFrame) {
    const ReadoutCase& c = GetParam();
    Attach(c.path, "DetectorType=" + std::to_string(c.family) + "\nNumPix=" + std::to_string(kPixels) +
                       "\nPattern=1\nNoise=0\nInterleaveOddEven=" + (c.interleave ? "1" : "0") + "\n");
    // These fields repeat what the description told the simulator; the driver code works from
    // unit, so a mismatch would make it read a different frame layout.
    unit.DetectorFamily = c.family;
    unit.NumPix = kPixels;
    unit.SyncSearchLimit = kPixels;
    unit.InterleaveOddEven = c.interleave;
    unit.io16 = c.io16;
    unit.AverageFrames = c.averaging;
    unit.BoardTimed = c.averaging;
    unit.MultiFrameRead = c.averaging;
    // The cap equals the number of frames expected below: three to average, otherwise one.
    unit.Buffer_Cap = c.averaging ? 3.0f : 1.0f;
    // Two elements more than the pixel count, so that index 0, the pixels at 1 to 64 and the
    // element after them all start out marked.
    std::fill_n(unit.Arrays.RawFrame.get(), kPixels + 2, kUnset);

    // Without averaging a second frame waits as well, so a timed or USB read that runs past its
    // cap shows up in the returned count.
    const int waiting = c.averaging ? 3 : 2;
    MakeFrames(waiting);
    const int expectedFrames = c.averaging ? 3 : 1;
    switch (c.form) {
        case Form::BoardTimed:
            EXPECT_EQ(ReadBoardTimedFrames(unit, PathOf(unit)), expectedFrames);
            break;
        case Form::Polled:
            EXPECT_TRUE(ReadPolledFrame(unit, PathOf(unit)));
            break;
        case Form::Packets:
            EXPECT_EQ(ReadUsbFrame(unit), static_cast<uint32_t>(expectedFrames));
            break;
    }

    if (c.form == Form::Packets) {
        // The conversion alone, on the transfer just read, gives the same frame.
        std::vector<float> read(unit.Arrays.RawFrame.get(), unit.Arrays.RawFrame.get() + kPixels + 1);
        // Marks the array again, so that values left by the first read can't pass for the result
        // of the second conversion.
        std::fill_n(unit.Arrays.RawFrame.get(), kPixels + 2, kUnset);
        EXPECT_EQ(ConvertUsbTransfer(unit, expectedFrames), static_cast<uint32_t>(expectedFrames));
        for (int i = 0; i <= kPixels; ++i) ASSERT_EQ(unit.Arrays.RawFrame[i], read[i]) << "index " << i;
    }

    // Both ends of the range are inclusive and depend on the family, since families differ in
    // where their pixels lie in RawFrame.
    auto [first, last] = PixelRange(c.family, kPixels);
    // The polled family-4 readout keeps only the words after the frame start.
    if (c.form == Form::Polled && c.family == 4) first = 1;
    // Averages are the sums scaled by 1/n rounded to single precision.
    const float r = 1.0f / static_cast<float>(expectedFrames);
    for (int i = first; i <= last; ++i) {
        const uint32_t value = PatternValue(c.family, kPatternBase, kPatternStep, i);
        // The comparison is exact, so the expected value goes through the same steps: the integer
        // sum of equal frames, converted to float, then multiplied by r. Dividing by 3 instead
        // could differ in the last bit.
        const float expected =
            c.averaging ? static_cast<float>(int32_t(value * expectedFrames)) * r : float(value);
        ASSERT_EQ(unit.Arrays.RawFrame[i], expected) << "index " << i;
    }
    if (c.family == 0 && c.form != Form::Packets && !c.averaging) {
        EXPECT_EQ(unit.Arrays.RawFrame[0], 0x0002);  // the frame-start pair stays unshifted
        EXPECT_EQ(unit.Arrays.RawFrame[1], 0x0000);
    }
}

INSTANTIATE_TEST_SUITE_P(FrameReadout, EveryReadout, ::testing::ValuesIn(AllReadouts()),
                         [](const ::testing::TestParamInfo<ReadoutCase>& info) { return Name(info.param); });

// Starts from a family 2 board on the port in most tests; the polled, card and USB tests here
// attach boards of their own.
class BoardTimedReadout : public testing::SimBoardFixture {
  protected:
    // Makes no frames, and leaves the cap and averaging to the test. The extra text is appended as
    // it is, so each keyword line in it must end with a newline. Calling it again attaches a new
    // board.
    void Describe2(const std::string& extra = "") {
        Attach(Path::Port,
               "DetectorType=2\nNumPix=" + std::to_string(kPixels) + "\nPattern=1\nNoise=0\n" + extra);
        unit.DetectorFamily = 2;
        unit.NumPix = kPixels;
        unit.SyncSearchLimit = kPixels;
    }
    // Takes the simulated unit's mutex, so the caller must not hold it already. A family 2 frame
    // counts as 64 words.
    size_t WordsWaiting() {
        std::lock_guard<std::mutex> lock(SimUnit()->Mutex());
        return SimUnit()->board().WordsWaiting();
    }
};

TEST_F(BoardTimedReadout, BufferCapOneReadsOneFrameOfSeveral) {
    Describe2();
    unit.Buffer_Cap = 1.0f;
    MakeFrames(3);
    EXPECT_EQ(ReadBoardTimedFrames(unit, ReadoutPath::Direct), 1);
    // Three frames are 192 words; one read takes 64 and leaves 128.
    EXPECT_EQ(WordsWaiting(), size_t(2 * kPixels));
}

TEST_F(BoardTimedReadout, EveryWaitingFrameUpToTheCapIsBuffered) {
    Describe2();
    unit.Buffer_Cap = 8.0f;
    unit.DisplayBufferLoad = 1;
    MakeFrames(2);
    EXPECT_EQ(ReadBoardTimedFrames(unit, ReadoutPath::Direct), 2);
    std::vector<uint16_t> buffered(2 * kPixels);
    // The size is in bytes: two frames of 64 words make 256. Frames lie back to back, so pixel 0
    // of the second is word 64.
    std::memcpy(buffered.data(), unit.Arrays.FifoBuffer.get(), buffered.size() * 2);
    for (int f = 0; f < 2; ++f) {
        for (int k = 0; k < kPixels; ++k) {
            ASSERT_EQ(buffered[f * kPixels + k], PatternValue(2, kPatternBase, kPatternStep, k))
                << f << "/" << k;
        }
    }
}

TEST_F(BoardTimedReadout, SingleFrameReadReturnsTheFirstFrameUnbuffered) {
    Describe2();
    unit.Buffer_Cap = 8.0f;
    // Overrides the cap of 8: one frame is read, the other stays in the store, and the buffer
    // stays empty although DisplayBufferLoad is set.
    unit.SingleFrameRead = 1;
    unit.DisplayBufferLoad = 1;
    MakeFrames(2);
    EXPECT_EQ(ReadBoardTimedFrames(unit, ReadoutPath::Direct), 1);
    EXPECT_EQ(unit.Arrays.RawFrame[5], float(PatternValue(2, kPatternBase, kPatternStep, 5)));
    for (int i = 0; i < 2 * kPixels; ++i) ASSERT_EQ(unit.Arrays.FifoBuffer[i], 0);
    EXPECT_EQ(WordsWaiting(), size_t(kPixels));
}

TEST_F(BoardTimedReadout, FillerWordsAheadOfTheFrameAreSkipped) {
    // Five words are well within the search limit of 64, so the frame start is still found.
    Describe2("FillerWords=5\n");
    MakeFrames(1);
    EXPECT_EQ(ReadBoardTimedFrames(unit, ReadoutPath::Direct), 1);
    for (int i = 0; i < kPixels; ++i) {
        ASSERT_EQ(unit.Arrays.RawFrame[i], float(PatternValue(2, kPatternBase, kPatternStep, i))) << i;
    }
}

// With the frame-start mark lost the search runs out after SyncSearchLimit + 1 words and reads on from there;
// one frame in the store then ends before the frame does.
TEST_F(BoardTimedReadout, DataEndingInsideAFrameCountsNothingAndLeavesTheSums) {
    for (int averaging : {0, 1}) {
        Describe2("LostSync=1\n");
        // The halved limit makes the search use 33 of the 64 words, leaving 31 for a frame that
        // needs 64. With the full limit the store would run empty during the search itself.
        unit.SyncSearchLimit = kPixels / 2;
        unit.AverageFrames = averaging;
        unit.Buffer_Cap = 4.0f;
        // The value 77 is an arbitrary mark: a partial frame that was added to the sums, or a
        // reset of them, would change it.
        std::fill_n(unit.Arrays.FrameSums.get(), kPixels + 1, 77u);
        MakeFrames(1);
        EXPECT_EQ(ReadBoardTimedFrames(unit, ReadoutPath::Direct), 0) << averaging;
        for (int i = 0; i <= kPixels; ++i) ASSERT_EQ(unit.Arrays.FrameSums[i], 77u) << i;
    }
}

TEST_F(BoardTimedReadout, LostSyncContinuesWhilePolledAbandons) {
    Describe2("LostSync=1\n");
    unit.Buffer_Cap = 1.0f;
    // Four frames give 256 words, enough for the timed read's search and frame and then for the
    // polled search.
    MakeFrames(4);
    EXPECT_EQ(ReadBoardTimedFrames(unit, ReadoutPath::Direct), 1);

    std::fill_n(unit.Arrays.RawFrame.get(), kPixels + 2, kUnset);
    const size_t before = WordsWaiting();
    EXPECT_FALSE(ReadPolledFrame(unit, ReadoutPath::Direct));
    for (int i = 0; i <= kPixels; ++i) ASSERT_EQ(unit.Arrays.RawFrame[i], kUnset) << i;
    EXPECT_EQ(before - WordsWaiting(), size_t(kPixels + 1));  // SyncSearchLimit + 1 words searched
}

TEST_F(BoardTimedReadout, EmptyStoreEndsWithinTheWaitBound) {
    Describe2();
    const uint64_t start = clock.MonotonicMs();
    EXPECT_EQ(ReadBoardTimedFrames(unit, ReadoutPath::Direct), 0);
    // The bound is measured on the fixture's clock and allows two pixel waits, so a read that
    // waited separately for each of the 64 pixels would fail.
    EXPECT_LE(clock.MonotonicMs() - start, 2 * kPixelWaitMs);
}

// A board missing from its port reads 0xFF everywhere: it looks like endless frames, so only the store bounds
// it.
TEST_F(BoardTimedReadout, FloatingBusWithAnEndlessCapStops) {
    Describe2();
    unit.BoardBase = 0x3A0;
    // Ordered comparisons with NaN are false, so this cap can't end the loop. What remains is the
    // buffer size: at 128 bytes a frame, the expected count is the number of whole frames that
    // fit.
    unit.Buffer_Cap = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(ReadBoardTimedFrames(unit, ReadoutPath::Direct),
              static_cast<int>(kFifoBufferBytes / (kPixels * sizeof(uint16_t))));
}

TEST_F(BoardTimedReadout, NoBoardReadsNothing) {
    Describe2();
    // The simulated board is still there with a frame waiting, so the unchanged word count shows
    // that the flag alone stops both readouts.
    unit.NoBoard = 1;
    MakeFrames(1);
    std::fill_n(unit.Arrays.RawFrame.get(), kPixels + 2, kUnset);
    EXPECT_EQ(ReadBoardTimedFrames(unit, ReadoutPath::Direct), 0);
    EXPECT_FALSE(ReadPolledFrame(unit, ReadoutPath::Direct));
    EXPECT_EQ(unit.Arrays.RawFrame[3], kUnset);
    EXPECT_EQ(WordsWaiting(), size_t(kPixels));
}

TEST_F(BoardTimedReadout, PixelCountsOutsideTheArraysReadNothing) {
    Describe2();
    MakeFrames(1);
    // Zero, a negative count, one that is too small and one as large as the arrays: each must be
    // refused before a word leaves the store, which the count after the loop confirms.
    for (int numPix : {0, -5, 3, kArrayElements}) {
        unit.NumPix = numPix;
        EXPECT_EQ(ReadBoardTimedFrames(unit, ReadoutPath::Direct), 0) << numPix;
        EXPECT_FALSE(ReadPolledFrame(unit, ReadoutPath::Direct)) << numPix;
    }
    EXPECT_EQ(WordsWaiting(), size_t(kPixels));
}

// Two frames wait: each polled read takes exactly its own frame's words, so the second read finds the second
// frame whole. The last index of families 2 and 4, for which no word comes, repeats the pixel before.
TEST_F(BoardTimedReadout, PolledReadsTakeOneFrameAndLeaveTheNextWhole) {
    for (Path path : {Path::Port, Path::Adapter, Path::NidaqPorts, Path::NidaqCard}) {
        const ReadoutPath readoutPath = path == Path::Port ? ReadoutPath::Direct : ReadoutPath::Adapter;
        for (int family = 0; family <= 5; ++family) {
            if (!HasPolledReadout(family, readoutPath) || family == 5) continue;  // family 5 polls board-timed
            SCOPED_TRACE(std::string(testing::PathName(path)) + " family " + std::to_string(family));
            Attach(path, "DetectorType=" + std::to_string(family) + "\nNumPix=" + std::to_string(kPixels) +
                             "\nPattern=1\nNoise=0\n");
            unit.DetectorFamily = family;
            unit.NumPix = kPixels;
            unit.SyncSearchLimit = kPixels;
            MakeFrames(2);
            // Family 0 sends one word more than it has pixels, 65 here, the others 64.
            const size_t frameWords = family == 0 ? kPixels + 1 : kPixels;
            for (int frame = 0; frame < 2; ++frame) {
                // Marked again for each frame, as both frames carry the same values and the first
                // could otherwise hide a second read that stored nothing.
                std::fill_n(unit.Arrays.RawFrame.get(), kPixels + 2, kUnset);
                const size_t before = WordsWaiting();
                ASSERT_TRUE(ReadPolledFrame(unit, readoutPath)) << "frame " << frame;
                EXPECT_EQ(before - WordsWaiting(), frameWords) << "frame " << frame;
                auto [first, last] = PixelRange(family, kPixels);
                if (family == 4) first = 1;
                for (int i = first; i <= last; ++i) {
                    ASSERT_EQ(unit.Arrays.RawFrame[i], float(PatternValue(family, kPatternBase, kPatternStep, i)))
                        << "frame " << frame << " index " << i;
                }
                if (family == 2 || family == 4) {
                    EXPECT_EQ(unit.Arrays.RawFrame[kPixels], unit.Arrays.RawFrame[kPixels - 1]) << "frame " << frame;
                }
            }
        }
    }
}

TEST_F(BoardTimedReadout, PolledCardReadoutOfFamily2ChangesNothing) {
    Attach(Path::Adapter, "DetectorType=2\nNumPix=64\nPattern=1\nNoise=0\n");
    unit.DetectorFamily = 2;
    unit.NumPix = kPixels;
    unit.SyncSearchLimit = kPixels;
    MakeFrames(1);
    std::fill_n(unit.Arrays.RawFrame.get(), kPixels + 2, kUnset);
    // There is no polled readout for this family on the card path: the call must fail without
    // touching the array or taking words.
    EXPECT_FALSE(ReadPolledFrame(unit, ReadoutPath::Adapter));
    EXPECT_EQ(unit.Arrays.RawFrame[0], kUnset);
    EXPECT_EQ(WordsWaiting(), size_t(kPixels));
}

// The byte order of a USB transfer follows the detector-type keyword.
TEST_F(BoardTimedReadout, UsbByteOrdersOfTheDetectorTypes) {
    // One revision text appears with both values of xdetTyp, so the two keywords are checked
    // together. A word of 1000 (0x03E8) taken in the wrong byte order would read 59395 (0xE803).
    struct {
        const char* epld;
        int xdetTyp;
    } cases[] = {{"QZ20050614 KTUSB1", 0}, {"QZ2005 CHILLUSB2", 0}, {"QZ2005 CHILLUSB2", 1},
                 {"AREA512x64USB2", 0},    {"AREA1024x64USB2", 0},  {"QZ20050614 SIPDA", 0}};
    for (const auto& c : cases) {
        Attach(Path::Usb, std::string("DetectorType=2\nNumPix=64\nPattern=1\nNoise=0\nEPLDRev=") + c.epld +
                              "\nXdetTyp=" + std::to_string(c.xdetTyp) + "\n");
        unit.DetectorFamily = 2;
        unit.NumPix = kPixels;
        // The simulator got the revision through its description; the driver side needs it in unit
        // as well, or the two could disagree on the byte order.
        SetText(unit.EPLDRev, c.epld);
        unit.XdetTyp = c.xdetTyp;
        MakeFrames(1);
        ASSERT_EQ(ReadUsbFrame(unit), 1u) << c.epld;
        for (int i = 0; i < kPixels; ++i) {
            ASSERT_EQ(unit.Arrays.RawFrame[i], float(PatternValue(2, kPatternBase, kPatternStep, i)))
                << c.epld << " " << c.xdetTyp << " index " << i;
        }
    }
}

// Checks the first and last position of each half. Of 256 words, 0 to 127 go to indices 1, 3, up
// to 255, and 128 to 255 go to 2, 4, up to 256; index 0 is not used.
TEST(InterleavedPlacement, HalvesGoToOddThenEvenIndices) {
    EXPECT_EQ(InterleavedIndex(0, 256), 1);
    EXPECT_EQ(InterleavedIndex(127, 256), 255);
    EXPECT_EQ(InterleavedIndex(128, 256), 2);
    EXPECT_EQ(InterleavedIndex(255, 256), 256);
}

}  // namespace
}  // namespace vrn32
