#pragma once
// The setup file: the unit's whole configuration as INI text (sections Document, Board, Page, Setup,
// ReadOnly, EvenCoeffs, OddCoeffs) plus binary companion files with the calibration arrays. Missing keys come
// from "default.s$$" in the unit folder; the board sections there ("pcb_...") override board constants.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "vrn32/BoardLink.h"
#include "vrn32/SetupCompanionFiles.h"
#include "vrn32/UnitState.h"

namespace vrn32 {

// 1 when the whole file was read; 0 when it does not exist, the user stopped at a "Not found" prompt, or its
// point and pixel counts, segments or indices do not fit the unit's arrays (the unit state is then left as it
// was before the read). The board link takes the settings that act on the board.
int ReadSetupFile(UnitState& unit, const char* path, const BoardLink& board = NoBoardLink());
// Stores the unit state; a failed entry reports itself and the rest is still written. The keys go into a copy
// under a temporary name that replaces the file at the end.
// `alsoWrite` states a file that belongs to the save (the setup's trace) in its plan.
void WriteSetupFile(UnitState& unit, const char* path,
                    const std::function<void(plat::SavePlan&, const plat::PathParts& landing)>& alsoWrite = {});
// What a read derives from a coefficient set: the count up to the last coefficient that is not 0, and the
// equation kind (-1 none, 0 polynomial, 1 Fourier, 2 other).
void DeriveCoefficientSet(const std::array<double, 22>& c, const char* eqn, int32_t& count, int32_t& mode);

}  // namespace vrn32
