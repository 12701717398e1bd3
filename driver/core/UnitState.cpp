/*
 * Manages the memory behind a unit and a few checks and resets of its state. AllocateUnitArrays
 * fills in the first document on each call but creates the large working arrays only while
 * FirstAllocation is set. ResetDocumentTraces and MarkDataFields work on documents that may not
 * exist, so they test the index and the pointer before use. Failed array allocations come back as
 * 0 instead of exceptions.
 */
#include "vrn32/UnitState.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace vrn32 {

namespace {

// Arrays of one size allocated one after another start at the same offset within a cache way, so the
// per-frame passes over several of them evict each other. A pad that grows by a few cache lines per array
// (wrapping every 64) spreads their starts over the cache sets; the pad is never used.
template <typename T>
bool Allocate(std::unique_ptr<T[]>& array, size_t count) {
    // Each element type has a counter of its own, as the static belongs to the template
    // instantiation.
    static std::atomic<unsigned> next{0};
    constexpr size_t kLine = 64;
    // Rounds the pad in bytes up to whole elements. For 4-byte elements the first pad is 64 bytes
    // or 16 elements, the second 384 bytes or 96, and the largest, at counter 63, 20224 bytes or
    // 5056.
    const size_t pad = (kLine * (1 + 5 * (next++ % 64)) + sizeof(T) - 1) / sizeof(T);
    // The empty parentheses zero the array, and nothrow turns a lack of memory into a null
    // pointer.
    array.reset(new (std::nothrow) T[count + pad]());
    return array != nullptr;
}

bool AllocateDocument(UnitState& unit, int index) {
    auto& slot = unit.Documents[index];
    if (!slot) {
        slot.reset(new (std::nothrow) DocumentRecord());
        if (!slot) return false;
    }
    slot->HighestTrace = kTracesPerDocument - 1;
    for (auto& trace : slot->Traces) {
        // Arrays that exist are kept, so a call after a failure only adds what is missing.
        if (!trace.x && !Allocate(trace.x, kArrayElements)) return false;
        if (!trace.y && !Allocate(trace.y, kArrayElements)) return false;
    }
    return true;
}

bool AllocateArrays(UnitArrays& a) {
    const size_t n = kArrayElements;
    bool ok = Allocate(a.PixelWords, n) && Allocate(a.RawFrame, n) && Allocate(a.FrameSums, n) &&
              Allocate(a.FifoBuffer, kFifoBufferBytes) && Allocate(a.TransferBuffer, kTransferBufferBytes) &&
              Allocate(a.BlockTransferBuffer, kBlockTransferBufferBytes) && Allocate(a.PixelIndexArray, n) &&
              Allocate(a.WavelengthTable, n) && Allocate(a.BaseWavelengthTable, n) &&
              Allocate(a.ResampleWeights, n) && Allocate(a.LiveData, n) && Allocate(a.AveragedLiveData, n) &&
              Allocate(a.BackgroundData, n) && Allocate(a.ReferenceData, n) && Allocate(a.StoredCopy, n) &&
              Allocate(a.FileReference, n) && Allocate(a.CompensationMultiplier, n) &&
              Allocate(a.LogReference, n) && Allocate(a.RefChannelData, n) && Allocate(a.RefChannelRatio, n) &&
              Allocate(a.RefChannelCorrected, n) && Allocate(a.AutoCalSpectrum, n) &&
              Allocate(a.AutoCalBackground, n) && Allocate(a.AutoCalLastSample, n) && Allocate(a.AutoCalSum, n) &&
              Allocate(a.RawScratch, n) && Allocate(a.RawSums, n) && Allocate(a.AveragedRawFrame, n) &&
              Allocate(a.WorkingData, n) && Allocate(a.BackgroundRawFrame, n);
    for (auto& array : a.TraceMathArrays) ok = ok && Allocate(array, n);
    return ok;
}

}  // namespace

int AllocateUnitArrays(UnitState& unit) {
    if (!AllocateDocument(unit, 0)) return 0;
    if (unit.FirstAllocation) {
        if (!AllocateArrays(unit.Arrays)) {
            // Replacing the whole set frees the arrays that did succeed, and FirstAllocation stays
            // set for another try.
            unit.Arrays = UnitArrays{};
            return 0;
        }
        unit.FirstAllocation = 0;
    }
    return 1;
}

int ReleaseUnitArrays(UnitState& unit) {
    unit.Documents[0].reset();
    unit.Arrays = UnitArrays{};
    return 1;
}

int ResetDocumentTraces(UnitState& unit, int document) {
    if (document < 0 || document >= int(unit.Documents.size()) || !unit.Documents[document]) return 1;
    DocumentRecord& doc = *unit.Documents[document];
    const float* table = unit.Arrays.WavelengthTable.get();
    for (int t = 0; t <= doc.HighestTrace && t < kTracesPerDocument; ++t) {
        TraceData& trace = doc.Traces[t];
        if (!trace.x || !trace.y) continue;
        if (unit.LinearizeLive) {
            const int points = std::clamp<int>(unit.reqPts, 0, kArrayElements);
            trace.Points = points;
            // With Xstart 400 and Xincr 0.5 the axis becomes 400, 400.5, 401 and so on; the sum is
            // kept in double, so rounding to float does not build up.
            double x = unit.Xstart;
            for (int i = 0; i < points; ++i) {
                trace.x[i] = static_cast<float>(x);
                trace.y[i] = 0.001f;
                x += unit.Xincr;
            }
        } else {
            const int points = std::clamp<int>(unit.NumPtsLive, 0, kArrayElements);
            trace.Points = points;
            for (int i = 0; i < points; ++i) {
                trace.x[i] = table ? table[i] : 0.0f;
                trace.y[i] = 0.001f;
            }
        }
        trace.Axis.Changed();
    }
    doc.Modified = 0;
    doc.ModifiedFollow = 0;
    return 1;
}

int IsUnitDisconnected(const UnitState& unit) {
    // UnitLost outranks the handles; without it a single open handle is enough to count as
    // connected.
    if (unit.UnitLost) return 1;
    for (plat::HANDLE h : unit.ChannelHandles) {
        if (h != -1) return 0;
    }
    return 1;
}

void MarkDataFields(UnitState& unit, DataFieldId first, DataFieldId last) {
    const int d = unit.CurrentDocument;
    if (d < 0 || d >= int(unit.Documents.size()) || !unit.Documents[d]) return;
    auto& fields = unit.Documents[d]->Layout.Fields;
    // Both ends are included, and ids outside the table are left out.
    for (int f = std::max<int>(first, 0); f <= last && f < kDataFieldCount; ++f) fields[f].Refresh = 0;
}

}  // namespace vrn32
