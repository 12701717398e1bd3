/*
 * Connects the analysis displays to their host view: it registers the menu commands, refreshes the
 * displays on each view update, and fills trace headers before a save. Settings come from the
 * first device's record through TakeDeviceSettings, and results collect in members such as
 * m_PeakBlock and m_Colorimetry, which the drawing methods share. Views of kind 3 work per device
 * and keep colorimetry in the device records, while other kinds evaluate one device into the
 * view's own record. PLS work is passed to the owned prediction object.
 */
#include "ViewAnalysis.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>

#include "DeviceState.h"
#include "DriverTable.h"
#include "PlsPredict.h"
#include "Resource.h"
#include "ui/Dialog.h"
#include "TraceHeader.h"
#include "ui/WinApp.h"

// Registration is a separate step from construction, so code that creates CViewAnalysis directly
// must call AddCommands itself. Returning the pointer does not move the object, so the address
// captured by the command handlers stays valid.
std::unique_ptr<CViewExtension> MakeViewAnalysis(CAnalysisHost& view, AnalysisSeams seams) {
    auto analysis = std::make_unique<CViewAnalysis>(view, std::move(seams));
    analysis->AddCommands();
    return analysis;
}

// The prediction object receives a reference to a view analysis still under construction: members
// declared after m_Pls are not initialised yet, so its constructor must not read them.
CViewAnalysis::CViewAnalysis(CAnalysisHost& view, AnalysisSeams seams)
    : m_View(view), m_Seams(std::move(seams)), m_Pls(std::make_unique<CPlsPrediction>(*this)) {}

int CViewAnalysis::RunDialog(ui::CDialog& dialog) {
    return m_Seams.runDialog ? m_Seams.runDialog(dialog) : dialog.DoModal();
}

// Defined here because the header only forward-declares CPlsPrediction, and deleting it through
// unique_ptr needs the complete type.
CViewAnalysis::~CViewAnalysis() = default;

// Not a snapshot: the pointer leads into the prediction object owned here, so a caller must copy
// what it needs beyond that object's life.
const PlsResults* CViewAnalysis::Prediction() const {
    return &m_Pls->m_Results;
}

bool CViewAnalysis::PredictionSectionWanted() const {
    return m_Pls->m_SectionWanted;
}

// The header gets the results only when the prediction succeeds; otherwise header.pls keeps what
// it had.
void CViewAnalysis::PredictTraceForSave(int trace, TraceHeader& header) {
    if (m_Pls->PredictPlsGuarded(trace, false)) header.pls = m_Pls->m_Results;
}

// The handlers capture this and read the state when they run, not when registered, so this object
// must outlive the host's use of them.
void CViewAnalysis::AddCommands() {
    m_View.AddAnalysisCommand(ID_PEAK_DETECTION, [this] { OnPeakDetection(); });
    m_View.AddAnalysisCommand(ID_PROCESS_PEAKS, [this] { OnProcessPeaks(); });
    m_View.AddAnalysisCommand(ID_CIE_COLORIMETRY, [this] { OnCieColorimetry(); });
    m_View.AddAnalysisCommand(ID_COLOR_RENDERING_INDEX, [this] { OnColorRenderingIndex(); });
    m_View.AddAnalysisCommand(ID_LAB_COLORIMETRY, [this] { OnLabColorimetry(); });
    m_View.AddAnalysisCommand(ID_REXID_LOAD_BASIS, [this] { OnLoadBasis(); });
    m_View.AddAnalysisCommand(ID_REXID_SAVE_BASIS, [this] { OnSaveBasis(); });
    m_View.AddAnalysisCommand(ID_REXID_BASIS_SETTINGS, [this] { OnBasisSettings(); });
    m_View.AddAnalysisCommand(ID_REXID_FIND_MATCH, [this] { OnFindMatch(); });
    m_View.AddAnalysisCommand(ID_REXID_ADD_TRACE, [this] { OnAddTrace(); });
    m_View.AddAnalysisCommand(ID_REXID_REMOVE_TRACE, [this] { OnRemoveTrace(); });
    m_View.AddAnalysisCommand(ID_REXID_SHOW_GRAPH, [this] { OnShowGraph(); });
    m_View.AddAnalysisCommand(ID_SHOW_RESULTS, [this] { ToggleShowResults(); });
    m_View.AddAnalysisCommandUI(ID_SHOW_RESULTS, [this](ui::CCmdUI& ui) {
        // m_MatchResult starts at -1, which keeps the command disabled until a match has set a
        // result of 0 or more.
        ui.Enable(m_MatchResult >= 0);
        ui.SetCheck(m_ResultsShown);
    });
    m_View.AddAnalysisCommand(ID_PLS_PREDICT, [this] { m_Pls->OnPlsPredict(); });
    m_View.AddAnalysisCommandUI(ID_PLS_PREDICT,
                                [this](ui::CCmdUI& ui) { ui.Enable(!m_Pls->m_Results.VEVFilename.empty()); });
    // TraceSelected is read at the click, so a selection made after registration counts.
    m_View.AddAnalysisCommand(ID_PLS_PREDICT_DISPLAY,
                              [this] { m_Pls->PredictPlsGuarded(m_Pls->m_Results.TraceSelected, true); });
    m_View.AddAnalysisCommandUI(ID_REXID_SHOW_GRAPH, [this](ui::CCmdUI& ui) {
        ui.Enable();
        ui.SetCheck(m_GraphShown ? 1 : 0);
    });
}

void CViewAnalysis::AnalyseTraceForSave(int trace, bool peaks, bool colorimetry, TraceHeader& header) {
    if (peaks) {
        // The peak search settings are the view's; the found peaks are the trace's.
        PeakBlock block = m_PeakBlock;
        // The search works on a copy, so saving another trace does not replace the peaks shown in
        // the view, and a failed search leaves header.peaks alone.
        if (ComputePeaks(trace, block)) header.peaks = block;
    }
    if (colorimetry) {
        // This step does overwrite the view's own m_Colorimetry; the header is then filled from
        // it, with the header array's size setting the count.
        PrepareTraceColorimetry(trace, false);
        std::copy_n(m_Colorimetry.values, header.colorimetry.values.size(), header.colorimetry.values.begin());
    }
}

void CViewAnalysis::TakeDeviceSettings() {
    const DeviceState* d = Device(0);
    if (!d) return;
    PeakBlock header;
    const std::span<const float> kept = d->PeakBlock();
    // Copies only the settings ahead of the peak list, and no more than the device kept. With a
    // shorter source, the remaining fields stay as a new PeakBlock has them.
    std::memcpy(static_cast<void*>(&header), kept.data(),
                std::min(kept.size_bytes(), offsetof(PeakBlock, peaks)));
    m_BaselineMode = header.BaseType;
    m_BaselineThreshold = header.BaseThresh;
    // The word after the baseline threshold holds the second threshold as a float.
    std::memcpy(&m_SecondThreshold, &header.reserved, sizeof m_SecondThreshold);
    m_PeakThreshold = header.pkThresh;
    m_MinSlope = header.DyDxMin;
    m_OnlinePeaks = d->MiscFlags[7] != 0;

    const ColorimetryRecord record = DeviceColorimetry(*d);
    // Rendering indices switch colorimetry on too: ColorOn 0 with CriOn 1 gives m_CieOn 1 and
    // m_CriOn 1.
    m_CieOn = m_OnlineColorimetry = d->ColorOn != 0 || d->CriOn != 0;
    m_CriOn = m_OnlineCri = d->CriOn != 0;
    m_Observer = d->Observer;
    m_CriIlluminant = d->CriIlluminant;
    m_CriTemperature = d->CriTemperature;
    m_CieIlluminant = static_cast<int16_t>(record.Illuminant());
    // A temperature of zero or less counts as not set and keeps the current value, initially 6500.
    if (record.values[colour::RefIllumTemp] > 0)
        m_CieTemperature = static_cast<float>(record.values[colour::RefIllumTemp]);
    m_RefL = static_cast<float>(record.values[colour::RefL]);
    m_RefA = static_cast<float>(record.values[colour::RefA]);
    m_RefB = static_cast<float>(record.values[colour::RefB]);
}

// Leaves out untouched when it returns false.
bool CViewAnalysis::RenderingIndices(std::array<float, 9>& out) const {
    if (!m_CriMeasured) return false;
    out = m_CriValues;
    return true;
}

void CViewAnalysis::OnViewUpdate() {
    // Runs first because it may clear the chart's labels; later steps can then draw theirs again.
    AnnotateSaturation();
    m_Pls->OnViewUpdate();
    if (RexidLoaded()) {
        FindMatch(m_View.GetTraceY(0), m_View.CountTracePoints(0));
        DrawMatchDisplay();
    }
    if (m_OnlinePeaks && m_View.AnalysisChart()) {
        if (m_View.ViewKind() == 3) {
            BuildPeakTable();
        } else if (ComputePeaks(m_PeakTrace, m_PeakBlock)) {
            AnnotatePeaks(-1, true);
        }
    }
    if (m_OnlineColorimetry || m_OnlineCri) {
        const int devices = EvaluatedDevices();
        for (int k = 0; k < devices; ++k) {
            DeviceState* d = Device(k);
            const DriverTable* t = Driver(k);
            if (!d || !t) continue;
            ColorimetryRecord record;
            // With several devices each needs its own record, which is stored in the device below;
            // a single device writes straight into the view's record.
            ColorimetryRecord& block = m_View.ViewKind() == 3 ? record : m_Colorimetry;
            t->Call(&DriverTable::VRN_GetColorimetryEx, block.values, &d->ColorOn, &d->Observer, &d->CriOn,
                    &d->CriIlluminant, &d->CriTemperature, m_OnlineCri ? m_CriValues.data() : nullptr);
            m_ColourMeasured = true;
            // Once set, the flag survives later updates without rendering indices, since
            // m_CriValues still holds the earlier ones.
            m_CriMeasured = m_CriMeasured || m_OnlineCri;
            if (m_View.ViewKind() == 3) StoreDeviceColorimetry(*d, record);
        }
        AnnotateColorimetry();
    }
}

bool CViewAnalysis::Saturated() const {
    return m_View.SpectrumSaturated();
}

DeviceState* CViewAnalysis::Device(int k) const {
    return m_View.ViewDevice(k);
}

const DriverTable* CViewAnalysis::Driver(int k) const {
    return m_View.ViewDriver(k);
}

// Views of other kinds give 1 whatever their device list holds. For kind 3 the count is clamped,
// so -1 becomes 0 and the caller's loop does not run.
int CViewAnalysis::EvaluatedDevices() const {
    return m_View.ViewKind() == 3 ? std::clamp(m_View.ViewDeviceCount(), 0, kViewDevices) : 1;
}

void CViewAnalysis::RedrawChart() {
    m_View.Redraw();
}
