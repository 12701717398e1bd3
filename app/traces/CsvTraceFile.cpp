#include "CsvTraceFile.h"

#include <algorithm>
#include <cmath>

#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/UserFileOpen.h"

namespace {

// The fields of a line between its separators: spaces around a field and the quotes of a quoted one are
// not part of it. One separator ending the line ends no field.
std::vector<std::string> Fields(const std::string& line, char separator) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t end = line.find(separator, start);
        std::string field = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const size_t first = field.find_first_not_of(" \t"), last = field.find_last_not_of(" \t");
        field = first == std::string::npos ? std::string() : field.substr(first, last - first + 1);
        if (field.size() >= 2 && field.front() == '"' && field.back() == '"')
            field = field.substr(1, field.size() - 2);
        fields.push_back(field);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (fields.size() > 1 && fields.back().empty()) fields.pop_back();
    return fields;
}

// The field as a finite number when the whole field is one decimal number ("400", "-1.5e-3", ".5").
bool FieldNumber(std::string field, bool decimalComma, float& value) {
    if (decimalComma) std::replace(field.begin(), field.end(), ',', '.');
    size_t i = 0, digits = 0;
    const auto run = [&] {
        while (i < field.size() && field[i] >= '0' && field[i] <= '9') ++i, ++digits;
    };
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) ++i;
    run();
    if (i < field.size() && field[i] == '.') {
        ++i;
        run();
    }
    if (digits == 0) return false;
    if (i < field.size() && (field[i] == 'e' || field[i] == 'E')) {
        ++i;
        if (i < field.size() && (field[i] == '+' || field[i] == '-')) ++i;
        const size_t before = digits;
        run();
        if (digits == before) return false;
    }
    if (i != field.size()) return false;
    value = static_cast<float>(plat::AtoF(field.c_str()));
    return std::isfinite(value);
}

// The line as a message quotes it: at most 40 characters.
std::string Quoted(const std::string& line) {
    return "\"" + (line.size() > 40 ? line.substr(0, 40) + "..." : line) + "\"";
}

}  // namespace

int ReadCsvTraceFile(std::vector<float>& x, std::vector<float>& y, const std::string& path, int maxPoints,
                     bool* cut, bool* lastLineCut, std::string& notRead) {
    x.clear();
    y.clear();
    notRead.clear();
    if (cut) *cut = false;
    if (lastLineCut) *lastLineCut = false;
    std::optional<std::string> text =
        path.empty() ? std::nullopt : plat::ReadUserFile(plat::ResolvePath(path));
    if (!text) return 0;
    // The byte-order mark a spreadsheet puts before its first line is no part of it.
    if (text->compare(0, 3, "\xEF\xBB\xBF") == 0) text->erase(0, 3);
    char separator = 0;
    bool titleAllowed = true;
    int lineNumber = 0;
    for (size_t at = 0; at < text->size();) {
        const size_t end = text->find('\n', at);
        ++lineNumber;
        std::string line = text->substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text->size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        // A last line without its line end was cut with the file: its last number may have lost digits.
        if (end == std::string::npos) {
            if (lastLineCut) *lastLineCut = true;
            break;
        }
        // The first line with text says which separator the file uses.
        if (!separator) separator = line.find(';') != std::string::npos ? ';' : ',';
        const std::vector<std::string> fields = Fields(line, separator);
        float px = 0, py = 0;
        const bool pair = fields.size() == 2 && FieldNumber(fields[0], separator == ';', px) &&
                          FieldNumber(fields[1], separator == ';', py);
        if (!pair) {
            // The names of the columns, before the first pair: no field of it is a number.
            float ignored = 0;
            const bool title =
                titleAllowed && std::none_of(fields.begin(), fields.end(), [&](const std::string& f) {
                    return FieldNumber(f, separator == ';', ignored);
                });
            if (title) {
                titleAllowed = false;
                continue;
            }
            notRead = plat::CrtFormat("line %d holds %s where a pair of numbers x%cy belongs", lineNumber,
                                      Quoted(line).c_str(), separator);
            return 0;
        }
        titleAllowed = false;
        if (static_cast<int>(x.size()) >= maxPoints) {
            if (cut) *cut = true;
            break;
        }
        x.push_back(px);
        y.push_back(py);
    }
    return 1;
}
