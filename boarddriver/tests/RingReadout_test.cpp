#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "RingReadout.h"
#include "varneldrv.h"

// Taking a readout out of a ring that the service goes on writing: the ring states a thread meets when the
// service lapped it while it was starved, laid out here the way the service writes them.
namespace vrn32nt {
namespace {

constexpr uint32_t kSlots = 8;
constexpr uint32_t kSlotBytes = 32;  // four pixel words, padding, the trailer
constexpr int kWords = 4;

class Ring : public ::testing::Test {
  protected:
    void SetUp() override {
        ctx_.ringHeader = reinterpret_cast<uint8_t*>(header_.data());
        ctx_.ringBase = reinterpret_cast<uint8_t*>(slots_.data());
        ctx_.slotBytes = kSlotBytes;
        ctx_.ringBytes = kSlots * kSlotBytes;
    }
    static uint16_t Word(uint32_t sequence, int j) { return static_cast<uint16_t>(sequence * 16 + j); }
    uint8_t* Slot(uint32_t sequence) {
        return reinterpret_cast<uint8_t*>(slots_.data()) + (sequence % kSlots) * kSlotBytes;
    }
    // The service's writing of one frame: its words, then the trailer, then the header.
    void BeginFrame(uint32_t sequence) {
        for (int j = 0; j < kWords; ++j) {
            const uint16_t w = Word(sequence, j);
            std::memcpy(Slot(sequence) + 2 * j, &w, 2);
        }
    }
    void WriteFrames(uint32_t last) {
        for (uint32_t s = 0; s <= last; ++s) {
            BeginFrame(s);
            uint8_t* end = Slot(s) + kSlotBytes;
            const uint64_t stamp = 1000 + s;
            std::memcpy(end - varnel::kTrailerFileTime, &stamp, 8);
            std::memcpy(end - varnel::kTrailerSequence, &s, 4);
            std::memcpy(reinterpret_cast<uint8_t*>(header_.data()) + varnel::kRhWriteIndex, &s, 4);
        }
    }
    RingCursor CursorOn(uint32_t slot) {
        RingCursor c = CursorAtBase(ctx_);
        EXPECT_TRUE(c.SetSlot(slot));
        return c;
    }

    std::vector<uint64_t> header_ = std::vector<uint64_t>(varnel::kRingHeaderBytes / 8);
    std::vector<uint64_t> slots_ = std::vector<uint64_t>(kSlots * kSlotBytes / 8);
    AcqContext ctx_;
};

TEST_F(Ring, ReadoutIsHandedOnOnlyWhenItsFramesAreOneLapAndUntouched) {
    struct Case {
        const char* what;
        uint32_t written;  // the service wrote frames 0 .. written
        int begun;         // and has begun this frame's words (-1: none)
        uint32_t slot;     // where the readout starts
        int frames;        // of the readout
        bool whole;
        uint32_t first;    // its first frame, when whole
    };
    const Case cases[] = {
        {"the newest four frames", 11, -1, 0, 4, true, 8},
        {"the service writes the slot after the readout", 14, 15, 0, 4, true, 8},
        {"the next lap has reached the oldest slot", 16, -1, 0, 4, false, 0},
        {"the service is writing over the oldest slot", 15, 16, 0, 4, false, 0},
        {"the last frames are not written yet", 9, -1, 0, 4, false, 0},
        // The service may be writing over the first slot already without a word of it showing.
        {"a readout as long as the ring", 11, -1, 4, int(kSlots), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::fill(slots_.begin(), slots_.end(), 0);
        WriteFrames(c.written);
        if (c.begun >= 0) BeginFrame(static_cast<uint32_t>(c.begun));
        ReadoutPlan plan;
        plan.frames = c.frames;
        plan.words = kWords;
        plan.summed = true;
        plan.buffered = true;
        RingCursor cursor = CursorOn(c.slot);
        ReadoutCopy copy;
        ASSERT_EQ(CopyReadout(ctx_, cursor, plan, copy), c.whole);
        if (!c.whole) continue;
        EXPECT_EQ(cursor.frameStart, CursorOn((c.slot + 4) % kSlots).frameStart);
        ASSERT_EQ(copy.frames, 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(copy.sequences[i], c.first + i);
            EXPECT_EQ(copy.stamps[i], 1000 + c.first + i);
            for (int j = 0; j < kWords; ++j) EXPECT_EQ(copy.fifo[size_t(i) * kWords + j], Word(c.first + i, j));
        }
        for (int j = 0; j < kWords; ++j) {
            uint32_t sum = 0;
            for (uint32_t s = c.first; s < c.first + 4; ++s) sum += Word(s, j);
            EXPECT_EQ(copy.sums[j], sum) << j;
        }
    }
}

TEST_F(Ring, SingleFrameReadoutTakesTheNewestFrameAlone) {
    WriteFrames(11);
    ReadoutPlan plan;
    plan.frames = 4;
    plan.words = kWords;
    plan.single = true;
    RingCursor cursor = CursorOn(11 % kSlots);
    ReadoutCopy copy;
    ASSERT_TRUE(CopyReadout(ctx_, cursor, plan, copy));
    ASSERT_EQ(copy.frames, 1);
    EXPECT_EQ(copy.sequences[0], 11u);
    EXPECT_EQ(copy.words, (std::vector<uint16_t>{Word(11, 0), Word(11, 1), Word(11, 2), Word(11, 3)}));
    // Once the service wrote the frame before the next lap of that slot, it may be writing over it.
    WriteFrames(18);
    cursor = CursorOn(11 % kSlots);
    EXPECT_FALSE(CopyReadout(ctx_, cursor, plan, copy));
}

}  // namespace
}  // namespace vrn32nt
