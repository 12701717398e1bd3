/*
 * Tests file name parts: a graph extension is g or G followed by digits only, as in "g12".
 */
#include "TraceFileNames.h"

#include <algorithm>
#include <cctype>

bool AllDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool IsGraphExtension(const std::string& ext) {
    return ext.size() > 1 && (ext[0] == 'g' || ext[0] == 'G') && AllDigits(ext.substr(1));
}
