#pragma once
// The verification reports of the calibration dialogs and of "Verify All Lines": each source's peaks against
// its check lines, shown as text and, on OK, saved as a wavelength check file.
#include <functional>
#include <string>
#include <vector>

#include "LineVerification.h"
#include "SourceTraces.h"

namespace calibration {

// Shows a report in the text dialog with the caption; true on OK (the text may have been edited).
using ShowReport = std::function<bool(const std::string& caption, std::string& text)>;

// One source's report: shown, then on OK saved where the user chooses ("Save %s Line Wavelength Check Data").
// The path written, empty when nothing was.
std::string ReportSourceVerification(const std::string& sourceName, const std::vector<VerifyRow>& rows,
                                     const ShowReport& show);

// The names of the check sources' traces for "Verify All Lines": the setup file path without the last two
// characters of its name.
SourceTraceNames VerifyTraceNames(const std::string& setupPath);

// "Verify All Lines" over a calibrated axis: every check source whose trace is found gets its report.
// Returns the number of sources reported.
int VerifyAllLines(CalibrationView& view, const SourceTraceNames& names, const HardwareDescriptor& descriptor,
                   const std::vector<float>& axis, const ShowReport& show);

// "Output Ver. Files": with the fit of the points applied to each calibration source's stored peaks (at
// their pixels: peaks found on a calibrated axis are taken back to pixels through it), the check lines of the
// check source of the same index. False when the fit cannot be made.
bool OutputVerificationFiles(const LineCollection& lines, PeakPositionMode mode, const HardwareDescriptor& descriptor,
                             int lastPixel, const ShowReport& show);

}  // namespace calibration
