#pragma once
// The headed ASCII trace file (".dat"): an optional block of key/value sections ended by "**HeaderEnd**",
// then x and y columns. Section lines end in LF alone; a file without sections is a plain two-column file
// with CR LF line ends. Files are read whether their lines end in CR LF or LF.
#include <cstddef>
#include <string>
#include <vector>

#include "NoValue.h"
#include "TraceHeader.h"
#include "TraceSampling.h"

// The largest trace a file gives: as many points as the spectrum view's trace arrays hold.
constexpr int kTraceFileMaxPoints = 4194304;

// Which header sections a saved trace carries.
struct TraceSections {
    bool sampling = false;
    bool peaks = false;
    bool colorimetry = false;
    bool prediction = false;
    bool any() const { return sampling || peaks || colorimetry || prediction; }
};

// Section texts, each starting with its "**Header..." line.
std::string SamplingSectionText(const TraceSampling& sampling, const std::string& path, const std::string& comment);
std::string PeakSectionText(const PeakBlock& peaks, const std::string& comment);
std::string ColorimetrySectionText(const ColorimetryBlock& colorimetry, const TraceSampling& sampling,
                                   const std::string& comment);
std::string PredictionSectionText(const PlsResults& pls, const std::string& comment);
// One constituent row of a prediction table, ended by LF; k within 0..kMaxConstituents-1.
std::string PlsRowText(const PlsResults& pls, int k);

// Writes a whole trace file: the sections asked for in the order sampling, peaks, colorimetry, prediction,
// the end marker and every point; with no section the plain two-column file. The file is replaced in one
// step. 1 written; 0 after the message "Error. Could not write header." or "Error. Could not write trace
// data." (caption "file write error").
int WriteTraceFile(const std::string& path, const std::string& comment, const float* x, const float* y, int count,
                   const TraceSections& sections, const TraceSampling& sampling, const PeakBlock& peaks,
                   const ColorimetryBlock& colorimetry, const PlsResults& pls);

// The plain two-column file of the points whose x holds data; 1/0, no message.
int WriteXYPairs(const float* x, const float* y, int count, const std::string& path);

// Up to `count` 32-bit floats from the start of a binary file (fewer when the file is shorter); 1/0.
int ReadBinaryFloats(std::vector<float>& destination, int count, const std::string& path);

// Reads a trace file: x and y (at most `maxPoints` points; `cut`, when given, says whether data lines
// followed them) and the header text, the lines up to and including the one holding "**HeaderEnd**". 1 read
// (a header without its end gives no points); 0 when the file cannot be opened or read. With
// `numericRowsOnly` a line that does not begin with a number ends the data too: the response files of a
// calibration set end with a key line ("FPScaler=...") that is no point. A last data line the file's end
// cuts (no line end after it) is left out, and `lastLineCut`, when given, says so. Values are read as written:
// a data line that is not a pair of numbers ("nan", "inf", a word, a row without its y) makes the read 0, and
// `notRead`, when given, says which line; only a title line before the first point (as other programs write
// their columns' names) is passed over.
int ReadTraceFile(std::vector<float>& x, std::vector<float>& y, const std::string& path, int& count,
                  std::string* headerText, bool numericRowsOnly = false, bool* cut = nullptr,
                  int maxPoints = kTraceFileMaxPoints, bool* lastLineCut = nullptr, std::string* notRead = nullptr);

// The value of `key` in a file's header block (first 4096 characters); 1 found, 0 not.
int FindHeaderValue(const std::string& path, const std::string& key, std::string& value);

// The value of `key` where it stands as a whole key in header text; false (value empty) when absent.
bool FindHeaderKey(const std::string& text, const std::string& key, std::string& value, size_t* position = nullptr);

// Fills a header from header text: the text of a trace file (extension "dat") or an SPC file's log
// ("spc"). Missing keys leave defaults; nothing fails.
void ParseTraceHeader(TraceHeader& header, const std::string& text, const std::string& extension);
