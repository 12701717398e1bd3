#pragma once
// What a trace file's extension says about it: numbered ASCII traces (".000"), graph files (".g00").
#include <string>

// True when `s` is one or more decimal digits and nothing else.
bool AllDigits(const std::string& s);
// True for a graph file's extension without its dot: 'g' or 'G' and then digits ("g00", "G12").
bool IsGraphExtension(const std::string& ext);

enum class TraceFileKind { Spc, Ascii, Csv, Graph, Other };
// What a trace file is by its extension (without the dot, any case): "spc", "dat" or digits, "csv" (x,y pairs
// from another program), 'g' and digits.
TraceFileKind KindOfExtension(const std::string& ext);
// What the spectrum view opens as a trace, said with a file it does not take.
inline constexpr const char* kOpenedTraceExtensions =
    "a trace is .dat, .spc or a numbered extension (.000-.999), x,y pairs .csv, a graph .g00-.g99.";

// The text after the last '.' of the path's file name, without the dot; empty when the name has none.
std::string ExtensionOf(const std::string& path);
// What a trace file is by the extension of its path.
TraceFileKind KindOfPath(const std::string& path);
// True when the path's extension is "spc" in any case.
bool IsSpcPath(const std::string& path);
