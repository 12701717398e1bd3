/*
 * Charts the standard deviation of each pixel over the newest N spectra in a device's fill buffer,
 * N being the population size the user enters. FillDevice guards each entry point: it returns the
 * device only when its buffer and counts are usable. ComputeCurve then fills the two arrays and
 * SendData passes them to the chart. Updates recompute the curve only after N further spectra,
 * counted from m_LastCount, and a reset or a new population size starts that count again.
 */
#include "BufferStatsView.h"

#include <QWidget>
#include <algorithm>
#include <new>

#include "DeviceState.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "Resource.h"
#include "ViewDialogs.h"
#include "plat/NumberText.h"
#include "plat/Prompt.h"

namespace {

constexpr int kBufferChartId = 1006;
constexpr size_t kTitleChars = 255;

}  // namespace

CBufferView::CBufferView() : m_SpectrumView(g_CurrentLumo32View) {
    // If either allocation fails, both arrays are dropped and no command is registered. FillDevice
    // then returns null because m_X is empty, so the other methods do nothing.
    m_X.reset(new (std::nothrow) float[kSpectrumPoints]);
    m_Y.reset(new (std::nothrow) float[kSpectrumPoints]);
    if (!m_X || !m_Y) {
        m_X.reset();
        m_Y.reset();
        plat::MessageBox(kBufferViewMemoryMessage, "malloc error", plat::MB_OK);
        return;
    }
    std::fill_n(m_X.get(), kSpectrumPoints, kNoValueMarker);
    std::fill_n(m_Y.get(), kSpectrumPoints, kNoValueMarker);
    OnCommand(ID_RESET_STATS, [this] { OnResetStats(); });
    OnCommand(ID_CHANGE_POPULATION_SIZE, [this] { OnChangePopulationSize(); });
}

const DeviceState* CBufferView::FillDevice() {
    if (!m_X || !GetDocument() || !m_SpectrumView) return nullptr;
    const DeviceState* d = SpectrumViewDevice(m_SpectrumView);
    if (!d || !d->FillBuffer || !d->LiveSpectrum) return nullptr;
    m_Device = m_SpectrumView->m_DeviceList[0].device;
    // Counts that promise more than the buffer holds are refused, not read.
    if (d->NumPoints <= 0 || d->FillCount < 0 ||
        int64_t(d->NumPoints) * int64_t(d->FillCount) > int64_t(kSpectrumPoints))
        return nullptr;
    return d;
}

// Needs at least m_Population spectra in the buffer, or the start would lie before it; callers
// check this. Spectra lie one after another: with 2048 points, 10 spectra and a population of 4,
// reading starts at 2048 * 6 = 12288. Stepping by p then stays on one pixel through spectra 6 to
// 9.
void CBufferView::ComputeCurve(const DeviceState& d) {
    const int p = d.NumPoints, c = d.FillCount;
    const float* newest = d.FillBuffer.get() + static_cast<size_t>(p) * static_cast<size_t>(c - m_Population);
    for (int i = 0; i < p; ++i) {
        m_X[i] = d.LiveSpectrum[i];
        m_Y[i] = ComputeValueStatistics(newest + i, m_Population, p).stdDev;
    }
}

void CBufferView::OnInitialUpdate() {
    const DeviceState* d = FillDevice();
    if (!d) return;
    CStatisticsDlg dialog(this);
    dialog.m_Population = m_Population;
    // Cancelling leaves the window without a chart, and the update and both commands then return
    // early.
    if (dialog.DoModal() != plat::IDOK) return;
    m_Population = dialog.m_Population;
    m_SubsetCount = 1;
    m_Points = d->NumPoints;
    // With too few spectra the arrays keep their present contents, at first the no-value marker,
    // and the chart is built all the same.
    if (d->FillCount >= m_Population) ComputeCurve(*d);
    BuildChart();
    m_ChartBuilt = 1;
    m_SubsetCount = ChartGetInt(m_Chart, chartprop::Subsets);
    m_Points = ChartGetInt(m_Chart, chartprop::Points);
}

void CBufferView::BuildChart() {
    NewChart(kBufferChartId);
    ChartHandle c = m_Chart;
    SetChartStart(c);
    std::string title = m_SpectrumView->m_Chart ? ChartGetString(m_SpectrumView->m_Chart, chartprop::Title) : "";
    title = title.substr(0, kTitleChars) + " Standard Deviation";
    ChartSetString(c, chartprop::Title, title);
    ChartSetString(c, chartprop::Subtitle, plat::CrtFormat("%d", m_Population));
    ChartSetString(c, chartprop::YLabel, "rms");
    ChartSetString(c, chartprop::XLabel, "wavelength");
    for (auto [property, value] : {std::pair{2632, 0}, {2155, 1}, {2574, 1}, {3090, 0}, {3100, 3}, {3282, 3},
                                   {2180, 1}, {2937, 1}})
        ChartSetInt(c, property, value);
    ChartSetInt(c, chartprop::Subsets, m_SubsetCount);
    ChartSetInt(c, chartprop::Points, m_Points);
    const int shown = 0;
    ChartSetArray(c, chartprop::ShownSubsets, &shown, 1);
    SendData();
}

void CBufferView::SendData() {
    const int values = m_SubsetCount * m_Points;
    ChartSetData(m_Chart, chartprop::XData, 0, values, m_X.get(), nullptr);
    ChartSetData(m_Chart, chartprop::YData, 0, values, m_Y.get(), nullptr);
    RedrawViewChart(m_Chart);
}

void CBufferView::OnUpdate(ui::CView*, long, void*) {
    if (!m_Chart) return;
    const DeviceState* d = FillDevice();
    if (!d) return;
    const int c = d->FillCount;
    m_SeenCount = c;
    if (c < m_LastCount) {
        // The buffer started again: wait for N new spectra.
        m_LastCount = c;
        return;
    }
    // With a population of 5 and the last curve at 10 spectra, a count of 14 waits; 15 computes
    // from spectra 10 to 14 and becomes the new mark.
    if (c - m_LastCount < m_Population) return;
    m_LastCount = c;
    m_Points = d->NumPoints;
    ComputeCurve(*d);
    ChartSetInt(m_Chart, chartprop::Points, m_Points);
    SendData();
}

void CBufferView::OnResetStats() {
    const DeviceState* d = FillDevice();
    if (!d || !m_Chart) return;
    m_LastCount = m_SeenCount = d->FillCount;
    m_Points = d->NumPoints;
    // The curve is flat zero until a full population has arrived after the reset.
    for (int i = 0; i < m_Points; ++i) {
        m_X[i] = d->LiveSpectrum[i];
        m_Y[i] = 0.0f;
    }
    ChartSetInt(m_Chart, chartprop::Points, m_Points);
    SendData();
}

void CBufferView::OnChangePopulationSize() {
    if (!FillDevice() || !m_Chart) return;
    CStatisticsDlg dialog(this);
    dialog.m_Population = m_Population;
    if (dialog.DoModal() != plat::IDOK) return;
    m_Population = dialog.m_Population;
    ChartSetString(m_Chart, chartprop::Subtitle, plat::CrtFormat("%d", m_Population));
    // The reset keeps spectra taken before the change out of the next curve.
    OnResetStats();
}
