#pragma once
// The board library's smaller file helpers: DF1 spectrum files (a short numbered-line text header, then the
// values as 32-bit floats or as text lines), the size-and-time text of a file, and the data-field texts of a
// document stored under "Data Header" of an INI file.
#include <cstddef>
#include <string>

#include "vrn32/UnitState.h"

namespace vrn32nt {

struct Df1Header {
    bool binary = true;  // DF1B: raw floats follow; DF1A: one "%g" line per value
    std::string comment;
    std::string text;  // the second text (line 220)
    float firstX = 0, lastX = 0, step = 0;
};

// The header lines as WriteDF1Header stores them (CR LF line ends, the X values "%.6g", a blank line last).
std::string Df1HeaderText(const char* path, const Df1Header& header);
// The header and `count` values, written to a temporary name and renamed. 1 on success.
int WriteDF1File(const char* path, const Df1Header& header, const float* y, int count);
// Reads at most `capacity` points: X from the header's first value and step, Y from the data. 1 when the file
// was read (a short file gives the points it holds); 0 when it cannot be opened, is no DF1 file, or its first
// X, last X and step give no point count (zero or non-finite step); then nothing is written to x, y or count.
int ReadDF1File(float* x, float* y, const char* path, int* count, int capacity);

// "%ld Bytes  %s": the size and the last-access time in the 26-character date text ("Wed Jan 02 02:03:55
// 1980\n"). 1; 0 and an empty text when the file cannot be examined.
int FileInfoText(const char* path, std::string& text);

// Under "Data Header" of `iniPath`: the document's X and Y titles and the texts of its data fields.
void WriteDataHeaderFields(const vrn32::UnitState& unit, const char* iniPath, int document);

}  // namespace vrn32nt
