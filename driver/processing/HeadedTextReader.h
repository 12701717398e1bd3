#pragma once
// Reader of the driver's headed two-column text files (calibration tables, linearization and reference
// files): an optional block of header lines ended by "**HeaderEnd**", then X and Y columns.
#include <string>

namespace vrn32 {

// Points read at most; the arrays given to the reader hold at least this many elements.
constexpr int kHeadedFileMaxPoints = 16383;

// Reads the X and Y columns of fileName into x and y and the point count into count. Returns 1 on success (an
// empty file is a success with no points), 0 when the file cannot be opened or read, or is refused.
//
// Values are taken as written or the file is refused, with `notRead` (when given) saying why and at which
// line, as a phrase that follows the file's name: a row that is not two numbers ("nan", "inf", a row short of
// its y), a last row the file's end cuts (no line end), a row of numbers after the line that ended the data,
// or more points than `capacity` while `pointsInFile` is not given. The data ends at a blank line or a line
// that does not begin with a number (a key line such as "FPScaler=" or "CalPixels" behind a level table); a
// line of column titles before the first row is passed over. With `pointsInFile` the reader stores at most
// `capacity` points and counts every point of the file, so that the caller can say how many did not fit.
int ReadHeaderedTextFile(float* x, float* y, const char* fileName, int* count,
                         int capacity = kHeadedFileMaxPoints, long* pointsInFile = nullptr,
                         std::string* notRead = nullptr);

}  // namespace vrn32
