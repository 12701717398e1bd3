/*
 * Holds the steps that the setup file loader and the onboard image loader share: checks on the
 * counts, the search for an image's binary arrays, and the refilling of the unit's arrays. The
 * count checks have to come first, because the later copies take their lengths from NumPtsUsed
 * without testing it again. For an image, LocateImageArrays checks the data and reports where it
 * lies without changing the unit, and TakeImageArrays then copies it in. Both load paths map the
 * background through the pixel index, fill the dark ranges and rebuild StoredCopy as reference
 * plus background.
 */
#include "vrn32/SetupLoadSteps.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "WavelengthCalibration.h"
#include "plat/Clock.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "vrn32/DamagedFiles.h"
#include "vrn32/IniHelpers.h"
#include "vrn32/LocalDateTime.h"
#include "vrn32/OnboardSetupImage.h"
#include "vrn32/SetupLoadGuard.h"

namespace vrn32 {

namespace {

// Both ends are allowed: an empty setup with 0 points passes, and so does exactly kMaxDataAtLoad.
bool InRange(int32_t v) {
    return v >= 0 && v <= kMaxDataAtLoad;
}

// Moves the caller's pointer past the bytes it copied, so consecutive calls walk through packed
// arrays. The copy goes through memcpy because the source bytes need not be aligned for float.
void ReadFloats(const uint8_t*& p, float* target, size_t count) {
    if (count) std::memcpy(target, p, count * sizeof(float));
    p += count * sizeof(float);
}

// Mean of the first four background values into the two dark ranges of the working background and the raw
// copy (offset by the bias).
void FillDarkRanges(UnitState& u, const float* bg) {
    UnitArrays& a = u.Arrays;
    const float m = (bg[0] + bg[1] + bg[2] + bg[3]) * 0.25f;
    for (const auto* group : {&u.DarkGroup1, &u.DarkGroup2}) {
        // Elements 0 and 3 of a group bound the range, both ends included: 10 and 13 fill four
        // pixels, and a first pixel above the last fills none.
        for (int32_t p = (*group)[0]; p <= (*group)[3]; ++p) {
            // A pixel outside the arrays is skipped instead of ending the loop, so a range that
            // starts at -2 still fills from 0 on.
            if (p < 0 || p >= kArrayElements) continue;
            a.BackgroundRawFrame[p] = m;
            a.AveragedRawFrame[p] = u.bias + m;
        }
    }
}

}  // namespace

bool SetupCountsFit(const UnitState& u) {
    if (!InRange(u.NumPtsUsed) || !InRange(u.NumPtsLive) || !InRange(u.NumPix)) return false;
    if (u.NumPtsLive > u.NumPtsUsed) return false;
    // reqPts counts only while LinearizeLive is set; otherwise a stale value in it does not refuse
    // the setup.
    return !u.LinearizeLive || InRange(u.reqPts);
}

// Unlike SetupCountsFit, this also holds NumPtsUsed to the image's own MAX_DATA. It leaves NumPix
// unchecked, which is why TakeImageArrays clamps that count itself.
bool ImageCountsFit(const UnitState& u) {
    if (!InRange(u.NumPtsUsed) || !InRange(u.NumPtsLive) || u.NumPtsLive > u.NumPtsUsed) return false;
    if (u.MAX_DATA < 1 || u.MAX_DATA > kMaxDataAtLoad || u.NumPtsUsed > u.MAX_DATA) return false;
    return !u.LinearizeLive || InRange(u.reqPts);
}

void RefreshBoardTexts(UnitState& u) {
    SetText(u.OffsetVoltageText, TenDigitText(u.OffsetVoltage).c_str());
    SetText(u.IntegrationTimeText, TenDigitText(u.IntegrationTime).c_str());
    SetText(u.ContSweepTimeText, TenDigitText(u.ContSweepTime).c_str());
}

// Expects accepted counts and loaded companion data. If one of the arrays tested here is not
// allocated, it returns before changing anything.
void DeriveSetupFileArrays(UnitState& u) {
    UnitArrays& a = u.Arrays;
    if (!a.BackgroundData || !a.BackgroundRawFrame || !a.AveragedRawFrame || !a.RawFrame || !a.StoredCopy ||
        !a.ReferenceData || !a.LiveData || !a.AveragedLiveData)
        return;
    const int n = u.NumPtsUsed;
    MapPixelIndex(u, a.BackgroundData.get(), a.BackgroundRawFrame.get(), a.PixelIndexArray.get());
    MapPixelIndex(u, a.AveragedLiveData.get(), a.RawFrame.get(), a.PixelIndexArray.get());
    // Takes the RawFrame that the call before has just filled, so these two mappings cannot change
    // places.
    MapPixelIndex(u, a.RawFrame.get(), a.AveragedRawFrame.get(), a.PixelIndexArray.get());
    const float* bg = a.BackgroundData.get();
    // Runs after the mappings because it writes into the same raw frames, where a later mapping
    // could overwrite the dark pixels.
    FillDarkRanges(u, bg);
    for (int i = 0; i < n; ++i) {
        a.StoredCopy[i] = a.ReferenceData[i] + bg[i];
        u.StoredBackgroundTrace[size_t(i)] = bg[i];
        a.LiveData[i] = a.AveragedLiveData[i];
    }
    // The reference holds one element more than there are points. It has no background partner and
    // is copied as it is.
    a.StoredCopy[n] = a.ReferenceData[n];
}

std::string SetupDateText() {
    const auto [date, time] = LocalDateTimeTexts();
    return plat::CrtFormat("%s,%s", date.c_str(), time.c_str());
}

std::string NameAndExtension(const char* path) {
    const plat::PathParts parts = plat::SplitPath(path);
    return parts.fname + parts.ext;
}

// Takes the first run of digits in the serial text: "AB120-7" gives 120, and a text without digits
// gives 0.
int32_t SerialNumberOf(const UnitState& u) {
    const char* p = u.SerialNo.data();
    while (*p && (*p < '0' || *p > '9')) ++p;
    int64_t value = 0;
    // The sum is formed in 64 bits and capped at INT32_MAX after each digit, so a long run of
    // digits settles at that value and cannot overflow.
    for (; *p >= '0' && *p <= '9'; ++p) value = std::min<int64_t>(value * 10 + (*p - '0'), INT32_MAX);
    return int32_t(value);
}

std::optional<ImageArrays> LocateImageArrays(const UnitState& u, const uint8_t* record, uint32_t length,
                                             const char* text, bool fileReference, bool pixelIndex) {
    ImageArrays found;
    found.fileReference = fileReference;
    found.pixelIndex = pixelIndex;
    const size_t n = size_t(u.NumPtsUsed);
    const size_t live = std::min(n, size_t(std::max(u.NumPtsLive, 0)));
    const char* marker = std::strstr(text, kArraysMarker);
    // Without arrays the axis in use stays, so it must be one over the image's counts.
    if (!marker) {
        if (WavelengthAxisFault(u.Arrays.WavelengthTable.get(), n, live)) return std::nullopt;
        return found;
    }
    const uint8_t* arrays = reinterpret_cast<const uint8_t*>(marker) + std::strlen(kArraysMarker) + 2;
    // The last four bytes of the record do not count as array data.
    const uint8_t* arraysEnd = record + length - 4;
    if (arrays <= arraysEnd && *arrays == 0) ++arrays;
    // The wavelength and background blocks have N floats each and the reference N + 1. For N = 512
    // that is 1537 floats or 6148 bytes; a file reference brings it to 8196 and a pixel index of
    // 1024 entries to 10244.
    const size_t bytes = (3 * n + 1) * sizeof(float) + (fileReference ? n * sizeof(float) : 0) +
                         (pixelIndex ? 2 * n * sizeof(int16_t) : 0);
    // The pointers are compared first, because a negative distance would turn into a huge size_t
    // and pass the length test.
    if (arrays > arraysEnd || size_t(arraysEnd - arrays) < bytes) return std::nullopt;
    // An image whose wavelength array is no axis is refused like one whose checksum fails.
    std::vector<float> axis(n);
    if (n) std::memcpy(axis.data(), arrays, n * sizeof(float));
    if (WavelengthAxisFault(axis.data(), n, live)) return std::nullopt;
    if (pixelIndex) {
        found.index.resize(std::min<size_t>(2 * n, kArrayElements));
        // The index is the last block, so its start is found by going back from the total length.
        const uint8_t* entries = arrays + bytes - 2 * n * sizeof(int16_t);
        if (!found.index.empty())
            std::memcpy(found.index.data(), entries, found.index.size() * sizeof(int16_t));
        // Processing maps the first N entries; each must name an element of the pixel arrays.
        for (size_t i = 0; i < n; ++i) {
            if (found.index[i] < 0 || found.index[i] >= kArrayElements) return std::nullopt;
        }
    }
    // Set only after the checks have passed; a result without it means that the text has no arrays
    // marker.
    found.at = arrays;
    return found;
}

void TakeImageArrays(UnitState& u, const ImageArrays& arrays) {
    UnitArrays& a = u.Arrays;
    const size_t n = size_t(u.NumPtsUsed);
    const uint8_t* p = arrays.at;
    ReadFloats(p, a.WavelengthTable.get(), n);
    WavelengthTableChanged(u);
    ReadFloats(p, a.BackgroundData.get(), n);
    u.BackgroundIntTime = u.IntegrationTime;
    ReadFloats(p, a.ReferenceData.get(), n + 1);
    // Without a file reference the whole array is set to 100, not just the first N elements.
    if (arrays.fileReference)
        ReadFloats(p, a.FileReference.get(), n);
    else
        std::fill_n(a.FileReference.get(), kArrayElements, 100.0f);
    if (arrays.pixelIndex) {
        std::copy(arrays.index.begin(), arrays.index.end(), a.PixelIndexArray.get());
    } else {
        // Each row gives a first pixel, a last pixel and an offset. With 10, 12 and -10, elements
        // 0, 1 and 2 receive pixels 10, 11 and 12.
        const int32_t segments[3][3] = {
            {u.Pix11, u.Pix12, u.iIndx1}, {u.Pix21, u.Pix22, u.iIndx2}, {u.Pix31, u.Pix32, u.iIndx3}};
        for (const auto& s : segments) {
            for (int32_t pixel = s[0]; pixel <= s[1]; ++pixel) {
                // Added in 64 bits, so that extreme offsets from the image cannot overflow before
                // the range test.
                const int64_t at = int64_t(s[2]) + pixel;
                if (at >= 0 && at < kArrayElements) a.PixelIndexArray[at] = int16_t(pixel);
            }
        }
    }
    // No and, crb or math-trace files stand behind an image.
    const int pixels = std::clamp(u.NumPix, 0, int(kMaxDataAtLoad));
    // Pixels are numbered from 1 here, so element 0 is left alone.
    for (int px = 1; px <= pixels; ++px) a.RawFrame[px] = a.AveragedRawFrame[px] = 0.001f;
    MapPixelIndex(u, a.BackgroundData.get(), a.BackgroundRawFrame.get(), a.PixelIndexArray.get());
    const float* bg = a.BackgroundData.get();
    const float* ref = a.ReferenceData.get();
    FillDarkRanges(u, bg);
    for (size_t i = 0; i < n; ++i) {
        a.StoredCopy[i] = ref[i] + bg[i];
        a.RefChannelData[i] = ref[i];
        u.StoredBackgroundTrace[i] = bg[i];
        a.AveragedLiveData[i] = a.WorkingData[i] = 0.001f;
        for (auto& math : a.TraceMathArrays) math[i] = 0.001f;
    }
    a.StoredCopy[n] = ref[n];
}

}  // namespace vrn32
