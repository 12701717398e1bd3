#pragma once
// The binary files beside a setup file: float32 values (the pixel index as 16-bit entries) in little-endian
// order, no header, named like the setup file with their own extension.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plat/Paths.h"
#include "plat/SavePlan.h"
#include "vrn32/UnitState.h"

namespace vrn32 {

// Name of a companion file: the setup file's drive, folder and name with `extension`.
std::string CompanionPath(const plat::PathParts& setup, const char* extension);

// The pixel index file holds `points` items of four bytes, 2 x points 16-bit entries; entries past the
// array's capacity are read and dropped. False, with the array untouched, when the file is shorter or longer
// or one of the first `points` entries is no pixel number of the arrays.
bool ReadPixelIndexFile(const std::string& path, int16_t* target, size_t capacity, size_t points);

// The bytes of a companion file of `count` values, and of the pixel index file of `points` items.
std::string CompanionFloatsBytes(const float* values, size_t count);
std::string PixelIndexBytes(const int16_t* values, size_t capacity, size_t points);

// Loads and stores the companion files of the setup at `setup` (steps of ReadSetupFile / WriteSetupFile). The
// counts must already be checked against the arrays. A damaged wavelength, background or reference file is
// reported and not taken; the load is refused (false, nothing changed) when it leaves no wavelength axis.
bool LoadSetupCompanionFiles(UnitState& unit, const plat::PathParts& setup);

// States every companion file the unit has the values of in the setup's save plan, beside `setup` (the file
// the setup lands in).
void PlanSetupCompanionFiles(UnitState& unit, const plat::PathParts& setup, plat::SavePlan& plan);

}  // namespace vrn32
