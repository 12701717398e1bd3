#pragma once
// The steps a setup load and save share whichever library's keys they carry: the checks before any array is
// touched, the working arrays derived from the loaded ones, the arrays of a setup image, and the texts the
// writers store beside the keys.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vrn32/UnitState.h"

namespace vrn32 {

// Counts that reach the arrays fit them and one another (setup file; the image also checks MAX_DATA). The
// pixel segments are checked apart (SegmentsFit), with the offsets saved beside them: the detector's layout
// replaces the segments later in a load and keeps the offsets, which every later use bounds.
bool SetupCountsFit(const UnitState& unit);
bool ImageCountsFit(const UnitState& unit);

// The 10-digit texts of the three board values the dialogs show.
void RefreshBoardTexts(UnitState& unit);
// The working arrays of a setup file's companion arrays: mapped background and raw copies, the dark ranges.
void DeriveSetupFileArrays(UnitState& unit);

// "MM/DD/YY,HH:MM:SS" of the local time, as the setup file's Date entry.
std::string SetupDateText();
std::string NameAndExtension(const char* path);
// The number formed by the first run of decimal digits of the serial text.
int32_t SerialNumberOf(const UnitState& unit);

// The binary part of a setup image behind its marker, checked against the record and the unit's arrays.
struct ImageArrays {
    const uint8_t* at = nullptr;
    bool fileReference = false;  // array D
    bool pixelIndex = false;     // array E
    std::vector<int16_t> index;  // array E, each of the first N entries a pixel of the arrays
};
// `text` is the record's text after the length word; nothing when the arrays do not fit the record or an
// index entry names no pixel. No marker gives arrays at null (the keys alone are taken).
std::optional<ImageArrays> LocateImageArrays(const UnitState& unit, const uint8_t* record, uint32_t length,
                                             const char* text, bool fileReference, bool pixelIndex);
// Copies the located arrays into the unit (the normalization trace is 100 without D; the pixel index from the
// segments without E) and derives the working arrays an image has no files for.
void TakeImageArrays(UnitState& unit, const ImageArrays& arrays);

}  // namespace vrn32
