#pragma once
// The binary files beside a setup file: float32 values (the pixel index as 16-bit entries) in little-endian
// order, no header, named like the setup file with their own extension.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plat/Paths.h"
#include "vrn32/UnitState.h"

namespace vrn32 {

// Name of a companion file: the setup file's drive, folder and name with `extension`.
std::string CompanionPath(const plat::PathParts& setup, const char* extension);

// Reads exactly `count` values into `target`; false, with `target` untouched, when the file cannot be opened
// or is short.
bool ReadCompanionFloats(const std::string& path, float* target, size_t count);
// The pixel index file holds `points` items of four bytes, 2 x points 16-bit entries; entries past the
// array's capacity are read and dropped. False, with the array untouched, when the file is short or one of
// the first `points` entries is no pixel number of the arrays.
bool ReadPixelIndexFile(const std::string& path, int16_t* target, size_t capacity, size_t points);

// Writes the whole file atomically; false, with errno set, when it cannot be written.
bool WriteCompanionFloats(const std::string& path, const float* values, size_t count);
bool WritePixelIndexFile(const std::string& path, const int16_t* values, size_t capacity, size_t points);

// Loads and stores the companion files of the setup at `setup` (steps of ReadSetupFile / WriteSetupFile). The
// counts must already be checked against the arrays. A damaged wavelength, background or reference file is
// reported and not taken; the load is refused (false, nothing changed) when it leaves no wavelength axis.
bool LoadSetupCompanionFiles(UnitState& unit, const plat::PathParts& setup);

// A companion file the save could not write, with errno as the write left it.
struct UnsavedCompanion {
    std::string path;
    int error = 0;
};
// Writes every companion file the unit has the values of; the ones that could not be written, which the caller
// names to the user.
std::vector<UnsavedCompanion> SaveSetupCompanionFiles(UnitState& unit, const plat::PathParts& setup);
// A line for each file not written, naming it and why.
std::string UnsavedCompanionsText(const std::vector<UnsavedCompanion>& unsaved);
// One message naming each file not written and why.
void ReportUnsavedCompanions(const char* caption, const std::vector<UnsavedCompanion>& unsaved);

}  // namespace vrn32
