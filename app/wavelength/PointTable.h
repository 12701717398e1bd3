#pragma once
// The calibration point table as the line editor shows and takes it back: "pixel, wavelength, weight" rows
// of tab- or comma-separated text.
#include <string>
#include <vector>

#include "WavelengthFit.h"

namespace calibration {

std::string PointTableText(const std::vector<CalPoint>& points);

// Rows split at line ends, cells at tabs and commas; a row whose first cell is no number is skipped; a
// missing or unreadable wavelength or weight reads as 1, a weight of 0 or less as 1; at most 150 points.
std::vector<CalPoint> ParsePointTable(const std::string& text);

// Rows of cells as the editors split them, every row padded with "0.0" cells to the widest.
std::vector<std::vector<std::string>> SplitEditorRows(const std::string& text);
// The number a cell starts with; false when it starts with none.
bool ReadNumberCell(const std::string& cell, double& value);

}  // namespace calibration
