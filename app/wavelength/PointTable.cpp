/*
 * Converts calibration points to editor text and back. Parsing first splits the text into rows of
 * equal width, then reads cells as numbers, replacing or skipping what is unreadable.
 */
#include "PointTable.h"

#include <algorithm>
#include <cstdlib>

#include "plat/NumberText.h"

namespace calibration {

std::string PointTableText(const std::vector<CalPoint>& points) {
    std::string text = "Pixel\tTheory\tStd. Deviation\r\n";
    for (const CalPoint& p : points)
        text += plat::CrtFormat("%.3f\t%.3f\t%.3f\r\n", p.pixel, p.wavelength, p.weight);
    return text;
}

std::vector<std::vector<std::string>> SplitEditorRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    size_t width = 0, at = 0;
    while (at <= text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        // The gap between "\r" and "\n" is an empty line and is dropped, like blank lines.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (!line.empty()) {
            std::vector<std::string> cells;
            size_t from = 0;
            for (;;) {
                const size_t cut = line.find_first_of("\t,", from);
                cells.push_back(line.substr(from, cut == std::string::npos ? std::string::npos : cut - from));
                if (cut == std::string::npos) break;
                from = cut + 1;
            }
            width = std::max(width, cells.size());
            rows.push_back(std::move(cells));
        }
        at = end + 1;
    }
    // Lets callers index any column of the first row in every row: "1,2" above "3" gives "3" a
    // second cell "0.0".
    for (auto& row : rows) row.resize(width, "0.0");
    return rows;
}

// Leading digits are enough, so "5 nm" reads as 5. On failure `value` is set to 0, so callers must
// apply a default afterwards.
bool ReadNumberCell(const std::string& cell, double& value) {
    const char* begin = cell.c_str();
    char* end = nullptr;
    value = std::strtod(begin, &end);
    return end != begin;
}

std::vector<CalPoint> ParsePointTable(const std::string& text) {
    std::vector<CalPoint> points;
    for (const auto& row : SplitEditorRows(text)) {
        if (int(points.size()) == kMaxCalPoints) break;
        CalPoint p;
        // This also skips the heading row.
        if (!ReadNumberCell(row[0], p.pixel)) continue;
        if (row.size() < 2 || !ReadNumberCell(row[1], p.wavelength)) p.wavelength = 1;
        // A padded weight reads as 0 and so becomes 1.
        if (row.size() < 3 || !ReadNumberCell(row[2], p.weight) || p.weight <= 0) p.weight = 1;
        points.push_back(p);
    }
    return points;
}

}  // namespace calibration
