#pragma once
// What a setup load (file or flash image) checks before it touches an array, and how a refused load puts the
// unit back as it was.
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "vrn32/PixelSegments.h"
#include "vrn32/UnitState.h"

namespace vrn32 {

// Bytes of unit-state fields saved before a load, written back when the load is refused.
class UnitFieldSnapshot {
  public:
    void Save(void* at, size_t size) {
        const auto* p = static_cast<const uint8_t*>(at);
        saved_.emplace_back(at, std::vector<uint8_t>(p, p + size));
    }
    // The fields a load derives besides its keys (texts, coefficient bookkeeping, detector configuration).
    void SaveDerivedFields(UnitState& u) {
        Save(u.Title.data(), u.Title.size());
        Save(u.PageFileName.data(), u.PageFileName.size());
        for (Text60* t : {&u.AddressText, &u.OffsetVoltageText, &u.IntegrationTimeText, &u.ContSweepTimeText})
            Save(t->data(), t->size());
        for (int32_t* v :
             {&u.LightSwitchDisabled, &u.EvenCoeffCount, &u.OddCoeffCount, &u.EvenEqnMode, &u.OddEqnMode,
              &u.NumPix, &u.FrameWords, &u.PeakWindowStart, &u.PeakWindowEnd, &u.BoardDateCode,
              &u.SerialNumberValue, &u.InterleaveOddEven, &u.FastReadout, &u.ExtraReadPixels})
            Save(v, sizeof *v);
        Save(&u.tsBetaStored, sizeof u.tsBetaStored);
        Save(u.DarkGroup1.data(), sizeof u.DarkGroup1);
        Save(u.DarkGroup2.data(), sizeof u.DarkGroup2);
        Save(&u.PixelReadTime, sizeof u.PixelReadTime);
        Save(&u.PixelLagTime, sizeof u.PixelLagTime);
    }
    void Restore() {
        for (const auto& [at, bytes] : saved_) std::memcpy(at, bytes.data(), bytes.size());
    }

  private:
    std::vector<std::pair<void*, std::vector<uint8_t>>> saved_;
};

// A pixel segment and its offset stay inside the arrays. An empty segment touches nothing, but its pixel
// numbers still enter index arithmetic later: they must lie near the arrays.
inline bool SegmentFits(int32_t first, int32_t last, int32_t offset) {
    if (SegmentCount(first, last) <= 0) return NearTheArrays(first) && NearTheArrays(last);
    return first >= 0 && last <= kMaxDataAtLoad && int64_t(offset) + first >= 0 &&
           int64_t(offset) + last < kArrayElements;
}

inline bool SegmentsFit(const UnitState& u) {
    return SegmentFits(u.Pix11, u.Pix12, u.iIndx1) && SegmentFits(u.Pix21, u.Pix22, u.iIndx2) &&
           SegmentFits(u.Pix31, u.Pix32, u.iIndx3);
}

}  // namespace vrn32
