#include "KineticAscii.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "FileText.h"
#include "plat/Paths.h"

namespace {

using File = UniqueFile;

// One line without its end; false at the end of the file or when the line is longer than the export writes.
bool ReadLine(std::FILE* f, std::string& line, bool& tooLong) {
    line.clear();
    tooLong = false;
    int c;
    while ((c = std::fgetc(f)) != EOF && c != '\n') {
        if (line.size() >= kKineticAsciiLineChars) {
            tooLong = true;
            return false;
        }
        line += static_cast<char>(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return c != EOF || !line.empty();
}

// The tab-ended values after the label field; false when one is not a number.
bool ParseValues(const std::string& line, std::vector<float>& out) {
    size_t at = line.find('\t');
    if (at == std::string::npos) return true;
    ++at;
    while (at < line.size()) {
        size_t end = line.find('\t', at);
        if (end == std::string::npos) end = line.size();
        const std::string field = line.substr(at, end - at);
        if (!field.empty()) {
            char* stop = nullptr;
            errno = 0;
            const float value = std::strtof(field.c_str(), &stop);
            if (stop == field.c_str() || *stop != '\0') return false;
            out.push_back(value);
        }
        at = end + 1;
    }
    return true;
}

}  // namespace

int ReadKineticAsciiFile(std::vector<float>& x, std::vector<float>& y, const std::string& path, int& points,
                         int& samples, int first, int count) {
    x.clear();
    y.clear();
    points = samples = 0;
    File file(std::fopen(plat::ResolvePath(path).c_str(), "rb"));
    if (!file) return 0;
    std::string line;
    bool tooLong = false;
    if (!ReadLine(file.get(), line, tooLong) || line.size() <= 1 || !ParseValues(line, x) || x.empty()) {
        x.clear();
        return 0;
    }
    points = static_cast<int>(x.size());
    if (count <= 0) return 1;
    for (int skipped = 0; skipped < first; ++skipped) {
        if (!ReadLine(file.get(), line, tooLong) || line.size() < 2) return tooLong ? 0 : 1;
    }
    std::vector<float> sample;
    while (samples < count && ReadLine(file.get(), line, tooLong) && line.size() >= 2) {
        sample.clear();
        if (!ParseValues(line, sample) || static_cast<int>(sample.size()) != points) {
            y.clear();
            samples = 0;
            return 0;
        }
        y.insert(y.end(), sample.begin(), sample.end());
        ++samples;
    }
    if (tooLong) {
        y.clear();
        samples = 0;
        return 0;
    }
    return 1;
}
