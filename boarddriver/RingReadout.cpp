#include "RingReadout.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "varneldrv.h"

namespace vrn32nt {

namespace {

// A readout is whole while the board's write index stays this many slots short of a lap past its first frame.
constexpr uint32_t kReadoutMarginSlots = 2;

}  // namespace

uint32_t HeaderWord(const AcqContext& ctx, size_t offset) {
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(ctx.ringHeader + offset)).load();
}

RingCursor CursorAtBase(const AcqContext& ctx) {
    RingCursor c;
    c.base = ctx.ringBase;
    c.slotBytes = ctx.slotBytes;
    // The ring holds whole slots only; its tail, when the slot does not divide it, is no slot.
    const uint32_t slots = ctx.slotBytes ? std::max<uint32_t>(ctx.ringBytes / ctx.slotBytes, 1) : 1;
    c.lastSlotStart = ctx.ringBase + size_t(slots - 1) * ctx.slotBytes;
    c.frameStart = ctx.ringBase;
    return c;
}

uint32_t RingSlots(const RingCursor& cursor) {
    return cursor.slotBytes ? static_cast<uint32_t>((cursor.lastSlotStart - cursor.base) / cursor.slotBytes) + 1 : 1;
}

int LargestWholeReadout(const AcqContext& ctx) {
    const uint32_t slots = ctx.slotBytes ? ctx.ringBytes / ctx.slotBytes : 0;
    // The last frame of the largest lands one slot short of that: the reader has a frame's time to copy it.
    return slots > kReadoutMarginSlots ? static_cast<int>(slots - kReadoutMarginSlots) : 0;
}

bool CopyReadout(const AcqContext& ctx, RingCursor& cursor, const ReadoutPlan& plan, ReadoutCopy& out) {
    const int n = plan.single ? 1 : std::clamp(plan.frames, 1, kMaxFramesPerReadout);
    const size_t words = static_cast<size_t>(std::max(plan.words, 0));
    if (plan.summed) out.sums.assign(words, 0);
    if (plan.single) out.words.resize(words);
    if (plan.buffered) out.fifo.resize(size_t(n) * words);
    out.frames = 0;
    uint32_t first = 0;
    for (int i = 0; i < n; ++i) {
        // The sequence number is read before the words: a slot that already holds a later lap shows here.
        const uint32_t sequence = cursor.Sequence();
        if (i == 0)
            first = sequence;
        else if (sequence != first + uint32_t(i))
            return false;
        out.stamps[i] = cursor.FileTime();
        out.triggers[i] = cursor.Trigger();
        out.sequences[i] = sequence;
        const uint16_t* w = cursor.Words();
        if (plan.summed)
            for (size_t j = 0; j < words; ++j) out.sums[j] += w[j];
        if (plan.single) std::memcpy(out.words.data(), w, words * 2);
        if (plan.buffered) std::memcpy(out.fifo.data() + size_t(i) * words, w, words * 2);
        cursor.Advance();
    }
    out.frames = n;
    // Whether the service names a frame as the write index before it writes its slot or once it is done, it
    // cannot be writing over the oldest frame's slot (first + slots) while the index is still below
    // first + slots - 1. A later index means the words copied may be torn. The index is read after the words.
    std::atomic_thread_fence(std::memory_order_acquire);
    const auto ahead = static_cast<int32_t>(HeaderWord(ctx, varnel::kRhWriteIndex) - first);
    return int64_t(ahead) + kReadoutMarginSlots <= int64_t(RingSlots(cursor));
}

}  // namespace vrn32nt
