/*
 * Builds successive file names by splitting the trailing digits off a name and printing the next
 * number back, or by counting in the extension. Only the sequence class keeps state between calls.
 */
#include "NumberedFileName.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "plat/NumberText.h"
#include "plat/Paths.h"

namespace {

struct NumberField {
    std::string stem;
    uint64_t value = 0;
    size_t width = 0;
};

// "run007" gives stem "run", value 7 and width 3; a name without trailing digits gives value 0 and
// width 0.
NumberField SplitNumber(const std::string& name) {
    size_t b = name.size();
    while (b > 0 && std::isdigit(static_cast<unsigned char>(name[b - 1]))) --b;
    NumberField f;
    f.stem = name.substr(0, b);
    f.width = name.size() - b;
    for (size_t i = b; i < name.size(); ++i) f.value = f.value * 10 + static_cast<uint64_t>(name[i] - '0');
    return f;
}

std::string Numbered(const plat::PathParts& parts, const std::string& stem, uint64_t value, size_t width) {
    const std::string number = plat::CrtFormat("%0*llu", static_cast<int>(width),
                                               static_cast<unsigned long long>(value));
    return plat::MakePath(parts.drive, parts.dir, stem + number, parts.ext);
}

}  // namespace

int MakeNumberedFileName(std::string& path) {
    if (path.empty()) return -2;
    const plat::PathParts parts = plat::SplitPath(path);
    const NumberField f = SplitNumber(parts.fname);
    // The width is a minimum: "run99" becomes "run100", while "run9" has a one-digit field and
    // becomes "run000010".
    const size_t width = f.width >= 2 && f.width <= 5 ? f.width : 6;
    path = Numbered(parts, f.stem, f.value + 1, width);
    // The path holds the new name whatever the result, so a caller can step again while it gets
    // -1.
    return plat::FileExists(path) ? -1 : 0;
}

std::string NextLogFileName(const std::string& path) {
    const plat::PathParts parts = plat::SplitPath(path);
    const NumberField f = SplitNumber(parts.fname);
    return Numbered(parts, f.stem, f.value + 1, 6);
}

void SequenceFileNames::SetLimit(int limit) {
    limit_ = std::clamp(limit, 0, kMaxLimit);
}

std::string SequenceFileNames::Next(const std::string& base) {
    // The kept base is as long as the original's buffer.
    const std::string kept = base.substr(0, 255);
    // The shortened name is compared, since a base over 255 characters would otherwise differ on
    // each call and restart the count.
    if (strcasecmp(kept.c_str(), base_.c_str()) != 0) {
        base_ = kept;
        count_ = 0;
    }
    const plat::PathParts parts = plat::SplitPath(base_);
    const std::string name = plat::MakePath(parts.drive, parts.dir, parts.fname, plat::CrtFormat("%03i", count_));
    ++count_;
    if (count_ >= limit_) running = false;
    return name;
}
