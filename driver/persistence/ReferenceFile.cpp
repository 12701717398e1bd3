#include "vrn32/ReferenceFile.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "HeadedTextReader.h"
#include "Linearity.h"
#include "Resample.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/UserFileOpen.h"
#include "vrn32/DamagedFiles.h"
#include "vrn32/SetupCompanionFiles.h"

namespace vrn32 {

namespace {

int PointsUsed(const UnitState& unit) {
    return std::clamp<int>(unit.NumPtsUsed, 0, kMaxDataAtLoad);
}

bool Readable(const std::string& path) {
    if (path.empty()) return false;
    return plat::OpenUserFile(plat::ResolvePath(path)) != nullptr;
}

// The name as it is, else its name and extension beside the current setup file, else in the unit folder.
void FindReference(UnitState& unit, Path256& name, const char* filter, const char* kind) {
    if (Readable(name.data())) return;
    const plat::PathParts parts = plat::SplitPath(name.data());
    const plat::PathParts setup = plat::SplitPath(unit.SetupPath.data());
    for (const std::string& candidate :
         {plat::MakePath(setup.drive, setup.dir, parts.fname, parts.ext),
          plat::MakePath(unit.UnitFolderDrive, unit.UnitFolderDir, parts.fname, parts.ext)}) {
        if (!parts.fname.empty() && Readable(candidate)) {
            SetText(name, candidate.c_str());
            return;
        }
    }
    plat::FileDialogRequest request;
    request.title = plat::CrtFormat("Device%d %s", unit.DeviceNumber, kind);
    request.filter = filter;
    request.flags = plat::OFN_EXPLORER | plat::OFN_FILEMUSTEXIST | plat::OFN_PATHMUSTEXIST;
    if (const auto chosen = plat::Prompts().ChooseFile(request)) SetText(name, chosen->c_str());
}

// Why a reference curve cannot stand over the unit's axis ("" when it can). Resampling takes a rising x; a
// curve wholly beside the axis would give a normalization of zeros the file does not hold.
std::string AsciiReferenceFault(const char* fileName, std::vector<float>& x, std::vector<float>& y,
                                int& count, const float* table, int live) {
    std::string fault;
    if (!ReadHeaderedTextFile(x.data(), y.data(), fileName, &count, kHeadedFileMaxPoints, nullptr, &fault))
        return fault;
    if (count < 2) return plat::CrtFormat("holds %d points where at least 2 make a curve", count);
    for (int i = 1; i < count; ++i) {
        if (!(x[size_t(i)] > x[size_t(i - 1)]))
            return plat::CrtFormat("does not rise steadily in x at point %d", i + 1);
    }
    if (live < 1) return "";
    const auto [low, high] = std::minmax(table[0], table[live - 1]);
    if (x[size_t(count - 1)] < low || x[0] > high)
        return plat::CrtFormat("covers x %g to %g, beside the unit's axis from %g to %g", double(x[0]),
                               double(x[size_t(count - 1)]), double(low), double(high));
    return "";
}

}  // namespace

int LoadBinaryReference(UnitState& unit, const char* fileName) {
    float* reference = unit.Arrays.ReferenceData.get();
    if (!reference) return 0;
    const int n = PointsUsed(unit);
    bool read = false;
    // A missing file falls back without a word; one of another length or with a value that is no number is
    // reported, and a half-read file never replaces the reference in use.
    if (fileName && *fileName && plat::FileExists(fileName)) {
        const FloatFile file = ReadFloatFile(fileName, size_t(n) + 1);
        if (file.fault) {
            ReportDamagedFile("ApplyCompensation", "Reference", fileName, *file.fault,
                              "The reference in use is kept.");
        } else {
            std::copy(file.values.begin(), file.values.end(), reference);
            unit.RefIntTime = file.values[size_t(n)];
            read = true;
        }
    }
    reference[n] = unit.RefIntTime;
    return read ? 1 : 0;
}

int LoadAsciiReference(UnitState& unit, const char* fileName) {
    float* target = unit.Arrays.FileReference.get();
    const float* table = unit.Arrays.WavelengthTable.get();
    if (!fileName || !target || !table) return 0;
    std::vector<float> x(kHeadedFileMaxPoints), y(kHeadedFileMaxPoints);
    int count = 0;
    // A "nan" or "1e99" in the text would spread over the whole normalization array, and a file cut short
    // would be stretched over the whole axis.
    const int live = std::clamp<int>(unit.NumPtsLive, 0, kMaxDataAtLoad);
    if (const std::string fault = AsciiReferenceFault(fileName, x, y, count, table, live); !fault.empty()) {
        ReportDamagedFile("ApplyCompensation", "Reference", fileName, fault,
                          "The normalization in use is kept.");
        return 0;
    }
    ResampleTrace(x.data(), y.data(), count, nullptr, target, live, table);
    return 1;
}

void ChooseReferenceFiles(UnitState& unit) {
    if (unit.CalMode == 6) FindReference(unit, unit.RefFileName, "*.DAT", "External ASCII Reference File");
    if (unit.RefMode == 2) FindReference(unit, unit.BinRefFileName, "*.REF", "Binary Reference File");
}

float* ApplyLinearReference(UnitState& unit, const float* values, float integrationTime,
                            SettableIntegrationTime settable) {
    float* reference = unit.Arrays.ReferenceData.get();
    if (!reference || !values) return reference;
    unit.bias = 0.0f;
    const int n = PointsUsed(unit);
    if (unit.SA_LinearizePixels) {
        const Linearizer linearize(unit);
        const int16_t* pixel = unit.Arrays.PixelIndexArray.get();
        for (int i = 0; i < n; ++i)
            reference[i] = float(pixel ? linearize(values[i], pixel[i]) : linearize.Quadratic(values[i]));
    } else {
        std::copy(values, values + n, reference);
    }
    const float time = settable ? settable(unit, integrationTime) : integrationTime;
    unit.RefIntTime = time;
    reference[n] = time;
    unit.IntegrationTime = time;
    return reference;
}

}  // namespace vrn32
