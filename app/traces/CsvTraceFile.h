#pragma once
// A trace from another program as a CSV file: one x,y pair a line, separated by a comma or a semicolon, with
// an optional first line of column names. Where the semicolon separates, a comma in a number is its decimal
// sign ("400,5;1,25"), as spreadsheets write it where the comma is the decimal sign.
#include <string>
#include <vector>

// Reads the pairs of a CSV file, at most `maxPoints` (`cut`, when given, says that more followed). Values are
// read as written: a line that is not two numbers (a value "nan", a row short of its y, a third column)
// makes the read 0 and `notRead` says which line; a blank line holds no value and is passed over. A last line
// the file's end cuts (no line end after it) is left out, and `lastLineCut` says so. 0, `notRead` empty,
// when the file cannot be opened or read.
int ReadCsvTraceFile(std::vector<float>& x, std::vector<float>& y, const std::string& path, int maxPoints,
                     bool* cut, bool* lastLineCut, std::string& notRead);
