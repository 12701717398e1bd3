/*
 * Writes the unit's setup as an onboard image, text keys followed by binary arrays, and reads such
 * an image back into the unit. Both directions walk the same key table, whose flags decide which
 * rows each one takes. The writer reports a lack of room through the image's full mark and not
 * through its return value. The reader takes the keys first, because the counts among them give
 * the size of the arrays, and it checks those before it copies the data.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Compensation.h"
#include "plat/Paths.h"
#include "vrn32/DetectorConfig.h"
#include "vrn32/ImageRecord.h"
#include "vrn32/OnboardSetupImage.h"
#include "vrn32/SetupFile.h"
#include "vrn32/SetupForms.h"
#include "vrn32/SetupLoadGuard.h"
#include "vrn32/SetupLoadSteps.h"

namespace vrn32 {

namespace {

// Copies the whole block or nothing. Once full is set, later blocks are refused as well, so a
// small one cannot land behind a gap left by a large one.
void AppendBytes(ImageText& image, const void* bytes, size_t count) {
    if (image.full || !image.pos || size_t(image.end - image.pos) < count) {
        image.full = true;
        return;
    }
    if (count) std::memcpy(image.pos, bytes, count);
    image.pos += count;
}

bool InImage(const SetupKey& k) {
    return !(k.flags & kNotInImage);
}

}  // namespace

// Returns 1 even when nothing could be written, so the caller has to look at image.full to learn
// whether the image is complete.
int FormatOnboardSetup(UnitState& u, ImageText& image, int8_t arrayD, SetupKeyTable keys) {
    const UnitArrays& a = u.Arrays;
    // An image whose arrays cannot be taken from the unit is not written at all.
    if (u.NumPtsUsed < 0 || u.NumPtsUsed > kMaxDataAtLoad || !a.BaseWavelengthTable || !a.BackgroundData ||
        !a.ReferenceData || !a.FileReference || !a.PixelIndexArray) {
        image.full = true;
        return 1;
    }
    AppendImageString(image, "Title",
                      std::string(u.Title.data(), strnlen(u.Title.data(), kIniValueChars)).c_str());
    auto k = keys.begin();
    // Walks the table in its own order, not in the file's. The Board rows must come first, because
    // the page entries are placed where this loop stops.
    for (; k != keys.end() && std::strcmp(k->section, "Board") == 0; ++k) {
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
    // The blocks must keep the order and lengths that LocateImageArrays measures and
    // TakeImageArrays reads: wavelengths, background, reference with its extra element, then the
    // optional file reference and pixel index.
    AppendBytes(image, a.BaseWavelengthTable.get(), n * sizeof(float));
    AppendBytes(image, a.BackgroundData.get(), n * sizeof(float));
    AppendBytes(image, a.ReferenceData.get(), (n + 1) * sizeof(float));
    // The reader asks the same question with its own arrayD. A different answer there would shift
    // the pixel index and change the expected length.
    if (ImageHasFileReference(u, arrayD)) AppendBytes(image, a.FileReference.get(), n * sizeof(float));
    if (ImageHasPixelIndex(u)) {
        // 2N entries; those past the unit's array are stored as 0.
        std::vector<int16_t> index(2 * n, 0);
        std::copy_n(a.PixelIndexArray.get(), std::min<size_t>(index.size(), kArrayElements), index.begin());
        AppendBytes(image, index.data(), index.size() * sizeof(int16_t));
    }
    return 1;
}

// Returns 1 when the image was taken, also when it holds keys but no arrays. A refusal over counts
// or arrays restores the fields, while a stopped read returns 0 and leaves the values read so far.
int ParseOnboardSetup(UnitState& u, IniReads& reads, const uint8_t* record, uint32_t length, int8_t arrayD,
                      SetupKeyTable keys, const BoardLink& board) {
    UnitArrays& a = u.Arrays;
    // The last byte must be 0, because the text is searched with string functions that run until
    // they meet a NUL.
    if (!record || length < 9 || record[length - 1] != 0 || !a.WavelengthTable || !a.PixelIndexArray)
        return 0;
    const char* text = reinterpret_cast<const char*>(record + 4);
    const char* label = u.DefaultsPath.data();
    UnitFieldSnapshot before;
    SaveSetupKeyFields(before, u, keys);
    before.SaveDerivedFields(u);

    u.OffsetVoltage = 7.4f, u.IntegrationTime = 0.1f, u.ContSweepTime = 0.1f;
    SetText(u.OffsetVoltageText, "7.4");
    SetText(u.IntegrationTimeText, "0.1");
    SetText(u.ContSweepTimeText, ".1");
    u.VoltsPerCount = 0.0001525f, u.SecPerCountLow = 0.0000005f, u.SecPerCountHigh = 0.001024f;

    // The title opens the text with no line break in front, where the key lookup cannot see it.
    constexpr const char* kTitleKey = "Title=";
    if (std::strncmp(text, kTitleKey, std::strlen(kTitleKey)) == 0) {
        const char* value = text + std::strlen(kTitleKey);
        // The value ends at the carriage return and is cut to kIniValueChars: "Title=Lamp", a
        // carriage return and more text give "Lamp".
        SetText(u.Title,
                std::string(value, std::min<size_t>(std::strcspn(value, "\r"), kIniValueChars)).c_str());
    } else {
        char title[kIniValueChars + 1] = "";
        GetStringFromINI(reads, label, "Document", "Title", title, text);
        if (!reads.stop) SetText(u.Title, title);
    }
    char page[kIniValueChars + 1] = "";
    // A missing page entry is no failure here; the unit is left with an empty page name.
    if (!FindKeyInImage(text, "Page0", page, sizeof page)) page[0] = '\0';
    SetText(u.PageFileName, page);
    if (reads.stop) return 0;

    for (const SetupKey& k : keys) {
        if (!InImage(k) || (k.flags & (kImageWriteOnly | kQuiet | kQuietOwnSectionOnly))) continue;
        ReadSetupKey(u, reads, label, k, text);
        // Tested before AfterSetupKeyRead, so a key whose read was stopped is not processed
        // further.
        if (reads.stop) return 0;
        AfterSetupKeyRead(u, k);
    }
    DeriveCoefficientSet(u.EvenCoeffs, u.EvenEqn.data(), u.EvenCoeffCount, u.EvenEqnMode);
    DeriveCoefficientSet(u.OddCoeffs, u.OddEqn.data(), u.OddCoeffCount, u.OddEqnMode);
    RefreshBoardTexts(u);

    // The image's own counts size every copy below; they must fit the unit's arrays and the record.
    if (!SegmentsFit(u) || !ImageCountsFit(u)) {
        before.Restore();
        return 0;
    }
    // Only finds and checks the arrays. The copy waits until the detector layout is known and the
    // counts have been checked again.
    const auto arrays =
        LocateImageArrays(u, record, length, text, ImageHasFileReference(u, arrayD), ImageHasPixelIndex(u));
    if (!arrays) {
        before.Restore();
        return 0;
    }
    // An image without arrays ends here with its keys taken; the detector configuration and
    // ApplyLoadedSetup do not run for it.
    if (!arrays->at) return 1;
    ReadQuietSetupKeys(u, reads, label, keys, ConfigureForDetectorType(u, board), text);
    // The detector's layout replaces the image's segments.
    if (!ImageCountsFit(u)) {
        before.Restore();
        return 0;
    }
    TakeImageArrays(u, *arrays);
    // Follows the array copy, as in the file load, so the setup is applied over the new data; the
    // offset compensation comes last.
    ApplyLoadedSetup(u, board, label);
    ComputeOffsetCompensation(u, board.integrationCounter);
    return 1;
}

}  // namespace vrn32
