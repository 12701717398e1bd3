#pragma once
// The files a setup is saved with: beside it, under its own name with an extension of their own. Both
// libraries write them; the program refuses a setup name that is one of them, since the setup and that file
// would then be one file that neither loads.
#include <cstddef>
#include <string_view>

namespace vrn32 {

struct SetupCompanion {
    const char* extension;  // without the dot
    const char* holds;      // what the file holds, as a message names it
};

inline constexpr SetupCompanion kSetupCompanions[] = {
    {"wc", "wavelength calibration"},
    {"bg", "background"},
    {"ref", "reference"},
    {"cdy", "reference file"},
    {"pi", "pixel index"},
    {"and", "averaged live data"},
    {"md1", "trace math"},
    {"md2", "trace math"},
    {"md3", "trace math"},
    {"0", "trace"},
};

// The companion file a setup saved as `path` would share its file with, or null when there is none.
inline const SetupCompanion* CompanionNamedLike(std::string_view path) {
    const size_t slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return nullptr;
    const std::string_view extension = name.substr(dot + 1);
    for (const SetupCompanion& c : kSetupCompanions)
        if (extension == c.extension) return &c;
    return nullptr;
}

}  // namespace vrn32
