/*
 * Lists the valid hardware descriptors of a folder, finds the one that fits a part number, and
 * keeps the folder's path in the registry. The lookup returns an index into the list it was given,
 * so that list must not be reordered while the index is in use.
 */
#include "DescriptorFolder.h"

#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "HardwareDescriptor.h"
#include "plat/Paths.h"
#include "plat/Registry.h"

namespace calibration {

namespace {

constexpr const char* kSettingsKey = "Software\\Vrn Lumo32\\Lumo32";
constexpr const char* kFolderValue = "Hardware_File";
constexpr plat::DWORD kFolderChars = 260;

// The pattern "QZ*_*.hd" as the Windows file search matches it: without regard to case.
bool MatchesDescriptorPattern(const std::string& name) {
    // Six characters is the shortest match, "QZ_.hd"; the check also keeps the subtraction of 3
    // below from wrapping.
    if (name.size() < 6 || strncasecmp(name.c_str(), "QZ", 2) != 0) return false;
    if (strcasecmp(name.c_str() + name.size() - 3, ".hd") != 0) return false;
    return name.find('_', 2) != std::string::npos && name.find('_', 2) < name.size() - 3;
}

}  // namespace

std::vector<DescriptorEntry> EnumerateHardwareDescriptors(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(plat::ResolvePath(folder), ec)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file(ec) && MatchesDescriptorPattern(name)) names.push_back(name);
    }
    // A directory is read in no fixed order, and DescriptorForPartNumber depends on the order of
    // the list.
    std::sort(names.begin(), names.end());
    std::vector<DescriptorEntry> list;
    for (const std::string& name : names) {
        if (list.size() == kMaxDescriptorEntries) break;
        const std::string path = folder + name;
        if (ValidateHardwareDescriptor(path)) list.push_back({path, name.substr(0, name.find('_'))});
    }
    return list;
}

int DescriptorForPartNumber(const std::vector<DescriptorEntry>& list, const std::string& partNumber) {
    if (partNumber.find("QZ000000") != std::string::npos) return -1;
    // The first match wins. In name order "QZ123_x.hd" comes before "QZ12_x.hd", since digits sort
    // before the underscore, so the longer type is tried first.
    for (size_t i = 0; i < list.size(); ++i) {
        // An empty unit type would be found in every part number.
        if (!list[i].unitType.empty() && partNumber.find(list[i].unitType) != std::string::npos)
            return int(i);
    }
    return -1;
}

bool ReadHardwareFolderSetting(std::string& folder) {
    plat::HKEY key = nullptr;
    if (plat::RegCreateKeyEx(plat::HKEY_CURRENT_USER, kSettingsKey, 0, plat::KEY_ALL_ACCESS, &key, nullptr) !=
        plat::ERROR_SUCCESS)
        return false;
    char value[kFolderChars] = {};
    // One less than the zeroed buffer, so the value stays terminated even when it is stored
    // without its end.
    plat::DWORD size = kFolderChars - 1, type = 0;
    const bool read = plat::RegQueryValueEx(key, kFolderValue, &type, value, &size) == plat::ERROR_SUCCESS;
    plat::RegCloseKey(key);
    std::error_code ec;
    if (!read || !std::filesystem::is_directory(plat::ResolvePath(value), ec)) return false;
    folder = value;
    return true;
}

bool WriteHardwareFolderSetting(const std::string& folder) {
    plat::HKEY key = nullptr;
    if (plat::RegCreateKeyEx(plat::HKEY_CURRENT_USER, kSettingsKey, 0, plat::KEY_ALL_ACCESS, &key, nullptr) !=
        plat::ERROR_SUCCESS)
        return false;
    const bool written =
        plat::RegSetValueEx(key, kFolderValue, plat::REG_SZ, folder.c_str(),
                            static_cast<plat::DWORD>(folder.size() + 1)) == plat::ERROR_SUCCESS;
    plat::RegCloseKey(key);
    return written;
}

}  // namespace calibration
