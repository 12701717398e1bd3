#pragma once
// The matrix text files of the contour view: one row of numbers a line, tab separated - a bandwidth scan
// (a line of column names, then rows of a wavelength and a value for each spectrum) and a square matrix (rows
// of values only). A row is its line: a value is never taken from the next line, nor one made up for a row
// short of its values.
#include <optional>
#include <string>
#include <vector>

struct MatrixRows {
    std::vector<float> labels;  // each row's first number, for rows that carry one
    std::vector<float> values;  // the rows' values, row after row
    int rows = 0;
};

// Reads up to `mostRows` rows of `columns` values, each behind a label when `labelled`, after `titleLines`
// lines of names (the first of which must hold at least `columns` + 1 names when labelled). Blank lines hold
// no row. Nothing, with `why` (words after the file's name, naming the row), when the file cannot be opened,
// a row holds another count of numbers or a value that is no finite number, or its last row has no line end
// (the file was cut in it).
std::optional<MatrixRows> ReadMatrixRows(const std::string& path, int titleLines, bool labelled, int columns,
                                         int mostRows, std::string& why);
