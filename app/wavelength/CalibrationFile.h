#pragma once
// The pixel list a calibration is written for and the calibration file (*.cal) the driver reads back: one
// "wavelength<TAB>pixel" row per retained pixel, then the closing rows that carry the readout segments.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "WavelengthFit.h"

namespace calibration {

struct PixelList {
    int firstPixel = 0;            // the word in front of the list
    std::vector<int16_t> entries;  // the device's pixel-index array, one entry per point
    std::vector<int> retained;     // the pixels a calibration file lists
    // The device's own pixel-index array (N entries, N its point count) when the entries were read from a
    // file that holds more: the closing rows are built from it.
    std::vector<int16_t> deviceIndex;
};

// Retains the leading run of strictly rising entries that stays within firstPixel + numPix - 1.
void CountPixelList(PixelList& list, int numPix);

// Keeps the retained pixels whose neighbours' wavelengths reach into start..end nm (so one pixel beyond each
// end stays); nothing changes when start >= end or no pixel would be kept.
void CropPixelList(PixelList& list, const CalCoefficients& k, double start, double end);

// What the closing rows depend on: units that keep their calibration only in the file lay them out apart.
struct CalFileLayout {
    bool calibrationFileOnly = false;
    int detectorPixels = 0;
};

// The file text (CR LF line ends). Nothing when the pixel-index array is too short for the closing rows.
std::optional<std::string> CalibrationFileText(const PixelList& list, const CalCoefficients& k,
                                               const CalFileLayout& layout);

// The manual calibration's form: rows for the given pixel-index entries, closing rows over them, the last one
// without a line end. Cropped, only pixels p with lambda(p + 1) >= start and lambda(p - 1) <= end are
// written and the closing rows are built over the kept entries.
struct CropRange {
    double start = 0, end = 0;
};
std::optional<std::string> IndexCalibrationFileText(const std::vector<int16_t>& entries,
                                                    const CalCoefficients& k, const CalFileLayout& layout,
                                                    const std::optional<CropRange>& crop = std::nullopt);

// Writes the text in one piece (temporary file and rename); false when it cannot be written.
bool WriteCalibrationFile(const std::string& path, const std::string& text);

}  // namespace calibration
