#pragma once
// What the readers check of a file before anything of it is taken, and the message that tells the user which
// file is damaged and how. A fault is a phrase that follows the file's name ("is empty").
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace vrn32 {

// An INI file that is empty or holds none of `sections` (a copy overwritten with something else).
std::optional<std::string> IniFileFault(const char* path, std::initializer_list<const char*> sections);

// A file of float32 values: exactly `count` of them (`orMore`: at least that many, the rest not read), each a
// finite number. On success the first `count` values; otherwise the fault.
struct FloatFile {
    std::vector<float> values;
    std::optional<std::string> fault;
};
FloatFile ReadFloatFile(const std::string& path, size_t count, bool orMore = false);

// The first value of `count` that is not a finite number, as a fault.
std::optional<std::string> NotFinite(const float* values, size_t count);

// A wavelength axis: finite over `count` points and strictly rising or falling over the first `ordered`.
std::optional<std::string> WavelengthAxisFault(const float* x, size_t count, size_t ordered);

// "<kind> file <path> <fault>.\n<consequence>" in a box with `caption`.
void ReportDamagedFile(const char* caption, const char* kind, const std::string& path, const std::string& fault,
                       const char* consequence);

}  // namespace vrn32
