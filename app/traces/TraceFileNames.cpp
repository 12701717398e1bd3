/*
 * Classifies trace files by extension alone, without opening them. A path is cut to its extension
 * without the dot, and that text is tried against the known kinds in turn, so "run.007" is Ascii
 * and "run.G12" is Graph.
 */
#include "TraceFileNames.h"

#include <algorithm>
#include <cctype>
#include <strings.h>

#include "plat/Paths.h"

bool AllDigits(const std::string& s) {
    // The empty check is needed because all_of holds for an empty range; the unsigned char
    // parameter keeps isdigit defined for bytes above 127.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool IsGraphExtension(const std::string& ext) {
    return ext.size() > 1 && (ext[0] == 'g' || ext[0] == 'G') && AllDigits(ext.substr(1));
}

TraceFileKind KindOfExtension(const std::string& ext) {
    if (strcasecmp(ext.c_str(), "spc") == 0) return TraceFileKind::Spc;
    if (strcasecmp(ext.c_str(), "dat") == 0 || AllDigits(ext)) return TraceFileKind::Ascii;
    if (strcasecmp(ext.c_str(), "csv") == 0) return TraceFileKind::Csv;
    if (IsGraphExtension(ext)) return TraceFileKind::Graph;
    return TraceFileKind::Other;
}

std::string ExtensionOf(const std::string& path) {
    const std::string ext = plat::SplitPath(path).ext;
    return ext.empty() ? std::string() : ext.substr(1);
}

TraceFileKind KindOfPath(const std::string& path) {
    return KindOfExtension(ExtensionOf(path));
}

bool IsSpcPath(const std::string& path) {
    return KindOfPath(path) == TraceFileKind::Spc;
}
