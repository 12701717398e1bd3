#pragma once
// The kinetic text export read back: a first line of x values (wavelengths) after a label field, then one
// line per sample, a label field (time or sample name) and the sample's y values, every value tab-ended.
// Lines are as long as the export makes them. A trace file that Trace Logging wrote (a headed ASCII trace, or
// a plain two-column one) is read as the first sample of the run the logger wrote after it.
#include <string>
#include <vector>

// The most x values a kinetic file gives: as many as the spectrum view's trace arrays hold.
constexpr int kKineticAsciiMostPoints = 4194304;

// Reads samples first .. first+count-1 (fewer when the file, or the run of logged files, ends) after the x
// line: x holds the point count of values, y the samples read one after the other. 1 read; 0 when the file
// cannot be opened, its x line is missing or holds no number, or a sample line holds something that is not a
// number or a count of values other than the x line's (a logged file: one that cannot be read, holds no
// point or lies on another axis than the first).
// A sample line the file's end cuts (no line end after it) is left out, and `cut`, when given, says so. A
// logged trace file is taken whole or refused: one cut in a line or holding a value that is no number makes
// the read 0, and `why`, when given, names the file and what it holds. With count 0 only the x line (or the
// first logged file) is read: what a caller checks before it asks which samples to show.
int ReadKineticAsciiFile(std::vector<float>& x, std::vector<float>& y, const std::string& path, int& points,
                         int& samples, int first, int count, bool* cut = nullptr, std::string* why = nullptr);
