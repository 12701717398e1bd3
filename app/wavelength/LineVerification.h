#pragma once
// Line verification: the peaks of a line-source spectrum against a table of known line wavelengths, with
// the error of each line in nanometres and pixels and the peak's width, and the report texts built from it.
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "PeakRecords.h"
#include "WavelengthFit.h"

namespace calibration {

// The built-in line tables of the verification commands, by their type numbers; the calibration peaks (type
// 2) come from the driver's auto-calibration configuration instead.
enum class LineTableType { Xe = 0, Hg = 1, CalPeaks = 2, ShortHg = 3 };
const std::vector<float>& BuiltInLineTable(LineTableType type);

// At most this many rows are kept.
constexpr size_t kMaxVerifyRows = 50;
// A peak farther than this from its line does not match it.
constexpr double kMaxLineDistanceNm = 5.0;

// One table line examined; the other values are -1 when no peak matched it.
struct VerifyRow {
    double line = 0;
    int peak = -1;
    double measured = -1, errorNm = -1, errorPix = -1, fwhm = -1;
};

// The spectrum view's verification: from the last line at or below the first peak, each line takes the
// nearest peak within 5 nm inside its window (midpoints to the neighbouring lines; the trace's first x and
// the device's last wavelength at the table's ends); it stops after the table or at the first line above the
// last peak plus twice the device's mean wavelength step. Without peaks every line is reported missing.
std::vector<VerifyRow> VerifyLines(const std::vector<float>& lines, const std::vector<LinePeak>& peaks,
                                   double traceFirstX, double deviceLastX, double meanStep);

// The calibration dialogs' verification: lines up to the first 0, reported from the last line not above the
// first peak - 2 nm up to the last peak + 2 nm; the windows' outer ends are the axis ends.
std::vector<VerifyRow> VerifySourceLines(const std::vector<float>& lines, const std::vector<LinePeak>& peaks,
                                         double axisLow, double axisHigh);

// The local wavelength step of an axis at w: the step below the first value at or above w.
double LocalWavelengthStep(const std::vector<float>& axis, double w);

// Peaks of an uncalibrated trace through a fit: wavelength, FWHM and nm per pixel by the fit's dispersion at
// each peak's position. `toPixel` takes a position on the trace's axis to a pixel number when the trace is
// not on pixels.
std::vector<LinePeak> LinePeaksThroughFit(const std::vector<PeakRecord>& peaks, PeakPositionMode mode,
                                          const CalCoefficients& k,
                                          const std::function<double(double)>& toPixel = nullptr);
// Peaks of a calibrated trace: positions are wavelengths already, widths stay as they are, nm per pixel from
// the axis spacing there.
std::vector<LinePeak> LinePeaksOnAxis(const std::vector<PeakRecord>& peaks, PeakPositionMode mode,
                                      const std::vector<float>& axis);

// Screen reports (CR LF rows). Types 0, 1 and 3 of the spectrum view's commands:
std::string VerifyScreenReport(LineTableType type, const std::vector<VerifyRow>& rows);
// The internal-source calibration's: with the calibration peaks' positions at the last calibration.
std::string CalPeaksScreenReport(const std::vector<VerifyRow>& rows, const std::vector<float>& lastPositions,
                                 double averageShift, double totalShift);
// The calibration dialogs' report of one source.
std::string SourceScreenReport(const std::string& sourceName, const std::vector<VerifyRow>& rows);

// The texts appended to a saved wavelength check file.
std::string VerifyFileText(LineTableType type, const std::vector<VerifyRow>& rows, const std::tm& time);
std::string CalPeaksFileText(const std::vector<VerifyRow>& rows, const std::vector<float>& lastPositions,
                             double averageShift, double totalShift, double boardC, const std::tm& time);
std::string SourceFileText(const std::string& sourceName, const std::vector<VerifyRow>& rows,
                           const std::tm& time);

// Captions and save-dialog titles of the view's verification reports.
const char* VerifyCaption(LineTableType type);
const char* VerifySaveTitle(LineTableType type);

// Appends to a report file; false when it cannot be opened or written.
bool AppendReportFile(const std::string& path, const std::string& text);

// The local time now, from the clock in force.
std::tm ReportTimeNow();

}  // namespace calibration
