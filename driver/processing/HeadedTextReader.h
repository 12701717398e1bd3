#pragma once
// Reader of the driver's headed two-column text files (calibration tables, linearization and reference
// files): an optional block of header lines ended by "**HeaderEnd**", then X and Y columns.
namespace vrn32 {

// Points read at most; the arrays given to the reader hold at least this many elements.
constexpr int kHeadedFileMaxPoints = 16383;

// Reads the X and Y columns of fileName into x and y (kHeadedFileMaxPoints elements each) and the point count
// into count. Returns 1 on success (an empty file is a success with no points), 0 when the file cannot be
// opened or a read fails.
int ReadHeaderedTextFile(float* x, float* y, const char* fileName, int* count);
// The same storing at most `capacity` points (x and y hold that many) and counting every point of the file
// into pointsInFile (may be null), so that a caller can say how many did not fit.
int ReadHeaderedTextFile(float* x, float* y, const char* fileName, int* count, int capacity, long* pointsInFile);

}  // namespace vrn32
