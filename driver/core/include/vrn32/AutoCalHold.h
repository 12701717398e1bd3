#pragma once
// An auto-calibration routine works on its copy of the unit's layout (points in use and live, the base
// wavelength table) and writes its results back into that layout, on frames made with the compensation it
// started with. While one runs, a change of the layout (the pixel calibration, the dual-beam split) or of
// the compensation is refused as busy: the export leaves the unit as it was. Asked under the unit's lock,
// which the routines take and give back under too.
#include "vrn32/UnitState.h"

namespace vrn32 {

inline bool LayoutHeldByAutoCal(const UnitState& unit) {
    return unit.AutoCalHolds > 0;
}

}  // namespace vrn32
