/*
 * Plots the noise of each point over the newest spectra of a device's fill buffer, and lets trace
 * files be laid beside that curve. OnInitialUpdate asks for the population and builds the chart;
 * OnUpdate then counts arriving spectra and recomputes when a whole population is in, while
 * OnResetStats starts the count afresh. Each of them goes through FillDevice, which checks the
 * device's counts before the buffer is read. m_X and m_Y hold the subsets one after another, the
 * measured curve first, and TakeChartCounts must follow whatever adds or removes a subset.
 */
#include "BufferStatsView.h"

#include <algorithm>
#include <cctype>
#include <new>

#include "ChartTransfer.h"
#include "DeviceState.h"
#include "GraphFile.h"
#include "Lumo32App.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "Resource.h"
#include "StatusPane.h"
#include "TextFields.h"
#include "TraceFile.h"
#include "TraceFileNames.h"
#include "ViewDialogs.h"
#include "chart/ChartProperties.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"

namespace {

// What the buffer view opens and saves, said with a file it does not take.
constexpr const char* kTraceExtensions =
    "a trace is .dat or a numbered extension (.000-.999), a graph .g00-.g99.";

constexpr int kBufferChartId = 1006;
constexpr size_t kTitleChars = 255;

// Gives the extension without its dot, "dat" for run.dat. The empty case is kept apart because
// substr(1) on an empty string throws.
std::string Extension(const std::string& path) {
    const std::string ext = plat::SplitPath(path).ext;
    return ext.empty() ? ext : ext.substr(1);
}

}  // namespace

CBufferView::CBufferView() {
    // The nothrow form gives null instead of an exception. Both arrays are kept or neither, so the
    // other methods need to test only m_X.
    m_X.reset(new (std::nothrow) float[kSpectrumPoints]);
    m_Y.reset(new (std::nothrow) float[kSpectrumPoints]);
    if (!m_X || !m_Y) {
        m_X.reset();
        m_Y.reset();
        plat::MessageBox(kBufferViewMemoryMessage, "malloc error", plat::MB_OK);
        return;
    }
    // Until a curve is computed the arrays hold the no-value marker, and that is what the chart is
    // sent when it is built before enough spectra are in.
    std::fill_n(m_X.get(), kSpectrumPoints, kNoValueMarker);
    std::fill_n(m_Y.get(), kSpectrumPoints, kNoValueMarker);
    // A window left without its graph says why to every pick of its menu.
    auto withGraph = [this](void (CBufferView::*command)()) {
        // The chart is tested when the command is picked, not here: it does not exist yet while
        // the constructor runs.
        return [this, command] {
            if (m_Chart)
                (this->*command)();
            else
                SayInStatusBar(m_NoGraph);
        };
    };
    OnCommand(ID_RESET_STATS, withGraph(&CBufferView::OnResetStats));
    OnCommand(ID_CHANGE_POPULATION_SIZE, withGraph(&CBufferView::OnChangePopulationSize));
    OnCommand(ID_SAVE_TRACE, withGraph(&CBufferView::OnSaveTrace));
    OnCommand(ID_STATS_OPEN_TRACE, withGraph(&CBufferView::OnOpenTrace));
    OnCommand(ID_STATS_CLOSE_TRACE, withGraph(&CBufferView::OnCloseTrace));
}

void CBufferView::SayWaiting(int spectraIn) {
    // A curve once drawn stays without a message over it while the next population is collected.
    if (m_CurveShown) return;
    SayWaitingFor(plat::CrtFormat(
        "Collecting the population: %d of %d spectra in the fill buffer.\nThe standard deviation is drawn "
        "when all %d are in.",
        std::clamp(spectraIn, 0, m_Population), m_Population, m_Population));
}

// The flag set here silences SayWaiting and lets OnSaveTrace write. OnResetStats clears it again.
void CBufferView::CurveDrawn() {
    m_CurveShown = true;
    SayWaitingFor("");
}

// The trace readers and CloseChartTrace work on the chart itself, so the two members go stale
// after them. SendData multiplies the two to know how much to send, and OnSaveTrace takes its
// length from m_Points.
void CBufferView::TakeChartCounts() {
    m_SubsetCount = ChartGetInt(m_Chart, chartprop::Subsets);
    m_Points = ChartGetInt(m_Chart, chartprop::Points);
}

void CBufferView::AddNoiseSpec() {
    // The reader tells a missing or unreadable file itself, naming it; the measured curve stays as it is.
    ReadAsciiFile(m_Chart, plat::MakePath("", ProgramFolder(), "noise spec", ".dat"), m_X.get(), m_Y.get(),
                  ChartGetInt(m_Chart, chartprop::Subsets), m_Headers);
}

void CBufferView::OnCloseTrace() {
    if (!m_Chart || !m_X) return;
    CloseChartTrace(m_Chart, m_X.get(), m_Y.get(), m_Headers);
    TakeChartCounts();
}

void CBufferView::OnOpenTrace() {
    if (!m_Chart || !m_X || !m_SpectrumView) return;
    plat::TraceOpenRequest request;
    request.files.title = "Open Trace";
    request.files.defaultExt = "dat";
    request.files.filter =
        "Trace (*.dat)|*.dat|Trace (*.0*)|*.0*|Trace (*.1*)|*.1*|Trace (*.2*)|*.2*|Trace (*.3*)|*.3*|"
        "Trace (*.4*)|*.4*|Trace (*.5*)|*.5*|Trace (*.6*)|*.6*|Trace (*.7*)|*.7*|Trace (*.8*)|*.8*|"
        "Trace (*.9*)|*.9*|Graph (*.g*)|*.g*|All Files (*.*)|*.*||";
    request.files.initialDir = m_SpectrumView->LastTraceFolder();
    request.files.flags = plat::OFN_FILEMUSTEXIST | plat::OFN_ALLOWMULTISELECT | plat::OFN_EXPLORER;
    // Slot 0 belongs to the measured curve, so a destination starts at 1. The answer is clamped
    // again below before it is used as an index.
    request.destinationLimit = std::clamp(m_SubsetCount, 1, kMaxTraces - 1);
    const std::optional<plat::TraceOpenResult> chosen = plat::Prompts().ChooseTraceFiles(request);
    if (!chosen || chosen->paths.empty()) return;
    const plat::PathParts parts = plat::SplitPath(chosen->paths.front());
    // The folder is remembered before any file is read, so it is kept even if none of them can be
    // taken.
    m_SpectrumView->SetLastTraceFolder(parts.drive + parts.dir);
    int slot = std::clamp(chosen->destinationTrace, 1, kMaxTraces - 1);
    for (const std::string& path : chosen->paths) {
        // Once the slots are used up, the files left in the selection are not read.
        if (slot >= kMaxTraces) break;
        const std::string ext = Extension(path);
        if (AllDigits(ext) || Lower(ext) == "dat") {
            // The reader said why a file was not taken.
            ReadAsciiFile(m_Chart, plat::ResolvePath(path), m_X.get(), m_Y.get(), slot, m_Headers);
            ++slot;
        } else if (IsGraphExtension(ext)) {
            // A graph file can bring several traces, so the slot moves on by the number the import
            // returns.
            slot += ImportGraphFileTraces(m_Chart, plat::ResolvePath(path), m_X.get(), m_Y.get(), 0, -1, slot,
                                          false);
        } else {
            plat::MessageBox(plat::ResolvePath(path) + " was not opened: " + kTraceExtensions, "error",
                             plat::MB_OK);
        }
    }
    TakeChartCounts();
    RedrawViewChart(m_Chart);
}

void CBufferView::OnSaveTrace() {
    if (!m_Chart || !m_X || !m_SpectrumView) return;
    // Without a curve the arrays hold only markers or the zeros of a reset, which would make a
    // file of no measurement.
    if (!m_CurveShown) {
        plat::MessageBox("There is no standard deviation curve to save yet.\r\n" + WaitingFor(),
                         "Save ASCII Trace(s)", plat::MB_OK);
        return;
    }
    plat::FileDialogRequest request;
    request.save = true;
    request.title = "Save ASCII Trace(s)";
    request.filter = "Trace (*.dat)|*.dat|All Files (*.*)|*.*||";
    request.defaultExt = "dat";
    request.fileName = "Trace 0";
    std::optional<std::string> chosen = plat::Prompts().ChooseFile(request);
    if (!chosen) return;
    std::string path = *chosen;
    const std::string ext = Extension(path);
    if (!ext.empty()) {
        if (!AllDigits(ext) && Lower(ext) != "dat" && !IsGraphExtension(ext)) {
            plat::MessageBox(
                std::string("Illegal extension.\r\n") + plat::ResolvePath(path) + ": " + kTraceExtensions,
                "error", plat::MB_OK);
            return;
        }
    } else {
        // The name changes here, run becoming run.dat, so whether that file exists is asked for
        // the new name. Yes goes on and overwrites, No asks for another name, and Cancel writes
        // nothing.
        path += ".dat";
        if (plat::FileExists(path)) {
            const int answer =
                plat::MessageBox(plat::CrtFormat("File %s exists. Do you wish to overwrite?", path.c_str()),
                                 "File Exists", plat::MB_YESNOCANCEL);
            if (answer == plat::IDCANCEL) return;
            if (answer == plat::IDNO) {
                plat::FileDialogRequest again = request;
                again.title = "Save File";
                again.fileName = path;
                std::optional<std::string> other = plat::Prompts().ChooseFile(again);
                if (!other) return;
                path = *other;
            }
        }
    }
    // Only the first m_Points values are written, which is the measured curve; loaded traces lie
    // behind it and are left out. The peak, colorimetry and PLS blocks are passed empty.
    TraceSections sections;
    sections.sampling = true;
    // A failed write says so itself.
    if (WriteTraceFile(path, "", m_X.get(), m_Y.get(), std::max(m_Points, 0), sections,
                       m_SpectrumView->MakeTraceSampling(), PeakBlock{}, ColorimetryBlock{}, PlsResults{}))
        SayInStatusBar("Standard deviation curve saved to " + plat::ResolvePath(path) + ".");
}

const DeviceState* CBufferView::FillDevice() {
    if (!m_X || !GetDocument() || !m_SpectrumView) return nullptr;
    const DeviceState* d = SpectrumViewDevice(m_SpectrumView);
    if (!d || d->FillBuffer().empty() || d->LiveSpectrum().empty()) return nullptr;
    // The product is taken in 64 bits, since 100000 points by 50000 spectra would overflow an int
    // and could slip past the limit.
    m_Device = m_SpectrumView->ViewDeviceIndex(0);
    // Counts that promise more than the buffer holds are refused, not read.
    if (d->NumPoints <= 0 || d->FillCount < 0 ||
        int64_t(d->NumPoints) * int64_t(d->FillCount) > int64_t(kSpectrumPoints))
        return nullptr;
    return d;
}

// Needs FillCount to be at least the population, or the start would lie before the buffer. With
// 1024 points, 40 spectra and a population of 32 it starts at 8 x 1024 = 8192. The values of one
// point lie a whole spectrum apart, hence the stride p.
void CBufferView::ComputeCurve(const DeviceState& d) {
    const int p = d.NumPoints, c = d.FillCount;
    const float* newest = d.FillBuffer().data() + static_cast<size_t>(p) * static_cast<size_t>(c - m_Population);
    for (int i = 0; i < p; ++i) {
        m_X[i] = d.LiveSpectrum()[i];
        m_Y[i] = ComputeValueStatistics(newest + i, m_Population, p).stdDev;
    }
}

void CBufferView::OnInitialUpdate() {
    const DeviceState* d = FillDevice();
    if (!d) return;
    CStatisticsDlg dialog(this);
    dialog.m_Population = m_Population;
    if (dialog.DoModal() != plat::IDOK) {
        // Cancel opens no window.
        m_Cancelled = true;
        return;
    }
    // The population, subset count and points must be set before BuildChart, which sends them to
    // the chart. A full buffer is computed first too, so that the new chart starts with its curve.
    m_Population = dialog.m_Population;
    m_SubsetCount = 1;
    m_Points = d->NumPoints;
    const bool full = d->FillCount >= m_Population;
    if (full) ComputeCurve(*d);
    const int spectraIn = d->FillCount;
    BuildChart();
    AddNoiseSpec();
    m_ChartBuilt = 1;
    TakeChartCounts();
    if (full)
        CurveDrawn();
    else
        SayWaiting(spectraIn);
}

void CBufferView::BuildChart() {
    NewChart(kBufferChartId);
    ChartHandle c = m_Chart;
    SetChartStart(c);
    std::string title = m_SpectrumView->Chart() ? ChartGetString(m_SpectrumView->Chart(), chartprop::Title) : "";
    // Only the borrowed title is cut to 255 characters; the suffix is added after the cut and so
    // is never lost.
    title = title.substr(0, kTitleChars) + " Standard Deviation";
    ChartSetString(c, chartprop::Title, title);
    ChartSetString(c, chartprop::Subtitle, plat::CrtFormat("%d", m_Population));
    ChartSetString(c, chartprop::YLabel, "rms");
    ChartSetString(c, chartprop::XLabel, "wavelength");
    SetChartLook(c);
    ChartSetInt(c, chartprop::AllowHotSpots, 1);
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
    // After a last count of 40, a restarted buffer with 3 spectra sets the mark to 3, and with a
    // population of 32 the curve is computed again at 35.
    if (c < m_LastCount) {
        // The buffer started again: wait for N new spectra.
        m_LastCount = c;
        SayWaiting(0);
        return;
    }
    // With the last computation at 40 and a population of 32, a count of 71 still waits and 72
    // computes. As the mark is never negative, passing this test also gives ComputeCurve the
    // spectra it needs.
    if (c - m_LastCount < m_Population) {
        SayWaiting(c - m_LastCount);
        return;
    }
    m_LastCount = c;
    m_Points = d->NumPoints;
    ComputeCurve(*d);
    // The chart gets its point count before the data, so that the length SendData works out agrees
    // with it.
    ChartSetInt(m_Chart, chartprop::Points, m_Points);
    SendData();
    CurveDrawn();
}

void CBufferView::OnResetStats() {
    const DeviceState* d = FillDevice();
    if (!d || !m_Chart) return;
    // Spectra already in the buffer no longer count: the next curve needs a whole population
    // counted from here.
    m_LastCount = m_SeenCount = d->FillCount;
    m_Points = d->NumPoints;
    // A flat zero line replaces the old curve, so no noise from before the reset stays on view.
    for (int i = 0; i < m_Points; ++i) {
        m_X[i] = d->LiveSpectrum()[i];
        m_Y[i] = 0.0f;
    }
    ChartSetInt(m_Chart, chartprop::Points, m_Points);
    SendData();
    // The last subset is taken off and the reference curve read in again from its file.
    OnCloseTrace();
    AddNoiseSpec();
    TakeChartCounts();
    // Must come before SayWaiting, which returns at once while a curve counts as shown.
    m_CurveShown = false;
    SayWaiting(0);
}

void CBufferView::OnChangePopulationSize() {
    if (!FillDevice() || !m_Chart) return;
    CStatisticsDlg dialog(this);
    dialog.m_Population = m_Population;
    if (dialog.DoModal() != plat::IDOK) return;
    m_Population = dialog.m_Population;
    ChartSetString(m_Chart, chartprop::Subtitle, plat::CrtFormat("%d", m_Population));
    // A count begun for the old population means nothing for the new one, so collecting starts
    // over. The reset fetches the device again itself, and no pointer is held across the dialog.
    OnResetStats();
}
