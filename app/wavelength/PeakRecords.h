#pragma once
// The driver's peak table as the calibration code reads it, and the peaks as line positions.
#include <vector>

#include "vrn32/PeakRecord.h"

namespace calibration {

using PeakRecord = vrn32::PeakRecord;
using PeakTable = vrn32::PeakTable;

// The view's peak-position setting: which stored position counts as the peak's.
enum class PeakPositionMode { Maximum = 0, FwhmCentre = 1, Centroid = 2, PolyFitCentre = 3 };

// The position of a peak by the mode. The driver's records carry no polynomial-fit centre: that mode reads
// the FWHM centre, as every mode the original did not name does.
double PeakPosition(const PeakRecord& record, PeakPositionMode mode);

// The peaks of a table (its count kept within 0..150).
std::vector<PeakRecord> PeaksOf(const PeakTable& table);

// A peak as the verification sees it: its wavelength, FWHM in nm and the nm per pixel there.
struct LinePeak {
    double wavelength = 0;
    double fwhm = 0;
    double nmPerPixel = 1;
};

}  // namespace calibration
