#include "HeadedTextReader.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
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
constexpr const char* kSeparators = " \t,;";

bool Digit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

bool LineEnd(char c) {
    return c == '\0' || c == '\r' || c == '\n';
}

// The end of the decimal number that starts at p ("400", "-1.5e-3", ".5", "1.5e+003"), or nullptr when no
// number starts there.
const char* NumberEnd(const char* p) {
    const char* q = p;
    if (*q == '+' || *q == '-') ++q;
    bool digits = false;
    for (; Digit(*q); ++q) digits = true;
    if (*q == '.')
        for (++q; Digit(*q); ++q) digits = true;
    if (!digits) return nullptr;
    if (*q == 'e' || *q == 'E') {
        const char* e = q + 1;
        if (*e == '+' || *e == '-') ++e;
        if (Digit(*e)) {
            while (Digit(*e)) ++e;
            q = e;
        }
    }
    return q;
}

// The number that starts at p and ends at a separator or the line's end, as a finite float; false otherwise.
bool NumberAt(const char*& p, float& value) {
    const char* end = NumberEnd(p);
    if (!end || !(LineEnd(*end) || std::strchr(kSeparators, *end))) return false;
    value = static_cast<float>(plat::AtoF(std::string(p, end).c_str()));
    p = end;
    return std::isfinite(value);
}

enum class Line {
    Blank,     // ends the data
    Pair,      // a row: two numbers
    Text,      // begins with no number: a title before the data, or the key line that ends it
    NotAPair,  // begins with a number, or with "nan"/"inf", and is no pair of numbers
};

// A row is a number, separators (blanks, tabs, a comma or semicolon), a number, and whatever columns follow
// them; a row whose pair is not two finite numbers as written is no row, and no value is made up for it.
Line Classify(const char* line, float& x, float& y) {
    const char* p = line + std::strspn(line, " \t");
    if (LineEnd(*p)) return Line::Blank;
    const char* word = (*p == '+' || *p == '-') ? p + 1 : p;
    if (strncasecmp(word, "nan", 3) == 0 || strncasecmp(word, "inf", 3) == 0) return Line::NotAPair;
    if (!NumberEnd(p)) return Line::Text;
    if (!NumberAt(p, x)) return Line::NotAPair;
    p += std::strspn(p, kSeparators);
    return !LineEnd(*p) && NumberAt(p, y) ? Line::Pair : Line::NotAPair;
}

// The line as a message quotes it: without its line end, tabs shown as spaces, at most 40 characters.
std::string Quoted(const char* line) {
    std::string s(line, std::strcspn(line, "\r\n"));
    std::replace(s.begin(), s.end(), '\t', ' ');
    if (s.size() > 40) s = s.substr(0, 40) + "...";
    return "\"" + s + "\"";
}

}  // namespace

int ReadHeaderedTextFile(float* x, float* y, const char* fileName, int* count, int capacity,
                         long* pointsInFile, std::string* notRead) {
    if (count) *count = 0;
    if (pointsInFile) *pointsInFile = 0;
    if (notRead) notRead->clear();
    capacity = std::max(capacity, 0);
    const auto refuse = [notRead](std::string why) {
        if (notRead) *notRead = std::move(why);
        return 0;
    };
    if (!fileName || !x || !y) return refuse("cannot be read");
    plat::UniqueFile file = plat::OpenUserFile(plat::ResolvePath(fileName));
    if (!file) return refuse("cannot be read");
    FILE* f = file.get();

    char line[kLineChars + 1];
    if (!std::fgets(line, kFirstLineChars + 1, f)) return std::ferror(f) ? refuse("cannot be read") : 1;
    int lineNumber = 1;
    bool headed = false;
    if (std::strcmp(line, "\r\n") == 0 || std::strncmp(line, "**Header", 8) == 0) {
        headed = true;
        bool found = false;
        while (std::fgets(line, sizeof line, f)) {
            if (std::strchr(line, '\n')) ++lineNumber;
            if (std::strstr(line, "**HeaderEnd**")) {
                found = true;
                break;
            }
        }
        if (!found) return std::ferror(f) ? refuse("cannot be read") : 1;
        if (!std::strchr(line, '\n')) ++lineNumber;
    } else {
        std::rewind(f);
        lineNumber = 0;
    }

    int points = 0;
    long inFile = 0;
    int endedAt = 0;  // the line that ended the data
    // A file from another program may name its columns before its rows ("Wavelength\tCounts").
    bool titleAllowed = !headed;
    bool lineStart = true;
    float xValue = 0.0f, yValue = 0.0f;
    while (std::fgets(line, sizeof line, f)) {
        const bool whole = std::strchr(line, '\n') != nullptr;
        const bool starts = lineStart;
        lineStart = whole;
        if (!starts) continue;  // the rest of a line too long for a row, past the data
        ++lineNumber;
        const Line kind = Classify(line, xValue, yValue);
        if (endedAt) {
            // A row behind the line that ended the data would be left out without a word.
            if (kind == Line::Pair)
                return refuse(plat::CrtFormat("holds the row %s at line %d, after its data ended at line %d",
                                              Quoted(line).c_str(), lineNumber, endedAt));
            continue;
        }
        if (!whole && !std::feof(f))
            return refuse(
                plat::CrtFormat("holds a line longer than %d characters at line %d", kLineChars, lineNumber));
        if (kind == Line::Text && titleAllowed && inFile == 0) {
            titleAllowed = false;
            continue;
        }
        if (kind == Line::Blank || kind == Line::Text) {
            endedAt = lineNumber;
            continue;
        }
        if (kind == Line::NotAPair)
            return refuse(plat::CrtFormat("holds %s at line %d, where a pair of numbers belongs",
                                          Quoted(line).c_str(), lineNumber));
        // A last row without its line end is a whole pair as the calibration file writes its closing line ("0\tN",
        // no line end); a row cut before its y is refused above.
        titleAllowed = false;
        ++inFile;
        if (points < capacity) {
            x[points] = xValue;
            y[points] = yValue;
            ++points;
        }
    }
    if (std::ferror(f)) return refuse("cannot be read");
    if (inFile > capacity && !pointsInFile)
        return refuse(plat::CrtFormat("holds %ld points, more than the %d it may hold", inFile, capacity));
    if (count) *count = points;
    if (pointsInFile) *pointsInFile = inFile;
    return 1;
}

}  // namespace vrn32
