#include "ConfigurationCheck.h"

#include <strings.h>

#include <filesystem>
#include <optional>
#include <string>

#include "IniReaders.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Profile.h"
#include "plat/Prompt.h"

namespace {

// A file that is there but is no configuration (emptied, or overwritten with something else): what is wrong
// with it, or nothing. Its keys would otherwise all read as their defaults.
std::optional<std::string> NotAConfiguration(const std::string& path) {
    std::error_code ec;
    const std::string resolved = plat::ResolvePath(path);
    if (!std::filesystem::is_regular_file(resolved, ec)) return std::nullopt;
    if (std::filesystem::file_size(resolved, ec) == 0 && !ec) return std::string("is empty");
    for (const std::string& section : plat::ProfileSectionNames(path))
        if (strcasecmp(section.c_str(), "LUMO32") == 0) return std::nullopt;
    return std::string("holds no [Lumo32] section");
}

bool CountsFit(const std::string& path) {
    int found = 0;
    int sources = lumo32ini::ReadConfigInt(found, path, "LUMO32", "nSources", 1);
    if (sources <= 0 || sources > kMaxSources) return false;
    for (int i = 0; i < sources; ++i) {
        int device = lumo32ini::ReadConfigInt(found, path, "Source" + std::to_string(i), "DeviceNum", 0);
        if (device < 0 || device >= kMaxSources) return false;
    }
    int views = lumo32ini::ReadConfigInt(found, path, "LUMO32", "nViews", 1);
    if (views <= 0 || views > kMaxViews) return false;
    for (int v = 0; v < views; ++v) {
        std::string section = "View" + std::to_string(v);
        int listSize = lumo32ini::ReadConfigInt(found, path, section, "SourceListSize", 1);
        if (listSize < 0 || listSize > kMaxSources) return false;
        for (int m = 0; m < listSize; ++m) {
            int source = lumo32ini::ReadConfigInt(found, path, section, "ndxSource" + std::to_string(m), 0);
            if (source < 0 || source >= sources) return false;
        }
    }
    return true;
}

}  // namespace

bool CheckConfigurationCounts(const std::string& path) {
    if (const auto fault = NotAConfiguration(path)) {
        plat::MessageBox(
            plat::CrtFormat("Configuration file %s %s.\r\nRe-Run vrnsetup.", path.c_str(), fault->c_str()),
            kConfigurationErrorCaption, plat::MB_OK);
        return false;
    }
    if (CountsFit(path)) return true;
    plat::MessageBox(kIllegalConfigurationMessage, kConfigurationErrorCaption, plat::MB_OK);
    return false;
}
