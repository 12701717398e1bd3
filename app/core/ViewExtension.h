#pragma once
// What the spectrum view hands to the analysis displays that live beside it. The view makes them through the
// factory the program was assembled with (ProgramParts) and knows them only as extensions it updates; they
// know the view only through the narrow host below (its traces, axis, devices, chart for annotations, redraw
// and command map).
#include <array>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chart/Chart.h"
#include "ui/CmdTarget.h"

struct AppSettings;
struct DeviceState;
struct DriverTable;
struct RexidEntryPoints;
struct PeakBlock;
struct PlsResults;
struct TraceHeader;

// Entries of a view's device list.
constexpr int kViewDevices = 16;

struct AxisRange {
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};

class CAnalysisHost {
  public:
    virtual ~CAnalysisHost() = default;
    // The view's command map.
    virtual void AddAnalysisCommand(ui::UINT id, std::function<void()> handler) = 0;
    virtual void AddAnalysisCommandUI(ui::UINT id, std::function<void(ui::CCmdUI&)> update) = 0;

    // The chart the displays annotate; null before it is made.
    virtual ChartHandle AnalysisChart() const = 0;
    // 1 one device, 2 joined devices, 3 every device in a table.
    virtual int ViewKind() const = 0;

    // The trace set: start of trace t in the y and x arrays (null when out of range), its valid points.
    virtual const float* GetTraceY(int t) const = 0;
    virtual float* GetTraceX(int t) const = 0;
    virtual int CountTracePoints(int t) const = 0;
    virtual int PointsPerTrace() const = 0;
    virtual int TraceCount() const = 0;
    virtual AxisRange ScaleRange() const = 0;

    // The view's device list: entries and the device record of entry k (null when out of range or without
    // a document), with its driver table index (-1 likewise) and its driver table (null likewise).
    virtual int ViewDeviceCount() const = 0;
    virtual int ViewDeviceIndex(int k) const = 0;
    virtual DeviceState* ViewDevice(int k) const = 0;
    virtual DriverTable* ViewDriver(int k) const = 0;
    // The identification library the document loaded; null without a document.
    virtual const RexidEntryPoints* ViewRexid() const = 0;

    virtual void Redraw() = 0;
    virtual void ResetZoom() = 0;
    virtual void OnZoomDefault() = 0;
    // Whether the last scan found a saturated spectrum.
    virtual bool SpectrumSaturated() const = 0;
    // The program's settings (null without the program).
    virtual AppSettings* ProgramSettings() const = 0;
    // The SPC file image of trace t built by the view's spectrum-file object; empty when it cannot be built.
    virtual std::vector<uint8_t> TraceSpcImage(int t) { (void)t; return {}; }
    // A chosen prediction calibration file: the view's configuration and the document keep it.
    virtual void StorePredictCalFilename(const std::string& path) { (void)path; }
    // The prediction calibration file the view's configuration names (empty: none).
    virtual std::string StoredPredictCalFilename() const { return {}; }
    // The file trace t was read from (empty: none, or no such trace).
    virtual std::string TraceFileName(int t) const { (void)t; return {}; }
    // The view's Savitzky-Golay processing: the method (-1 off) and its point count.
    virtual void SetSavGolProcessing(int method, int points) = 0;
    // Shows or hides the main frame's dialog bar (none without the program).
    virtual void ShowFrameDialogBar(bool shown) = 0;
};

class CViewExtension {
  public:
    virtual ~CViewExtension() = default;
    virtual void OnFirstUpdate() = 0;
    virtual void OnViewUpdate() = 0;
    // The view started from a saved graph and shows it: the displays take back what its chart keeps.
    virtual void OnGraphFileLoaded() {}
    // Before the view draws its chart again, whatever changed its traces.
    virtual void BeforeChartRedraw() {}
    // Before trace `trace` is saved with peak or colorimetry sections: runs those analyses on that trace and
    // puts their results into its header, so the file carries the trace's own tables.
    virtual void AnalyseTraceForSave(int trace, bool peaks, bool colorimetry, TraceHeader& header) {
        (void)trace, (void)peaks, (void)colorimetry, (void)header;
    }
    // The colour rendering indices the view shows (1 to 8, then the average), as saved with a colorimetry
    // section; false when the view computes none.
    virtual bool RenderingIndices(std::array<float, 9>& out) const {
        (void)out;
        return false;
    }
    // The view's peak list (the peak data table shows it); null without peak detection.
    virtual const PeakBlock* Peaks() const { return nullptr; }
    // The view's latest prediction (the real-time view charts it); null without prediction.
    virtual const PlsResults* Prediction() const { return nullptr; }
    // Whether the prediction commands asked for the prediction section in saved and logged traces.
    virtual bool PredictionSectionWanted() const { return false; }
    // Before trace `trace` is saved with the prediction section: predicts it into its header.
    virtual void PredictTraceForSave(int trace, TraceHeader& header) { (void)trace, (void)header; }
};
