/*
 * Formats the unit state as setup text and parses it back by handing the shared setup key table to
 * the general routines. It also reads the linearization part of such a text by itself, in two
 * stages. ReadLinearizationSelector looks at a text without changing the unit, and once a caller
 * accepts it, LoadLinearizationCoefficients reads the matching keys into the unit.
 */
#include "vrn32/OnboardSetupImage.h"

#include <cstring>
#include <string>
#include <vector>

#include "vrn32/DetectorMux.h"
#include "vrn32/SetupFile.h"
#include "vrn32/SetupForms.h"
#include "vrn32/SetupLoadSteps.h"
#include "vrn32/Vrn32SetupKeys.h"

namespace vrn32 {

namespace {

// The name has to be in the table, because the lookup result is dereferenced as it comes.
const SetupKey& KeyNamed(const char* name) {
    return *FindSetupKey(Vrn32SetupKeys(), name);
}

// What follows the read of a key, with each coefficient set's count and equation kind once its last
// coefficient is in.
void AfterKeyRead(UnitState& u, const SetupKey& k) {
    AfterSetupKeyRead(u, k);
    // Both coefficient sets end in a key named "v", so the image prefix tells which one is
    // complete.
    if (std::strcmp(k.key, "v") == 0 && k.imagePrefix == 'e')
        DeriveCoefficientSet(u.EvenCoeffs, u.EvenEqn.data(), u.EvenCoeffCount, u.EvenEqnMode);
    if (std::strcmp(k.key, "v") == 0 && k.imagePrefix == 'o')
        DeriveCoefficientSet(u.OddCoeffs, u.OddEqn.data(), u.OddCoeffCount, u.OddEqnMode);
}

}  // namespace

// A negative flag forces the reference: with NewFIFOs at 2, a flag of -1 gives true and 0 gives
// false.
bool ImageHasFileReference(const UnitState& u, int8_t alwaysIncludeFileReference) {
    return u.NewFIFOs >= 3 || alwaysIncludeFileReference < 0;
}

// With NewFIFOs at 2 and family 3, serial number 2 gives false and 3 gives true.
bool ImageHasPixelIndex(const UnitState& u) {
    return u.NewFIFOs >= 3 || ((u.DetectorFamily == 1 || u.DetectorFamily == 3) && SerialNumberOf(u) > 2);
}

int FormatOnboardSetup(UnitState& u, ImageText& image, int8_t alwaysIncludeFileReference) {
    return FormatOnboardSetup(u, image, alwaysIncludeFileReference, Vrn32SetupKeys());
}

int ParseOnboardSetup(UnitState& u, IniReads& reads, const uint8_t* record, uint32_t length,
                      int8_t alwaysIncludeFileReference, const BoardLink& board) {
    return ParseOnboardSetup(u, reads, record, length, alwaysIncludeFileReference, Vrn32SetupKeys(), board);
}

LinearizationSelector ReadLinearizationSelector(const UnitState& u, IniReads& reads, const char* text) {
    if (!text) return {};
    const char* label = u.DefaultsPath.data();
    auto integer = [&](const char* key) {
        const SetupKey& k = KeyNamed(key);
        // A key's image section, when it has one, takes the place of its ordinary section.
        return GetIntFromINI(reads, label, k.imageSection ? k.imageSection : k.section, key, text);
    };
    LinearizationSelector found;
    const int32_t controlB = integer("SAMode2");
    const int32_t controlC = integer("SAMode3");
    found.linearizePixels = integer("SA_LinearizePixels");
    for (size_t i = 0; i < found.mx.size(); ++i) {
        const std::string key = "mx" + std::to_string(i);
        const SetupKey& k = KeyNamed(key.c_str());
        const char* section = k.imageSection ? k.imageSection : k.section;
        found.mx[i] = float(GetRealFromINI(reads, label, section, key.c_str(), text));
    }
    // One check after all the reads is enough, since a stop discards everything gathered so far.
    if (reads.stop) return {};
    // The casts keep the low byte of each control value, so 257 is decoded as 1.
    found.selector = DetectorMuxDecode(uint8_t(controlB), uint8_t(controlC));
    return found;
}

int LoadLinearizationCoefficients(UnitState& u, IniReads& reads, const char* text) {
    if (!text) return 0;
    std::vector<const SetupKey*> rows;
    for (const char* name : {"XdetTyp", "SA_LinearizePixels", "PDA_c0", "PDA_c1", "PDA_c2"})
        rows.push_back(&KeyNamed(name));
    for (int i = 0; i < 8; ++i) rows.push_back(&KeyNamed(("mx" + std::to_string(i)).c_str()));
    // Both coefficient sets, in the image's order.
    for (const SetupKey& k : Vrn32SetupKeys()) {
        // Table order matters here, because AfterKeyRead derives a set's count and equation as
        // soon as its "v" has been read.
        if (k.imagePrefix) rows.push_back(&k);
    }
    for (const SetupKey* row : rows) {
        const SetupKey& k = *row;
        ReadSetupKey(u, reads, u.DefaultsPath.data(), k, text);
        // A stop returns 0 with no rollback of the keys already handled.
        if (reads.stop) return 0;
        AfterKeyRead(u, k);
    }
    return 1;
}

}  // namespace vrn32
