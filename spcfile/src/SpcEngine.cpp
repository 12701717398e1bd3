/*
 * Keeps one spectrum as a header, a table of subfile entries and a value store, and answers
 * queries on points, X, Y, Z and W. ReadValues and WriteValues choose between memory block and
 * backing file by the entry's flag, and ReadSubfileFloats adds the layout: computed X, one shared
 * X array, or X stored before Y. The reading methods share the cursor current_, which
 * SpcReadPoints advances and other methods borrow and put back. A digest may still be running over
 * a read image, so its result is collected before values are overwritten.
 */
#include "datrix/SpcEngine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>

#include "BackingFile.h"
#include "DigestFollower.h"

namespace datrix {

// The value store (backing file and in-memory block) holds floats in image byte order.
static_assert(std::endian::native == std::endian::little, "value store assumes a little-endian host");

namespace {

// Converts a double to an index without the undefined cast of a NaN or an out-of-range value. The
// limits are halved so that the caller can still add a subfile index or count without overflow.
int64_t SaturatingIndex(double v) {
    if (std::isnan(v)) return 0;
    if (v <= -9.0e18) return std::numeric_limits<int64_t>::min() / 2;
    if (v >= 9.0e18) return std::numeric_limits<int64_t>::max() / 2;
    return static_cast<int64_t>(v);
}

// Index from a position computed in doubles, limited to 0..n-1.
uint32_t ClampIndex(double v, uint32_t n) {
    // Written as a negation so that a NaN also ends up at 0. `n` must be at least 1.
    if (!(v > 0)) return 0;
    // For n = 5, 7.2 gives 4 and 2.9 gives 2.
    if (v >= n - 1.0) return n - 1;
    return static_cast<uint32_t>(v);
}

// Finds the smallest and largest value and returns 0 when the values strictly rise or strictly
// fall, otherwise 1. Reads v[0] at once, so `count` must be at least 1; a single value counts as
// sorted.
template <class T>
int XRangeOf(const T* v, size_t count, double* minOut, double* maxOut) {
    double lo = v[0], hi = v[0];
    bool monotonic = true;
    // The two ends decide which direction the neighbours are held to.
    const bool descending = v[count - 1] < v[0];
    for (size_t i = 1; i < count; ++i) {
        lo = std::min<double>(lo, v[i]);
        hi = std::max<double>(hi, v[i]);
        // Equal neighbours break the order too: 1, 2, 2, 3 returns 1. The negation makes a NaN
        // count as out of order.
        if (!(descending ? v[i] < v[i - 1] : v[i] > v[i - 1])) monotonic = false;
    }
    *minOut = lo;
    *maxOut = hi;
    return monotonic ? 0 : 1;
}

}  // namespace

SpcEngine::SpcEngine(bool useBackingFile) {
    header_.SetU8(hdr::versionMajor, kLibraryMajorVersion);
    header_.SetU8(hdr::versionMinor, 0);
    // While backing_ is null, new values are placed in the memory block.
    if (useBackingFile) backing_ = BackingFile::Create();
}

// Defaulted here, where BackingFile is a complete type, as its unique_ptr needs in order to delete
// it.
SpcEngine::~SpcEngine() = default;

// Collects the digest's verdict once and drops the follower; later calls return the remembered
// value. Being const, it can be called from plain queries as well as before writes.
int SpcEngine::IntegrityResult() const {
    if (integrityCheck_) {
        integrity_ = integrityCheck_->Result();
        integrityCheck_.reset();
    }
    return integrity_;
}

// Empties the spectrum but keeps the log, the warnings and the integrity key. The digest goes
// first because it may still be reading the values cleared below.
void SpcEngine::SpcClearData() {
    integrityCheck_.reset();
    integrity_ = spcIntegrityFail;
    if (backing_) backing_->Truncate();
    header_.Clear();
    table_ = {};
    sharedX_ = {};
    memoryBlock_ = {};
    repack_ = false;
    current_ = 0;
    largestPoints_ = 0;
}

// Clears the log and the warnings as well as the spectrum; the integrity key stays.
void SpcEngine::SpcReset() {
    SpcClearData();
    warnings_.clear();
    logHeader_.Clear();
    logText_ = {};
    LogTextChanged();
    logDisk_ = {};
    logBinary_ = {};
}

// An index outside the list gives 0 rather than an error.
int SpcEngine::WarningCode(int index) const {
    if (index < 0 || index >= WarningCount()) return 0;
    return warnings_[index];
}

// Once the list holds kMaxWarnings codes, further ones are dropped, so the earliest are kept.
void SpcEngine::SpcPushWarning(int code) {
    if (WarningCount() < kMaxWarnings) warnings_.push_back(static_cast<int16_t>(code));
}

std::string SpcEngine::SpcWarningText(int code) {
    switch (code) {
        case spcWarningNSub:
            return "Bad nsub header value.";
        case spcWarningWPlane:
            return "Bad wplane header value.";
        case spcWarningLogOff:
            return "Bad logoff header value.";
        case spcWarningLogBinS:
            return "Bad logbins log header value.";
        case spcWarningLogDskS:
            return "Bad logdsks log header value.";
        case spcWarningCatOff:
            return "Bad catalog offset header value.";
        default:
            return "";
    }
}

// The key is copied, so the caller's buffer need not outlive the call. A null pointer or a length
// of 0 removes the present key.
void SpcEngine::SetIntegrityKey(const void* key, size_t length) {
    if (key == nullptr || length == 0) {
        key_.clear();
        return;
    }
    const auto* p = static_cast<const uint8_t*>(key);
    key_.assign(p, p + length);
}

std::string SpcEngine::VersionText() const {
    // Both numbers are single bytes, so the longest text, 255.255, fits with room to spare.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u.%u", header_.U8(hdr::versionMajor), header_.U8(hdr::versionMinor));
    return buf;
}

int SpcEngine::FileType() const {
    const uint8_t flags = header_.U8(hdr::ftflgs);
    // Tested first because an XYXY spectrum carries the X values flag as well.
    if (flags & kFlagXyxy) return spcFileTypeXYXY;
    return (flags & kFlagXValues) ? spcFileTypeXYY : spcFileTypeEven;
}

// Reads bytes at an offset from the start of the subfile's values. False when they reach past the
// memory block or the backing file cannot supply them.
bool SpcEngine::ReadValues(const SubfileEntry& e, uint64_t offset, void* dst, uint64_t bytes) const {
    if (bytes == 0) return true;
    if (e.flags & kEntryInMemory) {
        const uint64_t at = e.position + offset;
        // Compared with what is left after `at`, so a huge byte count cannot wrap the sum. In a
        // block of 100, 20 bytes from 90 are refused because only 10 remain.
        if (at > memoryBlock_.size() || bytes > memoryBlock_.size() - at) return false;
        std::memcpy(dst, memoryBlock_.data() + at, bytes);
        return true;
    }
    return backing_ && backing_->Read(e.position + offset, dst, bytes);
}

// Writes into room that already exists; the memory block is not grown here. The check covers the
// whole block and not the single slot, so callers must stay within the slot's capacity.
bool SpcEngine::WriteValues(const SubfileEntry& e, uint64_t offset, const void* src, uint64_t bytes) {
    if (bytes == 0) return true;
    // A read image's values may still be under its digest.
    IntegrityResult();
    if (e.flags & kEntryInMemory) {
        const uint64_t at = e.position + offset;
        if (at > memoryBlock_.size() || bytes > memoryBlock_.size() - at) return false;
        std::memcpy(memoryBlock_.data() + at, src, bytes);
        return true;
    }
    return backing_ && backing_->Write(e.position + offset, src, bytes);
}

// Fetches a subfile's X and Y as floats; either pointer may be null. An X array that comes back
// empty for a subfile with points means that X is computed from the header range, and callers test
// for that.
bool SpcEngine::ReadSubfileFloats(uint32_t i, std::vector<float>* x, std::vector<float>* y) const {
    if (i >= table_.size()) return false;
    const SubfileEntry& e = table_[i];
    const uint64_t n = e.pointCount;
    const bool xyxy = IsXyxy();
    try {
        if (x) {
            if (xyxy) {
                x->resize(n);
                if (!ReadValues(e, 0, x->data(), 4 * n)) return false;
            } else if (!sharedX_.empty()) {
                x->assign(sharedX_.begin(), sharedX_.begin() + std::min<size_t>(n, sharedX_.size()));
                // A shared X array shorter than the subfile is filled up with zeros, so X and Y
                // have equal lengths.
                x->resize(n, 0.0f);
            } else {
                x->clear();
            }
        }
        if (y) {
            y->resize(n);
            // In an XYXY spectrum the n X values come first, so Y starts 4 * n bytes in.
            if (!ReadValues(e, xyxy ? 4 * n : 0, y->data(), 4 * n)) return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Copies the current subfile into the caller's arrays, returns its point count and moves on to the
// next one, so repeated calls walk through the table. On failure it returns 0 and the cursor
// stays. The arrays need room for all points of the subfile.
uint32_t SpcEngine::SpcReadPoints(float* zStart, float* zEnd, void* x, void* y, int size) {
    if (current_ >= table_.size() || (size != 4 && size != 8)) return 0;
    // For an even spectrum the caller's X array is left untouched.
    const bool wantX = x != nullptr && (header_.U8(hdr::ftflgs) & kFlagXValues);
    const SubfileEntry& e = table_[current_];
    const uint32_t n = e.pointCount;
    if (size == 4) {
        // Floats go straight from the store into the caller's arrays.
        const bool xyxy = IsXyxy();
        if (y && !ReadValues(e, xyxy ? 4 * uint64_t(n) : 0, y, 4 * uint64_t(n))) return 0;
        if (wantX) {
            if (xyxy) {
                if (!ReadValues(e, 0, x, 4 * uint64_t(n))) return 0;
            } else if (!sharedX_.empty()) {
                const size_t shared = std::min<size_t>(n, sharedX_.size());
                std::copy_n(sharedX_.begin(), shared, static_cast<float*>(x));
                std::fill(static_cast<float*>(x) + shared, static_cast<float*>(x) + n, 0.0f);
            }
        }
    } else {
        std::vector<float> xs, ys;
        if (!ReadSubfileFloats(current_, wantX ? &xs : nullptr, y ? &ys : nullptr)) return 0;
        if (wantX && !xs.empty()) std::copy(xs.begin(), xs.end(), static_cast<double*>(x));
        if (y) std::copy(ys.begin(), ys.end(), static_cast<double*>(y));
    }
    // The Z values are looked up before the cursor advances, since they belong to the subfile just
    // read.
    if (zStart) *zStart = SpcSubfileZStart(current_);
    if (zEnd) *zEnd = SpcSubfileZEnd(current_);
    ++current_;
    return n;
}

// Only XYXY subfiles differ in length, so only there does the cursor matter; at the end of the
// table the answer is then 0.
uint32_t SpcEngine::SpcPointCount() const {
    if (!IsXyxy()) return header_.U32(hdr::fnpts);
    return current_ < table_.size() ? table_[current_].pointCount : 0;
}

// Moves the cursor: mode 0 counts from the start, 1 from the present place, 2 from the end, and 3
// searches by Z. Any other mode leaves it alone. The new position is returned.
uint32_t SpcEngine::SpcSetSubfileIndex(double value, int mode) {
    const int64_t n = static_cast<int64_t>(table_.size());
    if (mode >= 0 && mode <= 2) {
        const int64_t v = SaturatingIndex(value);
        if (mode == 0 && v == 0) return current_ = 0;
        int64_t idx = mode == 0 ? v : mode == 1 ? current_ + v : n + v;
        // The subfile count itself is allowed, as the place where a new subfile is appended. With
        // 5 subfiles, mode 2 with -1 gives 4, and mode 1 with 10 from index 3 gives 5.
        current_ = static_cast<uint32_t>(std::clamp<int64_t>(idx, 0, n));
        return current_;
    }
    if (mode == 3 && n > 0) {
        // The first two subfiles decide the direction for the whole search.
        const bool ascending = n < 2 || SpcSubfileZStart(1) > SpcSubfileZStart(0);
        uint32_t i = 0;
        // Stops at the first subfile that reaches the value, or at the last one. With Z of 0, 2
        // and 4, both 3 and 9 lead to index 2.
        for (; i + 1 < n; ++i) {
            const float z = SpcSubfileZStart(i);
            if (ascending ? !(z < value) : !(z > value)) break;
        }
        current_ = i;
    }
    return current_;
}

int SpcEngine::SpcZIncrementType() const {
    const uint8_t flags = header_.U8(hdr::ftflgs);
    if (!(flags & kFlagMultifile)) return spcZIncTypeNotMulti;
    // Random is tested before ordered, so it wins when both flags are set.
    if (flags & kFlagZRandom) return spcZIncTypeRandom;
    if (flags & kFlagZOrdered) return spcZIncTypeOrdered;
    return spcZIncTypeEven;
}

// Takes the first nonzero candidate: the header's increment, the Z width of subfile 0, then the
// average spacing of the starts. The final 1 ensures that the result is not 0.
float SpcEngine::SpcZIncrement() const {
    const float zinc = header_.F32(hdr::fzinc);
    if (zinc != 0) return zinc;
    if (table_.empty()) return 1;
    const float first = table_[0].zEnd - table_[0].zStart;
    if (first != 0) return first;
    if (table_.size() > 1) {
        const float spread = (table_.back().zStart - table_[0].zStart) / (table_.size() - 1);
        if (spread != 0) return spread;
    }
    return 1;
}

float SpcEngine::SpcSubfileZStart(uint32_t i) const {
    if (i >= table_.size()) return 0;
    // In an even spectrum only subfile 0's stored Z counts. Starting at 10 with an increment of 2,
    // subfile 3 is at 16 whatever its entry says.
    if (i == 0 || SpcZIncrementType() != spcZIncTypeEven) return table_[i].zStart;
    return table_[0].zStart + i * SpcZIncrement();
}

float SpcEngine::SpcSubfileZEnd(uint32_t i) const {
    if (i >= table_.size()) return 0;
    if (SpcZIncrementType() != spcZIncTypeEven) return table_[i].zEnd;
    // An even subfile ends where the next one starts.
    return SpcSubfileZStart(i) + SpcZIncrement();
}

// Returns how many consecutive subfiles share one W level.
uint32_t SpcEngine::PlanesPerLevel() const {
    const uint32_t planes = header_.U32(hdr::fwplanes);
    if (planes == 0 || table_.size() <= 1) return 1;
    // Rounded half up; never 0, so more planes than subfiles cannot divide by zero.
    const uint64_t perLevel = (2 * uint64_t(table_.size()) + planes) / (2 * uint64_t(planes));
    // Ten subfiles in 4 planes give (20 + 4) / 8 = 3 per level.
    return static_cast<uint32_t>(std::max<uint64_t>(perLevel, 1));
}

float SpcEngine::SpcWLevel(uint32_t i) const {
    if (i >= table_.size() || header_.U32(hdr::fwplanes) == 0) return 0;
    const float winc = header_.F32(hdr::fwinc);
    // A zero increment means that the levels are stored one by one; otherwise they are computed
    // from subfile 0's level.
    if (i == 0 || winc == 0) return table_[i].wLevel;
    // The integer division is intended: with 3 subfiles per level, subfile 7 lies 7 / 3 = 2
    // increments above the first.
    return table_[0].wLevel + static_cast<float>(i / PlanesPerLevel()) * winc;
}

// Changes how Z values are found while keeping what callers see when an even spectrum becomes
// ordered or random. False for a spectrum without the multifile flag or a type outside 0 to 2.
bool SpcEngine::SpcSetZIncrementType(int t) {
    uint8_t flags = header_.U8(hdr::ftflgs);
    if (!(flags & kFlagMultifile) || t < 0 || t > 2) return false;
    // Has to be asked before the flags are cleared, as a multifile spectrum without them counts as
    // even.
    const bool wasEven = SpcZIncrementType() == spcZIncTypeEven;
    flags &= ~(kFlagZRandom | kFlagZOrdered);
    header_.SetU8(hdr::ftflgs, flags);
    // Even needs no flag. The stored Z values stay in the table, but apart from subfile 0's start
    // they are no longer consulted.
    if (t == spcZIncTypeEven) return true;
    if (wasEven && !table_.empty()) {
        // Both numbers are taken before the loop, which overwrites the very entries they may come
        // from.
        const float inc = SpcZIncrement();
        const float z0 = table_[0].zStart;
        for (size_t i = 0; i < table_.size(); ++i) {
            table_[i].zStart = z0 + i * inc;
            table_[i].zEnd = table_[i].zStart + inc;
        }
    }
    header_.SetU8(hdr::ftflgs, flags | (t == spcZIncTypeOrdered ? kFlagZOrdered : kFlagZRandom));
    return true;
}

void SpcEngine::SpcSetWIncrement(float w) {
    const float winc = header_.F32(hdr::fwinc);
    // Setting the increment to 0 switches SpcWLevel to the stored levels, so the computed ones are
    // written into the entries first. With 3 subfiles per level, subfiles 1 and 2 keep the first
    // level and subfile 3 goes one increment up.
    if (header_.U32(hdr::fwplanes) != 0 && winc != 0 && w == 0 && !table_.empty()) {
        const uint32_t perLevel = PlanesPerLevel();
        float level = table_[0].wLevel;
        for (size_t i = 1; i < table_.size(); ++i) {
            if (i % perLevel == 0) level += winc;
            table_[i].wLevel = level;
        }
    }
    header_.SetF32(hdr::fwinc, w);
}

// An even spectrum answers from the header and one with shared X from subfile 0. For XYXY it is
// the outermost start of all subfiles, in the direction of subfile 0.
double SpcEngine::SpcXFirst() const {
    if (!(header_.U8(hdr::ftflgs) & kFlagXValues)) return header_.F64(hdr::ffirst);
    if (table_.empty()) return 0;
    float first = table_[0].firstX;
    if (IsXyxy()) {
        const bool ascending = table_[0].firstX < table_[0].lastX;
        for (const auto& e : table_)
            first = ascending ? std::min(first, e.firstX) : std::max(first, e.firstX);
    }
    return first;
}

double SpcEngine::SpcXLast() const {
    if (!(header_.U8(hdr::ftflgs) & kFlagXValues)) return header_.F64(hdr::flast);
    if (table_.empty()) return 0;
    float last = table_[0].lastX;
    if (IsXyxy()) {
        const bool ascending = table_[0].firstX < table_[0].lastX;
        // The far end, so the comparison is the reverse of that in SpcXFirst: the largest when X
        // rises, the smallest when it falls.
        for (const auto& e : table_) last = ascending ? std::max(last, e.lastX) : std::min(last, e.lastX);
    }
    return last;
}

// Fetches the current subfile without moving the cursor. The outputs are emptied first and filled
// only on success, so a failure leaves them empty.
bool SpcEngine::SpcGetXYArrays(std::vector<float>* x, std::vector<float>* y) {
    if (x) x->clear();
    if (y) y->clear();
    const uint32_t n = SpcPointCount();
    // The arrays are sized by the header's count but filled by the entry's, so the two must agree.
    if (n == 0 || current_ >= table_.size() || table_[current_].pointCount != n) return false;
    const uint32_t saved = current_;
    std::vector<float> xs(x ? n : 0), ys(y ? n : 0);
    const uint32_t read =
        SpcReadPoints(nullptr, nullptr, x ? xs.data() : nullptr, y ? ys.data() : nullptr, 4);
    current_ = saved;
    if (read == 0) return false;
    if (x) *x = std::move(xs);
    if (y) *y = std::move(ys);
    return true;
}

// Finds the first and last index, both inclusive, of the current subfile's points within an X
// interval given in either order. Both are 0 when there is nothing to search.
void SpcEngine::SpcXIndexRange(double fromX, double toX, uint32_t* first, uint32_t* last) {
    *first = *last = 0;
    if (current_ >= table_.size()) return;
    const SubfileEntry& e = table_[current_];
    const uint32_t n = e.pointCount;
    if (n == 0) return;
    const uint8_t flags = header_.U8(hdr::ftflgs);
    uint32_t a = 0, b = n - 1;
    if (!(flags & (kFlagXyxy | kFlagXValues))) {
        const double f = header_.F64(hdr::ffirst), l = header_.F64(hdr::flast);
        if (n > 1 && f != l) {
            const double step = (l - f) / (n - 1);
            // Puts the interval into the data's direction. For 101 points from 800 to 400, a
            // request for 500 to 700 becomes 700 to 500, which the step of -4 turns into indices
            // 25 to 75.
            if ((toX - fromX) * (l - f) < 0) std::swap(fromX, toX);
            // A small tolerance keeps points that the interval reaches exactly.
            constexpr double kSlack = 1e-6;
            // The start is rounded up and the end down, so only points inside remain: with X from
            // 0 to 10 in steps of 1, 2.5 to 6.2 gives 3 to 6.
            a = ClampIndex(std::ceil((fromX - f) / step - kSlack), n);
            b = ClampIndex(std::floor((toX - f) / step + kSlack), n);
        }
    } else if (!(IsXyxy() && (e.flags & kEntryXNotMonotonic))) {
        std::vector<float> xs;
        if (!ReadSubfileFloats(current_, &xs, nullptr) || xs.size() != n) return;
        const double lo = std::min(fromX, toX), hi = std::max(fromX, toX);
        const bool ascending = xs[n - 1] >= xs[0];
        // An interval that matches the two end points exactly already is the full range.
        if (!(lo == std::min(xs[0], xs[n - 1]) && hi == std::max(xs[0], xs[n - 1]))) {
            // First index at or past the interval's start, last index at or before its end, in the data's
            // direction.
            auto firstPast = [&](auto pred) {
                // Needs a test that is false up to some index and true from there on. Returns n
                // when no point passes.
                uint32_t l = 0, r = n;
                while (l < r) {
                    uint32_t m = l + (r - l) / 2;
                    if (pred(xs[m]))
                        r = m;
                    else
                        l = m + 1;
                }
                return l;
            };
            if (ascending) {
                a = firstPast([&](float v) { return v >= lo; });
                // For X of 1, 2, 3, 4 and the interval 2 to 3, `a` is 1, the first point beyond is
                // 3, and `b` becomes 2.
                const uint32_t beyond = firstPast([&](float v) { return v > hi; });
                b = beyond == 0 ? 0 : beyond - 1;
            } else {
                a = firstPast([&](float v) { return v <= hi; });
                const uint32_t beyond = firstPast([&](float v) { return v < lo; });
                b = beyond == 0 ? 0 : beyond - 1;
            }
            // An interval wholly past the data gives n from the search and ends up at the last
            // point.
            a = std::min(a, n - 1);
            b = std::min(b, n - 1);
        }
    }
    *first = std::min(a, b);
    *last = std::max(a, b);
}

// Reports the Y range of a subfile within an X interval. A subfile number outside the table means
// the current one, and equal interval ends mean the whole subfile. Both results are 0 when nothing
// can be read or no point matches.
void SpcEngine::SpcYMinMax(int64_t subfile, double fromX, double toX, float* minOut, float* maxOut) {
    *minOut = *maxOut = 0;
    const uint32_t idx = (subfile >= 0 && subfile < int64_t(table_.size())) ? uint32_t(subfile) : current_;
    if (idx >= table_.size() || table_[idx].pointCount == 0) return;
    SubfileEntry& e = table_[idx];
    const uint32_t n = e.pointCount;
    const double lo = std::min(fromX, toX), hi = std::max(fromX, toX);
    bool whole = fromX == toX;
    uint32_t first = 0, last = n - 1;
    if (!whole) {
        if (e.flags & kEntryXNotMonotonic) {
            whole = lo <= e.firstX && hi >= e.lastX;
        } else {
            // SpcXIndexRange works on the current subfile, so the cursor is lent to it and then
            // restored.
            const uint32_t saved = current_;
            current_ = idx;
            SpcXIndexRange(fromX, toX, &first, &last);
            current_ = saved;
            whole = first == 0 && last == n - 1;
        }
    }
    float mn = 0, mx = 0;
    // The cache describes the complete subfile, so a partial interval cannot use it.
    if (whole && (e.flags & kEntryYRangeCached)) {
        mn = e.yMin;
        mx = e.yMax;
    } else {
        std::vector<float> xs, ys;
        // Without sorted X the matching points may be scattered, so all are read and each X is
        // tested.
        const bool byValue = !whole && (e.flags & kEntryXNotMonotonic);
        if (!ReadSubfileFloats(idx, byValue ? &xs : nullptr, &ys)) return;
        bool any = false;
        for (uint32_t i = whole ? 0 : first; i <= (whole ? n - 1 : last) && i < ys.size(); ++i) {
            if (byValue && !(xs[i] >= lo && xs[i] <= hi)) continue;
            // The first matching point sets both limits; starting from 0 would draw 0 into the
            // range.
            if (!any) mn = mx = ys[i];
            mn = std::min(mn, ys[i]);
            mx = std::max(mx, ys[i]);
            any = true;
        }
        // Stored before the widening below, so the cache holds the plain range of the values.
        if (whole) {
            e.yMin = mn;
            e.yMax = mx;
            e.flags |= kEntryYRangeCached;
        }
    }
    if (IsXyxy()) {
        // An XYXY range is widened to include 0: 5 to 20 becomes 0 to 20, and -8 to -3 becomes -8
        // to 0.
        if (mn > 0 && mx > 0) mn = 0;
        if (mn < 0 && mx < 0) mx = 0;
    }
    *minOut = mn;
    *maxOut = mx;
}

// Size 8 reads doubles, any other size floats. Missing or empty input gives a range of 0 to 0 and
// counts as sorted.
int SpcEngine::SpcXRange(const void* values, size_t count, double* minOut, double* maxOut, int size) {
    *minOut = *maxOut = 0;
    if (values == nullptr || count == 0) return 0;
    if (size == 8) return XRangeOf(static_cast<const double*>(values), count, minOut, maxOut);
    return XRangeOf(static_cast<const float*>(values), count, minOut, maxOut);
}

// Changes only the header flags; stored values are not rearranged, so they must already have the
// layout that the new type implies.
void SpcEngine::SpcSetFileType(int type) {
    uint8_t flags = header_.U8(hdr::ftflgs);
    if (type == spcFileTypeXYXY)
        flags |= kFlagXyxy | kFlagXValues;
    else if (type == spcFileTypeXYY)
        flags = (flags & ~kFlagXyxy) | kFlagXValues;
    else
        flags &= ~(kFlagXyxy | kFlagXValues);
    header_.SetU8(hdr::ftflgs, flags);
}

}  // namespace datrix
