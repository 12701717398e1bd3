/*
 * Runs the CIE, colour rendering and L*a*b* settings dialogs and the calculation that follows
 * each. A command copies the view's settings into its dialog, and after OK it takes them back and
 * calls RunColorimetry. That hands the settings and a spectrum to the driver, reads the results
 * into the view's record or the device's, and rebuilds the table. The dialogs work on one common
 * set of row flags, of which each offers a part. The driver computes on the axis it was last
 * given, so the axis has to be set before a trace is evaluated and put back after a trace with its
 * own axis.
 */
#include "ColorimetryDlgs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "DeviceState.h"
#include "DriverTable.h"
#include "PeakDetectionDlg.h"
#include "chart/ChartProperties.h"
#include "plat/NumberText.h"
#include "plat/Prompt.h"

namespace {

// The position in the list is the illuminant number that is stored and given to the driver: five
// entries, then F1 to F12 at 5 to 16, then "Other" at 17, which equals kOtherIlluminant. Only the
// meaning of 0 differs between dialogs, so its text is passed in.
QStringList Illuminants(const char* first) {
    QStringList list{first, "A", "B", "C", "D65"};
    for (int i = 1; i <= 12; ++i) list << QString("F%1").arg(i);
    list << "Other";
    return list;
}

// The temperature of the "Other" illuminant (the list's last) is one a lamp or daylight can have; the named
// illuminants do not use it.
template <typename Temperature>
void CheckOtherTemperature(ui::CDataExchange* pDX, QComboBox* illuminants, Temperature value) {
    constexpr double kLowestDegK = 1000.0, kHighestDegK = 25000.0;
    // The box's current index is tested, so the box has to be exchanged before this call. With a
    // named illuminant even a temperature of 0, the dialog's default, is accepted.
    if (illuminants->currentIndex() == illuminants->count() - 1)
        ui::DDV_MinMaxDouble(pDX, static_cast<double>(value), kLowestDegK, kHighestDegK);
}

// Moves the index in the direction of the exchange. A box with nothing selected yields -1, which
// the commands later clamp to 0.
void ExchangeCombo(ui::CDataExchange* pDX, QComboBox* box, int& value) {
    if (pDX->m_bSaveAndValidate) {
        value = box->currentIndex();
    } else {
        box->setCurrentIndex(value);
    }
}

// Selects the path through RunColorimetry: kCie evaluates the selected trace unless every device
// is evaluated, kCri also fetches the rendering indices, and kLab evaluates the devices' own
// traces.
enum Command { kCie, kCri, kLab };

}  // namespace

// Creates the shared controls without placing them, so that the derived class can put its own rows
// above them and set the text of the online box. The derived constructor has to end with Finish.
CColorimetryDlgBase::CColorimetryDlgBase(const char* title, QWidget* parent) : ui::CDialog(parent) {
    setWindowTitle(title);
    m_Form = new QFormLayout;
    m_OnlineBox = new QCheckBox;
    m_TableBox = new QCheckBox("Show Colorimetry Data Table");
    m_TextSizeEdit = new QLineEdit;
}

// Registering the box in m_RowBoxes is what makes the row take part: DoDataExchange and
// StoreShared both walk that map, so a row not added here keeps its flag.
void CColorimetryDlgBase::AddRow(ColourRow row, const char* text) {
    auto* box = new QCheckBox(text);
    m_RowBoxes[row] = box;
    m_Form->addRow(box);
}

// Places the shared controls below the rows added so far. The layout installed on the dialog at
// the end also makes the dialog the parent of the controls, which were created without one.
void CColorimetryDlgBase::Finish() {
    m_Form->addRow(m_OnlineBox);
    m_Form->addRow(m_TableBox);
    m_Form->addRow("Colorimetry Data Table Text Size", m_TextSizeEdit);
    auto* colour = new QPushButton("Select Color");
    // The chosen colour stays in the dialog until StoreShared copies it, so Cancel drops it.
    connect(colour, &QPushButton::clicked, this,
            [this] { m_TableColour = ChooseAnnotationColour(this, m_TableColour); });
    m_Form->addRow(colour);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(m_Form);
    layout->addWidget(buttons);
}

// Exchanges the shared part first. Derived dialogs call this and stop when it has failed. The text
// size must be 10 to 100 even if the table is switched off.
void CColorimetryDlgBase::DoDataExchange(ui::CDataExchange* pDX) {
    for (auto& [row, box] : m_RowBoxes) ui::DDX_Check(pDX, box, m_RowFlags[static_cast<int>(row)]);
    ui::DDX_Check(pDX, m_OnlineBox, m_Online);
    ui::DDX_Check(pDX, m_TableBox, m_TableShown);
    ui::DDX_Text(pDX, m_TextSizeEdit, m_TextSize);
    ui::DDV_MinMaxInt(pDX, m_TextSize, 10, 100);
}

// At least one trace is assumed, so the range 0 to traceCount_ - 1 is never reversed, which
// std::clamp in OnInitDialog relies on.
CColorimetryDlg::CColorimetryDlg(int traceCount, QWidget* parent)
    : CColorimetryDlgBase("CIE Colorimetry Settings", parent), traceCount_(std::max(traceCount, 1)) {
    AddRow(ColourRow::TriX, "tristimulus X");
    AddRow(ColourRow::TriY, "tristimulus Y");
    AddRow(ColourRow::TriZ, "tristimulus Z");
    AddRow(ColourRow::ChrX, "chromaticity x");
    AddRow(ColourRow::ChrY, "chromaticity y");
    AddRow(ColourRow::ChrZ, "chromaticity z");
    AddRow(ColourRow::ChrUp, "chromaticity u'");
    AddRow(ColourRow::ChrVp, "chromaticity v'");
    AddRow(ColourRow::ChrU, "chromaticity u");
    AddRow(ColourRow::ChrV, "chromaticity v");
    AddRow(ColourRow::ColorTemp, "Correlated Color Temperature (degrees Kelvin)");
    AddRow(ColourRow::RefIllum, "Reference Illuminant");
    AddRow(ColourRow::Lumens, "Lumens");
    m_IlluminantBox = new QComboBox;
    m_IlluminantBox->addItems(Illuminants("None, Ref(x)=1"));
    m_Form->addRow("Select Reference Illuminant:", m_IlluminantBox);
    m_TemperatureEdit = new QLineEdit;
    m_Form->addRow("Reference Illuminant DegK, if \"Other\"", m_TemperatureEdit);
    // The position in the group is the observer number: 0 for 2 degrees, 1 for 10 degrees.
    m_ObserverGroup = {new QRadioButton("CIE 1931 2 degree Observer"),
                       new QRadioButton("CIE 1964 10 degree Observer")};
    for (QRadioButton* b : m_ObserverGroup) m_Form->addRow(b);
    m_TraceEdit = new QLineEdit;
    m_TraceSpin = new QSpinBox;
    m_Form->addRow("Select Trace", m_TraceEdit);
    m_Form->addRow("", m_TraceSpin);
    m_OnlineBox->setText("Online Colorimetry");
    // The spin box writes into the edit field but not the other way round. The edit field is the
    // one that is exchanged, so a typed number counts even if the spin box shows another.
    connect(m_TraceSpin, qOverload<int>(&QSpinBox::valueChanged), this,
            [this](int v) { m_TraceEdit->setText(QString::number(v)); });
    connect(m_TraceEdit, &QLineEdit::textChanged, this, [this] { OnTraceChanged(); });
    Finish();
}

// The range is set before the value, since a new spin box stops at 99. A stored trace 5 with three
// traces is clamped to 2, and the spin box's signal writes that into the edit field. started_
// becomes true last, so these text changes do not touch the online box.
bool CColorimetryDlg::OnInitDialog() {
    UpdateData(false);
    m_TraceSpin->setRange(0, traceCount_ - 1);
    m_TraceSpin->setValue(std::clamp(m_Trace, 0, traceCount_ - 1));
    started_ = true;
    return true;
}

// Online colorimetry is for the live trace only.
void CColorimetryDlg::OnTraceChanged() {
    if (!started_) return;
    const std::string text = m_TraceEdit->text().toStdString();
    // For blank text the search returns npos, and substr would throw on that. Taking the smaller
    // of npos and the length gives an empty string instead.
    const std::string trimmed = text.substr(std::min(text.find_first_not_of(' '), text.size()));
    // This compares text, not numbers: an empty field and "0" count as the live trace, while "1"
    // and "12" sort after "0" and do not.
    const bool live = trimmed.compare("0") <= 0;
    m_OnlineBox->setEnabled(live);
    // Disabling a box keeps its check mark, so the mark is removed as well.
    if (!live) m_OnlineBox->setChecked(false);
}

void CColorimetryDlg::DoDataExchange(ui::CDataExchange* pDX) {
    CColorimetryDlgBase::DoDataExchange(pDX);
    // After a failed field the rest is skipped, so one wrong entry does not lead to further
    // checks.
    if (pDX->Failed()) return;
    ExchangeCombo(pDX, m_IlluminantBox, m_Illuminant);
    ui::DDX_Text(pDX, m_TemperatureEdit, m_Temperature);
    CheckOtherTemperature(pDX, m_IlluminantBox, m_Temperature);
    ui::DDX_Radio(pDX, m_ObserverGroup, m_Observer);
    ui::DDX_Text(pDX, m_TraceEdit, m_Trace);
}

// The colour temperature row is offered here and in the CIE dialog, and both change the same flag.
// The single box for the indices 1 to 8 switches eight table lines.
CCriDlg::CCriDlg(QWidget* parent) : CColorimetryDlgBase("Color Rendering Index Settings", parent) {
    AddRow(ColourRow::CriAvg, "Color Rendering Index (Avg)");
    AddRow(ColourRow::Cri1to8, "Color Rendering Indices (1 - 8)");
    AddRow(ColourRow::ColorTemp, "Correlated Color Temperature (degrees Kelvin)");
    AddRow(ColourRow::CriRefIllum, "Reference Illuminant");
    m_IlluminantBox = new QComboBox;
    m_IlluminantBox->addItems(Illuminants("Nearest D Illuminant"));
    m_Form->addRow(m_IlluminantBox);
    m_TemperatureEdit = new QLineEdit;
    m_Form->addRow(m_TemperatureEdit);
    m_OnlineBox->setText("Online CRI");
    Finish();
}

void CCriDlg::DoDataExchange(ui::CDataExchange* pDX) {
    CColorimetryDlgBase::DoDataExchange(pDX);
    if (pDX->Failed()) return;
    // The box goes before the temperature, because the temperature check reads the illuminant from
    // the box.
    ExchangeCombo(pDX, m_IlluminantBox, m_Illuminant);
    ui::DDX_Text(pDX, m_TemperatureEdit, m_Temperature);
    CheckOtherTemperature(pDX, m_IlluminantBox, m_Temperature);
}

CLabDlg::CLabDlg(CViewAnalysis* analysis, QWidget* parent)
    : CColorimetryDlgBase("L*a*b* Colorimetry Settings", parent), analysis_(analysis) {
    AddRow(ColourRow::L, "L*");
    AddRow(ColourRow::A, "a*");
    AddRow(ColourRow::B, "b*");
    AddRow(ColourRow::U, "u*");
    AddRow(ColourRow::V, "v*");
    AddRow(ColourRow::Hab, "hue angle(ab)");
    AddRow(ColourRow::Cab, "Chroma(ab)");
    AddRow(ColourRow::HuvStar, "hue angle*(uv)");
    AddRow(ColourRow::Cuv, "Chroma*(ab)");
    AddRow(ColourRow::Huv, "hue angle(uv)");
    AddRow(ColourRow::Suv, "saturation(uv)");
    AddRow(ColourRow::DeltaE, "delta E*(ab) color difference");
    m_RefLEdit = new QLineEdit;
    m_RefAEdit = new QLineEdit;
    m_RefBEdit = new QLineEdit;
    m_Form->addRow("Reference L*", m_RefLEdit);
    m_Form->addRow("Reference a*", m_RefAEdit);
    m_Form->addRow("Reference b*", m_RefBEdit);
    m_UseCurrent = new QPushButton("Use Current L*a*b* Values");
    // Takes the L*, a* and b* of the view's current record as references. They go into the view at
    // once, not on OK. The edit fields get them with four decimals, 52.34567 as 52.3457, and that
    // rounded value is what OK stores.
    connect(m_UseCurrent, &QPushButton::clicked, this, [this] {
        if (!analysis_) return;
        const ColorimetryRecord& b = analysis_->m_Colorimetry;
        analysis_->m_RefL = static_cast<float>(b.values[colour::L]);
        analysis_->m_RefA = static_cast<float>(b.values[colour::A]);
        analysis_->m_RefB = static_cast<float>(b.values[colour::B]);
        m_RefLEdit->setText(QString::fromStdString(plat::CrtFormat("%.4f", b.values[colour::L])));
        m_RefAEdit->setText(QString::fromStdString(plat::CrtFormat("%.4f", b.values[colour::A])));
        m_RefBEdit->setText(QString::fromStdString(plat::CrtFormat("%.4f", b.values[colour::B])));
    });
    m_Form->addRow(m_UseCurrent);
    m_OnlineBox->setText("Online Colorimetry");
    Finish();
}

void CLabDlg::DoDataExchange(ui::CDataExchange* pDX) {
    CColorimetryDlgBase::DoDataExchange(pDX);
    if (pDX->Failed()) return;
    ui::DDX_Text(pDX, m_RefLEdit, m_RefL);
    // Lightness runs from black (0) to the reference white (100).
    ui::DDV_MinMaxFloat(pDX, m_RefL, 0.0f, 100.0f);
    // a* and b* can have either sign, so unlike L* they get no range.
    ui::DDX_Text(pDX, m_RefAEdit, m_RefA);
    ui::DDX_Text(pDX, m_RefBEdit, m_RefB);
}

// The commands.

namespace {

// The online flag is passed in because the commands keep it in different places: CIE and L*a*b*
// share m_OnlineColorimetry, colour rendering has m_OnlineCri.
template <typename Dialog>
void FillShared(Dialog& dialog, const CViewAnalysis& a, int online) {
    dialog.m_RowFlags = a.m_RowFlags;
    dialog.m_TableShown = a.m_ColourTableShown;
    dialog.m_TextSize = a.m_ColourTextSize;
    dialog.m_TableColour = a.m_ColourTableColour;
    dialog.m_Online = online;
}

// Copies back what FillShared handed out, except the online flag, which each command stores
// itself.
template <typename Dialog>
void StoreShared(const Dialog& dialog, CViewAnalysis& a) {
    // Only the rows the dialog offers change.
    for (const auto& entry : dialog.m_RowBoxes) {
        const int row = static_cast<int>(entry.first);
        a.m_RowFlags[row] = dialog.m_RowFlags[row];
    }
    a.m_ColourTableShown = dialog.m_TableShown;
    a.m_ColourTextSize = dialog.m_TextSize;
    a.m_ColourTableColour = dialog.m_TableColour;
}

}  // namespace

void CViewAnalysis::OnCieColorimetry() {
    // Without a chart the dialog is offered a single trace.
    CColorimetryDlg dialog(m_View.AnalysisChart() ? ChartGetInt(m_View.AnalysisChart(), chartprop::Subsets)
                                                  : 1);
    FillShared(dialog, *this, m_OnlineColorimetry);
    dialog.m_Illuminant = m_CieIlluminant;
    dialog.m_Temperature = m_CieTemperature;
    dialog.m_Observer = m_Observer;
    dialog.m_Trace = m_SelectedTrace;
    if (RunDialog(dialog) != plat::IDOK) return;
    StoreShared(dialog, *this);
    m_OnlineColorimetry = dialog.m_Online;
    // The clamp keeps the number within 0 to 17, so an empty selection of -1 becomes 0.
    m_CieIlluminant = static_cast<int16_t>(std::clamp(dialog.m_Illuminant, 0, kIlluminants - 1));
    m_CieTemperature = dialog.m_Temperature;
    m_Observer = static_cast<int16_t>(dialog.m_Observer == 1 ? 1 : 0);
    m_SelectedTrace = static_cast<int16_t>(dialog.m_Trace);
    // The trace number can be typed freely, so one the view does not have falls back to trace 0
    // before it is used to fetch a spectrum.
    if (m_SelectedTrace < 0 || m_SelectedTrace >= m_View.TraceCount()) m_SelectedTrace = 0;
    RunColorimetry(kCie);
}

void CViewAnalysis::OnColorRenderingIndex() {
    CCriDlg dialog;
    FillShared(dialog, *this, m_OnlineCri);
    dialog.m_Illuminant = m_CriIlluminant;
    dialog.m_Temperature = m_CriTemperature;
    if (RunDialog(dialog) != plat::IDOK) return;
    StoreShared(dialog, *this);
    m_OnlineCri = dialog.m_Online;
    m_CriIlluminant = static_cast<int16_t>(std::clamp(dialog.m_Illuminant, 0, kIlluminants - 1));
    m_CriTemperature = dialog.m_Temperature;
    RunColorimetry(kCri);
}

void CViewAnalysis::OnLabColorimetry() {
    CLabDlg dialog(this);
    FillShared(dialog, *this, m_OnlineColorimetry);
    dialog.m_RefL = m_RefL;
    dialog.m_RefA = m_RefA;
    dialog.m_RefB = m_RefB;
    if (RunDialog(dialog) != plat::IDOK) return;
    StoreShared(dialog, *this);
    m_OnlineColorimetry = dialog.m_Online;
    // The references have to be in the view before the calculation, because ColorimetryOfTrace
    // passes the driver the addresses of these members.
    m_RefL = dialog.m_RefL;
    m_RefA = dialog.m_RefA;
    m_RefB = dialog.m_RefB;
    RunColorimetry(kLab);
}

// Evaluates one trace with the driver of device k: the first call hands over settings and
// spectrum, the second reads the results, so their order matters. The device's fields then hold
// what the driver reports, not what was requested. Without a device or driver the block stays as
// it was.
void CViewAnalysis::ColorimetryOfTrace(int k, int trace, ColorimetryRecord& block, bool withCri) {
    const DriverTable* driver = Driver(k);
    DeviceState* d = Device(k);
    if (!driver || !d) return;
    const DriverTable& t = *driver;
    // The driver reads the spectrum; its export only takes it as non-const.
    float* y = const_cast<float*>(m_View.GetTraceY(trace));
    t.Call(&DriverTable::VRN_SetupColorimetryEx, m_CieOn, m_Observer, &m_RefL, &m_RefA, &m_RefB,
           static_cast<int>(m_CieIlluminant), m_CieTemperature, m_CriOn, m_CriIlluminant, m_CriTemperature, y,
           m_View.CountTracePoints(trace), 1, withCri ? 1 : 0);
    // The address of values stands for the whole record. The driver also fills the two words
    // behind the doubles, so a plain array of doubles would be too short.
    t.Call(&DriverTable::VRN_GetColorimetryEx, block.values, &d->ColorOn, &d->Observer, &d->CriOn,
           &d->CriIlluminant, &d->CriTemperature, withCri ? m_CriValues.data() : nullptr);
    m_ColourMeasured = true;
    // A run without CRI leaves m_CriValues alone, so once they have been filled they continue to
    // count as measured.
    m_CriMeasured = m_CriMeasured || withCri;
}

// Passes the view's settings to the devices, calculates and redraws the table. View kind 3 keeps a
// separate record for each device, and otherwise the result goes to m_Colorimetry.
void CViewAnalysis::RunColorimetry(int command) {
    const int devices = EvaluatedDevices();
    const bool allDevices = m_View.ViewKind() == 3;
    for (int k = 0; k < devices; ++k) {
        DeviceState* d = Device(k);
        if (!d) continue;
        if (command == kCri) {
            m_CriOn = 0;
            // Online colour rendering needs online colorimetry too, so switching it on switches on
            // both.
            if (m_OnlineCri) m_OnlineColorimetry = m_CieOn = m_CriOn = 1;
        } else {
            m_CieOn = m_OnlineColorimetry ? 1 : 0;
            m_CriOn = m_OnlineCri ? 1 : 0;
        }
        d->ColorOn = m_CieOn;
        d->Observer = m_Observer;
        d->CriOn = m_CriOn;
        d->CriIlluminant = m_CriIlluminant;
        d->CriTemperature = m_CriTemperature;
        d->UnsavedSetup |= kSetupChangeAnalysis;
        // Outside kind 3 the CIE command evaluates the selected trace, which need not be the
        // device's own. The loop therefore only stores the settings in the first device present,
        // and the calculation follows below.
        if (command == kCie && !allDevices) break;
        if (allDevices) {
            // A new record starts at zero, so a device without a driver stores zeros instead of
            // another device's values.
            ColorimetryRecord record;
            ColorimetryOfTrace(k, k, record, command == kCri);
            StoreDeviceColorimetry(*d, record);
        } else {
            ColorimetryOfTrace(k, k, m_Colorimetry, command == kCri);
        }
    }
    if (command == kCie && !allDevices) {
        // In view kind 2 the trace is evaluated on its own X values. In the other kinds the
        // device's axis is sent again first, in case another one is still set.
        if (m_View.ViewKind() == 2) {
            ColorimetryOnOwnAxis(m_SelectedTrace, m_Colorimetry);
        } else {
            RestoreDeviceAxis();
            ColorimetryOfTrace(0, m_SelectedTrace, m_Colorimetry, false);
        }
    }
    SetupColorimetryTable();
}

// Sends the first device's stored axis to the driver. The driver takes addresses, so it gets local
// copies and the device's own values stay as they are.
void CViewAnalysis::RestoreDeviceAxis() {
    DeviceState* d = Device(0);
    const DriverTable* driver = Driver(0);
    if (!d || !driver) return;
    float step = d->Xincr, stop = d->Xstop, start = d->Xinit;
    driver->Call(&DriverTable::VRN_LinearizeLive, static_cast<int16_t>(d->LinearizeStatus[0]), &step, &stop,
                 &start, 1);
}

// Evaluates a trace on its own X values in five steps: save the driver's setup, set the trace's
// axis, calculate, restore the device's axis, restore the setup. Without X values or points it
// returns early and leaves the result unchanged.
void CViewAnalysis::ColorimetryOnOwnAxis(int trace, ColorimetryRecord& out) {
    DeviceState* d = Device(0);
    const DriverTable* driver = Driver(0);
    const float* x = m_View.GetTraceX(trace);
    if (!d || !driver || !x || m_View.PointsPerTrace() < 1) return;
    const DriverTable& t = *driver;
    // What the driver computes on the live trace is put back afterwards.
    ColorimetryRecord saved;
    int16_t cieOn = 0, observer = 0, criOn = 0, criIlluminant = 0;
    float criTemperature = 0;
    t.Call(&DriverTable::VRN_GetColorimetryEx, saved.values, &cieOn, &observer, &criOn, &criIlluminant,
           &criTemperature, static_cast<float*>(nullptr));
    // The saved references are doubles in the record, but the setup call wants addresses of
    // floats.
    float refL = static_cast<float>(saved.values[colour::RefL]),
          refA = static_cast<float>(saved.values[colour::RefA]),
          refB = static_cast<float>(saved.values[colour::RefB]);

    // The trace's own axis ends at its last point that holds data.
    int last = 0;
    while (last + 1 < m_View.PointsPerTrace() && x[last + 1] != kNoValueMarker) ++last;
    // The driver gets start, step and stop, so the step of the first two points stands for the
    // whole axis. X values 400, 402, 404 followed by the marker give last = 2, start 400, step 2
    // and stop 404. With a single point there is no difference to take, and the step is 1.
    float step = last > 0 ? x[1] - x[0] : 1.0f, stop = x[last], start = x[0];
    t.Call(&DriverTable::VRN_LinearizeLive, int16_t{0}, &step, &stop, &start, 1);
    ColorimetryOfTrace(0, trace, out, false);
    RestoreDeviceAxis();
    // Puts the saved settings back. No spectrum goes with them, only null and a count of 0.
    t.Call(&DriverTable::VRN_SetupColorimetryEx, cieOn, observer, &refL, &refA, &refB, saved.Illuminant(),
           static_cast<float>(saved.values[colour::RefIllumTemp]), criOn, criIlluminant, criTemperature,
           static_cast<float*>(nullptr), 0, static_cast<int>(cieOn), static_cast<int>(criOn));
}

// Makes the given trace the source of the view's record. Only the values are rewritten afterwards,
// so the table's rows and labels must already be in place.
void CViewAnalysis::PrepareTraceColorimetry(int trace, bool updateTable) {
    ColorimetryOnOwnAxis(trace, m_Colorimetry);
    if (updateTable) AnnotateColorimetry();
}
