#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "HeadedTextReader.h"
#include "Linearity.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/SavePlan.h"
#include "vrn32/DamagedFiles.h"
#include "vrn32/DataFile.h"
#include "vrn32/ReferenceFile.h"
#include "vrn32/WorkingArrays.h"

namespace vrn32 {
namespace {

// The header's integration time under the first key found, else the fallback.
float HeaderTime(const char* fileName, std::initializer_list<const char*> keys, float fallback) {
    char value[64];
    for (const char* key : keys) {
        if (GetHeaderValue(fileName, key, value, sizeof value)) return static_cast<float>(std::atof(value));
    }
    return fallback;
}

}  // namespace

namespace {

// A headed linearization file read whole: its points, its integration time, or why it cannot be used. The
// reference replaces every point in use, so a short file would leave zeros behind its last row; a value out of
// range or a nonsense time would spoil every spectrum (or normalised file) made from it.
struct LinearizationInput {
    std::vector<float> x = std::vector<float>(kHeadedFileMaxPoints), y = std::vector<float>(kHeadedFileMaxPoints);
    int count = 0;
    float time = 0.0f;
    std::optional<std::string> fault;
};

LinearizationInput ReadLinearizationInput(const char* fileName, std::initializer_list<const char*> timeKeys,
                                          float fallbackTime, int needed) {
    LinearizationInput in;
    in.time = HeaderTime(fileName, timeKeys, fallbackTime);
    std::error_code ec;
    if (std::filesystem::file_size(plat::ResolvePath(fileName), ec) == 0 && !ec) {
        in.fault = "is empty";
    } else if (std::string notRead; !ReadHeaderedTextFile(in.x.data(), in.y.data(), fileName, &in.count,
                                                          kHeadedFileMaxPoints, nullptr, &notRead)) {
        in.fault = notRead;
    } else if (in.count < std::max(needed, 1)) {
        in.fault = plat::CrtFormat("holds %d points where %d are needed", in.count, std::max(needed, 1));
    } else if (!(in.fault = NotFinite(in.y.data(), size_t(in.count))) &&
               !(std::isfinite(in.time) && in.time > 0.0f)) {
        in.fault = "holds an integration time that is not a positive number";
    }
    return in;
}

}  // namespace

void LoadLinearReference(UnitState& unit, const char* fileName, SettableIntegrationTime settable) {
    if (!fileName || !*fileName || !plat::FileExists(fileName)) return;
    const int needed = std::clamp<int>(unit.NumPtsUsed, 0, kHeadedFileMaxPoints);
    const LinearizationInput in =
        ReadLinearizationInput(fileName, {"IntTime", "Integration Time"}, unit.IntegrationTime, needed);
    if (in.fault) {
        ReportDamagedFile("LoadLinearRef", "Linearization reference", fileName, *in.fault,
                          "The reference in use is kept.");
        return;
    }
    ApplyLinearReference(unit, in.y.data(), in.time, settable);
}

int SaveLinearizedNormal(UnitState& unit, const char* fileName) {
    if (!fileName || !*fileName || !plat::FileExists(fileName)) return 0;
    // A damaged input would be written out as a .lin of zeros or nonsense that looks like a result.
    LinearizationInput in = ReadLinearizationInput(fileName, {"Integration Time"}, unit.IntegrationTime, 1);
    if (in.fault) {
        ReportDamagedFile("OnSaveLinNorm", "Linearization", fileName, *in.fault, "No normalised file is written.");
        return 0;
    }
    const float scale = unit.RefIntTime / in.time;
    for (int i = 0; i < in.count; ++i) {
        in.y[size_t(i)] =
            static_cast<float>(LinearizeValue(unit, in.y[size_t(i)], i, unit.Arrays.PixelIndexArray.get()) * scale);
    }
    std::string out = fileName;
    const size_t slash = out.find_last_of("/\\");
    const size_t dot = out.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) out.resize(dot);
    out += ".lin";
    // A void export: a file it could not write is said here, naming it.
    plat::SavePlan plan("OnSaveLinNorm");
    plan.Add(plat::ResolvePath(out), XYColumnsText(in.x.data(), in.y.data(), in.count, true));
    return plan.Write() ? 1 : 0;
}

}  // namespace vrn32
