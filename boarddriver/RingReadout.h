#pragma once
// Taking one readout out of the board service's frame ring. The service writes on while the thread reads, so
// a thread that was starved may find part of its readout already written over by the next lap of the ring;
// the frames are therefore copied out first and handed on only when they are the consecutive frames of one
// lap and none of them was written over while they were copied.
#include <array>
#include <cstdint>
#include <vector>

#include "BoardState.h"

namespace vrn32nt {

// A 32-bit word of the ring header, as the service last wrote it.
uint32_t HeaderWord(const AcqContext& ctx, size_t offset);
// A cursor on the ring's first slot, not yet valid.
RingCursor CursorAtBase(const AcqContext& ctx);
// Whole slots of the ring the cursor walks.
uint32_t RingSlots(const RingCursor& cursor);
// The most frames a readout may have to be taken whole from the context's ring (see CopyReadout); a readout of
// more would never be taken. 0 while the context has no ring.
int LargestWholeReadout(const AcqContext& ctx);

// What one readout takes from each frame.
struct ReadoutPlan {
    int frames = 1;        // frames per readout
    int words = 0;         // pixel words used of each frame
    bool summed = false;   // the frames' words are added up
    bool single = false;   // the readout is the first frame's words alone
    bool buffered = false; // every frame's words are kept for the FIFO buffer
};

// The frames of one readout, copied out of the ring.
struct ReadoutCopy {
    int frames = 0;  // frames taken
    std::array<uint64_t, kMaxFramesPerReadout> stamps{};
    std::array<uint32_t, kMaxFramesPerReadout> triggers{};
    std::array<uint32_t, kMaxFramesPerReadout> sequences{};  // whole 32-bit sequence numbers
    std::vector<uint32_t> sums;   // summed readout
    std::vector<uint16_t> words;  // single-frame readout
    std::vector<uint16_t> fifo;   // buffered readout: frame k's words from k x words on
};

// Copies the readout that starts at the cursor and advances the cursor past it. False when the readout is
// not whole: its frames do not carry consecutive sequence numbers, or the service has begun to write over
// the oldest of them (the frames' words may then be torn). Nothing the callers see is touched either way.
bool CopyReadout(const AcqContext& ctx, RingCursor& cursor, const ReadoutPlan& plan, ReadoutCopy& out);

}  // namespace vrn32nt
