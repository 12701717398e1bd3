#pragma once
// The setup file and the flash setup image of a library whose setup keys are a key table: the same reading
// and writing steps for any table, the table deciding which keys, sections, orders and forced values.
#include <cstdint>
#include <functional>
#include <optional>

#include "vrn32/BoardLink.h"
#include "vrn32/IniHelpers.h"
#include "vrn32/SetupCompanionFiles.h"
#include "vrn32/SetupKeyTable.h"
#include "vrn32/UnitState.h"

namespace vrn32 {

// What the libraries' setup files differ in besides their keys.
struct SetupFileLayout {
    const char* defaultPage = "Default1";  // the page slot 0 names when no named page is current
    int32_t boardBase = 784;               // the port base a read starts from; -1 keeps the unit's
    bool restoreOnStop = true;             // a read stopped at a prompt puts the unit back as it was
    // States a file written with the companion files (the trace of the setup) in the save's plan, beside the
    // file the setup lands in.
    std::function<void(plat::SavePlan&, const plat::PathParts& landing)> alsoWrite;
};

// 1 when every entry was read; 0 when the file does not exist, the user stopped at a "Not found" prompt, or
// its counts, segments or indices do not fit the unit's arrays. The unit is then left as it was, unless the
// stop came at one of the keys read after the arrays were applied.
int ReadSetupFile(UnitState& unit, const char* path, const BoardLink& board, SetupKeyTable keys,
                  const SetupFileLayout& layout = {});
// Writes the keys and the companion files as one set: all of them, or none and one message naming each file
// that could not be written. 1 when the set is in place.
int WriteSetupFile(UnitState& unit, const char* path, SetupKeyTable keys, const SetupFileLayout& layout = {});

// The image text, marker and arrays at `image.pos` (the caller keeps four bytes for the length in front);
// a buffer too small sets `image.full`. D flag -1 forces the normalization trace (array D).
int FormatOnboardSetup(UnitState& unit, ImageText& image, int8_t arrayD, SetupKeyTable keys);
// Applies a verified record whose last byte was replaced by a NUL. 1 when complete; 0 when stopped at a
// prompt (the keys read until then stay) or when its counts or arrays do not fit (nothing is taken).
int ParseOnboardSetup(UnitState& unit, IniReads& reads, const uint8_t* record, uint32_t length, int8_t arrayD,
                      SetupKeyTable keys, const BoardLink& board = NoBoardLink());

}  // namespace vrn32
