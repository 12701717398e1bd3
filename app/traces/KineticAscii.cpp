#include "KineticAscii.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FileText.h"
#include "NumberedFileName.h"
#include "TraceFile.h"
#include "plat/Paths.h"
#include "plat/UserFileOpen.h"

namespace {

using File = UniqueFile;

// The longest text a number of the export takes; a longer field is no number.
constexpr size_t kFieldChars = 64;

// A file's characters a buffer at a time: a line is read as it goes, whatever its length.
class Chars {
  public:
    explicit Chars(std::FILE* f) : f_(f) {}
    int Get() { return Ready() ? static_cast<unsigned char>(buffer_[at_++]) : EOF; }
    int Peek() { return Ready() ? static_cast<unsigned char>(buffer_[at_]) : EOF; }
    bool Failed() const { return std::ferror(f_) != 0; }

  private:
    bool Ready() {
        if (at_ < size_) return true;
        size_ = std::fread(buffer_, 1, sizeof buffer_, f_);
        at_ = 0;
        return size_ > 0;
    }
    std::FILE* f_;
    char buffer_[1 << 16];
    size_t at_ = 0, size_ = 0;
};

struct Row {
    bool present = false;  // the file had not ended
    bool ended = false;    // a line end closed it: a line the file's end cuts may have lost digits
    bool numbers = true;   // every value field held a number, and no more of them came than were wanted
    size_t length = 0;     // characters of the line, its end left out
    std::string label;     // the label field (its first characters)
};

// Reads one line: the label field, then the tab-separated values appended to `values`, at most `most` of them.
Row ReadRow(Chars& in, std::vector<float>& values, size_t most) {
    Row row;
    std::string field;
    bool inLabel = true;
    auto endField = [&] {
        if (inLabel) {
            row.label = field;
            inLabel = false;
        } else if (!field.empty() && row.numbers) {
            char* stop = nullptr;
            const float v = std::strtof(field.c_str(), &stop);
            if (field.size() > kFieldChars || stop == field.c_str() || *stop != '\0' || values.size() >= most)
                row.numbers = false;
            else
                values.push_back(v);
        }
        field.clear();
    };
    for (int c; (c = in.Get()) != EOF;) {
        row.present = true;
        if (c == '\n') {
            row.ended = true;
            break;
        }
        // The CR of a CR LF line end.
        if (c == '\r' && (in.Peek() == '\n' || in.Peek() == EOF)) continue;
        ++row.length;
        if (c == '\t') {
            endField();
        } else if (field.size() <= kFieldChars) {
            field += static_cast<char>(c);
        }
    }
    // Without a tab there is only the label; the text after the last tab is a field of its own.
    if (row.present) endField();
    return row;
}

bool IsNumber(const std::string& text) {
    char* stop = nullptr;
    std::strtod(text.c_str(), &stop);
    return !text.empty() && stop != text.c_str() && *stop == '\0';
}

// Samples of a run of logged trace files: the chosen file is sample 0, and sample j the file Trace Logging
// names j steps after it.
int ReadLoggedRun(std::vector<float>& x, std::vector<float>& y, const std::string& path, int& points, int& samples,
                  int first, int count, std::string* why) {
    std::vector<float> fileX, fileY;
    int n = 0;
    // A logged file is a sample whole or none: a cut last line or a value that is no number is said.
    const auto read = [&](std::vector<float>& into, const std::string& name) {
        bool lastLineCut = false;
        std::string notRead;
        const bool ok = ReadTraceFile(into, fileY, name, n, nullptr, false, nullptr, kKineticAsciiMostPoints,
                                      &lastLineCut, &notRead) &&
                        !lastLineCut && n > 0;
        if (!ok && why) {
            *why = plat::ResolvePath(name) + ": " +
                   (lastLineCut        ? std::string("it ends in the middle of a line")
                    : !notRead.empty() ? notRead
                    : n == 0 && plat::FileExists(name) ? std::string("it holds no trace data")
                                                       : std::string("it could not be read"));
        }
        return ok;
    };
    if (!read(x, path)) {
        x.clear();
        return 0;
    }
    points = n;
    if (count <= 0) return 1;
    // No more samples than the view's arrays take.
    count = static_cast<int>(std::min<int64_t>(count, kKineticAsciiMostPoints / n));
    std::string name = path;
    for (int j = 0; j < first + count; ++j) {
        if (j > 0) {
            name = NextLogFileName(name);
            if (!plat::FileExists(name)) break;
        }
        if (j < first) continue;
        // Every sample lies on the axis of the first.
        if (!read(fileX, name) || fileX != x) {
            if (why && why->empty()) *why = plat::ResolvePath(name) + ": it lies on another axis than the first file";
            y.clear();
            samples = 0;
            return 0;
        }
        y.insert(y.end(), fileY.begin(), fileY.end());
        ++samples;
    }
    return 1;
}

}  // namespace

int ReadKineticAsciiFile(std::vector<float>& x, std::vector<float>& y, const std::string& path, int& points,
                         int& samples, int first, int count, bool* cut, std::string* why) {
    if (why) why->clear();
    x.clear();
    y.clear();
    points = samples = 0;
    if (cut) *cut = false;
    File file = plat::OpenUserFile(plat::ResolvePath(path));
    if (!file) return 0;
    Chars in(file.get());
    const Row axis = ReadRow(in, x, kKineticAsciiMostPoints);
    // A headed trace file opens with "**Header" or an empty line; a plain two-column one with a line of two
    // numbers.
    const bool logged = (axis.present && axis.length == 0) || axis.label.rfind("**Header", 0) == 0 ||
                        (axis.numbers && x.size() == 1 && IsNumber(axis.label));
    if (logged) {
        x.clear();
        file.reset();
        return ReadLoggedRun(x, y, path, points, samples, std::max(first, 0), std::max(count, 0), why);
    }
    if (!axis.present || !axis.ended || axis.length <= 1 || !axis.numbers || x.empty() || in.Failed()) {
        x.clear();
        return 0;
    }
    points = static_cast<int>(x.size());
    if (count <= 0) return 1;
    // No more samples than the view's arrays take.
    count = static_cast<int>(std::min<int64_t>(count, kKineticAsciiMostPoints / points));
    for (int skipped = 0; skipped < first; ++skipped) {
        std::vector<float> ignored;
        const Row row = ReadRow(in, ignored, x.size());
        if (!row.present || row.length < 2) return in.Failed() ? 0 : 1;
    }
    while (samples < count) {
        const size_t before = y.size();
        const Row row = ReadRow(in, y, before + x.size());
        if (!row.present || row.length < 2) {
            y.resize(before);
            break;
        }
        // The last line of a file cut short: its last value may have lost digits, so it is left out.
        if (!row.ended) {
            y.resize(before);
            if (cut) *cut = true;
            break;
        }
        if (!row.numbers || y.size() - before != x.size()) {
            y.clear();
            samples = 0;
            return 0;
        }
        ++samples;
    }
    if (in.Failed()) {
        y.clear();
        samples = 0;
        return 0;
    }
    return 1;
}
