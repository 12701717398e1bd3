#pragma once
// The hardware descriptor folder: its listing of valid descriptors with their unit types, and the registry
// value that remembers it between runs.
#include <string>
#include <vector>

namespace calibration {

constexpr size_t kMaxDescriptorEntries = 4096;

struct DescriptorEntry {
    std::string path;      // folder path + file name
    std::string unitType;  // the file name up to its first "_"
};

// The descriptors "QZ*_*.hd" of the folder (the folder text is prefixed as it stands, so it keeps its
// trailing separator) that pass validation, in name order; a rejected file is reported once by validation.
std::vector<DescriptorEntry> EnumerateHardwareDescriptors(const std::string& folder);

// The descriptor of a unit by its part number: the first listed unit type the part number contains; -1 when
// none does or the part number is the blank "QZ000000", where the user picks from the list.
int DescriptorForPartNumber(const std::vector<DescriptorEntry>& list, const std::string& partNumber);

// The remembered folder; false when the value is missing or names no existing directory.
bool ReadHardwareFolderSetting(std::string& folder);
bool WriteHardwareFolderSetting(const std::string& folder);

}  // namespace calibration
