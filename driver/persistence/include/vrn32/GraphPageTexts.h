#pragma once
// The value parts of a page's data fields, brought up to date from the unit's settings and colour results.
#include "vrn32/UnitState.h"

namespace vrn32 {

// Refreshes the fields of document `document` that wait for it (refresh flag 0), or all of them with force,
// and marks them current. The peak, background, reference and gain file fields are left to their owners.
void UpdateDataFields(UnitState& unit, int document, int force);

}  // namespace vrn32
