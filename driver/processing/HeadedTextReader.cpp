#include "HeadedTextReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/UniqueFile.h"
#include "plat/UserFileOpen.h"

namespace vrn32 {

namespace {

constexpr int kFirstLineChars = 63;
constexpr int kLineChars = 255;
constexpr int kNumberChars = 128;
constexpr const char* kNumeric = "0123456789+-eEgG.";

bool IsNumeric(char c) {
    return c != '\0' && std::strchr(kNumeric, c) != nullptr;
}

double NumberAt(const char* text) {
    char number[kNumberChars + 1];
    std::strncpy(number, text, kNumberChars);
    number[kNumberChars] = '\0';
    return plat::AtoF(number);
}

// X starts at the first numeric character, Y at the first numeric character after the run holding X.
bool ParseLine(const char* line, float& x, float& y) {
    const char* p = line;
    while (*p && !IsNumeric(*p)) ++p;
    if (!*p) return false;
    const char* xText = p;
    while (*p && IsNumeric(*p)) ++p;
    while (*p && !IsNumeric(*p)) ++p;
    if (!*p) return false;
    x = static_cast<float>(NumberAt(xText));
    y = static_cast<float>(NumberAt(p));
    return true;
}

}  // namespace

int ReadHeaderedTextFile(float* x, float* y, const char* fileName, int* count) {
    return ReadHeaderedTextFile(x, y, fileName, count, kHeadedFileMaxPoints, nullptr);
}

int ReadHeaderedTextFile(float* x, float* y, const char* fileName, int* count, int capacity, long* pointsInFile) {
    if (count) *count = 0;
    if (pointsInFile) *pointsInFile = 0;
    capacity = std::max(capacity, 0);
    if (!fileName || !x || !y) return 0;
    plat::UniqueFile file = plat::OpenUserFile(plat::ResolvePath(fileName));
    if (!file) return 0;
    FILE* f = file.get();

    char line[kLineChars + 1];
    if (!std::fgets(line, kFirstLineChars + 1, f)) return std::ferror(f) ? 0 : 1;
    if (std::strcmp(line, "\r\n") == 0 || std::strncmp(line, "**Header", 8) == 0) {
        bool found = false;
        while (std::fgets(line, sizeof line, f)) {
            if (std::strstr(line, "**HeaderEnd**")) {
                found = true;
                break;
            }
        }
        if (!found) return std::ferror(f) ? 0 : 1;
    } else {
        std::rewind(f);
    }

    int points = 0;
    long inFile = 0;
    float xValue = 0.0f, yValue = 0.0f;
    // Without a count of the whole file the reading ends where the arrays do.
    while ((pointsInFile || points < capacity) && std::fgets(line, sizeof line, f)) {
        if (std::strlen(line) < 3) break;
        // A line with no number ends the data as a short line does.
        if (!ParseLine(line, xValue, yValue)) break;
        ++inFile;
        if (points < capacity) {
            x[points] = xValue;
            y[points] = yValue;
            ++points;
        }
    }
    if (count) *count = points;
    if (pointsInFile) *pointsInFile = inFile;
    return std::ferror(f) ? 0 : 1;
}

}  // namespace vrn32
