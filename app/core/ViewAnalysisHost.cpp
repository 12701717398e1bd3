// The spectrum view as the analysis displays see it.
#include "DeviceState.h"
#include "DialogBar.h"
#include "DriverTable.h"
#include "Lumo32App.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "SpcTraceFile.h"
#include "ui/WinApp.h"

void CLumo32View::AddAnalysisCommand(ui::UINT id, std::function<void()> handler) {
    OnCommand(id, std::move(handler));
}

void CLumo32View::AddAnalysisCommandUI(ui::UINT id, std::function<void(ui::CCmdUI&)> update) {
    OnUpdateCommandUI(id, std::move(update));
}

// Maps a position in the view's list to a document device index, or -1 when the position is
// outside the list or the stored index is outside 0 to kMaxConfiguredDevices - 1. ViewDeviceAt
// relies on this before dereferencing the document's records.
int CLumo32View::ViewDeviceIndex(int k) const {
    if (k < 0 || k >= m_DeviceCount) return -1;
    const int index = m_DeviceList[k].device;
    return index >= 0 && index < kMaxConfiguredDevices ? index : -1;
}

std::optional<ViewDeviceRef> CLumo32View::ViewDeviceAt(int k) const {
    CLumo32Doc* doc = GetDocument();
    const int index = ViewDeviceIndex(k);
    if (!doc || index < 0) return std::nullopt;
    return ViewDeviceRef{index, *doc->Device(index), *doc->Driver(index)};
}

// Entries that do not resolve are skipped, so a position in the result can differ from k; identify
// a device by the index inside its ref.
std::vector<ViewDeviceRef> CLumo32View::ViewDevices() const {
    std::vector<ViewDeviceRef> devices;
    for (int k = 0; k < m_DeviceCount; ++k)
        if (std::optional<ViewDeviceRef> e = ViewDeviceAt(k)) devices.push_back(*e);
    return devices;
}

// The pointer stays valid after the local optional is gone only while ViewDeviceRef refers to the
// document's record; a member holding a copy would leave it dangling. ViewDriver depends on the
// same.
DeviceState* CLumo32View::ViewDevice(int k) const {
    std::optional<ViewDeviceRef> e = ViewDeviceAt(k);
    return e ? &e->device : nullptr;
}

const RexidEntryPoints* CLumo32View::ViewRexid() const {
    CLumo32Doc* doc = GetDocument();
    return doc ? &doc->Rexid() : nullptr;
}

DriverTable* CLumo32View::ViewDriver(int k) const {
    std::optional<ViewDeviceRef> e = ViewDeviceAt(k);
    return e ? &e->driver : nullptr;
}

bool CLumo32View::SpectrumSaturated() const {
    auto* app = ui::AfxGetApp();
    auto* frame = app ? dynamic_cast<CMainFrame*>(app->m_pMainWnd) : nullptr;
    return frame && frame->Saturated();
}

AppSettings* CLumo32View::ProgramSettings() const {
    auto* app = dynamic_cast<CLumo32App*>(ui::AfxGetApp());
    return app ? &app->m_Settings : nullptr;
}

std::vector<uint8_t> CLumo32View::TraceSpcImage(int t) {
    const float* x = GetTraceX(t);
    const float* y = GetTraceY(t);
    CTDatrixDispatch* datrix = Datrix();
    const int n = CountTracePoints(t);
    // The trace arrays reach past the traces in use, so a non-null pointer does not prove that
    // trace t exists: with one trace, t = 5 can still yield pointers, and the m_TraceCount test
    // rejects it.
    if (!x || !y || !datrix || n <= 0 || t >= m_TraceCount) return {};
    // Growth comes first so that entry t exists when the reference is taken.
    GrowTraceHeaders(m_Headers, t);
    const TraceHeader& h = m_Headers[t];
    const SpcLogSections image{false, false, false, true};
    if (!WriteSpcFile(*datrix, MakeTraceSampling(), x, y, n, std::string(), std::string(), image, h.colorimetry,
                      h.peaks, h.pls)) {
        return {};
    }
    return datrix->SaveBlob(-1);
}

void CLumo32View::StorePredictCalFilename(const std::string& path) {
    if (CLumo32Doc* doc = GetDocument(); doc && m_ViewDefinition >= 0 && m_ViewDefinition < kViewDefinitions)
        doc->Definition(m_ViewDefinition)->PredictCalFilename = path;
}

std::string CLumo32View::StoredPredictCalFilename() const {
    const CLumo32Doc* doc = GetDocument();
    if (!doc || m_ViewDefinition < 0 || m_ViewDefinition >= kViewDefinitions) return {};
    return doc->Definition(m_ViewDefinition)->PredictCalFilename;
}

std::string CLumo32View::TraceFileName(int t) const {
    // There may be fewer headers than traces: with three traces and one header, t = 2 passes the
    // trace test and returns empty through the size check.
    if (t < 0 || t >= m_TraceCount || static_cast<size_t>(t) >= m_Headers.size()) return {};
    return m_Headers[static_cast<size_t>(t)].name;
}

void CLumo32View::SetSavGolProcessing(int method, int points) {
    // Any negative method is stored as -1 and leaves the point count alone: (-3, 25) after (2, 11)
    // gives order -1 with 11 points.
    m_DerivativeOrder = method < 0 ? -1 : method;
    if (method >= 0) m_DerivativePoints = points;
}

void CLumo32View::ShowFrameDialogBar(bool shown) {
    auto* app = ui::AfxGetApp();
    auto* frame = app ? dynamic_cast<CMainFrame*>(app->m_pMainWnd) : nullptr;
    if (CDialogBar* bar = frame ? FindDialogBar(*frame) : nullptr) bar->SetShown(shown);
}
