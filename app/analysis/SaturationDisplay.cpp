// The saturation annotation and the "Show Results" switch of the spectrum view.
#include "AppSettings.h"
#include "ChartLabels.h"
#include "RawSaturation.h"
#include "ViewAnalysis.h"
#include "chart/ChartProperties.h"

namespace {

constexpr int kMagenta = 0xFF00FF;
constexpr int kLargeText = 800;
// Where a label is kept when it should not be seen: below every plotted range.
constexpr double kHiddenX = 20.0, kHiddenY = -100030.0;

}  // namespace

// Returns 1 when a count above the ceiling comes first, -1 when a 0 does, else 0 with the largest value; -2
// without somewhere to put it. The values are raw counts.
int CheckSaturation(const float* values, int count, float* maximum) {
    if (!maximum) return -2;
    const RawCountsScan scan = ScanRawSaturation(values, count > 0 ? size_t(count) : 0);
    if (scan.first != Saturation::None) return scan.first == Saturation::High ? 1 : -1;
    *maximum = count > 0 ? scan.maximum : 0.0f;
    return 0;
}

void CViewAnalysis::AnnotateSaturation() {
    ChartHandle c = m_View.AnalysisChart();
    if (!c) return;
    const int on = Saturated() ? 1 : 0;
    const bool changed = on != m_SaturationShown;
    m_SaturationShown = on;
    if (!changed && !(on && (m_PeakLabelCount > 0 || m_MatchDisplayOn))) return;
    ClearChartLabels(c);
    const AppSettings* settings = m_View.ProgramSettings();
    const bool calibrationEdition = settings && settings->Calversion == kCalibrationEdition;
    const int ownSize = m_MatchDisplayOn ? kLargeText : m_PeakLabelTextSize;
    ChartSetInt(c, chartprop::LabelTextSize, on && !calibrationEdition ? kLargeText : ownSize);
    double x = kHiddenX, y = kHiddenY;
    if (m_ResultsShown) {
        const AxisRange r = m_View.ScaleRange();
        x = r.xmin + 0.1 * (r.xmax - r.xmin);
        y = r.ymax - 0.5 * (r.ymax - r.ymin);
    }
    const int type = 0, colour = kMagenta;
    ChartSetIndexedDouble(c, chartprop::LabelX, 0, x);
    ChartSetIndexedDouble(c, chartprop::LabelY, 0, y);
    ChartSetData(c, chartprop::LabelType, 0, 1, &type, nullptr);
    ChartSetData(c, chartprop::LabelColour, 0, 1, &colour, nullptr);
    ChartSetIndexedString(c, chartprop::LabelText, 0, on ? "|lSaturated" : "");
    ChartSetInt(c, chartprop::LabelsShown, 1);
}

void CViewAnalysis::ToggleShowResults() {
    m_ResultsShown = m_ResultsShown ? 0 : 1;
    if (m_ResultsShown) {
        DrawMatchDisplay();
        return;
    }
    ChartHandle c = m_View.AnalysisChart();
    if (!c) return;
    ClearChartLabels(c);
    ChartSetInt(c, chartprop::LabelsShown, 0);
    RedrawChart();
}
