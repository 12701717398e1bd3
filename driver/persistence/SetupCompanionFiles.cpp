#include "vrn32/SetupCompanionFiles.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "WavelengthCalibration.h"

namespace vrn32 {

static_assert(std::endian::native == std::endian::little, "companion files are little-endian float32");

namespace {

constexpr size_t kPixelIndexItemBytes = 4;  // two 16-bit entries per point

// Exactly `bytes` bytes from the start of the file, or nothing; a longer file is not read further.
bool ReadBytes(const std::string& path, std::vector<uint8_t>& out, size_t bytes) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(plat::ResolvePath(path).c_str(), "rb"),
                                               &std::fclose);
    if (!file) return false;
    out.resize(bytes);
    return bytes == 0 || std::fread(out.data(), 1, bytes, file.get()) == bytes;
}

bool WriteBytes(const std::string& path, const void* data, size_t bytes) {
    return plat::WriteFileAtomic(
        plat::ResolvePath(path),
        std::string(static_cast<const char*>(data), static_cast<const char*>(data) + bytes));
}

}  // namespace

std::string CompanionPath(const plat::PathParts& setup, const char* extension) {
    return plat::MakePath(setup.drive, setup.dir, setup.fname, extension);
}

bool ReadCompanionFloats(const std::string& path, float* target, size_t count) {
    std::vector<uint8_t> bytes;
    if (!target || !ReadBytes(path, bytes, count * sizeof(float))) return false;
    if (count) std::memcpy(target, bytes.data(), count * sizeof(float));
    return true;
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

bool WriteCompanionFloats(const std::string& path, const float* values, size_t count) {
    return values && WriteBytes(path, values, count * sizeof(float));
}

bool WritePixelIndexFile(const std::string& path, const int16_t* values, size_t capacity, size_t points) {
    if (!values) return false;
    std::vector<int16_t> entries(2 * points, 0);
    std::copy(values, values + std::min(capacity, entries.size()), entries.begin());
    return WriteBytes(path, entries.data(), entries.size() * sizeof(int16_t));
}

void LoadSetupCompanionFiles(UnitState& u, const plat::PathParts& setup) {
    UnitArrays& a = u.Arrays;
    const size_t n = size_t(std::clamp<int32_t>(u.NumPtsUsed, 0, kMaxDataAtLoad));
    ReadCompanionFloats(CompanionPath(setup, "wc"), a.WavelengthTable.get(), n);
    WavelengthTableChanged(u);
    ReadCompanionFloats(CompanionPath(setup, "bg"), a.BackgroundData.get(), n);
    ReadCompanionFloats(CompanionPath(setup, "ref"), a.ReferenceData.get(), n + 1);
    if (u.NormFileFlag) ReadCompanionFloats(CompanionPath(setup, "cdy"), a.FileReference.get(), n);
    if (!ReadPixelIndexFile(CompanionPath(setup, "pi"), a.PixelIndexArray.get(), kArrayElements, n) &&
        a.PixelIndexArray) {
        const int32_t segments[3][3] = {
            {u.Pix11, u.Pix12, u.iIndx1}, {u.Pix21, u.Pix22, u.iIndx2}, {u.Pix31, u.Pix32, u.iIndx3}};
        for (const auto& s : segments) {
            for (int32_t p = s[0]; p <= s[1]; ++p) {
                const int64_t at = int64_t(s[2]) + p;
                if (at >= 0 && at < kArrayElements) a.PixelIndexArray[at] = int16_t(p);
            }
        }
    }
    if (!ReadCompanionFloats(CompanionPath(setup, "and"), a.AveragedLiveData.get(), n)) {
        const size_t pixels = size_t(std::clamp<int32_t>(u.NumPix, 0, kMaxDataAtLoad));
        if (ReadCompanionFloats(CompanionPath(setup, "crb"), a.AveragedRawFrame.get(), pixels)) {
            MapPixelIndex(u, a.AveragedRawFrame.get(), a.AveragedLiveData.get(), a.PixelIndexArray.get());
        }
    }
    if (u.MathOnlineFlag) {
        const size_t m =
            size_t(std::clamp<int32_t>(u.LinearizeLive ? u.reqPts : u.NumPtsLive, 0, kMaxDataAtLoad));
        const char* names[3] = {"md1", "md2", "md3"};
        for (int k = 0; k < 3; ++k)
            ReadCompanionFloats(CompanionPath(setup, names[k]), a.TraceMathArrays[k].get(), m);
    }
}

void SaveSetupCompanionFiles(UnitState& u, const plat::PathParts& setup) {
    UnitArrays& a = u.Arrays;
    const size_t n = size_t(std::clamp<int32_t>(u.NumPtsUsed, 0, kMaxDataAtLoad));
    WriteCompanionFloats(CompanionPath(setup, "wc"), a.BaseWavelengthTable.get(), n);
    WriteCompanionFloats(CompanionPath(setup, "bg"), a.BackgroundData.get(), n);
    WriteCompanionFloats(CompanionPath(setup, "ref"), a.ReferenceData.get(), n + 1);
    if (u.NormFileFlag) WriteCompanionFloats(CompanionPath(setup, "cdy"), a.FileReference.get(), n);
    WritePixelIndexFile(CompanionPath(setup, "pi"), a.PixelIndexArray.get(), kArrayElements, n);
    WriteCompanionFloats(CompanionPath(setup, "and"), a.AveragedLiveData.get(), n);
    if (u.MathOnlineFlag) {
        const size_t m =
            size_t(std::clamp<int32_t>(u.LinearizeLive ? u.reqPts : u.NumPtsLive, 0, kMaxDataAtLoad));
        const char* names[3] = {"md1", "md2", "md3"};
        for (int k = 0; k < 3; ++k)
            WriteCompanionFloats(CompanionPath(setup, names[k]), a.TraceMathArrays[k].get(), m);
    }
}

}  // namespace vrn32
