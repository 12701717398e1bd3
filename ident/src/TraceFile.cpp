#include "TraceFile.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Basis.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/UniqueFile.h"
#include "plat/UserFileOpen.h"
#include "plat/SavePlan.h"

namespace rexid {

namespace {

constexpr char kHeaderStart[] = "**Header";
constexpr char kHeaderEnd[] = "**HeaderEnd**";
constexpr char kNumberChars[] = "0123456789+-eEgG.";
// What of a line is looked at: data lines as the original read them; header lines long enough for any
// key and value, so the end marker is not missed behind a long value.
constexpr size_t kFirstLineKeep = 63;
constexpr size_t kDataLineKeep = 255;
constexpr size_t kHeaderLineKeep = 4095;

using File = plat::UniqueFile;

struct Line {
    std::string text;   // the kept start of the line, with its end characters
    size_t length = 0;  // the whole line, with its end characters
    bool ended = false;  // a line end closes it: the last line of a cut file has none
};

// One line of any length; only its first `keep` characters are kept. Nothing at the end of the file.
std::optional<Line> ReadLine(FILE* f, size_t keep) {
    Line line;
    int c;
    while ((c = std::getc(f)) != EOF) {
        ++line.length;
        if (line.text.size() < keep) line.text.push_back(static_cast<char>(c));
        if (c == '\n') {
            line.ended = true;
            break;
        }
    }
    if (line.length == 0) return std::nullopt;
    return line;
}

bool IsNumberChar(char c) { return c != '\0' && std::strchr(kNumberChars, c) != nullptr; }

// The next run of number characters from `pos`, skipping what comes before it. A run without a digit
// ("-" between columns, the "e" of a word) is a separator, not a number read as 0.
std::optional<std::string> NextNumber(const std::string& text, size_t& pos) {
    while (pos < text.size()) {
        while (pos < text.size() && !IsNumberChar(text[pos])) ++pos;
        size_t start = pos;
        bool digit = false;
        while (pos < text.size() && IsNumberChar(text[pos])) digit |= std::isdigit(static_cast<unsigned char>(text[pos++])) != 0;
        if (digit) return text.substr(start, pos - start);
    }
    return std::nullopt;
}

// A line of two characters or fewer is the empty line that ends the data; a line of white space only, or
// the old end-of-file character, ends it as well.
bool EndsData(const Line& line) {
    if (line.length <= 2) return true;
    if (line.length > line.text.size()) return false;
    for (char c : line.text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\x1a') return false;
    }
    return true;
}

// Whether the text holds "nan" or "inf" (any case): a value written that is no number, which the search for
// the next number would pass over and take the one after it.
bool HoldsNotANumber(const std::string& text) {
    for (size_t i = 0; i + 3 <= text.size(); ++i)
        if (strncasecmp(&text[i], "nan", 3) == 0 || strncasecmp(&text[i], "inf", 3) == 0) return true;
    return false;
}

bool StartsHeader(const Line& first) {
    bool empty = first.text == "\r\n" || first.text == "\n";
    return empty || first.text.compare(0, std::strlen(kHeaderStart), kHeaderStart) == 0;
}

}  // namespace

std::optional<TraceData> ReadTraceFile(const std::string& path, std::string* why) {
    const std::string file = plat::ResolvePath(path);
    const auto refuse = [&](const std::string& reason) -> std::optional<TraceData> {
        if (why) *why = file + " " + reason;
        return std::nullopt;
    };
    File f = plat::OpenUserFile(file);
    if (!f) return refuse("cannot be opened");

    int lineNumber = 1;
    std::optional<Line> first = ReadLine(f.get(), kFirstLineKeep);
    if (first && StartsHeader(*first)) {
        // The first line may already hold the marker.
        std::optional<Line> line = first;
        while (line && line->text.find(kHeaderEnd) == std::string::npos) {
            line = ReadLine(f.get(), kHeaderLineKeep);
            ++lineNumber;
        }
        if (!line)
            return std::ferror(f.get()) ? refuse("cannot be read") : refuse("has a header without its end");
    } else {
        std::rewind(f.get());
        lineNumber = 0;
    }

    TraceData trace;
    trace.x.reserve(kMaxPoints);
    trace.y.reserve(kMaxPoints);
    for (;;) {
        std::optional<Line> line = ReadLine(f.get(), kDataLineKeep);
        ++lineNumber;
        if (!line) break;
        // A last line without its line end was cut with the file: its last number may have lost digits.
        if (!line->ended && line->text.find_first_of("0123456789") != std::string::npos)
            return refuse(plat::CrtFormat("ends in the middle of line %d: the file is cut", lineNumber));
        if (EndsData(*line)) break;
        if (static_cast<int>(trace.y.size()) == kMaxPoints)
            return refuse(plat::CrtFormat("holds more than %d points, the most a target holds", kMaxPoints));
        size_t pos = 0;
        std::optional<std::string> x = NextNumber(line->text, pos);
        std::optional<std::string> y = x ? NextNumber(line->text, pos) : std::nullopt;
        const float px = x ? static_cast<float>(plat::AtoF(x->c_str())) : 0.0f;
        const float py = y ? static_cast<float>(plat::AtoF(y->c_str())) : 0.0f;
        if (!y || !std::isfinite(px) || !std::isfinite(py) || HoldsNotANumber(line->text.substr(0, pos)))
            return refuse(plat::CrtFormat("holds no pair of numbers at line %d", lineNumber));
        trace.x.push_back(px);
        trace.y.push_back(py);
    }
    if (std::ferror(f.get())) return refuse("cannot be read");
    return trace;
}

std::string TraceFileText(const float* x, const float* y, int count) {
    std::string text;
    text.reserve(static_cast<size_t>(count > 0 ? count : 0) * 24);
    for (int i = 0; i < count; ++i) {
        text += plat::CrtFormat("%.7g\t%.7g\t\r\n", static_cast<double>(x[i]), static_cast<double>(y[i]));
    }
    return text;
}

bool WriteTraceFile(const std::string& path, const float* x, const float* y, int count) {
    return plat::SavePlan::WriteOne(plat::ResolvePath(path), TraceFileText(x, y, count));
}

}  // namespace rexid
