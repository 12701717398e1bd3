/*
 * Checks setup files, float tables and wavelength axes before their contents are used, and puts
 * what is wrong into words. A check returns no value when it finds nothing wrong, otherwise a
 * phrase such as "is empty". ReportDamagedFile sets that phrase right after the file's path, so a
 * new fault text must begin with a verb and carry no full stop.
 */
#include "vrn32/DamagedFiles.h"

#include <strings.h>
#include <sys/stat.h>

#include <optional>
#include <sstream>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/UserFileOpen.h"

namespace vrn32 {

namespace {

// A section line far into a file of another kind is not looked for.
constexpr size_t kSectionSearchBytes = 1 << 20;

}  // namespace

std::optional<std::string> NotFinite(const float* v, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // Points are counted from 1 in the message, so a bad v[0] is reported as point 1.
        if (!std::isfinite(v[i]))
            return plat::CrtFormat("holds a value that is not a finite number at point %zu", i + 1);
    }
    return std::nullopt;
}

// One matching section, in any letter case, is enough to accept the file.
std::optional<std::string> IniFileFault(const char* path, std::initializer_list<const char*> sections) {
    plat::UniqueFile file = plat::OpenUserFile(plat::ResolvePath(path));
    if (!file) return std::nullopt;  // a missing file is the caller's case
    std::string head(kSectionSearchBytes, '\0');
    head.resize(std::fread(head.data(), 1, head.size(), file.get()));
    std::istringstream in(head);
    std::string line;
    size_t seen = 0;
    while (seen < kSectionSearchBytes && std::getline(in, line)) {
        // The + 1 stands for the line break. A file holding just a blank line therefore counts as
        // read, and seen stays 0 only when there was nothing at all.
        seen += line.size() + 1;
        const size_t open = line.find_first_not_of(" \t");
        if (open == std::string::npos || line[open] != '[') continue;
        const size_t close = line.find(']', open);
        if (close == std::string::npos) continue;
        // Spaces inside the brackets are kept, so "[ Setup ]" does not match "Setup". Text after
        // the closing bracket is ignored.
        const std::string name = line.substr(open + 1, close - open - 1);
        for (const char* s : sections)
            if (strcasecmp(name.c_str(), s) == 0) return std::nullopt;
    }
    if (seen == 0) return std::string("is empty");
    std::string names;
    for (const char* s : sections) names += std::string(names.empty() ? "" : ", ") + "[" + s + "]";
    return "holds none of the sections " + names;
}

// Reads count raw floats in the machine's own byte order. With orMore a longer file passes and its
// tail is ignored; otherwise the length must match exactly. For 1024 values that is 4096 bytes,
// and 4100 bytes pass only with orMore.
FloatFile ReadFloatFile(const std::string& path, size_t count, bool orMore) {
    FloatFile file;
    // Its length and its values come from one open: a file put in its place meanwhile is not judged by the
    // length of the one before.
    plat::UniqueFile in = plat::OpenUserFile(plat::ResolvePath(path));
    struct stat st {};
    if (!in || fstat(fileno(in.get()), &st) != 0) {
        file.fault = "cannot be read";
        return file;
    }
    const auto bytes = static_cast<unsigned long long>(st.st_size);
    const size_t wanted = count * sizeof(float);
    if (bytes == 0 && wanted > 0) {
        file.fault = "is empty";
    } else if (bytes < wanted || (!orMore && bytes != wanted)) {
        file.fault = plat::CrtFormat("is %llu bytes long where %zu values (%zu bytes) are needed", bytes, count,
                                     wanted);
    }
    if (file.fault) return file;
    file.values.resize(count);
    if (wanted && std::fread(file.values.data(), 1, wanted, in.get()) != wanted) {
        file.fault = "cannot be read";
    } else {
        file.fault = NotFinite(file.values.data(), count);
    }
    // A faulty file never hands out part of its values: either fault is set or values holds all
    // count of them.
    if (file.fault) file.values.clear();
    return file;
}

// All count values must be finite, but only the first ordered ones must rise or fall. The first
// two points set the direction, so count must be at least 2 whenever ordered is.
std::optional<std::string> WavelengthAxisFault(const float* x, size_t count, size_t ordered) {
    if (auto fault = NotFinite(x, count)) return fault;
    if (ordered < 2) return std::nullopt;
    const bool rising = x[1] > x[0];
    for (size_t i = 1; i < ordered && i < count; ++i) {
        // Equal neighbours fail in both directions: 400, 401, 401 is reported at point 3.
        if (rising ? !(x[i] > x[i - 1]) : !(x[i] < x[i - 1]))
            return plat::CrtFormat("does not rise or fall steadily at point %zu", i + 1);
    }
    return std::nullopt;
}

void ReportDamagedFile(const char* caption, const char* kind, const std::string& path, const std::string& fault,
                       const char* consequence) {
    plat::MessageBox(plat::CrtFormat("%s file %s %s.\n%s", kind, plat::ResolvePath(path).c_str(), fault.c_str(),
                                     consequence),
                     caption, plat::MB_OK | plat::MB_ICONEXCLAMATION | plat::MB_TASKMODAL);
}

}  // namespace vrn32
