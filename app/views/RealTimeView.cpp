/*
 * Turns the document's update notices into a scrolling time history. OnInitialUpdate asks for the
 * settings, fixes the channel count and calls BuildChart, which lays out a history filled with
 * no-value cells; each later OnUpdate writes one sample per channel into m_X and m_Y and appends
 * them. m_ChannelCount ties the chart's subsets, the labels and the order of m_Y together, and
 * m_SampleCount supplies the x value. m_SpectrumView has to be set before the initial update,
 * since without it no chart is built.
 */
#include "RealTimeView.h"

#include "Resource.h"

#include <QWidget>
#include <algorithm>
#include <sstream>
#include <vector>

#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "ViewDialogs.h"
#include "chart/ChartProperties.h"
#include "plat/Prompt.h"

namespace {

constexpr int kRealTimeChartId = 1001;
// The names stand in the order OnUpdate writes the values into m_Y, statistics before readings; a
// change to one order needs the same change in the other, or the curves carry wrong labels.
constexpr const char* kStatisticsLabels = "Std. Dev.\tMinimum\tMaximum\tMean Value";
constexpr const char* kDiagnosticLabels = "Board Temp C\tArray Temp C\tTEC Amperes\tExtTemp";

}  // namespace

CRealTimeView::CRealTimeView() {
    OnCommand(ID_SAVE_TRACE, [this] { ExportChartData(m_Chart); });
}

void CRealTimeView::OnInitialUpdate() {
    if (!GetDocument() || !m_SpectrumView) return;
    m_Device = std::max(m_SpectrumView->ViewDeviceIndex(0), 0);

    CRealtimeSettingsDlg dialog(this);
    dialog.m_Diagnostic = m_ShowDiagnostic;
    dialog.m_Statistics = m_ShowStatistics;
    dialog.m_HistoryLength = m_HistoryLength;
    dialog.m_Predicted = m_ShowPredicted;
    if (dialog.DoModal() != plat::IDOK) {
        // OpenView reads this flag after the initial update and destroys the new frame, so the
        // chart is not built here.
        m_Cancelled = true;
        return;
    }
    m_ShowDiagnostic = dialog.m_Diagnostic;
    m_ShowStatistics = dialog.m_Statistics;
    m_HistoryLength = dialog.m_HistoryLength;
    m_ShowPredicted = dialog.m_Predicted;
    // Predicted values need a prediction that gives some; without one the chart would stay empty.
    if (m_ShowPredicted && PredictedCount() == 0) {
        // Reached with the default settings when nothing is predicted. Turning on the readings
        // when neither other group was chosen keeps the channel count above zero.
        m_ShowPredicted = 0;
        if (!m_ShowStatistics && !m_ShowDiagnostic) m_ShowDiagnostic = 1;
        plat::MessageBox(std::string("No prediction gives values to plot. The time history shows ") +
                             (m_ShowStatistics && m_ShowDiagnostic ? "the trace statistics and the unit's readings"
                              : m_ShowStatistics                  ? "the trace statistics"
                                                                  : "the unit's temperatures and cooler current") +
                             " instead.",
                         "Time History", plat::MB_OK);
    }
    // Prediction replaces the other two groups instead of joining them. Otherwise statistics and
    // readings add up: both chosen give 4 + 4 = 8 channels.
    m_ChannelCount = m_ShowPredicted ? PredictedCount() : (m_ShowStatistics ? 4 : 0) + (m_ShowDiagnostic ? 4 : 0);
    BuildChart();
}

int CRealTimeView::PredictedCount() const {
    const PlsResults* p = m_SpectrumView ? m_SpectrumView->Prediction() : nullptr;
    // No spectrum view, no prediction or a negative count gives 0, which callers take as nothing
    // to plot.
    return p ? std::clamp(p->NumConstituents, 0, kMaxConstituents) : 0;
}

// Joins the names with tabs, the separator BuildChart splits at, and makes the same choice of
// groups as m_ChannelCount does.
std::string CRealTimeView::ChannelLabels() const {
    if (m_ShowPredicted) {
        const PlsResults* p = m_SpectrumView ? m_SpectrumView->Prediction() : nullptr;
        std::string names;
        for (int i = 0; p && i < m_ChannelCount; ++i) names += (i ? "\t" : "") + p->Constituent[static_cast<size_t>(i)];
        return names;
    }
    if (m_ShowStatistics && m_ShowDiagnostic) return std::string(kStatisticsLabels) + "\t" + kDiagnosticLabels;
    if (m_ShowStatistics) return kStatisticsLabels;
    if (m_ShowDiagnostic) return kDiagnosticLabels;
    return {};
}

void CRealTimeView::BuildChart() {
    NewChart(kRealTimeChartId);
    ChartHandle c = m_Chart;
    SetChartStart(c);
    ChartSetString(c, chartprop::Title, "Time History");
    ChartSetString(c, chartprop::Subtitle, "");
    ChartSetString(c, chartprop::YLabel, "");
    ChartSetString(c, chartprop::XLabel, "sample");
    SetChartLook(c);
    for (auto [property, value] : {std::pair{chartprop::AllowHotSpots, 1},
                                   {chartprop::ShowAnnotations, 0},
                                   {chartprop::AllowDataHotSpots, 1}})
        ChartSetInt(c, property, value);
    ChartSetInt(c, chartprop::Subsets, m_ChannelCount);
    ChartSetInt(c, chartprop::Points, m_HistoryLength);

    std::istringstream labels(ChannelLabels());
    std::string label;
    std::vector<int> legend;
    // Stops at the channel count or when the names run out, so the legend and the shown subsets
    // list just the channels that got a label.
    for (int i = 0; i < m_ChannelCount && std::getline(labels, label, '\t'); ++i) {
        ChartSetIndexedString(c, chartprop::SubsetLabel, i, label.c_str());
        legend.push_back(i);
    }
    ChartSetArray(c, chartprop::LegendSubsets, legend.data(), static_cast<int>(legend.size()));
    std::vector<int> shown(legend);
    ChartSetArray(c, chartprop::ShownSubsets, shown.data(), static_cast<int>(shown.size()));

    const double ymin = m_ShowPredicted ? -200.0 : -15.0, ymax = m_ShowPredicted ? 200.0 : 55.0;
    ChartSetInt(c, chartprop::YScaleMode, chartprop::ManualScale);
    ChartSetArray(c, chartprop::YMin, &ymin, 1);
    ChartSetArray(c, chartprop::YMax, &ymax, 1);
    // The full width is laid out from the start, so the curves grow from left to right until the
    // history is full.
    const double xmin = 0.0, xmax = m_HistoryLength;
    ChartSetInt(c, chartprop::XScaleMode, chartprop::ManualScale);
    ChartSetArray(c, chartprop::XMin, &xmin, 1);
    ChartSetArray(c, chartprop::XMax, &xmax, 1);

    // One no-value cell per channel and sample, such as 8 * 100 = 800, keeps the unfilled part
    // from being drawn; ExportChartData skips those points too.
    const float none = static_cast<float>(kChartNoValue);
    const int cells = m_ChannelCount * m_HistoryLength;
    ChartSetData(c, chartprop::XData, 0, cells, nullptr, &none);
    ChartSetData(c, chartprop::YData, 0, cells, nullptr, &none);
    ChartReinitialize(c);
    ChartResetImage(c, 0, 0);
    m_SampleCount = 0;
    SayWaitingFor(
        "No sample yet: the time history takes one of each channel at every new spectrum.\nScan to "
        "fill it.");
}

void CRealTimeView::OnUpdate(ui::CView*, long, void*) {
    auto* doc = dynamic_cast<CLumo32Doc*>(GetDocument());
    if (!doc || !m_SpectrumView || !m_Chart) return;
    const std::optional<ViewDeviceRef> device = m_SpectrumView->ViewDeviceAt(0);
    if (!device) return;
    m_Device = device->index;

    // Prediction may start, or change its constituents, after the chart was built.
    if (m_ShowPredicted && PredictedCount() != m_ChannelCount) {
        // The number of subsets is set in BuildChart alone, so a new count needs a new chart. The
        // samples taken so far are dropped and counting restarts at 0.
        m_ChannelCount = PredictedCount();
        BuildChart();
    }
    // Every channel of one update shares the same x, the number of samples taken before it.
    for (int i = 0; i < kRealTimeChannels; ++i) m_X[i] = static_cast<float>(m_SampleCount);
    const DeviceState& d = device->device;
    // A reading the unit has no sensor for draws no point.
    const auto reading = [](float value) {
        return value == kNoSensorReading ? static_cast<float>(kChartNoValue) : value;
    };
    const float diagnostic[4] = {reading(d.BoardC), reading(d.ArrayC), reading(d.TECA), reading(d.OpticC)};
    int next = 0;
    if (m_ShowStatistics) {
        const ValueStatistics s =
            ComputeValueStatistics(m_SpectrumView->GetTraceY(0), m_SpectrumView->CountTracePoints(0));
        for (float v : {s.stdDev, s.minimum, s.maximum, s.mean}) m_Y[next++] = v;
    }
    if (m_ShowDiagnostic)
        for (float v : diagnostic) m_Y[next++] = v;
    // Starts again at m_Y[0], over anything the statistics or readings just put there, because the
    // chart then has subsets for the constituents alone.
    if (m_ShowPredicted) {
        const PlsResults* p = m_SpectrumView->Prediction();
        for (int i = 0; p && i < m_ChannelCount && i < p->NumConstituents; ++i)
            m_Y[i] = static_cast<float>(p->PredValue[static_cast<size_t>(i)]);
    }

    ChartSetArray(m_Chart, chartprop::AppendX, m_X, 1);
    ChartSetArray(m_Chart, chartprop::AppendY, m_Y, 1);
    // With a history of 100 this happens once, at the hundredth sample. Under the fixed range of 0
    // to 100, later samples would run off the right edge.
    if (++m_SampleCount == m_HistoryLength) ChartSetInt(m_Chart, chartprop::XScaleMode, 0);
    SayWaitingFor("");
    RedrawViewChart(m_Chart);
}
