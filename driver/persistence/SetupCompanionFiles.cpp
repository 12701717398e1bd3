#include "vrn32/SetupCompanionFiles.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "WavelengthCalibration.h"
#include "plat/NumberText.h"
#include "plat/Prompt.h"
#include "plat/UserFileOpen.h"
#include "vrn32/DamagedFiles.h"

namespace vrn32 {

static_assert(std::endian::native == std::endian::little, "companion files are little-endian float32");

namespace {

constexpr size_t kPixelIndexItemBytes = 4;  // two 16-bit entries per point

// Exactly `bytes` bytes from the start of the file, or nothing; a longer file is not read further (setups of a
// detector that drops its dark word hold the whole frame).
bool ReadBytes(const std::string& path, std::vector<uint8_t>& out, size_t bytes) {
    plat::UniqueFile file = plat::OpenUserFile(plat::ResolvePath(path));
    if (!file) return false;
    out.resize(bytes);
    return bytes == 0 || std::fread(out.data(), 1, bytes, file.get()) == bytes;
}

std::string Bytes(const void* data, size_t bytes) {
    return std::string(static_cast<const char*>(data), static_cast<const char*>(data) + bytes);
}

}  // namespace

std::string CompanionPath(const plat::PathParts& setup, const char* extension) {
    return plat::MakePath(setup.drive, setup.dir, setup.fname, extension);
}

bool ReadPixelIndexFile(const std::string& path, int16_t* target, size_t capacity, size_t points) {
    std::vector<uint8_t> bytes;
    if (!target || points > capacity || !ReadBytes(path, bytes, points * kPixelIndexItemBytes)) return false;
    const size_t entries = std::min(capacity, 2 * points);
    std::vector<int16_t> index(entries);
    if (entries) std::memcpy(index.data(), bytes.data(), entries * sizeof(int16_t));
    // Processing maps the first `points` entries; each must name an element of the pixel arrays.
    for (size_t i = 0; i < points; ++i) {
        if (index[i] < 0 || size_t(index[i]) >= capacity) return false;
    }
    std::copy(index.begin(), index.end(), target);
    return true;
}

std::string CompanionFloatsBytes(const float* values, size_t count) {
    return Bytes(values, count * sizeof(float));
}

std::string PixelIndexBytes(const int16_t* values, size_t capacity, size_t points) {
    std::vector<int16_t> entries(2 * points, 0);
    std::copy(values, values + std::min(capacity, entries.size()), entries.begin());
    return Bytes(entries.data(), entries.size() * sizeof(int16_t));
}

namespace {

constexpr const char* kCaption = "ReadSetupFile";

// The wavelength file's axis, or the one in use when the file is missing; false when neither makes an axis
// (nothing is then changed).
bool LoadWavelengthTable(UnitState& u, const plat::PathParts& setup, size_t n, size_t live) {
    float* table = u.Arrays.WavelengthTable.get();
    const std::string path = CompanionPath(setup, "wc");
    std::optional<std::string> fault;
    if (plat::FileExists(path)) {
        // A detector that drops its dark word leaves its setups with a wavelength file of the whole frame.
        FloatFile file = ReadFloatFile(path, n, true);
        if (!file.fault) file.fault = WavelengthAxisFault(file.values.data(), n, live);
        if (!file.fault) {
            std::copy(file.values.begin(), file.values.end(), table);
            WavelengthTableChanged(u);
            return true;
        }
        fault = file.fault;
    }
    const bool keep = !WavelengthAxisFault(table, n, live);
    if (!keep && !fault) fault = "is not found";
    if (fault)
        ReportDamagedFile(kCaption, "Wavelength", path, *fault,
                          keep ? "The wavelength table in use is kept." : "The setup file is not loaded.");
    return keep;
}

// A missing file leaves the array as it is, as it always has; one of another length or with a value that is
// no number is reported and leaves it as well. `refused` (when given) gets the fault of a refused file. True
// when the file was taken.
bool LoadCheckedFloats(const plat::PathParts& setup, const char* extension, const char* kind,
                       const char* consequence, float* target, size_t count,
                       std::optional<std::string>* refused = nullptr, bool orMore = false) {
    const std::string path = CompanionPath(setup, extension);
    if (!target || !plat::FileExists(path)) return false;
    const FloatFile file = ReadFloatFile(path, count, orMore);
    if (file.fault) {
        if (refused) {
            *refused = *file.fault;
            return false;
        }
        ReportDamagedFile(kCaption, kind, path, *file.fault, consequence);
        return false;
    }
    std::copy(file.values.begin(), file.values.end(), target);
    return true;
}

// The compensation modes past raw counts subtract the background; those past background subtraction divide by
// the reference as well. A refused file of either would be used as whatever the array held (zeros on a unit
// just started: a percent trace in the tens of thousands, or a flat zero), so the modes that need it are
// left.
void LoadBackgroundAndReference(UnitState& u, const plat::PathParts& setup, size_t n) {
    UnitArrays& a = u.Arrays;
    std::optional<std::string> background, reference;
    // A background or reference read with the setup is a stored one, as one just taken is; the files a setup
    // is installed with hold zeros, which no scan gave, and leave the program saying that none is stored.
    const auto holdsAScan = [n](const float* values) {
        return std::any_of(values, values + n, [](float v) { return v != 0.0f; });
    };
    if (LoadCheckedFloats(setup, "bg", "Background", nullptr, a.BackgroundData.get(), n, &background) &&
        holdsAScan(a.BackgroundData.get()))
        u.BgStored = 1;
    // The setup keeps no time of its own for the background: it is saved beside the setup's time.
    u.BackgroundIntTime = u.IntegrationTime;
    if (LoadCheckedFloats(setup, "ref", "Reference", nullptr, a.ReferenceData.get(), n + 1, &reference) &&
        holdsAScan(a.ReferenceData.get()))
        u.RefStored = 1;
    constexpr int32_t kRawCounts = 0, kSubtractBackground = 1;
    if (background) {
        const bool needed = u.CalMode != kRawCounts;
        if (needed) u.CalMode = kRawCounts;
        ReportDamagedFile(kCaption, "Background", CompanionPath(setup, "bg"), *background,
                          needed ? "The background is not used: the Y mode is now A/D counts."
                                 : "The background in use is kept.");
    }
    if (reference) {
        const bool needed = u.CalMode > kSubtractBackground;
        if (needed) u.CalMode = kSubtractBackground;
        ReportDamagedFile(kCaption, "Reference", CompanionPath(setup, "ref"), *reference,
                          needed
                              ? "The reference is not used: the Y mode is now A/D counts with the background "
                                "subtracted."
                              : "The reference in use is kept.");
    }
}

}  // namespace

bool LoadSetupCompanionFiles(UnitState& u, const plat::PathParts& setup) {
    UnitArrays& a = u.Arrays;
    const size_t n = size_t(std::clamp<int32_t>(u.NumPtsUsed, 0, kMaxDataAtLoad));
    const size_t live = std::min(n, size_t(std::clamp<int32_t>(u.NumPtsLive, 0, kMaxDataAtLoad)));
    if (!LoadWavelengthTable(u, setup, n, live)) return false;
    LoadBackgroundAndReference(u, setup, n);
    if (u.NormFileFlag)
        LoadCheckedFloats(setup, "cdy", "File reference", "The file reference in use is kept.",
                          a.FileReference.get(), n, nullptr, true);
    const std::string pixelIndex = CompanionPath(setup, "pi");
    if (!ReadPixelIndexFile(pixelIndex, a.PixelIndexArray.get(), kArrayElements, n) && a.PixelIndexArray) {
        if (plat::FileExists(pixelIndex))
            ReportDamagedFile(kCaption, "Pixel index", pixelIndex,
                              plat::CrtFormat("does not hold %zu pixel numbers of the arrays", n),
                              "The index is built from the pixel segments.");
        const int32_t segments[3][3] = {
            {u.Pix11, u.Pix12, u.iIndx1}, {u.Pix21, u.Pix22, u.iIndx2}, {u.Pix31, u.Pix32, u.iIndx3}};
        for (const auto& s : segments) {
            for (int32_t p = s[0]; p <= s[1]; ++p) {
                const int64_t at = int64_t(s[2]) + p;
                if (at >= 0 && at < kArrayElements) a.PixelIndexArray[at] = int16_t(p);
            }
        }
    }
    // Without the averaged data its frame stands in; a damaged file of either is said and leaves the array.
    if (!plat::FileExists(CompanionPath(setup, "and"))) {
        // One value per detector point: where a detector table rounded NumPix up for its layout, the points
        // it derived.
        const int32_t points = u.DetectorPoints > 0 ? u.DetectorPoints : u.NumPix;
        const size_t pixels = size_t(std::clamp<int32_t>(points, 0, kMaxDataAtLoad));
        if (LoadCheckedFloats(setup, "crb", "Averaged frame", "The averaged data in use are kept.",
                              a.AveragedRawFrame.get(), pixels, nullptr, true)) {
            MapPixelIndex(u, a.AveragedRawFrame.get(), a.AveragedLiveData.get(), a.PixelIndexArray.get());
        }
    } else {
        LoadCheckedFloats(setup, "and", "Averaged data", "The averaged data in use are kept.",
                          a.AveragedLiveData.get(), n, nullptr, true);
    }
    if (u.MathOnlineFlag) {
        const size_t m =
            size_t(std::clamp<int32_t>(u.LinearizeLive ? u.reqPts : u.NumPtsLive, 0, kMaxDataAtLoad));
        const char* names[3] = {"md1", "md2", "md3"};
        for (int k = 0; k < 3; ++k)
            LoadCheckedFloats(setup, names[k], "Trace math", "The trace math array in use is kept.",
                              a.TraceMathArrays[k].get(), m, nullptr, true);
    }
    return true;
}

void PlanSetupCompanionFiles(UnitState& u, const plat::PathParts& setup, plat::SavePlan& plan) {
    UnitArrays& a = u.Arrays;
    const size_t n = size_t(std::clamp<int32_t>(u.NumPtsUsed, 0, kMaxDataAtLoad));
    // An array the unit does not hold has no file to write.
    auto floats = [&](const char* extension, const float* values, size_t count) {
        if (values) plan.Add(plat::ResolvePath(CompanionPath(setup, extension)), CompanionFloatsBytes(values, count));
    };
    floats("wc", a.BaseWavelengthTable.get(), n);
    floats("bg", a.BackgroundData.get(), n);
    floats("ref", a.ReferenceData.get(), n + 1);
    if (u.NormFileFlag) floats("cdy", a.FileReference.get(), n);
    if (a.PixelIndexArray)
        plan.Add(plat::ResolvePath(CompanionPath(setup, "pi")),
                 PixelIndexBytes(a.PixelIndexArray.get(), kArrayElements, n));
    floats("and", a.AveragedLiveData.get(), n);
    if (u.MathOnlineFlag) {
        const size_t m =
            size_t(std::clamp<int32_t>(u.LinearizeLive ? u.reqPts : u.NumPtsLive, 0, kMaxDataAtLoad));
        const char* names[3] = {"md1", "md2", "md3"};
        for (int k = 0; k < 3; ++k) floats(names[k], a.TraceMathArrays[k].get(), m);
    }
}

}  // namespace vrn32
