#pragma once
// Periodic saving of the live trace into numbered files: the base name's extension becomes 000, 001, ...;
// after 998 the auto-save switches itself off. A name whose file is there already is passed over.
#include <cstddef>
#include <optional>
#include <string>

#include "vrn32/UnitState.h"

namespace vrn32 {

constexpr int kAutoSaveFileLimit = 999;

// A file made under the lock that guards the unit, written once the lock is released.
struct MadeFile {
    std::string name, contents;
    // Why no file could be made (every name of the series is taken): said like a failed write.
    std::string refused;
};
// Writes an auto-save file, if any; false, after saying which file could not be written, when it failed: the
// caller then stops auto-save (StopAutoSave, under the unit's lock).
bool WriteAutoSaveFile(const std::optional<MadeFile>& file);
void StopAutoSave(UnitState& unit);

// Writes the next numbered file of trace `trace`; `nameOut` (256 characters, may be null) receives its name.
void AutoSaveTick(UnitState& unit, int trace, const char* baseName, char* nameOut);
// The same file made, numbered and counted, without writing it (nothing when the trace has no data).
std::optional<MadeFile> MakeAutoSaveFile(UnitState& unit, int trace, const char* baseName, char* nameOut);

// The acquisition step's part: saves when auto-save is on, no capture is pending and the result is complete,
// on the first result of a run, on every result with an interval of 0, else once the interval has passed on
// the clock in force. 1 when a file was saved.
int AutoSaveStep(UnitState& unit);
// AutoSaveStep's decision, with its file made but not written; 1 when a file is due.
int TakeAutoSave(UnitState& unit, std::optional<MadeFile>& file);

}  // namespace vrn32
