/*
 * Turns the text a user script wrote into a ViewReport, one line at a time: the first word picks
 * the field, and the rest is taken whole as text or read as numbers. Lines may come in any order,
 * except that a box belongs to the text before it. Unknown keys are skipped, and a field without a
 * line keeps its default.
 */
#include "ViewReport.h"

#include <sstream>

#include "ProgramRun.h"

namespace road {

namespace {

// The rest of a line after its key and one blank.
std::string After(const std::string& line, const std::string& key) {
    // The line must start with the key itself. "status ok" has a key of 6 characters, so the value
    // starts at 7; a key alone gives an empty value instead of a substr past the end.
    return line.size() > key.size() + 1 ? line.substr(key.size() + 1) : "";
}

}  // namespace

ViewReport ReadReport(const std::string& path) {
    ViewReport r;
    std::istringstream in(ReadFile(path));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "status") {
            r.status = After(line, key);
        } else if (key == "title") {
            r.title = After(line, key);
        } else if (key == "subtitle") {
            r.subtitle = After(line, key);
        } else if (key == "xlabel") {
            r.xlabel = After(line, key);
        } else if (key == "ylabel") {
            r.ylabel = After(line, key);
        } else if (key == "unitsbox") {
            r.unitsBox = After(line, key);
        } else if (key == "inttime") {
            r.intTime = After(line, key);
        } else if (key == "averages") {
            r.averages = After(line, key);
        } else if (key == "xrange") {
            words >> r.xmin >> r.xmax;
        } else if (key == "yrange") {
            words >> r.ymin >> r.ymax;
        } else if (key == "traces") {
            words >> r.traces;
        } else if (key == "xy") {
            double x = 0, y = 0;
            words >> x >> y;
            r.xy.emplace_back(x, y);
        } else if (key == "text") {
            DrawnText t;
            std::string colour, background;
            words >> colour >> background;
            // Colours are written in hexadecimal, so "ff" reads as 255; a missing or
            // non-hexadecimal word makes stoi throw.
            t.colour = std::stoi(colour, nullptr, 16);
            t.background = std::stoi(background, nullptr, 16);
            std::getline(words, t.text);
            r.texts.push_back(t);
        } else if (key == "box" && !r.texts.empty()) {
            Box& b = r.texts.back().box;
            words >> b.left >> b.top >> b.right >> b.bottom;
        } else if (key == "plot") {
            words >> r.plot.left >> r.plot.top >> r.plot.right >> r.plot.bottom;
        }
    }
    return r;
}

double MeanY(const ViewReport& report) {
    if (report.xy.empty()) return 0;
    double sum = 0;
    for (const auto& [x, y] : report.xy) sum += y;
    return sum / static_cast<double>(report.xy.size());
}

}  // namespace road
