/*
 * Implements the view's option dialogs: wavelength units, axis ranges, interpolation, a report
 * text and derivative settings. Each constructor lays out the controls, and DoDataExchange moves
 * the values and checks them. Where one limit depends on another field, that field is transferred
 * first, so the order of the exchange calls matters. The units dialog also keeps its two laser
 * edits in step while the user types.
 */
#include "ViewOptionDlgs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "plat/NumberText.h"

namespace {

// Nanometres in a centimetre: wavelength in nm times wavenumber in cm-1 gives this, so 500 nm is
// 20000 cm-1.
constexpr double kNmPerWavenumber = 1e7;
// Index of the Raman button in the list given to DDX_Radio; the two must change together.
constexpr int kRamanShift = 2;
constexpr float kSmallestStepNm = 0.001f;
// Laser lines from the deep ultraviolet to the far infrared.
constexpr float kLowestLaserNm = 100.0f, kHighestLaserNm = 100000.0f;
// Counted in bytes of the std::string, not in displayed characters.
constexpr int kReportChars = 1024;
constexpr int kReportTabUnits = 80;

using ui::Named;

// The smallest step whose axis over `span` keeps within `mostPoints` ((span / step) + 1, truncated), rounded
// up to four digits so that the step shown is one the check takes.
float SmallestStep(float span, int mostPoints) {
    // An axis has one point more than it has steps, hence mostPoints - 1. A limit of 1 or less, or
    // a span that is not positive, skips the division.
    double step = kSmallestStepNm;
    if (mostPoints > 1 && span > 0) step = std::max(step, double(span) / (mostPoints - 1));
    // The unit is the fourth significant digit. A span of 800 with at most 2049 points needs
    // 0.390625, so the unit is 0.0001 and the result is 0.3907.
    const double unit = std::pow(10.0, std::floor(std::log10(step)) - 3);
    // The small subtraction stops floating-point noise just above a whole number from pushing the
    // step up by one unit. Rounding up, never down, keeps the point count within the limit.
    return static_cast<float>(std::ceil(step / unit - 1e-9) * unit);
}

void AddButtons(ui::CDialog* dlg, QLayout* layout) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dlg);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dlg, [dlg] { dlg->OnOK(); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dlg, [dlg] { dlg->OnCancel(); });
}

}  // namespace

CWavelengthUnitsDlg::CWavelengthUnitsDlg(QWidget* parent)
    : ui::CDialog(parent),
      m_WavelengthEdit(Named(new QLineEdit(this), "1111")),
      m_WavenumberEdit(Named(new QLineEdit(this), "1110")),
      nm_(Named(new QRadioButton("Nanometers (nm)", this), "1109")),
      wavenumbers_(new QRadioButton("Wavenumbers", this)),
      raman_(new QRadioButton("Raman Shift (cm-1)", this)) {
    setWindowTitle("Wavelength Units");
    auto* layout = new QFormLayout(this);
    layout->addRow(nm_);
    layout->addRow(wavenumbers_);
    layout->addRow(raman_);
    layout->addRow("Laser Wavelength (nm)", m_WavelengthEdit);
    layout->addRow("Laser Wavenumber (cm-1)", m_WavenumberEdit);
    AddButtons(this, layout);
    // textEdited fires for typing only, not for setText, so the handlers can fill each other's
    // edit without an endless exchange.
    connect(m_WavelengthEdit, &QLineEdit::textEdited, this, [this] { OnChangeWavelength(); });
    connect(m_WavenumberEdit, &QLineEdit::textEdited, this, [this] { OnChangeWavenumber(); });
}

// The units are transferred first because the laser rules below depend on them.
void CWavelengthUnitsDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Radio(pDX, {nm_, wavenumbers_, raman_}, m_Units);
    // Only a Raman shift is measured from the laser. A line no laser gives (the driver's 0.0001 nm stands for
    // none set) is shown as no laser, and nanometres or wavenumbers are taken without one.
    const bool raman = m_Units == kRamanShift;
    // Written as a negated range so that a NaN also counts as no laser. Only the edits are
    // cleared; the members keep their values.
    if (!pDX->m_bSaveAndValidate &&
        !(m_LaserWavelength >= kLowestLaserNm && m_LaserWavelength <= kHighestLaserNm)) {
        m_WavelengthEdit->clear();
        m_WavenumberEdit->clear();
        return;
    }
    if (pDX->m_bSaveAndValidate && !raman && m_WavelengthEdit->text().trimmed().isEmpty() &&
        m_WavenumberEdit->text().trimmed().isEmpty())
        return;
    ui::DDX_Text(pDX, m_WavelengthEdit, m_LaserWavelength);
    // Its line must be one a laser gives.
    if (raman)
        ui::DDV_MinMaxFloat(pDX, m_LaserWavelength, kLowestLaserNm, kHighestLaserNm, "Laser Wavelength (nm)");
    ui::DDX_Text(pDX, m_WavenumberEdit, m_LaserWavenumber);
    // The wavelength limits swap ends when converted: 100000 nm gives the lowest wavenumber, 100,
    // and 100 nm the highest, 100000.
    if (raman)
        ui::DDV_MinMaxFloat(pDX, m_LaserWavenumber, static_cast<float>(kNmPerWavenumber / kHighestLaserNm),
                            static_cast<float>(kNmPerWavenumber / kLowestLaserNm), "Laser Wavenumber (cm-1)");
}

// While a value is typed the other follows it once it is a laser's; nothing is said or rewritten mid-word
// ("0" on the way to "0.5"), OK says what is wrong.
void CWavelengthUnitsDlg::OnChangeWavelength() {
    double typed = 0;
    // The test on typed also guards the division below against zero, and its negated form rejects
    // a NaN. The laser range is not tested here.
    if (!ui::ParseDialogDouble(m_WavelengthEdit->text().toStdString(), typed) || !(typed > 0)) return;
    // Both members change while typing, before OK is pressed. Typing 500 sets the wavenumber to
    // 20000.
    m_LaserWavelength = static_cast<float>(typed);
    m_LaserWavenumber = static_cast<float>(kNmPerWavenumber / typed);
    m_WavenumberEdit->setText(QString::fromStdString(ui::FormatDialogFloat(m_LaserWavenumber, FLT_DIG)));
}

// Mirror of OnChangeWavelength: the typed wavenumber is kept as it stands and the wavelength is
// recalculated from it.
void CWavelengthUnitsDlg::OnChangeWavenumber() {
    double typed = 0;
    if (!ui::ParseDialogDouble(m_WavenumberEdit->text().toStdString(), typed) || !(typed > 0)) return;
    m_LaserWavenumber = static_cast<float>(typed);
    m_LaserWavelength = static_cast<float>(kNmPerWavenumber / typed);
    m_WavelengthEdit->setText(QString::fromStdString(ui::FormatDialogFloat(m_LaserWavelength, FLT_DIG)));
}

CAxisRangeDlg::CAxisRangeDlg(QWidget* parent)
    : ui::CDialog(parent),
      m_XMinEdit(Named(new QLineEdit(this), "1075")),
      m_XMaxEdit(Named(new QLineEdit(this), "1076")),
      m_YMinEdit(Named(new QLineEdit(this), "1077")),
      m_YMaxEdit(Named(new QLineEdit(this), "1078")) {
    setWindowTitle("Axis Range Settings");
    auto* layout = new QFormLayout(this);
    layout->addRow("X-axis Min", m_XMinEdit);
    layout->addRow("X-axis Max", m_XMaxEdit);
    layout->addRow("Y-axis Min", m_YMinEdit);
    layout->addRow("Y-axis Max", m_YMaxEdit);
    AddButtons(this, layout);
}

// Each maximum is read before its minimum, because the minimum is checked against the maximum just
// entered; the other order would compare it with the old one. Only the X axis can have its own
// lower bound, m_XLowest.
void CAxisRangeDlg::DoDataExchange(ui::CDataExchange* pDX) {
    // Far beyond any wavelength, wavenumber or level a unit gives; each minimum stays below its maximum.
    constexpr double kAxisLimit = 1e9;
    ui::DDX_Text(pDX, m_XMaxEdit, m_XMax);
    const double xLowest = m_XLowest ? *m_XLowest : -kAxisLimit;
    ui::DDV_MinMaxDouble(pDX, m_XMax, xLowest, kAxisLimit);
    ui::DDX_Text(pDX, m_XMinEdit, m_XMin);
    ui::DDV_MinBelowDouble(pDX, m_XMin, xLowest, m_XMax);
    ui::DDX_Text(pDX, m_YMaxEdit, m_YMax);
    ui::DDV_MinMaxDouble(pDX, m_YMax, -kAxisLimit, kAxisLimit);
    ui::DDX_Text(pDX, m_YMinEdit, m_YMin);
    ui::DDV_MinBelowDouble(pDX, m_YMin, -kAxisLimit, m_YMax);
}

bool CAxisRangeDlg::OnInitDialog() {
    ui::CDialog::OnInitDialog();
    const std::pair<QLineEdit*, double> fields[] = {
        {m_XMinEdit, m_XMin}, {m_XMaxEdit, m_XMax}, {m_YMinEdit, m_YMin}, {m_YMaxEdit, m_YMax}};
    // Replaces the texts loaded by the base call with four fixed decimals. OK reads these texts
    // back, so 123.45678 becomes 123.4568 even if the user changes nothing.
    for (const auto& [edit, value] : fields)
        edit->setText(QString::fromStdString(plat::CrtFormat("%.4f", value)));
    CenterWindow();
    return true;
}

CInterpolationDlg::CInterpolationDlg(QWidget* parent)
    : ui::CDialog(parent),
      all_(Named(new QCheckBox("Apply to all traces", this), "1049")),
      step_(Named(new QLineEdit(this), "1048")),
      end_(Named(new QLineEdit(this), "1047")),
      start_(Named(new QLineEdit(this), "1046")),
      linear_(Named(new QRadioButton("Enable Linear Interpolation", this), "1055")),
      raw_(Named(new QRadioButton("Revert to raw Non-linear Calibration", this), "1056")) {
    setWindowTitle("Wavelength Interpolation");
    auto* layout = new QFormLayout(this);
    layout->addRow(all_);
    layout->addRow("Start Wavelenth (nm)", start_);
    layout->addRow("End Wavelength (nm)", end_);
    layout->addRow("Step Size (nm)", step_);
    layout->addRow(linear_);
    layout->addRow(raw_);
    AddButtons(this, layout);
}

// End, start and step are read in this order because start is checked against end and the step
// against both. In raw mode the numbers are still transferred, just without range checks.
void CInterpolationDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Check(pDX, all_, m_ApplyToAll);
    ui::DDX_Radio(pDX, {linear_, raw_}, m_Mode);
    // The raw calibration uses none of the numbers; an interpolated axis climbs from start to end inside the
    // unit's wavelengths.
    const bool linear = m_Mode == 0;
    // Without a known unit span, the limits are those of float itself.
    const float lowest = m_UnitSpan ? m_UnitSpan->first : -FLT_MAX;
    const float highest = m_UnitSpan ? m_UnitSpan->second : FLT_MAX;
    ui::DDX_Text(pDX, end_, m_End);
    if (linear) ui::DDV_MinMaxFloat(pDX, m_End, lowest, highest);
    ui::DDX_Text(pDX, start_, m_Start);
    if (linear) ui::DDV_MinBelowFloat(pDX, m_Start, lowest, m_End);
    ui::DDX_Text(pDX, step_, m_Step);
    // The step may be as large as the whole span, which leaves just the two end points. From 200
    // to 1000 nm with at most 2049 points, it must lie between 0.3907 and 800.
    if (linear)
        ui::DDV_MinMaxFloat(pDX, m_Step, SmallestStep(m_End - m_Start, m_MostPoints), m_End - m_Start,
                            "Step Size (nm)");
}

CReportDlg::CReportDlg(QWidget* parent)
    : ui::CDialog(parent), m_Edit(Named(new QPlainTextEdit(this), "1172")) {
    setWindowTitle("Report");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_Edit);
    AddButtons(this, layout);
}

// Fills the edit from m_Report after the base call. Only the display is cut to the limit; the
// member keeps its full text, and a shorter or empty report is shown whole.
bool CReportDlg::OnInitDialog() {
    ui::CDialog::OnInitDialog();
    // Dialog units are a quarter of the average character width.
    m_Edit->setTabStopDistance(kReportTabUnits * QFontMetrics(m_Edit->font()).averageCharWidth() / 4.0);
    m_Edit->setPlainText(QString::fromStdString(m_Report.substr(0, kReportChars)));
    CenterWindow();
    return true;
}

namespace {
// The driver's caller filter kinds: smoothing, first and second derivatives (0..6), shown as 1..7.
constexpr int kShownOrderMin = -1, kShownOrderMax = 7;
// A Savitzky-Golay window of up to 101 points.
constexpr int kDerivativePointsMin = 3, kDerivativePointsMax = 101;
}  // namespace

CDerivativeDlg::CDerivativeDlg(QWidget* parent)
    : ui::CDialog(parent),
      m_PointsEdit(Named(new QLineEdit(this), "points")),
      m_OrderEdit(Named(new QLineEdit(this), "order")),
      m_TraceEdit(Named(new QLineEdit(this), "trace")),
      m_AllCheck(Named(new QCheckBox("Apply to all traces", this), "all")) {
    setWindowTitle("Derivative");
    auto* layout = new QFormLayout(this);
    layout->addRow("Smoothing Points", m_PointsEdit);
    layout->addRow("Order (0 = off; 1-2 smoothing, 3-5 first, 6-7 second derivative)", m_OrderEdit);
    layout->addRow("Trace", m_TraceEdit);
    layout->addRow(m_AllCheck);
    AddButtons(this, layout);
}

// The order is exchanged exactly as shown, without shifting it to the driver's numbering. The
// trace is checked even when the box for all traces is ticked.
void CDerivativeDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Text(pDX, m_PointsEdit, m_Points);
    ui::DDV_MinMaxInt(pDX, m_Points, kDerivativePointsMin, kDerivativePointsMax);
    ui::DDX_Text(pDX, m_OrderEdit, m_Order);
    ui::DDV_MinMaxInt(pDX, m_Order, kShownOrderMin, kShownOrderMax);
    ui::DDX_Text(pDX, m_TraceEdit, m_Trace);
    // Traces count from 0, so four traces allow 0 to 3. With no traces the upper limit is held at
    // 0 rather than -1, and trace 0 still passes.
    ui::DDV_MinMaxInt(pDX, m_Trace, 0, std::max(m_TraceCount - 1, 0));
    ui::DDX_Check(pDX, m_AllCheck, m_AllTraces);
}
