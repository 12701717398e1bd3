/*
 * Moves setup values between the fields of a UnitState and two text forms, an ini file and a
 * memory image, with one table row describing each value. SetupKeyField turns a row into an
 * address, and the read, write and snapshot functions all reach fields through it. A row's value
 * kind picks the parser or formatter, while its storage picks the width of the memory access, so
 * the two must agree. SetupFileOrder and SetupFileReadOrder settle the sequence of rows; the
 * per-row functions leave it to the caller to walk them and to call AfterSetupKeyRead once a row
 * is stored. Reads share an IniReads, whose stop mark keeps later texts from being stored.
 */
#include "vrn32/SetupKeyTable.h"

#include <algorithm>
#include <cstring>

#include "plat/NumberText.h"

namespace vrn32 {

// The index counts elements, not bytes: an I16 row with index 3 lies 6 bytes past the base. A
// Chars row ignores its index, so its accessor must return the start of the text itself.
void* SetupKeyField(UnitState& u, const SetupKey& k) {
    auto* base = static_cast<uint8_t*>(k.field(u));
    return k.storage == SetupStorage::Chars ? base : base + size_t(k.index) * SetupKeyBytes(k);
}

// Serves both as the stride between indexed elements and as the length a snapshot saves, so a
// Chars row gives its whole buffer rather than the length of its text.
size_t SetupKeyBytes(const SetupKey& k) {
    switch (k.storage) {
        case SetupStorage::I32:
        case SetupStorage::F32:
            return 4;
        case SetupStorage::I16:
        case SetupStorage::U16:
            return 2;
        case SetupStorage::U8:
            return 1;
        case SetupStorage::F64:
            return 8;
        case SetupStorage::Chars:
            return k.textSize;
    }
    return 0;
}

std::string SetupImageKeyName(const SetupKey& k) {
    return k.imagePrefix ? std::string(1, k.imagePrefix) + k.key : std::string(k.key);
}

// The match is case-sensitive and the first row wins when keys repeat. The result points at a row
// of the table, or is null when no row has the key.
const SetupKey* FindSetupKey(SetupKeyTable table, const char* key) {
    for (const SetupKey& k : table) {
        if (std::strcmp(k.key, key) == 0) return &k;
    }
    return nullptr;
}

// Depth first: each row without fileAfter is followed at once by the rows that name it, and those
// by their own followers. Rows A, B, C (after A), D (after C) come out as A, C, D, B. A moved row
// appears only if the key it names is itself placed, and once for each placed row with that key.
std::vector<const SetupKey*> SetupFileOrder(SetupKeyTable table) {
    std::vector<const SetupKey*> order;
    // The lambda receives itself as an argument because it cannot name itself in its own
    // initializer; the recursion also needs the stated void return type.
    auto place = [&](const SetupKey& k, auto& self) -> void {
        order.push_back(&k);
        for (const SetupKey& moved : table) {
            if (moved.fileAfter && !(moved.flags & kNotInFile) && std::strcmp(moved.fileAfter, k.key) == 0)
                self(moved, self);
        }
    };
    for (const SetupKey& k : table) {
        if (!(k.flags & kNotInFile) && !k.fileAfter) place(k, place);
    }
    return order;
}

// Starts from the file order and moves rows one at a time, in table order. With A, B, C and A read
// after C, the result is B, C, A; if B is also read after C, it lands directly behind C, giving C,
// B, A.
std::vector<const SetupKey*> SetupFileReadOrder(SetupKeyTable table) {
    std::vector<const SetupKey*> order = SetupFileOrder(table);
    for (const SetupKey& k : table) {
        if (!k.fileReadAfter || (k.flags & kNotInFile)) continue;
        const auto named = [&](const char* key) {
            return std::find_if(order.begin(), order.end(),
                                [key](const SetupKey* row) { return std::strcmp(row->key, key) == 0; });
        };
        // A row whose anchor is not in the order keeps its place from the file order.
        if (named(k.fileReadAfter) == order.end()) continue;
        order.erase(std::find(order.begin(), order.end(), &k));
        // The anchor is looked up again because the erase shifted the elements and invalidated
        // iterators behind the removed row.
        order.insert(named(k.fileReadAfter) + 1, &k);
    }
    return order;
}

namespace {

// Narrow fields keep only the low bits of the value: 300 stored in a U8 field becomes 44.
void StoreInteger(UnitState& u, const SetupKey& k, int32_t v) {
    void* at = SetupKeyField(u, k);
    switch (k.storage) {
        case SetupStorage::I16:
            *static_cast<int16_t*>(at) = int16_t(v);
            break;
        case SetupStorage::U16:
            *static_cast<uint16_t*>(at) = uint16_t(v);
            break;
        case SetupStorage::U8:
            *static_cast<uint8_t*>(at) = uint8_t(v);
            break;
        case SetupStorage::F32:
            *static_cast<float*>(at) = float(v);
            break;
        case SetupStorage::F64:
            *static_cast<double*>(at) = double(v);
            break;
        case SetupStorage::I32:
        case SetupStorage::Chars:
            *static_cast<int32_t*>(at) = v;
            break;
    }
}

// Storage other than F64 is written as a four-byte float, so a row read as a real needs F32 or F64
// storage.
void StoreReal(UnitState& u, const SetupKey& k, double v) {
    void* at = SetupKeyField(u, k);
    if (k.storage == SetupStorage::F64)
        *static_cast<double*>(at) = v;
    else
        *static_cast<float*>(at) = float(v);
}

// Where the writers take a row's value: its field, or the copy named to be written instead.
const void* WrittenAt(UnitState& u, const SetupKey& k) {
    // The copy is addressed with the row's own storage and index, so it must be laid out like the
    // field. Reads still go to the field.
    if (!k.written) return SetupKeyField(u, k);
    auto* base = static_cast<uint8_t*>(k.written(u));
    return k.storage == SetupStorage::Chars ? base : base + size_t(k.index) * SetupKeyBytes(k);
}

// The default case takes four bytes as an int32 without converting, so rows written as integers
// need integer storage.
int32_t IntegerOf(UnitState& u, const SetupKey& k) {
    const void* at = WrittenAt(u, k);
    switch (k.storage) {
        case SetupStorage::I16:
            return *static_cast<const int16_t*>(at);
        case SetupStorage::U16:
            return *static_cast<const uint16_t*>(at);
        case SetupStorage::U8:
            return *static_cast<const uint8_t*>(at);
        default:
            return *static_cast<const int32_t*>(at);
    }
}

double RealOf(UnitState& u, const SetupKey& k) {
    const void* at = WrittenAt(u, k);
    return k.storage == SetupStorage::F64 ? *static_cast<const double*>(at)
                                          : double(*static_cast<const float*>(at));
}

std::string TextOf(UnitState& u, const SetupKey& k) {
    const char* at = static_cast<const char*>(WrittenAt(u, k));
    // The length is bounded by textSize, so a text that fills its buffer without a terminator is
    // not read past the end.
    return std::string(at, strnlen(at, k.textSize));
}

// The value as both forms store it.
std::string ValueText(UnitState& u, const SetupKey& k) {
    switch (k.value) {
        case SetupValue::Int:
            return std::to_string(IntegerOf(u, k));
        case SetupValue::Real:
        case SetupValue::Float:
        case SetupValue::Double:
            return TenDigitText(RealOf(u, k));
        case SetupValue::Coefficient:
            return plat::CrtFormat("%.16g", RealOf(u, k));
        case SetupValue::Text:
            return TextOf(u, k);
    }
    return {};
}

// How the image line of a row is read: its own form where it has one, else the file's.
SetupValue ImageReadValue(const SetupKey& k) {
    switch (k.imageForm) {
        case ImageForm::AsFile:
            return k.value;
        case ImageForm::Int:
        case ImageForm::Long:
            return SetupValue::Int;
        case ImageForm::Float:
            return SetupValue::Float;
        case ImageForm::Fixed:
            return SetupValue::Real;
        case ImageForm::Double:
            return SetupValue::Double;
        case ImageForm::WholeText:
            return SetupValue::Text;
    }
    return k.value;
}

const char* ImageSection(const SetupKey& k) {
    return k.imageSection ? k.imageSection : k.section;
}

}  // namespace

void ReadSetupKey(UnitState& u, IniReads& reads, const char* file, const SetupKey& k, const char* image) {
    // A forced row takes its constant without consulting the file or image, even after the reads
    // have stopped.
    if (k.flags & kForcedOnRead) {
        StoreInteger(u, k, k.forced);
        return;
    }
    const std::string imageKey = SetupImageKeyName(k);
    const char* name = image ? imageKey.c_str() : k.key;
    const char* section = image ? ImageSection(k) : k.section;
    switch (image ? ImageReadValue(k) : k.value) {
        case SetupValue::Int:
            StoreInteger(u, k,
                         image ? GetIntFromINI(reads, file, section, name, image)
                               : GetIntFromINI(reads, file, section, name));
            break;
        case SetupValue::Real:
            StoreReal(u, k,
                      image ? GetRealFromINI(reads, file, section, name, image)
                            : GetRealFromINI(reads, file, section, name));
            break;
        case SetupValue::Float:
            StoreReal(u, k,
                      image ? GetFloatFromINI(reads, file, section, name, image)
                            : GetFloatFromINI(reads, file, section, name));
            break;
        case SetupValue::Double:
        case SetupValue::Coefficient:
            StoreReal(u, k,
                      image ? GetDoubleFromINI(reads, file, section, name, image)
                            : GetDoubleFromINI(reads, file, section, name));
            break;
        case SetupValue::Text: {
            if (reads.stop) break;
            char value[kIniValueChars + 1] = "";
            if (image)
                GetStringFromINI(reads, file, section, name, value, image);
            else
                GetStringFromINI(reads, file, section, name, value);
            // Checked again because this very read may be the one that stops; the field then keeps
            // its old text.
            if (reads.stop) break;
            char* target = static_cast<char*>(SetupKeyField(u, k));
            // Leaves room for the terminator: a textSize of 8 keeps at most 7 characters. textSize
            // must be at least 1, or the subtraction wraps.
            const size_t n = std::min(std::strlen(value), k.textSize - 1);
            std::memcpy(target, value, n);
            target[n] = '\0';
            break;
        }
    }
}

// Rows are recognised by key text, so renaming either key in a table silently ends its update
// here.
void AfterSetupKeyRead(UnitState& u, const SetupKey& k) {
    if (std::strcmp(k.key, "LightSwitchEnabled") == 0) u.LightSwitchDisabled = !u.LightSwitchEnabled;
    if (std::strcmp(k.key, "tsBeta") == 0) u.tsBetaStored = u.tsBeta;
}

// Flags are not looked at here; leaving out rows marked kNotInFile is up to the order the caller
// walks.
void WriteSetupKey(UnitState& u, const char* file, const SetupKey& k) {
    WriteToIniFile(file, k.section, k.key, ValueText(u, k).c_str());
}

void AppendSetupKey(UnitState& u, ImageText& image, const SetupKey& k) {
    const std::string name = SetupImageKeyName(k);
    switch (k.imageForm) {
        case ImageForm::AsFile: {
            // A text goes through the 60-character buffer of the original formatter.
            std::string text = ValueText(u, k);
            if (text.size() > kIniValueChars) text.resize(kIniValueChars);
            AppendImageString(image, name.c_str(), text.c_str());
            break;
        }
        case ImageForm::Int:
            AppendImageInt(image, name.c_str(), IntegerOf(u, k));
            break;
        case ImageForm::Long:
            AppendImageLong(image, name.c_str(), IntegerOf(u, k));
            break;
        case ImageForm::Float:
            AppendImageFloat(image, name.c_str(), float(RealOf(u, k)));
            break;
        case ImageForm::Fixed:
            AppendImageFixed(image, name.c_str(), RealOf(u, k));
            break;
        case ImageForm::Double:
            AppendImageDouble(image, name.c_str(), RealOf(u, k));
            break;
        // Unlike AsFile, this form is not cut to kIniValueChars; only textSize bounds it.
        case ImageForm::WholeText:
            AppendImageString(image, name.c_str(), TextOf(u, k).c_str());
            break;
    }
}

void ReadQuietSetupKeys(UnitState& u, IniReads& reads, const char* file, SetupKeyTable table,
                        const std::string& board, const char* image) {
    const bool area = board.find("area") != std::string::npos;
    // Rows without an areaDefault are read in the first pass, so a default computed from the unit
    // in the second finds them already in place.
    for (const bool derived : {false, true}) {
        for (const SetupKey& k : table) {
            if (!(k.flags & (kQuiet | kQuietOwnSectionOnly)) || (k.areaDefault != nullptr) != derived)
                continue;
            // Quiet rows are read straight into a float, so they need F32 storage.
            float* at = static_cast<float*>(SetupKeyField(u, k));
            const char* fallback = (k.flags & kQuietOwnSectionOnly) ? "" : board.c_str();
            const int found =
                image ? ReadIniValueQuiet(reads, file, ImageSection(k), k.key, at, fallback, image)
                      : ReadIniValueQuiet(reads, file, k.section, k.key, at, fallback);
            // The computed default applies only when nothing was found and the board name contains
            // lower-case "area".
            if (!found && area && k.areaDefault) *at = k.areaDefault(u);
        }
    }
}

// Covers every row whatever its flags, and must run before the reads to hold the old values.
// Fields set by AfterSetupKeyRead are saved here only if they have rows of their own.
void SaveSetupKeyFields(UnitFieldSnapshot& snapshot, UnitState& u, SetupKeyTable table) {
    for (const SetupKey& k : table) snapshot.Save(SetupKeyField(u, k), SetupKeyBytes(k));
}

}  // namespace vrn32
