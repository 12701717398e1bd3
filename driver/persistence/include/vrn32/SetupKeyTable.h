#pragma once
// A driver library's setup keys as data: one row per key saying where it lives in the unit state, its section
// and value type, and how each stored form of the setup - the setup file and the flash setup image - treats
// it. Both forms of a library read and write through its one table, so every key is named once; the engine
// below does the INI and image-text work for any library's table.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "vrn32/IniHelpers.h"
#include "vrn32/SetupLoadGuard.h"
#include "vrn32/UnitState.h"

namespace vrn32 {

// How a value is read (the INI helper used) and written (decimal, 10 significant digits, "%.16Lg", text).
enum class SetupValue { Int, Real, Float, Double, Coefficient, Text };
// How the unit state holds it; narrow fields keep the low bits of the decimal value.
enum class SetupStorage { I32, I16, U16, U8, F32, F64, Chars };
// How the image stores a line when its form differs from the file's: "%d", "%dL", "%.10g", "%.10f", "%.16g",
// or the whole text. AsFile writes the file's text (texts cut to the 60 characters of the formatter) and
// reads it as the file does.
enum class ImageForm : uint8_t { AsFile, Int, Long, Float, Fixed, Double, WholeText };

// Per-form attributes of a row.
enum SetupKeyFlag : uint16_t {
    kNotInFile = 1 << 0,       // the setup file has no such key
    kNotInImage = 1 << 1,      // the setup image has no such line
    kFileWriteOnly = 1 << 2,   // written to the file, never read back from it
    kImageWriteOnly = 1 << 3,  // written to the image, never read back from it
    kForcedOnRead = 1 << 4,    // where the key would be read, the unit takes `forced` instead
    kFileReadFirst = 1 << 5,   // the file read takes it with the unit's layout, before the other keys
    kFileReadLast = 1 << 6,    // the file read takes it after the loaded setup was applied
    // Read quietly once the detector type is configured (both forms), with the board's own section of the
    // default setup file behind it, not in the pass over the other keys.
    kQuiet = 1 << 7,
    kQuietOwnSectionOnly = 1 << 8,  // quiet, without the board section behind it
};

struct SetupKey {
    const char* section;
    const char* key;
    SetupValue value;
    SetupStorage storage;
    void* (*field)(UnitState&);
    int index = 0;        // element of an array member
    size_t textSize = 0;  // buffer of a text member
    uint16_t flags = 0;
    int32_t forced = 0;
    // The file writes this key right after the named one (the image keeps the table's order).
    const char* fileAfter = nullptr;
    // The image names the coefficient keys with the set's letter in front ("ea", "oFPScaler").
    char imagePrefix = 0;
    ImageForm imageForm = ImageForm::AsFile;
    const char* imageSection = nullptr;  // where the image's missing line is looked for, when not `section`
    // The field both forms store when it is not the one read (a copy the read fills after the key).
    void* (*written)(UnitState&) = nullptr;
    // The file read takes this key right after the named one rather than where the file stores it.
    const char* fileReadAfter = nullptr;
    // A quiet key found nowhere takes this value on an area detector.
    float (*areaDefault)(const UnitState&) = nullptr;
};

using SetupKeyTable = std::span<const SetupKey>;

void* SetupKeyField(UnitState& unit, const SetupKey& key);
size_t SetupKeyBytes(const SetupKey& key);
std::string SetupImageKeyName(const SetupKey& key);
const SetupKey* FindSetupKey(SetupKeyTable table, const char* key);

// The rows of the file in the order the writer stores them: the table's order with each row that names a
// `fileAfter` moved behind that row. Rows not in the file are left out.
std::vector<const SetupKey*> SetupFileOrder(SetupKeyTable table);
// The order the file read takes them: the file's, with each row that names a `fileReadAfter` moved there.
std::vector<const SetupKey*> SetupFileReadOrder(SetupKeyTable table);

// One key from the file (image null) or from the image text with the default setup file behind it. A forced
// key takes its value instead. After a stop numbers read as 0 and texts stay as they were.
void ReadSetupKey(UnitState& unit, IniReads& reads, const char* file, const SetupKey& key,
                  const char* image = nullptr);
void WriteSetupKey(UnitState& unit, const char* file, const SetupKey& key);
// What follows the read of some keys in either form: the inverted lamp-sense flag and the second tsBeta.
void AfterSetupKeyRead(UnitState& unit, const SetupKey& key);
void AppendSetupKey(UnitState& unit, ImageText& image, const SetupKey& key);

// The quiet keys of the table for the detector configured as `board`, from the file (image null) or the
// image text: those with no area default first, so the defaults see the values they derive from.
void ReadQuietSetupKeys(UnitState& unit, IniReads& reads, const char* file, SetupKeyTable table,
                        const std::string& board, const char* image = nullptr);

// Every field of the table, for putting the unit back when a load is refused.
void SaveSetupKeyFields(UnitFieldSnapshot& snapshot, UnitState& unit, SetupKeyTable table);

// The row builders of the tables.
#define VRN_FIELD(member) [](::vrn32::UnitState& u) -> void* { return &u.member; }
#define VRN_ARRAY(member) [](::vrn32::UnitState& u) -> void* { return u.member.data(); }

}  // namespace vrn32
