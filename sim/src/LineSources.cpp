/*
 * Gives Hg-Ar lamp wavelengths in nanometres by source name, so that a unit description can name
 * its lamp instead of listing the lines.
 */
#include "sim/LineSources.h"

#include <algorithm>
#include <cctype>

namespace sim {

const std::vector<double>& HgArSourceLines() {
    static const std::vector<double> lines{253.652, 296.728, 313.155, 334.148, 365.015, 404.656, 435.833,
                                           546.074, 696.543, 706.722, 727.294, 738.398, 750.387, 763.511,
                                           772.376, 794.818, 811.531, 826.452, 842.465, 852.144, 866.794,
                                           912.297, 922.450, 965.779, 1013.975};
    return lines;
}

// Case is ignored, so "HgAr" matches. An unknown name gives null; a found pointer stays valid
// because the table is a function-local static.
const std::vector<double>* SourceLinesByName(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "hgar") return &HgArSourceLines();
    return nullptr;
}

}  // namespace sim
