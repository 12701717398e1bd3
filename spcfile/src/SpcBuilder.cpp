// Building a spectrum in the engine: subfiles, appended points, point ranges, the repack of the value store
// and the construction from a descriptor.
#include <algorithm>
#include <cmath>
#include <limits>

#include "BackingFile.h"
#include "datrix/SpcEngine.h"

namespace datrix {
namespace {

// A slot that has to move gets this much room to grow in.
constexpr uint64_t kSlotSpare = 512;
// The smallest number of entries by which the subfile table's capacity grows.
constexpr size_t kTableStep = 8;

// Copies `count` values, beginning with value number `from` (not byte `from`), into a new float
// array. Only size 8 means doubles; any other size is read as floats, so callers check it first.
// Throws std::bad_alloc.
std::vector<float> ToFloats(const void* values, uint64_t count, int size, uint64_t from = 0) {
    std::vector<float> out(count);
    if (size == 8) {
        const auto* d = static_cast<const double*>(values) + from;
        for (uint64_t i = 0; i < count; ++i) out[i] = NarrowToFloat(d[i]);
    } else {
        std::memcpy(out.data(), static_cast<const float*>(values) + from, 4 * count);
    }
    return out;
}

// Grows by half its size at least, so that adding subfile after subfile moves the table a few times only.
void GrowTable(KeptVector<SubfileEntry>& table) {
    // A full table of 8 goes to 16 (the step of 8 beats half of 8), 16 to 24, and 24 to 36 (half
    // of 24 beats the step).
    if (table.size() == table.capacity())
        table.reserve(table.size() + std::max(kTableStep, table.size() / 2));
}

}  // namespace

// Stores one subfile at the current index: an index below the subfile count replaces that subfile,
// one equal to it appends. The arguments are checked against the spectrum's layout first, then a
// slot is found, the entry filled in and the values written. The current index itself does not
// move.
bool SpcEngine::SpcPutSubfile(const float* zStart, const float* zEnd, const void* x, const void* y,
                              uint32_t count, int size) {
    if (y == nullptr || count == 0 || (size != 4 && size != 8)) return false;
    const uint32_t n = SubfileCount();
    const uint32_t idx = current_;
    if (idx > n) return false;
    // The store may be emptied below while a read image's digest still reads it.
    IntegrityResult();
    // Floats are taken where the caller holds them; doubles are narrowed into a copy first.
    std::vector<float> xCopy, yCopy;
    // With size 8 these two are only placeholders: ys, and xs when X is given, are pointed at the
    // narrowed copies below.
    const float* xs = static_cast<const float*>(x);
    const float* ys = static_cast<const float*>(y);
    try {
        if (size == 8) {
            yCopy = ToFloats(y, count, size);
            ys = yCopy.data();
            if (x) {
                xCopy = ToFloats(x, count, size);
                xs = xCopy.data();
            }
        }
        // Room for one more entry is made here, inside the try, so the push_back at the end has no
        // need to allocate.
        GrowTable(table_);
    } catch (const std::bad_alloc&) {
        return false;
    }

    bool xyxy = IsXyxy();
    bool isNew = idx == n;
    if (xyxy) {
        // A new XYXY subfile must bring its X values. A replaced one may leave them out only when
        // the point count stays the same, because the stored X array is then kept and Y still
        // begins right behind it.
        if (isNew ? x == nullptr : (x == nullptr && count != table_[idx].pointCount)) return false;
    } else if (x) {
        // X values are accepted for an empty table, for replacing the only subfile, or for a
        // second subfile when the first has a shared X array. A second subfile with X beside an
        // even first one is refused.
        if (n >= 2 || (n == 1 && idx == 1 && sharedX_.empty())) return false;
        if (n == 1 && idx == 0) {
            // The only subfile brings new X values: start over with them.
            table_.clear();
            sharedX_.clear();
            memoryBlock_.clear();
            if (backing_) backing_->Truncate();
            // The table is empty now, so index 0 has to go through the steps for a new subfile.
            isNew = true;
        }
        if (table_.empty()) {
            sharedX_.assign(xs, xs + count);
            header_.SetU8(hdr::ftflgs, header_.U8(hdr::ftflgs) | kFlagXValues);
            double lo, hi;
            // A nonzero result means the X values are not strictly rising or falling, and the
            // header gets the smallest and largest. Otherwise it gets the two end points, which
            // keeps the direction: 800 down to 400 is stored as 800 and 400.
            if (SpcXRange(xs, count, &lo, &hi, 4))
                SetHeaderXRange(lo, hi);
            else
                SetHeaderXRange(xs[0], xs[count - 1]);
        } else {
            // A second subfile with X values of its own: the spectrum becomes XYXY, subfile 0 carrying a copy
            // of the shared X array in front of its Y values.
            SubfileEntry& first = table_[0];
            std::vector<float> y0;
            // The Y values have to be read before the header flag changes below: under XYXY the
            // same call would look for them behind an X array that is not there yet.
            if (!ReadSubfileFloats(0, nullptr, &y0)) return false;
            std::vector<uint8_t> block;
            try {
                // Each point takes 8 bytes, a 4-byte X and a 4-byte Y. The new block is filled
                // completely before it replaces the old store.
                block.resize(8 * uint64_t(first.pointCount));
            } catch (const std::bad_alloc&) {
                return false;
            }
            std::memcpy(block.data(), sharedX_.data(), 4 * uint64_t(first.pointCount));
            std::memcpy(block.data() + 4 * uint64_t(first.pointCount), y0.data(),
                        4 * uint64_t(first.pointCount));
            memoryBlock_ = std::move(block);
            // Subfile 0 is the only one at this point and now lives in memory, so nothing in the
            // backing file is needed any more.
            if (backing_) backing_->Truncate();
            first.position = 0;
            first.size = first.slotCapacity = memoryBlock_.size();
            first.flags |= kEntryInMemory;
            first.firstX = NarrowToFloat(header_.F64(hdr::ffirst));
            first.lastX = NarrowToFloat(header_.F64(hdr::flast));
            sharedX_.clear();
            header_.SetU8(hdr::ftflgs, header_.U8(hdr::ftflgs) | kFlagXyxy);
            // XYXY subfiles have point counts of their own, so the common count is zeroed and
            // SpcPointCount goes to the table instead.
            header_.SetU32(hdr::fnpts, 0);
            // The rest of the function must lay out the incoming subfile as X followed by Y as
            // well.
            xyxy = true;
        }
    } else {
        // Subfiles without X values of their own share one point count. Only the replacement of a
        // lone subfile may change it.
        const bool replacingOnly = n == 1 && idx == 0;
        if (n > 0 && !replacingOnly && count != header_.U32(hdr::fnpts)) return false;
        // The shared X array has to keep matching the point count.
        if (!sharedX_.empty() && count != sharedX_.size()) return false;
    }

    largestPoints_ = std::max(largestPoints_, count);
    float firstX = 0, lastX = 0;
    bool xNotMonotonic = false;
    if (xyxy && x) {
        double lo, hi;
        xNotMonotonic = SpcXRange(xs, count, &lo, &hi, 4);
        // An unsorted subfile records its lowest and highest X, a sorted one its first and last
        // point in data order. SpcYMinMax relies on this when it tests whether an interval covers
        // an unsorted subfile.
        firstX = xNotMonotonic ? NarrowToFloat(lo) : xs[0];
        lastX = xNotMonotonic ? NarrowToFloat(hi) : xs[count - 1];
        const double f = header_.F64(hdr::ffirst), l = header_.F64(hdr::flast);
        if (table_.empty() || (!isNew && n == 1)) {
            // The first subfile sets the range rather than widening the zeroed header's 0 to 0.
            SetHeaderXRange(firstX, lastX);
        } else if (f < l) {
            // The header range runs upwards, so its start can only fall and its end only rise: 400
            // to 800 joined by a subfile from 350 to 900 becomes 350 to 900.
            SetHeaderXRange(std::min<double>(f, std::min(firstX, lastX)),
                            std::max<double>(l, std::max(firstX, lastX)));
        } else {
            // The same widening for a range that runs downwards: 800 to 400 joined by 350 to 900
            // becomes 900 to 350.
            SetHeaderXRange(std::max<double>(f, std::max(firstX, lastX)),
                            std::min<double>(l, std::min(firstX, lastX)));
        }
    }

    // For 100 points this is 400 bytes of Y, or 800 bytes in an XYXY spectrum, where X is stored
    // too. The 64-bit product keeps large counts from wrapping.
    const uint64_t valueBytes = 4 * uint64_t(count) * (xyxy ? 2 : 1);
    SubfileEntry fresh;
    // A new entry is built outside the table and added only after its values are written, so a
    // failed write does not leave a subfile without data behind.
    SubfileEntry& e = isNew ? fresh : table_[idx];
    try {
        if (isNew) {
            if (!backing_) {
                fresh.position = memoryBlock_.size();
                memoryBlock_.resize(memoryBlock_.size() + valueBytes);
                fresh.flags = kEntryInMemory;
                fresh.slotCapacity = valueBytes;
            } else {
                // No room is reserved in the backing file; the write further down goes to its
                // present end.
                fresh.position = backing_->End();
            }
        } else {
            // A slot in memory may have spare room behind its values. In the backing file only the
            // bytes in use count, since what follows may belong to another subfile.
            const uint64_t holds = (e.flags & kEntryInMemory) ? e.slotCapacity : e.size;
            if (valueBytes > holds) {
                // New values that no longer fit move to memory, even when the old ones were in the
                // backing file. An empty block simply becomes this subfile's slot.
                if (memoryBlock_.empty()) {
                    memoryBlock_.resize(valueBytes);
                    e.position = 0;
                    e.slotCapacity = valueBytes;
                } else if (n == 1) {
                    // With a single subfile nothing else lives in the block, so it can be
                    // overwritten as a whole instead of growing at its end.
                    memoryBlock_.assign(valueBytes + kSlotSpare, 0);
                    e.position = 0;
                    e.slotCapacity = valueBytes + kSlotSpare;
                } else {
                    // Other subfiles keep their places and this one gets a new slot at the end.
                    // The old slot is left as a gap, which is why a repack is asked for.
                    e.position = memoryBlock_.size();
                    memoryBlock_.resize(memoryBlock_.size() + valueBytes + kSlotSpare);
                    e.slotCapacity = valueBytes + kSlotSpare;
                    repack_ = true;
                }
                e.flags |= kEntryInMemory;
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }

    if (zStart) e.zStart = *zStart;
    if (zEnd) e.zEnd = *zEnd;
    e.size = valueBytes;
    // The cached Y range belongs to the old values; SpcYMinMax computes it again when next asked.
    e.flags &= ~kEntryYRangeCached;
    if (xyxy) {
        // When a replacement brings no X, the stored X array stays, and so do its range and its
        // sorted flag.
        if (x) {
            e.flags = xNotMonotonic ? (e.flags | kEntryXNotMonotonic) : (e.flags & ~kEntryXNotMonotonic);
            e.firstX = firstX;
            e.lastX = lastX;
        }
    } else {
        e.firstX = NarrowToFloat(header_.F64(hdr::ffirst));
        e.lastX = NarrowToFloat(header_.F64(hdr::flast));
        // The shared X array only changes while the table is empty, so the first subfile already knows.
        double lo, hi;
        const bool sharedNotMonotonic =
            !table_.empty() ? (table_[0].flags & kEntryXNotMonotonic) != 0
                            : !sharedX_.empty() && SpcXRange(sharedX_.data(), sharedX_.size(), &lo, &hi, 4);
        e.flags = sharedNotMonotonic ? (e.flags | kEntryXNotMonotonic) : (e.flags & ~kEntryXNotMonotonic);
        header_.SetU32(hdr::fnpts, count);
    }
    e.pointCount = count;

    bool written = true;
    if (xyxy) {
        // X fills the first 4 * count bytes of the slot and Y the next 4 * count. With 100 points,
        // Y begins at byte 400.
        if (x) written = WriteValues(e, 0, xs, 4 * uint64_t(count));
        written = written && WriteValues(e, 4 * uint64_t(count), ys, 4 * uint64_t(count));
    } else {
        written = WriteValues(e, 0, ys, 4 * uint64_t(count));
    }
    if (!written) return false;

    if (isNew) {
        table_.push_back(fresh);
        const uint32_t subfiles = SubfileCount();
        header_.SetU32(hdr::fnsub, subfiles);
        // The multifile flag must be set before the ordering is chosen below, because
        // SpcSetZIncrementType refuses a spectrum without it.
        if (subfiles >= 2) header_.SetU8(hdr::ftflgs, header_.U8(hdr::ftflgs) | kFlagMultifile);
        if (subfiles == 2) {
            // The ordering recomputes the Z values of an even spectrum; the new subfile's own Z follow it.
            SpcSetZIncrementType(defaultZOrdering_);
            if (zStart) table_.back().zStart = *zStart;
            if (zEnd) table_.back().zEnd = *zEnd;
        }
    }
    return true;
}

// Adds points to the current subfile and returns its new point count, or 0 on failure. A current
// index at the end creates a subfile. A lone even subfile in memory grows in its slot; otherwise
// the old points are read, joined with the new ones and stored again through SpcPutSubfile.
uint32_t SpcEngine::SpcAppendPoints(const void* x, const void* y, uint32_t count, int size) {
    if (y == nullptr || count == 0 || (size != 4 && size != 8)) return 0;
    const uint8_t flags = header_.U8(hdr::ftflgs);
    const uint32_t n = SubfileCount();
    // Once the spectrum has X values, new points without them could not be placed.
    if (x == nullptr && (flags & kFlagXValues)) return 0;
    if (x != nullptr && n >= 2 && !IsXyxy()) return 0;
    if (current_ == n) return SpcPutSubfile(nullptr, nullptr, x, y, count, size) ? count : 0;
    if (current_ > n) return 0;
    SubfileEntry& e = table_[current_];
    // Added in 64 bits so that a sum beyond the 32-bit point count is refused instead of wrapping
    // to a small number.
    const uint64_t total = uint64_t(e.pointCount) + count;
    if (total > std::numeric_limits<uint32_t>::max()) return 0;

    if ((e.flags & kEntryInMemory) && x == nullptr) {
        // Subfiles of an even spectrum share one point count, so only a lone subfile can grow.
        if (n >= 2 || !sharedX_.empty()) return 0;
        std::vector<float> ys;
        try {
            ys = ToFloats(y, count, size);
            const uint64_t need = 4 * total;
            if (need > e.slotCapacity) {
                // The slot grows by twice the new bytes or by kSlotSpare, whichever is more.
                // Appending 10 points to a full 400-byte slot needs 440 bytes and gives 912;
                // appending 100 needs 800 and gives 1200.
                const uint64_t capacity =
                    e.slotCapacity + std::max<uint64_t>(2 * 4 * uint64_t(count), kSlotSpare);
                // The last slot in the block can be extended where it is; any other would run into
                // its neighbour.
                if (e.position + e.slotCapacity == memoryBlock_.size()) {
                    memoryBlock_.resize(e.position + capacity);
                } else {
                    const uint64_t at = memoryBlock_.size();
                    memoryBlock_.resize(at + capacity);
                    // The source address is taken after the resize, which may have moved the whole
                    // block; positions are offsets and survive that.
                    std::memmove(memoryBlock_.data() + at, memoryBlock_.data() + e.position, e.size);
                    e.position = at;
                    repack_ = true;
                }
                e.slotCapacity = capacity;
            }
        } catch (const std::bad_alloc&) {
            return 0;
        }
        std::memcpy(memoryBlock_.data() + e.position + e.size, ys.data(), 4 * uint64_t(count));
        e.size = 4 * total;
        e.pointCount = static_cast<uint32_t>(total);
        e.flags &= ~kEntryYRangeCached;
        largestPoints_ = std::max(largestPoints_, e.pointCount);
        header_.SetU32(hdr::fnpts, e.pointCount);
        return e.pointCount;
    }

    std::vector<float> xs, ys;
    try {
        if (!ReadSubfileFloats(current_, x ? &xs : nullptr, &ys)) return 0;
        // An empty X array from ReadSubfileFloats means that the spectrum computes its X values.
        if (x && xs.empty()) {
            // An even subfile gains X values: its present points get their computed X.
            const double f = header_.F64(hdr::ffirst), l = header_.F64(hdr::flast);
            const uint32_t m = e.pointCount;
            xs.resize(m);
            // With a range of 0 to 10 and 11 points, point 3 gets 0 + 3 * 10 / 10 = 3. A single
            // point gets the range's start, which also avoids dividing by zero.
            for (uint32_t i = 0; i < m; ++i) xs[i] = NarrowToFloat(m > 1 ? f + i * (l - f) / (m - 1) : f);
        }
        const std::vector<float> addY = ToFloats(y, count, size);
        ys.insert(ys.end(), addY.begin(), addY.end());
        if (x) {
            const std::vector<float> addX = ToFloats(x, count, size);
            xs.insert(xs.end(), addX.begin(), addX.end());
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // The joined arrays replace the current subfile. They are floats by now whatever the caller
    // passed, hence the size 4.
    return SpcPutSubfile(nullptr, nullptr, x ? xs.data() : nullptr, ys.data(), static_cast<uint32_t>(total),
                         4)
               ? static_cast<uint32_t>(total)
               : 0;
}

// Overwrites points numbered through all subfiles in table order, without changing any point
// count. The result is false when the range reaches past the last point, although the part inside
// has then been written. X values are used only for XYXY.
bool SpcEngine::SpcSetPointRange(const void* x, const void* y, uint64_t start, uint64_t count, int size) {
    if (y == nullptr || (size != 4 && size != 8)) return false;
    if (repack_ && !SpcRepack()) return false;
    const bool xyxy = IsXyxy();
    const uint64_t end = start + count;
    uint64_t global = 0;
    try {
        for (auto& e : table_) {
            const uint64_t n = e.pointCount;
            // With subfiles of 100 points, a range of 100 points from 150 skips subfile 0, takes
            // points 50 to 99 of subfile 1 from source 0, and points 0 to 49 of subfile 2 from
            // source 50.
            const uint64_t from = std::max(start, global), to = std::min(end, global + n);
            if (from < to) {
                const uint64_t local = from - global, k = to - from, source = from - start;
                const std::vector<float> ys = ToFloats(y, k, size, source);
                if (!WriteValues(e, (xyxy ? 4 * n : 0) + 4 * local, ys.data(), 4 * k)) return false;
                if (xyxy && x) {
                    const std::vector<float> xs = ToFloats(x, k, size, source);
                    if (!WriteValues(e, 4 * local, xs.data(), 4 * k)) return false;
                }
                e.flags &= ~kEntryYRangeCached;
            }
            global += n;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // By now this is the total number of points, so the comparison tells whether the whole range
    // found a place.
    return global >= end;
}

// Copies the values of all subfiles, in table order and without gaps or spare room, into a new
// store. Entries and old store stay as they were until the copy is complete, so a failure leaves
// the spectrum readable.
bool SpcEngine::SpcRepack() {
    // Without a new file the values are gathered in memory, even those that were in the old
    // backing file.
    std::unique_ptr<BackingFile> file = backing_ ? BackingFile::Create() : nullptr;
    std::vector<uint8_t> block;
    std::vector<uint64_t> positions(table_.size());
    uint64_t at = 0;
    try {
        std::vector<uint8_t> values;
        for (size_t i = 0; i < table_.size(); ++i) {
            const SubfileEntry& e = table_[i];
            values.resize(e.size);
            if (!ReadValues(e, 0, values.data(), e.size)) return false;
            if (file) {
                if (!file->Write(at, values.data(), e.size)) return false;
            } else {
                block.insert(block.end(), values.begin(), values.end());
            }
            positions[i] = at;
            at += e.size;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The copies are complete, and the entries can be pointed at their new places. Doing so during
    // the loop above would have sent the reads to the wrong store.
    for (size_t i = 0; i < table_.size(); ++i) {
        SubfileEntry& e = table_[i];
        e.position = positions[i];
        if (file) {
            e.flags &= ~kEntryInMemory;
        } else {
            e.flags |= kEntryInMemory;
            e.slotCapacity = e.size;
        }
    }
    if (file) {
        backing_ = std::move(file);
        memoryBlock_ = {};
    } else {
        memoryBlock_ = std::move(block);
    }
    repack_ = false;
    return true;
}

// Replaces the spectrum with one whose subfiles share a point count and, if given, an X array. An
// unusable descriptor is refused before anything is cleared; a later failure leaves the spectrum
// empty.
int SpcEngine::SpcCreateFromDescriptor(const SpectrumDescriptor& d) {
    if (d.y == nullptr || d.pointsPerSubfile == 0 || d.subfileCount == 0) return kSpcNothing;
    SpcClearData();
    const int size = d.doubles ? 8 : 4;
    const uint64_t subfileBytes = 4 * uint64_t(d.pointsPerSubfile);
    const uint64_t total = uint64_t(d.pointsPerSubfile) * d.subfileCount;
    std::vector<float> zs;
    try {
        // Reserved with kTableStep entries to spare, so the first few subfiles added later do not
        // move the table.
        table_.reserve(d.subfileCount + kTableStep);
        table_.assign(d.subfileCount, SubfileEntry{});
        if (!backing_) memoryBlock_.resize(4 * total);
        if (d.x) sharedX_ = ToFloats(d.x, d.pointsPerSubfile, size);
        if (d.z) zs = ToFloats(d.z, d.subfileCount, size);
    } catch (const std::bad_alloc&) {
        SpcClearData();
        return kSpcNoMemory;
    }
    header_.SetU8(hdr::fversn, kVersionLsbFirst);
    header_.SetU32(hdr::fnpts, d.pointsPerSubfile);
    SetHeaderXRange(d.firstX, d.lastX);
    header_.SetU32(hdr::fnsub, d.subfileCount);
    header_.SetU8(hdr::fxtype, d.xType);
    header_.SetU8(hdr::fytype, d.yType);
    header_.SetU8(hdr::fztype, d.zType);
    header_.SetU8(hdr::fwtype, d.wType);
    uint8_t flags = 0;
    // Z values of the caller's own make the subfiles ordered rather than even, so that
    // SpcSubfileZStart returns the stored values. A single subfile gets neither flag.
    if (d.subfileCount > 1) flags = d.z ? (kFlagMultifile | kFlagZOrdered) : kFlagMultifile;
    const double zSpan = d.lastZ - d.firstZ;
    // Five subfiles from 0 to 8 lie 8 / 4 = 2 apart. A single subfile takes the whole span as its
    // increment.
    const float zinc = NarrowToFloat(d.subfileCount > 1 ? zSpan / (d.subfileCount - 1) : zSpan);
    header_.SetF32(hdr::fzinc, zinc);
    bool xNotMonotonic = false;
    if (d.x) {
        flags |= kFlagXValues;
        double lo, hi;
        // Sorted X values leave the descriptor's own range in the header; unsorted ones replace it
        // with their lowest and highest value.
        if (SpcXRange(sharedX_.data(), sharedX_.size(), &lo, &hi, 4)) {
            xNotMonotonic = true;
            SetHeaderXRange(lo, hi);
        }
    }
    header_.SetU8(hdr::ftflgs, flags);
    current_ = 0;
    largestPoints_ = d.pointsPerSubfile;
    for (uint32_t i = 0; i < d.subfileCount; ++i) {
        SubfileEntry& e = table_[i];
        e.position = i * subfileBytes;
        e.size = subfileBytes;
        // Computed from the rounded increment that the header holds, so both describe the same
        // spacing.
        e.zStart = d.z ? zs[i] : NarrowToFloat(d.firstZ + i * double(zinc));
        e.pointCount = d.pointsPerSubfile;
        e.firstX = NarrowToFloat(header_.F64(hdr::ffirst));
        e.lastX = NarrowToFloat(header_.F64(hdr::flast));
        if (xNotMonotonic) e.flags |= kEntryXNotMonotonic;
        if (!backing_) {
            e.flags |= kEntryInMemory;
            e.slotCapacity = subfileBytes;
        }
    }
    // Needs positions, sizes, point counts and memory flags already in the table, so it comes
    // last. X is not passed because the shared array already holds it.
    if (!SpcSetPointRange(nullptr, d.y, 0, total, size)) {
        SpcClearData();
        return kSpcNoMemory;
    }
    return kSpcOk;
}

}  // namespace datrix
