#pragma once
// The built-in reset: a board of family 4 at its factory port with default timing, reprogrammed whole.
#include "vrn32/UnitState.h"

namespace vrn32 {

// The default settings and board constants, for the unit's NumPix.
void ApplyBuiltInDefaults(UnitState& unit);
// The defaults, then the board state, a housekeeping reading and the acquisition mode reprogrammed.
void ResetBoard(UnitState& unit);

}  // namespace vrn32
