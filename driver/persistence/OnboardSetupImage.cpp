#include "vrn32/OnboardSetupImage.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Compensation.h"
#include "WavelengthCalibration.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "vrn32/BoardControls.h"
#include "vrn32/DetectorConfig.h"
#include "vrn32/ImageRecord.h"
#include "vrn32/SetupFile.h"
#include "vrn32/SetupLoadGuard.h"
#include "vrn32/SetupLoadSteps.h"
#include "vrn32/Vrn32SetupKeys.h"

namespace vrn32 {

namespace {

// What a refused image must not leave behind: the fields the text part sets.
UnitFieldSnapshot SnapshotImageFields(UnitState& u) {
    UnitFieldSnapshot snapshot;
    SaveSetupKeyFields(snapshot, u, Vrn32SetupKeys());
    snapshot.SaveDerivedFields(u);
    return snapshot;
}

bool InImage(const SetupKey& k) {
    return !(k.flags & kNotInImage);
}

void AppendBytes(ImageText& image, const void* bytes, size_t count) {
    if (image.full || !image.pos || size_t(image.end - image.pos) < count) {
        image.full = true;
        return;
    }
    if (count) std::memcpy(image.pos, bytes, count);
    image.pos += count;
}

const SetupKey& KeyNamed(const char* name) {
    return *FindSetupKey(Vrn32SetupKeys(), name);
}

// What follows the read of some keys: the inverted light-switch flag, the second tsBeta, and each coefficient
// set's count and equation kind once its last coefficient is in.
void AfterKeyRead(UnitState& u, const SetupKey& k) {
    if (std::strcmp(k.key, "LightSwitchEnabled") == 0) u.LightSwitchDisabled = !u.LightSwitchEnabled;
    if (std::strcmp(k.key, "tsBeta") == 0) u.tsBetaStored = u.tsBeta;
    if (std::strcmp(k.key, "v") == 0 && k.imagePrefix == 'e')
        DeriveCoefficientSet(u.EvenCoeffs, u.EvenEqn.data(), u.EvenCoeffCount, u.EvenEqnMode);
    if (std::strcmp(k.key, "v") == 0 && k.imagePrefix == 'o')
        DeriveCoefficientSet(u.OddCoeffs, u.OddEqn.data(), u.OddCoeffCount, u.OddEqnMode);
}

}  // namespace

bool ImageHasFileReference(const UnitState& u, int8_t alwaysIncludeFileReference) {
    return u.NewFIFOs >= 3 || alwaysIncludeFileReference < 0;
}

bool ImageHasPixelIndex(const UnitState& u) {
    return u.NewFIFOs >= 3 || ((u.DetectorFamily == 1 || u.DetectorFamily == 3) && SerialNumberOf(u) > 2);
}

int FormatOnboardSetup(UnitState& u, ImageText& image, int8_t alwaysIncludeFileReference) {
    const UnitArrays& a = u.Arrays;
    // An image whose arrays cannot be taken from the unit is not written at all.
    if (u.NumPtsUsed < 0 || u.NumPtsUsed > kMaxDataAtLoad || !a.BaseWavelengthTable || !a.BackgroundData ||
        !a.ReferenceData || !a.FileReference || !a.PixelIndexArray) {
        image.full = true;
        return 1;
    }
    AppendImageString(image, "Title", u.Title.data());
    const SetupKeyTable keys = Vrn32SetupKeys();
    auto k = keys.begin();
    for (; std::strcmp(k->section, "Board") == 0; ++k) {
        if (InImage(*k)) AppendSetupKey(u, image, *k);
    }

    const std::string defaultPage = plat::MakePath(u.UnitFolderDrive, u.UnitFolderDir, "Default0", "r$$");
    if (u.CurrentDocument != 0) AppendImageString(image, "Page1", u.PageFileName.data());
    const bool named = u.CurrentDocument == 0 && u.PageFileName[0];
    AppendImageString(image, "Page0", named ? u.PageFileName.data() : defaultPage.c_str());
    for (; k != keys.end(); ++k) {
        if (InImage(*k)) AppendSetupKey(u, image, *k);
    }
    AppendImageArraysMarker(image);

    const size_t n = size_t(u.NumPtsUsed);
    AppendBytes(image, a.BaseWavelengthTable.get(), n * sizeof(float));
    AppendBytes(image, a.BackgroundData.get(), n * sizeof(float));
    AppendBytes(image, a.ReferenceData.get(), (n + 1) * sizeof(float));
    if (ImageHasFileReference(u, alwaysIncludeFileReference))
        AppendBytes(image, a.FileReference.get(), n * sizeof(float));
    if (ImageHasPixelIndex(u)) {
        // 2N entries; those past the unit's array are stored as 0.
        std::vector<int16_t> index(2 * n, 0);
        std::copy_n(a.PixelIndexArray.get(), std::min<size_t>(index.size(), kArrayElements), index.begin());
        AppendBytes(image, index.data(), index.size() * sizeof(int16_t));
    }
    return 1;
}

int ParseOnboardSetup(UnitState& u, IniReads& reads, const uint8_t* record, uint32_t length,
                      int8_t alwaysIncludeFileReference, const BoardLink& board) {
    UnitArrays& a = u.Arrays;
    if (!record || length < 9 || record[length - 1] != 0 || !a.WavelengthTable || !a.PixelIndexArray)
        return 0;
    const char* text = reinterpret_cast<const char*>(record + 4);
    const char* label = u.DefaultsPath.data();
    UnitFieldSnapshot before = SnapshotImageFields(u);

    u.OffsetVoltage = 7.4f, u.IntegrationTime = 0.1f, u.ContSweepTime = 0.1f;
    SetText(u.OffsetVoltageText, "7.4");
    SetText(u.IntegrationTimeText, "0.1");
    SetText(u.ContSweepTimeText, ".1");
    u.VoltsPerCount = 0.0001525f, u.SecPerCountLow = 0.0000005f, u.SecPerCountHigh = 0.001024f;

    // The title opens the text with no line break in front, where the key lookup cannot see it.
    constexpr const char* kTitleKey = "Title=";
    if (std::strncmp(text, kTitleKey, std::strlen(kTitleKey)) == 0) {
        const char* value = text + std::strlen(kTitleKey);
        SetText(u.Title, std::string(value, std::strcspn(value, "\r")).c_str());
    } else {
        char title[kIniValueChars + 1] = "";
        GetStringFromINI(reads, label, "Document", "Title", title, text);
        if (!reads.stop) SetText(u.Title, title);
    }
    char page[kIniValueChars + 1] = "";
    if (!FindKeyInImage(text, "Page0", page, sizeof page)) page[0] = '\0';
    SetText(u.PageFileName, page);
    if (reads.stop) return 0;

    for (const SetupKey& k : Vrn32SetupKeys()) {
        if (!InImage(k) || (k.flags & (kImageWriteOnly | kQuiet | kQuietOwnSectionOnly))) continue;
        ReadSetupKey(u, reads, label, k, text);
        if (reads.stop) return 0;
        AfterKeyRead(u, k);
    }
    SetText(u.OffsetVoltageText, TenDigitText(u.OffsetVoltage).c_str());
    SetText(u.IntegrationTimeText, TenDigitText(u.IntegrationTime).c_str());
    SetText(u.ContSweepTimeText, TenDigitText(u.ContSweepTime).c_str());

    // The image's own counts size every copy below; they must fit the unit's arrays and the record.
    if (!ImageCountsFit(u)) {
        before.Restore();
        return 0;
    }
    const auto arrays = LocateImageArrays(u, record, length, text,
                                          ImageHasFileReference(u, alwaysIncludeFileReference),
                                          ImageHasPixelIndex(u));
    if (!arrays) {
        before.Restore();
        return 0;
    }
    if (!arrays->at) return 1;

    const std::string boardName = ConfigureForDetectorType(u, board);
    ReadQuietSetupKeys(u, reads, label, Vrn32SetupKeys(), boardName, text);
    // The detector's layout replaces the image's segments.
    if (!ImageCountsFit(u)) {
        before.Restore();
        return 0;
    }
    TakeImageArrays(u, *arrays);
    ApplyLoadedSetup(u, board);
    ComputeOffsetCompensation(u, board.integrationCounter);
    return 1;
}

LinearizationSelector ReadLinearizationSelector(const UnitState& u, IniReads& reads, const char* text) {
    if (!text) return {};
    const char* label = u.DefaultsPath.data();
    auto integer = [&](const char* key) {
        const SetupKey& k = KeyNamed(key);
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
    if (reads.stop) return {};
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
        if (k.imagePrefix) rows.push_back(&k);
    }
    for (const SetupKey* row : rows) {
        const SetupKey& k = *row;
        ReadSetupKey(u, reads, u.DefaultsPath.data(), k, text);
        if (reads.stop) return 0;
        AfterKeyRead(u, k);
    }
    return 1;
}

}  // namespace vrn32
