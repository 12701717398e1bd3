#pragma once
// The kinetic text export read back: a first line of x values (wavelengths) after a label field, then one
// line per sample, a label field (time or sample name) and the sample's y values, every value tab-ended.
#include <string>
#include <vector>

// The longest line the export writes.
constexpr size_t kKineticAsciiLineChars = 65535;

// Reads samples first .. first+count-1 (fewer when the file ends) after the x line: x holds the point count
// of values, y the samples read one after the other. 1 read; 0 when the file cannot be opened, its x line is
// missing, too long or holds no number, or a sample line is too long, holds something that is not a number
// or a count of values other than the x line's.
int ReadKineticAsciiFile(std::vector<float>& x, std::vector<float>& y, const std::string& path, int& points,
                         int& samples, int first, int count);
