#pragma once
// The one judge of a wavelength calibration's layout, whoever brings it: the calibration file at bring-up,
// Load Calibration File and the calibration export's arrays. A layout is taken only when its pixel windows lie
// on the detector, deliver the points it gives the sample channel, name pixels the detector has and carry a
// wavelength axis; whatever passes can be saved with the setup and brought up from it again.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Compensation.h"
#include "vrn32/UnitState.h"

namespace vrn32 {

struct CalibrationLayout {
    struct Window {
        int32_t first = 0, last = -1;
    };
    std::array<Window, 3> windows{};
    int32_t numPtsUsed = 0, numPtsLive = 0;
    int32_t descending = 0;
    std::vector<float> wavelengths;  // the table's points in processing order
    std::vector<int16_t> pixels;     // the pixel of each point; empty when the windows give them
};

// A layout, or why it cannot be taken: a phrase that follows the file's name ("holds 3 rows ...").
struct JudgedLayout {
    CalibrationLayout layout;
    std::optional<std::string> fault;
    int rows = 0;  // of the file, when one was read
};

// A calibration file: table rows (wavelength, pixel number; or window form when the first two pixel numbers
// are equal), the three windows' rows and the order row.
JudgedLayout JudgeCalibrationFile(const UnitState& unit, const char* fileName);
// Arrays of `count` points: wavelengths and their pixels; the windows are the first pixel to the fifth from
// last, then the last four in pairs.
JudgedLayout JudgeCalibrationArrays(const UnitState& unit, const float* wavelengths, const int16_t* pixels,
                                    int count, int descending);

// Takes a judged layout: windows, offsets, point counts, order, pixel index and both wavelength tables.
void ApplyCalibrationLayout(UnitState& unit, const CalibrationLayout& layout);

// Dual beam on: the first pixel window is the sample, the other two its reference channel; off: the three
// windows are the sample, as the bring-up and the pixel calibration lay them out. Then the axis, trace 0 and
// the offset compensation follow. Nothing changes while an auto-calibration routine runs; false then.
bool SetupDualbeamLayout(UnitState& unit, int flag, IntegrationCounter counter);

// "Load Failed", the file and why, and that the calibration in use stays.
void ReportRefusedCalibration(const char* fileName, const std::string& fault);

}  // namespace vrn32
