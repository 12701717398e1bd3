/*
 * Reads calibration text files and makes the numbered names of such files. Both readers load the
 * whole file as lines and use the header end line as the border: rows are taken after it, header
 * values before it. The name counter works apart from them and keeps its base and count between
 * calls.
 */
#include "AmpCalSetFiles.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "plat/NumberText.h"
#include "plat/Paths.h"

namespace {

// The files are opened as binary, so a CR before the line feed is still in the line.
void TrimLineEnd(std::string& line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
}

// Two numbers at the start of the line, separated by white space.
bool ParseRow(const std::string& line, float& x, float& y) {
    const char* p = line.c_str();
    char* end = nullptr;
    const double a = std::strtod(p, &end);
    // strtod leaves end at the start when it finds no number. "1.5 20 abc" gives 1.5 and 20, while
    // "1;2" fails at the second number.
    if (end == p) return false;
    p = end;
    const double b = std::strtod(p, &end);
    if (end == p) return false;
    x = static_cast<float>(a);
    y = static_cast<float>(b);
    return true;
}

std::optional<std::vector<std::string>> ReadLines(const std::string& path) {
    std::ifstream in(plat::ResolvePath(path), std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        TrimLineEnd(line);
        lines.push_back(line);
    }
    // The loop also stops at the normal end of the file; only bad() tells a read error. An empty
    // file gives an empty list, not nothing.
    if (in.bad()) return std::nullopt;
    return lines;
}

constexpr const char* kHeaderEnd = "**HeaderEnd**";

}  // namespace

std::optional<AmpCalTrace> ReadAmpCalTrace(const std::string& path, int maxRows) {
    auto lines = ReadLines(path);
    if (!lines) return std::nullopt;
    // Stays 0 when there is no header end line, so a file without a header is read from its top.
    size_t first = 0;
    for (size_t i = 0; i < lines->size(); ++i) {
        if ((*lines)[i].rfind(kHeaderEnd, 0) == 0) {
            first = i + 1;
            break;
        }
    }
    AmpCalTrace t;
    for (size_t i = first; i < lines->size() && int(t.x.size()) < maxRows; ++i) {
        float x = 0, y = 0;
        if (!ParseRow((*lines)[i], x, y)) break;
        t.x.push_back(x);
        t.y.push_back(y);
    }
    return t;
}

std::optional<std::string> FindHeaderValue(const std::string& path, const std::string& key) {
    auto lines = ReadLines(path);
    if (!lines) return std::nullopt;
    for (const std::string& line : *lines) {
        if (line.rfind(kHeaderEnd, 0) == 0) break;
        // The tab must follow the key directly, so "IntTime" does not match a longer key that
        // begins with it. The size test keeps the index inside the line.
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '\t') {
            std::string value = line.substr(key.size() + 1);
            value.erase(std::find(value.begin(), value.end(), '\t'), value.end());
            return value;
        }
    }
    return std::nullopt;
}

std::optional<double> SetFileIntTime(const std::string& path) {
    for (const char* key : {"IntTime", "Integration Time"}) {
        if (auto v = FindHeaderValue(path, key)) return plat::AtoF(v->c_str());
    }
    return std::nullopt;
}

std::string AmpCalSetFileName(const std::string& base, unsigned number) {
    return base + plat::CrtFormat(".%03u", number);
}

std::string AmpCalSetBase(const std::string& startPath) {
    const size_t slash = startPath.find_last_of("/\\");
    const size_t dot = startPath.find_last_of('.');
    // A dot before the last slash belongs to a folder, so "c:\cal.v2\set" is returned whole.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return startPath;
    return startPath.substr(0, dot);
}

void NumberedDataFiles::SetLimit(int limit) {
    limit_ = std::clamp(limit, 0, kMaxLimit);
}

std::string NumberedDataFiles::Next(const std::string& base) {
    if (base != base_) {
        base_ = base;
        count_ = 0;
    }
    std::string name = base_ + plat::CrtFormat(".%03i", count_);
    ++count_;
    // With a limit of 3, the third call returns ".002" and clears saved. Later calls still return
    // names, so the caller has to look at saved.
    if (count_ >= limit_) saved = false;
    return name;
}
