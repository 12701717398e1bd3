#pragma once
// The manual wavelength calibration: without a descriptor, the user names one peak and its line, and the
// lines of a built-in or typed table are paired with further peaks whose spacing gives a plausible
// dispersion; the pairs are edited as text, fitted and written out.
#include <cstdint>
#include <string>
#include <vector>

#include "WavelengthFit.h"

namespace calibration {

// A line table row: flag 1 always used, -1 never, 0 used when its peak passes the width test.
struct LineRow {
    int flag = 0;
    float wavelength = 0;
    float widthLimit = 10.0f;
};

enum class LineSourceKind { HgAr = 0, Xe = 1, Custom = 2 };
const char* SourceKindText(LineSourceKind kind);  // "HgAr", "Xe", "Custom"

const std::vector<LineRow>& HgArLineTable();
const std::vector<LineRow>& XenonLineTable();

// Every number of the text (split at line ends, tabs and commas; the "0.0" of an empty cell excepted) as a
// row, at most 150, in ascending order.
std::vector<LineRow> ParseCustomLineTable(const std::string& text);

// A peak of the view's table as the pairing walk sees it.
struct ManualPeak {
    double position = 0;
    double amplitude = 0;
    int firstIndex = 0, lastIndex = 0;  // its points on the dialog's x and y arrays
};

// One line paired with a peak.
struct ManualLine {
    int peak = -1;
    double wavelength = 0;
    double position = 0;
    double amplitude = 0;
    LineSourceKind kind = LineSourceKind::HgAr;
    bool used = true;
    double fitted = 0;
};

// The width test: from the peak's first point move right while y is below 0.8 of its amplitude, from its
// last point left likewise; the line is used when the x distance between the two points stays within the
// limit. Indices outside the arrays are clamped into them.
bool PassesWidthTest(const std::vector<float>& x, const std::vector<float>& y, const ManualPeak& peak,
                     float limit);

struct PairingInputs {
    const std::vector<LineRow>* table = nullptr;
    LineSourceKind kind = LineSourceKind::HgAr;
    const std::vector<ManualPeak>* peaks = nullptr;
    int startPeak = 0;
    double startWavelength = 0;
    double minSpread = 0, maxSpread = 0;
    const std::vector<float>* x = nullptr;  // the dialog's resampled spectrum for the width test
    const std::vector<float>* y = nullptr;
    // The peaks' positions are wavelengths (the unit is calibrated): each is paired with the line nearest it.
    bool wavelengthAxis = false;
};

// Appends the pairs of the walk to `lines` (at most 150 in all). Once two pairs are made, a line more than
// 5 nm from where their dispersion puts a peak is not paired with it: the peak is another light's line.
// The messages when the table is too short, the lines are full or the walk would pass 150. False when
// nothing was paired for one of those reasons.
// On a wavelength axis a line and a peak are paired when each is the other's nearest and they lie within
// 5 nm; the start peak and line play no part.
bool PairLinesWithPeaks(const PairingInputs& in, std::vector<ManualLine>& lines);

// Why the used lines give no calibration, or empty: two lines out of order (the one at the higher pixel has
// the lower wavelength), or a fitted axis at 0 nm or below at its first or last pixel.
std::string ManualFitRefusal(const std::vector<ManualLine>& pixelLines, const CalCoefficients& k,
                             double firstPixel, double lastPixel);

// The line editor's text and its reading back.
std::string ManualLinesText(const std::vector<ManualLine>& lines);
std::vector<ManualLine> ParseManualLines(const std::string& text);

// The pixel number at a position on the device's x axis: `axis` holds the x value of each entry of `pixels`
// (the driver's wavelength array), ascending; linear between entries and beyond the ends. Peaks are found on
// the axis the view shows, which on a calibrated unit is in nm, while the model is fitted over pixel numbers.
// Without an axis the position is taken as a pixel number.
double PixelAtPosition(const std::vector<float>& axis, const std::vector<int16_t>& pixels, double position);
// The other way: the axis value at a pixel number, linear between entries and beyond the ends.
double PositionAtPixel(const std::vector<float>& axis, const std::vector<int16_t>& pixels, double pixel);

// The used lines whose fitted wavelength lies more than `limitPixels` from their line, with their error in nm.
// A line is centred to a fraction of a pixel, so a larger residual means a line paired with the wrong peak.
struct ManualResidual {
    double wavelength = 0, error = 0;
};
std::vector<ManualResidual> ManualResidualsOver(const std::vector<ManualLine>& pixelLines, const CalCoefficients& k,
                                                double limitPixels);
// The same of the points of a fit (the automatic calibration's).
std::vector<ManualResidual> ResidualsOver(const std::vector<CalPoint>& points, const CalCoefficients& k,
                                          double limitPixels);
// The question when lines lie off the fit: which, and their errors; true to go on (also with none off).
bool AcceptResidualsOver(const std::vector<ManualResidual>& over);

// What the residuals of a fit do not tell: a fit of four terms through a handful of lines meets them all, a
// line paired with the wrong peak included, and may bend away beyond them. Each used line is left out of the
// fit in turn: its error against the fit of the others (which never saw it), and how far leaving it out moves
// the fit at the axis ends beyond the lines.
struct ManualFitTrust {
    int used = 0;
    bool known = false;  // five used lines or more: the others fix a fit for each one left out
    double rms = 0, largest = 0, largestAt = 0;  // nm
    double linesLow = 0, linesHigh = 0;          // the used lines' span, nm
    double axisLow = 0, axisHigh = 0;            // the fit at the first and the last pixel, nm
    double movesLow = 0, movesHigh = 0;          // the most one line less moves the fit at each end, nm
    double pixelLow = 0, pixelHigh = 0;          // nm per pixel at each end
    double pixelAtLargest = 0;                   // nm per pixel at the line of the largest error
};
ManualFitTrust AssessManualFit(const std::vector<ManualLine>& pixelLines, const CalCoefficients& k,
                               double firstPixel, double lastPixel);
ManualFitTrust AssessFit(const std::vector<CalPoint>& points, const CalCoefficients& k, double firstPixel,
                         double lastPixel);
// The assessment as lines of text ("\r\n" after each).
std::string ManualFitTrustText(const ManualFitTrust& trust);
// A left-out line's error, or the most one line less moves the fit beyond the lines, exceeds a pixel.
bool ManualFitBendsOutside(const ManualFitTrust& trust);
// The question when the fit bends beyond its lines (the assessment's text); true to go on (also when not).
bool AcceptFitTrust(const ManualFitTrust& trust);

// The manual calibration's output file (before the view's peak table is appended to it).
struct ManualOutputInputs {
    const std::vector<ManualLine>* lines = nullptr;
    CalCoefficients k;
    double minSpread = 0, maxSpread = 0;
    double startPeak = 0, startWavelength = 0;
};
std::string ManualOutputText(const ManualOutputInputs& in);

// The proposed base name of the output files: the setup file name without its extension, cut at its first
// "hg" and then at its first "xe".
std::string ManualOutputBaseName(const std::string& setupFileName);

}  // namespace calibration
