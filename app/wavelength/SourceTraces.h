#pragma once
// The elemental traces of a unit's line sources ("<setup folder><base name><element key>.0") and their peak
// tables: taken from the live trace when the device's setup is that source's, else from the trace file,
// which the user is asked to locate when it is missing or not valid.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "GeometrySearch.h"
#include "HardwareDescriptor.h"
#include "PeakRecords.h"

namespace calibration {

// The file chooser's filter for a source's trace: elemental traces, or any file.
inline constexpr const char* kElementalTraceFilter = "Elemental Trace (*.0)|*.0|All Files (*.*)|*.*||";

// The peak search settings of the view that a source's setup file gives back.
struct PeakSearchSettings {
    int baselineMode = 0;
    float baselineThreshold = 0, secondThreshold = 0, peakThreshold = 0, minSlope = 0;
};

// What the calibration commands need of the spectrum view.
class CalibrationView {
  public:
    virtual ~CalibrationView() = default;
    // Opens a trace file into the view and makes it the trace the peaks are taken from; false when it is not
    // a valid trace.
    virtual bool OpenTrace(const std::string& path) = 0;
    // Clears the view's trace reference: the live trace counts.
    virtual void UseLiveTrace() = 0;
    virtual PeakSearchSettings PeakSearch() const = 0;
    virtual void SetPeakSearch(const PeakSearchSettings& settings) = 0;
    // The view's peak table of its current trace, computed afresh; and the table as it stands, to give back.
    virtual PeakTable BuildPeakTable() = 0;
    virtual PeakTable CurrentPeakTable() const = 0;
    virtual void SetPeakTable(const PeakTable& table) = 0;
    virtual PeakPositionMode PositionMode() const = 0;
};

// Where a device's source traces lie: its setup file's folder and base name, and the setup in use.
struct SourceTraceNames {
    std::string setupFolder;  // drive and directory
    std::string baseName;
    std::string currentSetupPath;
};

// The peak table of one source's trace (its stem lowercased, files found whatever their case); nothing when
// the source has no element key or its trace was not found (after the messages).
std::optional<PeakTable> SourcePeakTable(CalibrationView& view, const SourceTraceNames& names,
                                         const std::string& sourceName, const PeakSearchSettings& kept);

// The stored peak tables as the line search takes them: positions by the view's position mode, maxima; on a
// calibrated unit turned from its axis (`axis`, the x of each entry of `pixelIndex`) into pixel numbers.
SourcePeaks SourcePeaksOf(const PeakTable& table, PeakPositionMode mode, const std::vector<float>& axis,
                          const std::vector<int16_t>& pixelIndex);

// The base name of a unit's source traces from the name of its setup file (lowercased): a setup saved while
// one of the descriptor's sources was measured ends in that source's element key, which the trace names add
// again.
std::string SourceBaseName(const std::string& setupName, const HardwareDescriptor& read);

// True when a unit's axis is not the plain pixel axis: any two neighbours differ by other than 1.
bool AxisIsCalibrated(const std::vector<float>& x);

// "Get Lines from Source": the questions, every calibration source's peaks, the line search; the view's peak
// settings and peak table are given back afterwards. The points are replaced only when the search found every
// line.
struct LineCollection {
    std::vector<std::optional<PeakTable>> storedTables;  // per calibration source, kept between runs
    // The unit's axis and pixel numbers the stored tables' positions were taken to pixels through.
    std::vector<float> tableAxis;
    std::vector<int16_t> tablePixels;
    std::vector<CalPoint> points;
    HardwareDescriptor best;
};
bool GetLinesFromSource(CalibrationView& view, const SourceTraceNames& names, const HardwareDescriptor& read,
                        const std::vector<float>& axis, const std::vector<int16_t>& pixelIndex,
                        LineCollection& lines);

}  // namespace calibration
