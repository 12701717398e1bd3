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

void LoadLinearReference(UnitState& unit, const char* fileName, SettableIntegrationTime settable) {
    if (!fileName || !*fileName || !plat::FileExists(fileName)) return;
    std::vector<float> x(kHeadedFileMaxPoints), y(kHeadedFileMaxPoints);
    int count = 0;
    const int needed = std::clamp<int>(unit.NumPtsUsed, 0, kHeadedFileMaxPoints);
    const float time = HeaderTime(fileName, {"IntTime", "Integration Time"}, unit.IntegrationTime);
    // The reference replaces every point in use: a short file would leave zeros behind its last row, a value
    // out of range or a nonsense time would spoil every spectrum referenced to it.
    std::optional<std::string> fault;
    std::error_code ec;
    if (std::filesystem::file_size(plat::ResolvePath(fileName), ec) == 0 && !ec) {
        fault = "is empty";
    } else if (!ReadHeaderedTextFile(x.data(), y.data(), fileName, &count)) {
        fault = "cannot be read";
    } else if (count < needed) {
        fault = plat::CrtFormat("holds %d points where %d are needed", count, needed);
    } else if (!(fault = NotFinite(y.data(), size_t(needed))) && !(std::isfinite(time) && time > 0.0f)) {
        fault = "holds an integration time that is not a positive number";
    }
    if (fault) {
        ReportDamagedFile("LoadLinearRef", "Linearization reference", fileName, *fault,
                          "The reference in use is kept.");
        return;
    }
    ApplyLinearReference(unit, y.data(), time, settable);
}

int SaveLinearizedNormal(UnitState& unit, const char* fileName) {
    if (!fileName) return 0;
    std::vector<float> x(kHeadedFileMaxPoints), y(kHeadedFileMaxPoints);
    int count = 0;
    if (!ReadHeaderedTextFile(x.data(), y.data(), fileName, &count)) return 0;
    count = std::clamp(count, 0, kHeadedFileMaxPoints);
    const float time = HeaderTime(fileName, {"Integration Time"}, unit.IntegrationTime);
    const float scale = time != 0.0f ? unit.RefIntTime / time : 0.0f;
    for (int i = 0; i < count; ++i) {
        y[i] = static_cast<float>(LinearizeValue(unit, y[i], i, unit.Arrays.PixelIndexArray.get()) * scale);
    }
    std::string out = fileName;
    const size_t slash = out.find_last_of("/\\");
    const size_t dot = out.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) out.resize(dot);
    out += ".lin";
    return WriteXYFile(x.data(), y.data(), &count, out.c_str());
}

}  // namespace vrn32
