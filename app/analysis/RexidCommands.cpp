// The "Rexid" menu commands and the match display.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "AppSettings.h"
#include "ChartLabels.h"
#include "DeviceState.h"
#include "DriverTable.h"
#include "NoValue.h"
#include "PlsPredict.h"
#include "RexidDlgs.h"
#include "TraceFile.h"
#include "ViewAnalysis.h"
#include "XAxisLabel.h"
#include "chart/ChartProperties.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Profile.h"
#include "plat/Prompt.h"
#include "plat/UserFileOpen.h"
#include "ui/WinApp.h"

namespace {

constexpr const char* kBasisFilter = "Basis (*.bas)|*.bas|All Files (*.*)|*.*||";
constexpr const char* kNotLoaded = "REXID.DLL not loaded. Function not available";
constexpr int kTargetNameChars = 256;
constexpr int kPathChars = 260;
// The longest axis a basis holds.
constexpr int kRexidAxisPoints = 16384;
// Colours hold red in the lowest byte, then green, then blue.
constexpr int kRed = 0x0000FF, kGreen = 0x00FF00;
constexpr int kMatchLabelChars = 48;
// The result display draws one large label in a range where no trace is visible.
constexpr double kResultX = 20.0, kResultY = -100030.0;


// Writes the properties of label i one by one. The text is cut to 48 characters, and a leading
// "|l" counts towards them.
void SetLabel(ChartHandle c, int i, double x, double y, const std::string& text, int colour) {
    const int type = 0;
    ChartSetIndexedDouble(c, chartprop::LabelX, i, x);
    ChartSetIndexedDouble(c, chartprop::LabelY, i, y);
    ChartSetIndexedString(c, chartprop::LabelText, i, text.substr(0, kMatchLabelChars).c_str());
    ChartSetData(c, chartprop::LabelType, i, 1, &type, nullptr);
    ChartSetData(c, chartprop::LabelColour, i, 1, &colour, nullptr);
}

// Whether the trace's values (up to the padding after its last point) differ anywhere.
bool HoldsSignal(const float* y, int count) {
    // The first real value sets both low and high, so the starting zeros do not widen the range.
    // Values {5, marker, 5} give false and {5, 6} give true; an empty trace or one of markers
    // alone gives false.
    bool any = false;
    float low = 0, high = 0;
    for (int i = 0; i < count; ++i) {
        if (y[i] == kNoValueMarker) continue;
        low = any ? std::min(low, y[i]) : y[i];
        high = any ? std::max(high, y[i]) : y[i];
        any = true;
    }
    return any && high > low;
}

// A text cut to fit a library buffer of `chars` characters with its terminator.
std::string Fit(const std::string& text, size_t chars) {
    // With 260 characters the text keeps at most 259. The size must be at least 1, since size_t
    // would wrap around below zero.
    return text.substr(0, chars - 1);
}

// Whether a file is a basis file: every basis file holds the basis settings' section.
bool HoldsBasisSection(const std::string& path) {
    // Section names are compared without regard to case, so "[BASIS]" counts too.
    for (const std::string& section : plat::ProfileSectionNames(path))
        if (strcasecmp(section.c_str(), "Basis") == 0) return true;
    return false;
}

// Why the library did not take a file as a target: it says only that it did not. `axis` is the basis's.
std::string WhyNotAdded(const std::string& path, int targets, const std::vector<float>& axis) {
    // The checks run from the general to the particular, and the first that applies gives the
    // message. Later ones rely on earlier ones: the axes are compared point by point only once the
    // file is known to hold as many points as the basis.
    const int basisPoints = static_cast<int>(axis.size());
    const std::string file = plat::ResolvePath(path);
    if (targets >= kRexidTargets)
        return plat::CrtFormat("The basis holds %d targets, the most it can.", kRexidTargets);
    plat::UniqueFile in = plat::OpenUserFile(file);
    if (!in) return file + " cannot be opened.";
    char head[512];
    // Only the bytes actually read are searched, as a short file fills just part of the buffer.
    const size_t got = std::fread(head, 1, sizeof head, in.get());
    // A spectrum file or any other binary one: the library reads text traces only.
    if (std::memchr(head, '\0', got))
        return file +
               " is not a text trace: Rexid reads ASCII traces (x and y, a line), such as Save ASCII "
               "Trace writes. Save the trace as ASCII (.dat) to add it.";
    std::vector<float> x, y;
    int count = 0;
    bool lastLineCut = false;
    std::string notRead;
    if (!ReadTraceFile(x, y, file, count, nullptr, false, nullptr, kTraceFileMaxPoints, &lastLineCut,
                       &notRead) ||
        count < 1)
        return file + " holds no trace Rexid can read: it needs x and y, a line" +
               (notRead.empty() ? "." : "; its " + notRead + ".");
    if (lastLineCut) return file + " ends in the middle of its last line: the file is cut.";
    // An empty basis has no axis to agree with, so this test and the one below are skipped for it.
    // The axis test allows a relative difference of one millionth: near 1000 that is 0.001, so
    // 1000.0005 passes against 1000 and 1000.01 does not.
    if (targets > 0 && count != basisPoints)
        return plat::CrtFormat("%s holds %d points; the targets of the basis have %d.", file.c_str(), count,
                               basisPoints);
    // The targets share one axis, point for point (the library's own comparison).
    for (int j = 0; targets > 0 && j < count; ++j)
        if (std::fabs(x[j] - axis[j]) > 1e-6f * std::max(std::fabs(x[j]), std::fabs(axis[j])))
            return plat::CrtFormat(
                "%s stands on another axis than the basis: its point %d is at %.7g, the "
                "basis's at %.7g.",
                file.c_str(), j + 1, static_cast<double>(x[j]), static_cast<double>(axis[j]));
    // Reached when none of the checks explains the refusal.
    return file + " was not taken by Rexid.";
}

// A figure of the match display: a ratio over no noise says so instead of "inf", and what rounds to zero
// shows no sign.
std::string MatchFigure(const char* label, float value) {
    if (!std::isfinite(value)) return std::string(label) + "perfect (noise 0)";
    // 0.00005 is half of the last of the four decimals shown. A value of -0.00003 would print as
    // "-0.0000" and is shown as "0.0000" instead.
    const double shown = std::fabs(value) < 0.00005f ? 0.0 : static_cast<double>(value);
    return label + plat::CrtFormat("%6.4f", shown);
}

}  // namespace

const RexidEntryPoints& CViewAnalysis::Rexid() const {
    // Without a library the callers get a table whose pointers are all null, so they can test an
    // entry without first testing the table.
    static const RexidEntryPoints none;
    const RexidEntryPoints* rexid = m_View.ViewRexid();
    return rexid ? *rexid : none;
}

bool CViewAnalysis::RexidLoaded() const {
    return Rexid().module != nullptr;
}

void CViewAnalysis::RefreshTargetNames() {
    if (!Rexid().REXID_GetBasisTarget) return;
    char name[kTargetNameChars] = {};
    // The return value of this call is taken as the number of targets. It is clamped because it
    // bounds m_TargetNames, both in the loop below and where the dialogs copy the first
    // m_TargetCount names.
    const int count = std::clamp(Rexid().REXID_GetBasisTarget(0, nullptr, name, nullptr), 0, kRexidTargets);
    m_TargetCount = count;
    for (int i = 0; i < kRexidTargets; ++i) {
        // Slots past the count are emptied, so a smaller basis leaves no names of the previous one
        // behind.
        if (i >= count) {
            m_TargetNames[i].clear();
            continue;
        }
        // Cleared for each target, so a call that writes nothing yields an empty name and not the
        // one before.
        std::memset(name, 0, sizeof name);
        Rexid().REXID_GetBasisTarget(i, nullptr, name, nullptr);
        // strnlen stops at the end of the buffer if the library filled it without a terminator.
        m_TargetNames[i] = std::string(name, strnlen(name, sizeof name));
    }
}

// Passes the basis's smoothing settings on to the view. It compares the library's target count
// with m_TargetCount, so RefreshTargetNames must have run for the current basis; on a mismatch the
// view keeps its processing. The entry is called without a null test, so the library must be
// loaded.
void CViewAnalysis::ApplyBasisSavGol() {
    int method = -1, points = 0;
    const int targets = Rexid().REXID_GetBasisSettings(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                       nullptr, nullptr, nullptr, &method, &points);
    if (targets != m_TargetCount) return;
    m_View.SetSavGolProcessing(method, points);
}

// The device settings and prediction components are set up whether or not Rexid is present. The
// stored basis comes after them, and if it is absent or does not load, the rest is skipped without
// a message and the match display is not switched on.
void CViewAnalysis::OnFirstUpdate() {
    TakeDeviceSettings();
    m_Pls->CreateComponents();
    AppSettings* settings = m_View.ProgramSettings();
    if (!RexidLoaded() || !settings || settings->Basis.empty()) return;
    if (!Rexid().REXID_LoadBasis(settings->Basis.c_str())) return;
    RefreshTargetNames();
    ApplyBasisSavGol();
    m_MatchDisplayOn = 1;
}

void CViewAnalysis::OnLoadBasis() {
    if (!RexidLoaded()) {
        plat::MessageBox(kNotLoaded, "", plat::MB_OK);
        return;
    }
    plat::FileDialogRequest request;
    request.title = "Open Basis";
    request.filter = kBasisFilter;
    request.defaultExt = "bas";
    const std::optional<std::string> path = plat::Prompts().ChooseFile(request);
    if (!path) return;
    // A file of another kind (a trace, say) would ask for each basis entry it lacks and leave no basis at
    // all: it is refused once, and the basis in use stays.
    if (!HoldsBasisSection(*path)) {
        plat::MessageBox(*path + " is not a basis file: it holds no [Basis] section.\nThe basis in use stays.",
                         "Load Basis", plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return;
    }
    // A failed load returns before the setting is written, so the stored path stays the one
    // OnFirstUpdate loads at the next start.
    if (!Rexid().REXID_LoadBasis(Fit(*path, kPathChars).c_str())) return;
    RefreshTargetNames();
    // A basis loaded from the menu shows its matches at once, not only after the next start.
    m_MatchDisplayOn = 1;
    if (AppSettings* settings = m_View.ProgramSettings()) WriteBasisSetting(*ui::AfxGetApp(), *settings, *path);
    // Must follow RefreshTargetNames, whose count it compares with the library's.
    ApplyBasisSavGol();
}

void CViewAnalysis::OnSaveBasis() {
    if (!RexidLoaded()) {
        plat::MessageBox(kNotLoaded, "", plat::MB_OK);
        return;
    }
    // A basis without a target would be saved as one that matches nothing.
    RefreshTargetNames();
    if (m_TargetCount == 0) {
        plat::MessageBox("The basis holds no target: there is nothing to save. Rexid > Add Trace adds one.",
                         "Save Basis File", plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return;
    }
    plat::FileDialogRequest request;
    request.save = true;
    request.title = "Save Basis File";
    request.filter = kBasisFilter;
    request.defaultExt = "bas";
    std::optional<std::string> path = plat::Prompts().ChooseFile(request);
    if (!path) return;
    // The question is asked here before the library is called, and any answer other than Yes
    // leaves the existing file alone.
    if (plat::FileExists(*path) &&
        plat::MessageBox(*path + " already exists.\nDo you want to replace it?", "Save Basis File",
                         plat::MB_YESNO | plat::MB_ICONWARNING) != plat::IDYES)
        return;
    // The library keeps paths of at most 259 characters; a longer one would be saved somewhere else than
    // the Basis setting names.
    if (path->size() >= size_t(kPathChars)) {
        plat::MessageBox(plat::CrtFormat("The path is longer than %d characters:\n", kPathChars - 1) + *path +
                             "\nThe basis was not saved.",
                         "Save Basis File", plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return;
    }
    Rexid().REXID_SaveBasis(path->c_str());
    // The saved file becomes the basis that OnFirstUpdate loads at the next start.
    if (AppSettings* settings = m_View.ProgramSettings()) WriteBasisSetting(*ui::AfxGetApp(), *settings, *path);
}

void CViewAnalysis::OnBasisSettings() {
    if (!RexidLoaded()) {
        plat::MessageBox(kNotLoaded, "", plat::MB_OK);
        return;
    }
    // The starting values, above all method -1, are what the dialog shows for any figure the
    // library does not fill in.
    float minimum = 0, maximum = 0, signal = 0, spare = 0, noise = 0;
    int gain = 0, criteria = 0, method = -1, points = 0;
    Rexid().REXID_GetBasisSettings(nullptr, nullptr, &minimum, &maximum, &gain, &criteria, &signal, &spare,
                                   &noise, &method, &points);
    CBasisParamsDlg dialog;
    dialog.m_WavelengthMin = minimum;
    dialog.m_WavelengthMax = maximum;
    dialog.m_Gain = gain;
    dialog.m_Select = criteria;
    dialog.m_SignalMin = signal;
    dialog.m_NoiseMax = noise;
    // The library counts methods from -1 and the dialog's list from 0, so -1 becomes entry 0 and
    // method 2 becomes entry 3.
    dialog.m_Method = method + 1;
    dialog.m_Points = points;
    if (RunDialog(dialog) != plat::IDOK) return;
    // Reverses the shift above. A dialog value of -1 would give -2 and is raised to -1.
    method = std::max(dialog.m_Method - 1, -1);
    // The spare figure has no field in the dialog and goes back as it was read, so confirming the
    // dialog does not change it.
    Rexid().REXID_BasisSettings(nullptr, 0, dialog.m_WavelengthMin, dialog.m_WavelengthMax, dialog.m_Gain,
                                dialog.m_Select, dialog.m_SignalMin, spare, dialog.m_NoiseMax, method,
                                dialog.m_Points);
}

void CViewAnalysis::OnAddTrace() {
    if (!RexidLoaded()) {
        plat::MessageBox(kNotLoaded, "", plat::MB_OK);
        return;
    }
    // Reads the names from the library first, so the dialog lists the targets it holds now and
    // m_TargetCount is current for the message below.
    RefreshTargetNames();
    CAddTargetDlg dialog(
        std::vector<std::string>(m_TargetNames.begin(), m_TargetNames.begin() + m_TargetCount));
    if (RunDialog(dialog) != plat::IDOK) return;
    if (Rexid().REXID_AddTraceToBasis(Fit(dialog.m_FileName, kPathChars).c_str(),
                                      Fit(dialog.m_TargetName, kPathChars).c_str())) {
        RefreshTargetNames();
        m_MatchDisplayOn = 1;
    } else {
        // Only a refusal needs the basis's axis, to explain it. The buffer has the full 16384
        // points because the library writes into it before the number of points is known here.
        std::vector<float> axis(kRexidAxisPoints);
        int points = 0;
        Rexid().REXID_GetBasisSettings(axis.data(), &points, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr);
        // The reported count is clamped before the vector is cut to it, so the comparison sees
        // only points the library could have written. With no points the axis becomes empty.
        axis.resize(static_cast<size_t>(std::clamp(points, 0, kRexidAxisPoints)));
        plat::MessageBox("Error. Target not added.\r\n" + WhyNotAdded(dialog.m_FileName, m_TargetCount, axis),
                         "", plat::MB_OK);
    }
}

void CViewAnalysis::OnRemoveTrace() {
    if (!RexidLoaded()) {
        plat::MessageBox(kNotLoaded, "", plat::MB_OK);
        return;
    }
    // The dialog's selection goes to the library as a target index, so the list must match the
    // library's order and count at this moment.
    RefreshTargetNames();
    CBasisTargetsDlg dialog(
        std::vector<std::string>(m_TargetNames.begin(), m_TargetNames.begin() + m_TargetCount));
    if (RunDialog(dialog) != plat::IDOK) return;
    if (Rexid().REXID_DeleteTraceFromBasis(dialog.m_Selection)) {
        RefreshTargetNames();
    } else {
        plat::MessageBox("Error. Target not removed.", "", plat::MB_OK);
    }
}

void CViewAnalysis::OnFindMatch() {
    if (!RexidLoaded()) {
        plat::MessageBox(kNotLoaded, "", plat::MB_OK);
        return;
    }
    std::vector<std::string> traces;
    // The traces are listed from 0 without gaps, so the selected row is also the trace number used
    // below.
    for (int t = 0; t < m_View.TraceCount(); ++t) traces.push_back(plat::CrtFormat("Trace %d", t));
    CBasisTargetsDlg dialog(traces, "Select Trace Number");
    if (RunDialog(dialog) != plat::IDOK) return;
    FindMatch(m_View.GetTraceY(dialog.m_Selection), m_View.CountTracePoints(dialog.m_Selection));
    // Set before the drawing call, which does nothing while the display is off.
    m_MatchDisplayOn = 1;
    DrawMatchDisplay();
}

// Stores the outcome in members for DrawMatchDisplay: a result of -1 means no match, and
// m_MatchNoSignal tells a flat trace from one that fits no target. The flag is cleared first so an
// earlier trace does not affect this one. Both early exits leave the four figures as they were.
void CViewAnalysis::FindMatch(const float* y, int count) {
    m_MatchNoSignal = false;
    if (!Rexid().REXID_FindMatch || !y) {
        m_MatchResult = -1;
        return;
    }
    // A trace of one value everywhere (a unit with nothing to divide by shows one) fits every target at
    // amplitude 0 without error: there is nothing to identify.
    if (!HoldsSignal(y, count)) {
        m_MatchResult = -1;
        m_MatchNoSignal = true;
        return;
    }
    m_MatchResult = Rexid().REXID_FindMatch(y, count, &m_Amplitude, &m_Noise, &m_Snra, &m_Snre);
    // An index outside the names the view holds cannot be shown as a target.
    if (m_MatchResult >= m_TargetCount) RefreshTargetNames();
    // The result later indexes m_TargetNames, so anything outside the array becomes "no match". An
    // index inside the array but past the refreshed count shows an empty name.
    if (m_MatchResult < -1 || m_MatchResult >= kRexidTargets) m_MatchResult = -1;
}

void CViewAnalysis::DrawMatchDisplay() {
    ChartHandle c = m_View.AnalysisChart();
    if (!c || !m_MatchDisplayOn || Saturated()) return;
    const bool found = m_MatchResult >= 0;
    const std::string line0 = found ? "|l" + m_TargetNames[m_MatchResult] : std::string("|lNo Match");
    const int colour = found ? kGreen : kRed;
    // The number of lines varies from one to seven, so old labels are removed first; otherwise a
    // shorter result would leave the end of a longer one standing.
    ClearChartLabels(c);
    if (m_GraphShown) {
        ChartSetInt(c, chartprop::LabelTextSize, 100);
        const AxisRange r = m_View.ScaleRange();
        // The text starts a tenth of the width in from the left: a range of 900 to 1700 gives 980.
        // The lines step down by a tenth of the height, so with y from 0 to 2 they stand at 1.8,
        // 1.6 and so on, and a seventh line still fits at 0.6.
        const double x = r.xmin + 0.1 * (r.xmax - r.xmin);
        std::vector<std::string> lines = {line0};
        if (m_MatchNoSignal) {
            lines.push_back("|lThe trace holds no signal");
        } else {
            lines.push_back(MatchFigure("|lAmplitude: ", m_Amplitude));
            lines.push_back(MatchFigure("|lNoise:     ", m_Noise));
            lines.push_back(MatchFigure("|lSNRA:      ", m_Snra));
            lines.push_back(MatchFigure("|lSNRE:      ", m_Snre));
            // The limits are the basis settings in percent: figures that look close may still be far outside.
            if (!found) {
                // Both limits stay 0 if the settings entry is absent. They are percentages, so a
                // SignalMin of 20 is shown as an amplitude of at least 0.2.
                float signalMin = 0, noiseMax = 0;
                if (Rexid().REXID_GetBasisSettings)
                    Rexid().REXID_GetBasisSettings(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                   &signalMin, nullptr, &noiseMax, nullptr, nullptr);
                lines.push_back(plat::ShownFormat("|lMatch needs Amplitude >= %.4g (SignalMin %g)",
                                                  0.01 * signalMin, static_cast<double>(signalMin)));
                lines.push_back(plat::ShownFormat("|land Noise <= %.4g (NoiseMax %g)", 0.01 * noiseMax,
                                                  static_cast<double>(noiseMax)));
            }
        }
        for (size_t k = 0; k < lines.size(); ++k)
            SetLabel(c, static_cast<int>(k), x, r.ymax - 0.1 * double(k + 1) * (r.ymax - r.ymin), lines[k], colour);
    } else {
        // With the graph hidden only the name or "No Match" is shown, in large text and without
        // figures. The position counts on the scale SetMatchGraphScale has set.
        ChartSetInt(c, chartprop::LabelTextSize, 800);
        SetLabel(c, 0, kResultX, kResultY, line0, colour);
    }
    ChartSetInt(c, chartprop::LabelsShown, 1);
    RedrawChart();
}

void CViewAnalysis::SetMatchGraphScale() {
    ChartHandle c = m_View.AnalysisChart();
    if (!c) return;
    // These limits belong with kResultX and kResultY: the point (20, -100030) lies a fifth of the
    // way across and 30 of 100 units below the top. Changing one without the other can move the
    // label out of view.
    const double xmin = 0.0, xmax = 100.0, ymin = -100100.0, ymax = -100000.0;
    ChartSetInt(c, chartprop::XScaleMode, chartprop::ManualScale);
    ChartSetArray(c, chartprop::XMin, &xmin, 1);
    ChartSetArray(c, chartprop::XMax, &xmax, 1);
    ChartSetInt(c, chartprop::YScaleMode, chartprop::ManualScale);
    ChartSetArray(c, chartprop::YMin, &ymin, 1);
    ChartSetArray(c, chartprop::YMax, &ymax, 1);
    m_View.ResetZoom();
    RedrawChart();
}

void CViewAnalysis::OnShowGraph() {
    if (!RexidLoaded()) {
        plat::MessageBox(kNotLoaded, "", plat::MB_OK);
        return;
    }
    ChartHandle c = m_View.AnalysisChart();
    // The state is switched and stored before the chart is tested, so the choice is kept even when
    // there is no chart to redraw. The stored setting is the opposite of the member: a shown graph
    // is written as 0.
    m_GraphShown = !m_GraphShown;
    if (AppSettings* settings = m_View.ProgramSettings()) WriteHideGraph(*ui::AfxGetApp(), *settings, m_GraphShown ? 0 : 1);
    if (!c) return;
    int margins[4];
    if (m_GraphShown) {
        m_View.OnZoomDefault();
        m_GraphMode = 1;
        m_View.ShowFrameDialogBar(true);
        const DeviceState* device = m_View.ViewDevice(0);
        const DriverTable* driver = m_View.ViewDriver(0);
        // Without both a driver and a device the label falls back to the one for unit 0.
        ChartSetString(c, chartprop::XLabel,
                       driver && device ? XAxisLabel(*driver, device->Xunits).c_str() : XAxisLabel(0));
        std::fill(std::begin(margins), std::end(margins), 0);
    } else {
        SetMatchGraphScale();
        m_GraphMode = 0;
        m_View.ShowFrameDialogBar(false);
        ChartSetString(c, chartprop::XLabel, "");
        // The order is left, right, top, bottom and must match marginIds below.
        margins[0] = -200, margins[1] = -350, margins[2] = -550, margins[3] = -200;
    }
    const int marginIds[4] = {chartprop::MarginLeft, chartprop::MarginRight, chartprop::MarginTop,
                              chartprop::MarginBottom};
    for (int i = 0; i < 4; ++i) ChartSetInt(c, marginIds[i], margins[i]);
    RedrawChart();
    ClearChartLabels(c);
    ChartSetInt(c, chartprop::LabelTextSize, 800);
    // A placeholder that replaces the labels of the former layout and stands until
    // DrawMatchDisplay next draws a result in the new one.
    SetLabel(c, 0, kResultX, kResultY, "|lNo Match", kRed);
    ChartSetInt(c, chartprop::LabelsShown, 1);
    RedrawChart();
}
