/*
 * Writes and reads DF1 spectrum files, describes a file in one line of text, and copies a
 * document's titles and field texts into an INI file. Df1HeaderText and ReadDF1File form a pair:
 * the reader finds header values by line position and ignores the line numbers, so the two must
 * change together. A spectrum is built completely in memory before it is saved, and a file is read
 * whole before it is parsed. X values are not stored but recomputed from the first value and the
 * step.
 */
#include "BoardDataFiles.h"

#include <sys/stat.h>

#include <optional>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

#include "plat/Clock.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/UserFileOpen.h"
#include "plat/SavePlan.h"
#include "vrn32/IniHelpers.h"
#include "vrn32/LocalDateTime.h"

namespace vrn32nt {

namespace {

// The points a header promises; 0 when its values give none.
int64_t Df1PointCount(double first, double last, double step) {
    // Both ends count: 200 to 800 in steps of 2 gives 301 points. A falling axis works with a
    // negative step, while a step of the wrong sign gives less than 1 and so 0.
    const double n = (last - first) / step + 1.0;
    if (!std::isfinite(n) || n < 1.0) return 0;
    // The cap keeps the conversion to an integer in range for a very small step.
    return n > 1e9 ? int64_t(1e9) : int64_t(n);
}

// Splits off the next line (up to and with its LF); false at the end of the bytes.
bool NextLine(const std::string& bytes, size_t& at, std::string& line) {
    if (at >= bytes.size()) return false;
    const size_t end = bytes.find('\n', at);
    // A last line without LF still counts and runs to the end of the bytes.
    const size_t stop = end == std::string::npos ? bytes.size() : end + 1;
    line = bytes.substr(at, stop - at);
    at = stop;
    return true;
}

// The text after the line's last blank, line end removed.
double ValueAfterLastBlank(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    const size_t blank = line.find_last_of(' ');
    // Without a blank the whole line is taken as the number; " 802 200" gives 200.
    return plat::AtoF(line.substr(blank == std::string::npos ? 0 : blank + 1).c_str());
}

}  // namespace

std::string Df1HeaderText(const char* path, const Df1Header& h) {
    const auto [date, time] = vrn32::LocalDateTimeTexts();
    // The order of these lines is the format for ReadDF1File. The path, comment and text must
    // contain no line break, since an extra line would shift the X values away from where the
    // reader expects them.
    std::string s = "\r\n";
    s += h.binary ? " 1 DF1B\r\n" : " 1 DF1A\r\n";
    s += " 100 " + std::string(path ? path : "") + "\r\n";
    s += " 202 " + h.comment + "\r\n";
    s += " 204 " + date + "\r\n";
    s += " 205 " + time + "\r\n";
    s += " 220 " + h.text + "\r\n";
    s += plat::CrtFormat(" 802 %.6g\r\n", double(h.firstX));
    s += plat::CrtFormat(" 804 %.6g\r\n", double(h.lastX));
    s += plat::CrtFormat(" 806 %.6g\r\n", double(h.step));
    s += " 9999 \r\n\r\n";
    return s;
}

int WriteDF1File(const char* path, const Df1Header& header, const float* y, int count) {
    // A count of 0 is allowed, even with a null y, and produces a file with only the header.
    if (!path || !*path || count < 0 || (count > 0 && !y)) return 0;
    std::string bytes = Df1HeaderText(path, header);
    if (header.binary) {
        // The floats go out in the machine's own byte order, as ReadDF1File copies them back.
        bytes.append(reinterpret_cast<const char*>(y), size_t(count) * sizeof(float));
    } else {
        for (int i = 0; i < count; ++i) bytes += plat::CrtFormat("%g\t\n", double(y[i]));
    }
    return plat::SavePlan::WriteOne(plat::ResolvePath(path), bytes) ? 1 : 0;
}

int ReadDF1File(float* x, float* y, const char* path, int* count, int capacity) {
    if (!x || !y || !path || !count || capacity < 0) return 0;
    const std::optional<std::string> file = plat::ReadUserFile(plat::ResolvePath(path));
    if (!file) return 0;
    const std::string& bytes = *file;
    size_t at = 0;
    std::string line;
    if (!NextLine(bytes, at, line) || line != "\r\n") return 0;
    if (!NextLine(bytes, at, line)) return 0;
    const bool binary = line == " 1 DF1B\r\n";
    if (!binary && line != " 1 DF1A\r\n") return 0;
    // Skips the path, comment, date, time and second text; the sixth line read is the 802 line,
    // which stays in `line` for the first X.
    for (int i = 0; i < 6; ++i) {
        if (!NextLine(bytes, at, line)) return 0;
    }
    const double first = ValueAfterLastBlank(line);
    if (!NextLine(bytes, at, line)) return 0;
    const double last = ValueAfterLastBlank(line);
    if (!NextLine(bytes, at, line)) return 0;
    const double step = ValueAfterLastBlank(line);
    // The header's promise is cut to the caller's capacity here, so the loops below cannot run
    // past x or y. A capacity of 0 ends in the failure return.
    const int64_t points = std::min<int64_t>(Df1PointCount(first, last, step), capacity);
    if (points <= 0) return 0;
    if (!NextLine(bytes, at, line)) return 0;  // " 9999 "
    // The writer ends the header with a blank line; the data starts behind it.
    if (bytes.compare(at, 2, "\r\n") == 0) at += 2;

    int read = 0;
    if (binary) {
        // Incomplete trailing bytes are dropped: 10 bytes hold 2 values.
        const size_t available = (bytes.size() - at) / sizeof(float);
        read = int(std::min<int64_t>(points, int64_t(available)));
        if (read) std::memcpy(y, bytes.data() + at, size_t(read) * sizeof(float));
    } else {
        while (read < points && NextLine(bytes, at, line)) y[read++] = float(plat::AtoF(line.c_str()));
    }
    float value = float(first);
    // X is filled for all `points`, even when the data ended early; count then reports the smaller
    // number of Y values, and the rest of y is left untouched.
    for (int64_t i = 0; i < points; ++i, value += float(step)) x[i] = value;
    *count = read;
    return 1;
}

int FileInfoText(const char* path, std::string& text) {
    text.clear();
    struct stat info {};
    if (!path || stat(plat::ResolvePath(path).c_str(), &info) != 0) return 0;
    // asctime_r needs 26 bytes, including its line feed and NUL.
    char when[32] = "";
    const time_t accessed = info.st_atime;
    struct tm local {};
    if (!localtime_r(&accessed, &local) || !asctime_r(&local, when)) return 0;
    text = plat::CrtFormat("%ld Bytes  %s", long(info.st_size), when);
    return 1;
}

void WriteDataHeaderFields(const vrn32::UnitState& unit, const char* iniPath, int document) {
    // An index out of range or an empty document slot writes nothing, and the caller is not told.
    if (!iniPath || document < 0 || document >= int(unit.Documents.size()) ||
        !unit.Documents[size_t(document)])
        return;
    const vrn32::DocumentLayout& layout = unit.Documents[size_t(document)]->Layout;
    // The search for the end is limited to the array size, so a text that fills its array without
    // a NUL is still read correctly.
    auto text = [](const vrn32::DocText& t) { return std::string(t.data(), strnlen(t.data(), t.size())); };
    constexpr const char* kSection = "Data Header";
    vrn32::WriteToIniFile(iniPath, kSection, "XTitle", text(layout.XTitle.Str).c_str());
    vrn32::WriteToIniFile(iniPath, kSection, "YTitle", text(layout.YTitle.Str).c_str());
    // Pairs each INI key with its index into the layout's Fields. The keys are spelled out, so
    // renaming an enumerator leaves the stored names unchanged.
    const std::pair<const char*, int> fields[] = {{"DIntTime", vrn32::DIntTime},
                                                  {"DCCDTemp", vrn32::DCCDTemp},
                                                  {"DOffsetCts", vrn32::DOffsetCts},
                                                  {"DOffCompMode", vrn32::DOffCompMode},
                                                  {"DGainCompMode", vrn32::DGainCompMode},
                                                  {"DFilter", vrn32::DFilter},
                                                  {"DPeak", vrn32::DPeak},
                                                  {"DBgndFile", vrn32::DBgndFile},
                                                  {"DRefFile", vrn32::DRefFile},
                                                  {"DGainFile", vrn32::DGainFile}};
    for (const auto& [key, field] : fields)
        vrn32::WriteToIniFile(iniPath, kSection, key, text(layout.Fields[size_t(field)].Str).c_str());
}

}  // namespace vrn32nt
