#pragma once
// "Process Peaks": the peaks of a set of trace files, each resampled onto the view's axis, measured against
// the eleven lines of the xenon lamp; one row per file (its header values and the measured line positions)
// is appended to a text file named after the first file with the extension "xe".
#include <array>
#include <string>
#include <vector>

#include "LineVerification.h"
#include "TraceHeader.h"

// The calibration lines, nm, in order.
constexpr int kProcessPeaksLineCount = 11;
extern const std::array<float, kProcessPeaksLineCount> kProcessPeaksLines;

// The line match table of one trace's peaks. From the start line (the highest line not above the first
// peak's left base; the last line when that base lies at or above it) upward, each line takes the peak whose
// FWHM centre is nearest to it inside its window (midpoints to the neighbouring lines, the axis ends beyond
// the first and last line); it stops after the last line or where the next line lies above the last peak's
// right base. Only matched lines are rows: line, measured, measured - line and the peak's index.
std::vector<calibration::VerifyRow> MatchPeakLines(const PeakBlock& peaks, double axisFirst, double axisLast);

// One row of the output: the header values `TraceFile`, `Date`, `Time`, `SerialNo`, `BoardDegC` and `ExtV`
// of the trace's header text, each followed by a tab, then each matched line's measured wavelength "%.3f\t",
// then "\n".
std::string PeakMatchRowText(const std::string& headerText, const std::vector<calibration::VerifyRow>& rows);

// Whether a selected file is processed: its extension is all digits or "dat" (any case).
bool IsProcessedTraceFile(const std::string& path);

// The output file: the first selected file's folder and name with the extension "xe".
std::string ProcessPeaksOutputPath(const std::string& firstPath);

// The open dialog's filter: the trace file extensions and the graph extensions .g0 to .g4.
std::string ProcessPeaksFilter();
