/*
 * Pairs detected peaks with the lines of a source table, fits wavelength against pixel number and
 * writes the output and calibration files. The choices, the custom table and the paired lines live
 * in one kept record that outlasts the dialog. Line positions are kept on the device's axis and
 * turned into pixel numbers for editing, fitting and output. Preview, verification and calibration
 * each run the fit first, because it leaves the coefficients that the checks, texts and files
 * after it read.
 */
#include "ManualCalDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cerrno>
#include <cmath>

#include "ChartLabels.h"
#include "FileText.h"
#include "PeakVerifyDlg.h"
#include "SourceTraces.h"
#include "SpectrumResampling.h"
#include "TraceFile.h"
#include "ViewCalibration.h"
#include "chart/ChartProperties.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/SavePlan.h"

using namespace calibration;

namespace {

constexpr float kSpreadLimit = 1000.1f;
// The annotation of a paired line: symbol 37 in red 255, green 68, blue 68 (the chart's 0x00BBGGRR).
constexpr int kLineSymbol = 37;
constexpr int kLineColour = 0x4444FF;
// The largest distance, in units of the device's axis, at which a line and a peak count as the
// same. An exact comparison could fail once a position has been through the editor's text and the
// pixel conversion.
constexpr double kSamePeak = 0.5;

const char* const kTableCaptions[] = {"View HgAr Table", "View Xenon Table", "Edit Custom Table"};

// The spreads a board type starts with: the dispersion its units have per unit of the uncalibrated axis.
void SpreadsForBoard(int boardType, float& low, float& high) {
    if (boardType == 2)
        low = 0.9f, high = 1.1f;
    else if (boardType == 4)
        low = 0.8f, high = 1.5f;
    else
        low = 2.7f, high = 3.5f;
}

// An index other than 1 or 2 means HgAr, the same fallback that Table() uses, so the kind and the
// table agree.
LineSourceKind KindOf(int index) {
    return index == 1 ? LineSourceKind::Xe : index == 2 ? LineSourceKind::Custom : LineSourceKind::HgAr;
}

}  // namespace

namespace calibration {

ResampledSpectrum ResampleForWidthTest(const std::vector<float>& x, const std::vector<float>& y) {
    ResampledSpectrum grid;
    const size_t n = std::min(x.size(), y.size());
    if (n < 2 || !std::isfinite(x.front()) || !std::isfinite(x[n - 1])) return grid;
    // The grid starts at the first whole number above the first x and stops one step short of the
    // whole number at or below the last: 200.4 to 850.7 gives 201 to 850, a span of 649 divided
    // into kManualGridPoints steps.
    const double first = std::floor(double(x.front()) + 1.0), last = std::floor(double(x[n - 1]));
    const double step = (last - first) / kManualGridPoints;
    // A falling axis, or one without two whole numbers inside it, has no positive step and gives
    // an empty grid: 10.2 to 11.5 yields 11 and 11.
    if (!(step > 0)) return grid;
    std::vector<float> target(kManualGridPoints);
    for (int i = 0; i < kManualGridPoints; ++i) target[i] = float(first + i * step);
    if (!InterpolateSpectrum(std::vector<float>(x.begin(), x.begin() + n),
                             std::vector<float>(y.begin(), y.begin() + n), target, grid.x, grid.y))
        grid = {};
    return grid;
}

std::vector<ManualPeak> ManualPeaksOf(const std::vector<PeakRecord>& records, PeakPositionMode mode,
                                      const ResampledSpectrum& grid) {
    // The peak's boundaries are found again on the grid by their x: the records' indices count the points
    // of the unresampled spectrum.
    const int n = int(grid.x.size());
    const double step = n > 1 ? (double(grid.x.back()) - grid.x.front()) / (n - 1) : 1.0;
    auto gridIndex = [&](double x) {
        // Without a usable grid each boundary becomes index 0. The finite test comes first because
        // rounding a NaN or an infinity to an integer has no defined result.
        if (n < 2 || !(step > 0) || !std::isfinite(x)) return 0;
        // On a grid that starts at 201 with step 0.5, a boundary at 210.2 is 18.4 steps in and
        // becomes index 18. Boundaries beyond the grid are clamped to its first or last point.
        return int(std::clamp(std::lround((x - grid.x.front()) / step), 0L, long(n - 1)));
    };
    std::vector<ManualPeak> peaks;
    for (const PeakRecord& r : records)
        peaks.push_back({PeakPosition(r, mode), r.yMax, gridIndex(r.xStart), gridIndex(r.xEnd)});
    return peaks;
}

void AnnotateManualLines(ChartHandle chart, const std::vector<ManualLine>& lines,
                         const std::vector<ManualPeak>& peaks) {
    if (!chart) return;
    // The old labels go first, so lines removed since the last call lose theirs.
    ClearChartLabels(chart);
    int label = 0;
    for (const ManualLine& line : lines) {
        const auto peak = std::find_if(peaks.begin(), peaks.end(), [&](const ManualPeak& p) {
            return std::fabs(p.position - line.position) <= kSamePeak;
        });
        // A line without a detected peak has no amplitude to place a label at and is left out. The
        // label number does not advance either, so the labels stay numbered without gaps.
        if (peak == peaks.end()) continue;
        ChartSetIndexedDouble(chart, chartprop::LabelX, label, line.position);
        ChartSetIndexedDouble(chart, chartprop::LabelY, label, peak->amplitude);
        ChartSetData(chart, chartprop::LabelType, label, 1, &kLineSymbol, nullptr);
        ChartSetData(chart, chartprop::LabelColour, label, 1, &kLineColour, nullptr);
        ChartSetIndexedString(chart, chartprop::LabelText, label,
                              plat::CrtFormat("%.3f, %.3f", line.position, line.wavelength).c_str());
        ++label;
    }
    ChartSetInt(chart, chartprop::LabelsShown, 1);
    ChartReinitialize(chart);
}

}  // namespace calibration

// One record serves every dialog opened while the program runs, so the choices and paired lines
// are there again next time. Callers get a reference, not a copy: a change counts as soon as it is
// made.
ManualCalKept& ManualKept() {
    static ManualCalKept kept;
    return kept;
}

CManualCalDlg::CManualCalDlg(CalibrationView& view, ManualCalDevice device, QWidget* parent)
    : ui::CDialog(parent),
      view_(view),
      device_(std::move(device)),
      sources_(new QComboBox(this)),
      peaks_(new QComboBox(this)),
      lines_(new QComboBox(this)),
      tableButton_(new QPushButton(this)),
      minSpread_(new QLineEdit(this)),
      maxSpread_(new QLineEdit(this)),
      crop_(new QCheckBox("Output Cropped Cal File to Nm range below", this)),
      cropStart_(new QLineEdit(this)),
      cropEnd_(new QLineEdit(this)) {
    setWindowTitle("Manual Calibration");
    // The line table, the line editor, the preview and the verification report all go through this
    // function. Its result says whether the text was accepted, and edits come back in the same
    // string.
    showText = [this](const std::string& caption, std::string& text) {
        return ShowInTextDialog(this, caption, text);
    };
    sources_->setObjectName("1252");
    peaks_->setObjectName("1257");
    lines_->setObjectName("1260");
    tableButton_->setObjectName("1259");
    minSpread_->setObjectName("1261");
    maxSpread_->setObjectName("1262");
    crop_->setObjectName("1002");
    cropStart_->setObjectName("1234");
    cropEnd_->setObjectName("1173");
    for (const char* name : {"HgAr", "Xenon", "Custom"}) sources_->addItem(name);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("Source", this), 0, 0);
    grid->addWidget(sources_, 0, 1);
    grid->addWidget(tableButton_, 0, 2);
    grid->addWidget(new QLabel("Peak", this), 1, 0);
    grid->addWidget(peaks_, 1, 1, 1, 2);
    grid->addWidget(new QLabel("Wavelength", this), 2, 0);
    grid->addWidget(lines_, 2, 1, 1, 2);
    grid->addWidget(new QLabel("Min Spread", this), 3, 0);
    grid->addWidget(minSpread_, 3, 1);
    grid->addWidget(new QLabel("Max Spread", this), 4, 0);
    grid->addWidget(maxSpread_, 4, 1);
    grid->addWidget(crop_, 5, 0, 1, 3);
    grid->addWidget(cropStart_, 6, 1);
    grid->addWidget(cropEnd_, 6, 2);
    const struct {
        const char* text;
        int id;
        void (CManualCalDlg::*handler)();
    } buttons[] = {
        {"Get Lines", 1263, &CManualCalDlg::OnGetLines},
        {"View / Edit Lines", 1264, nullptr},
        {"Preview Calibration", 1265, &CManualCalDlg::OnPreview},
        {"Verification", 7, &CManualCalDlg::OnVerification},
        {"Calibrate", 5, &CManualCalDlg::OnCalibrate},
    };
    int row = 7;
    for (const auto& b : buttons) {
        auto* button = new QPushButton(b.text, this);
        button->setObjectName(QString::number(b.id));
        // Keeps Enter in an edit field from clicking this button.
        button->setAutoDefault(false);
        if (b.handler) {
            const auto handler = b.handler;
            connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        } else {
            // OnEditLines returns a bool and so does not fit the handler type of the button list;
            // the null entry there leads here.
            connect(button, &QPushButton::clicked, this, [this] { OnEditLines(); });
        }
        grid->addWidget(button, row++, 0, 1, 3);
    }
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("2");
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    grid->addWidget(cancel, row, 0, 1, 3);
    tableButton_->setAutoDefault(false);
    connect(tableButton_, &QPushButton::clicked, this, [this] { OnViewTable(); });
    // The activated signal comes from the user's choice and not from setCurrentIndex, so the
    // handlers can set the index themselves without being called again.
    connect(sources_, &QComboBox::activated, this, [this](int i) { OnSelectSource(i); });
    connect(peaks_, &QComboBox::activated, this, [this](int i) { OnSelectPeak(i); });
    connect(lines_, &QComboBox::activated, this, [this](int i) { OnSelectLine(i); });
    connect(crop_, &QCheckBox::toggled, this, [this] { StoreKept(); });
    for (QLineEdit* edit : {minSpread_, maxSpread_, cropStart_, cropEnd_})
        connect(edit, &QLineEdit::editingFinished, this, [this] { StoreKept(); });

    ManualCalKept& kept = ManualKept();
    // The board's spreads are filled in only once; after that the record keeps the values the user
    // entered.
    if (!kept.spreadsFromBoard) {
        SpreadsForBoard(device_.boardType, kept.minSpread, kept.maxSpread);
        kept.spreadsFromBoard = true;
    }
    // Must be ready before OnInitDialog, which looks up the peaks' boundaries on this grid.
    grid_ = ResampleForWidthTest(device_.x, device_.y);
}

// The fields are exchanged directly with the kept record, so a successful store needs no further
// copying. Both spreads must lie between 0 and kSpreadLimit.
void CManualCalDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ManualCalKept& kept = ManualKept();
    ui::DDX_Text(pDX, minSpread_, kept.minSpread);
    ui::DDV_MinMaxFloat(pDX, kept.minSpread, 0.0f, kSpreadLimit);
    ui::DDX_Text(pDX, maxSpread_, kept.maxSpread);
    ui::DDV_MinMaxFloat(pDX, kept.maxSpread, 0.0f, kSpreadLimit);
    ui::DDX_Check(pDX, crop_, kept.crop);
    ui::DDX_Text(pDX, cropStart_, kept.cropStart);
    ui::DDX_Text(pDX, cropEnd_, kept.cropEnd);
}

bool CManualCalDlg::StoreKept() {
    return UpdateData(true);
}

bool CManualCalDlg::OnInitDialog() {
    ui::CDialog::OnInitDialog();
    table_ = std::make_unique<PeakTable>(view_.CurrentPeakTable());
    // The view's current table is preferred; a new one is built only when that has no peaks.
    if (PeaksOf(*table_).empty()) *table_ = view_.BuildPeakTable();
    const std::vector<calibration::PeakRecord> records = PeaksOf(*table_);
    if (records.empty()) {
        plat::MessageBox("Calibration cannot continue with no detected peaks", "error", plat::MB_OK);
        EndDialog(plat::IDCANCEL);
        return false;
    }
    manualPeaks_ = ManualPeaksOf(records, view_.PositionMode(), grid_);
    for (size_t i = 0; i < manualPeaks_.size(); ++i)
        peaks_->addItem(
            QString::fromStdString(plat::CrtFormat("%i - %.6f", int(i), manualPeaks_[i].position)));

    ManualCalKept& kept = ManualKept();
    // The kept choices may come from a dialog opened on another spectrum: peak 7 goes back to 0
    // when only 5 peaks are found now. The table kind must be in range before FillLines, which
    // uses it as an index into the three captions.
    if (kept.tableKind < 0 || kept.tableKind > 2) kept.tableKind = 0;
    if (kept.peakIndex < 0 || kept.peakIndex >= int(manualPeaks_.size())) kept.peakIndex = 0;
    sources_->setCurrentIndex(kept.tableKind);
    peaks_->setCurrentIndex(kept.peakIndex);
    FillLines();
    UpdateData(false);
    return true;
}

// For the custom source the reference is to the kept record's own list, so assigning a new list
// changes what a caller still holds.
const std::vector<LineRow>& CManualCalDlg::Table() const {
    const ManualCalKept& kept = ManualKept();
    return kept.tableKind == 1 ? XenonLineTable() : kept.tableKind == 2 ? kept.custom : HgArLineTable();
}

void CManualCalDlg::FillLines() {
    ManualCalKept& kept = ManualKept();
    tableButton_->setText(kTableCaptions[kept.tableKind]);
    const std::vector<LineRow>& table = Table();
    lines_->clear();
    for (size_t i = 0; i < table.size(); ++i)
        lines_->addItem(
            QString::fromStdString(plat::CrtFormat("%i - %.6f", int(i), double(table[i].wavelength))));
    // The line index carries over between sources and returns to 0 when the new table is too short
    // for it. With an empty custom table, 0 names no entry, so code that reads the line checks the
    // index against the table's size again.
    if (kept.lineIndex < 0 || kept.lineIndex >= int(table.size())) kept.lineIndex = 0;
    lines_->setCurrentIndex(kept.lineIndex);
}

void CManualCalDlg::OnSelectSource(int kind) {
    if (kind < 0 || kind > 2) return;
    ManualKept().tableKind = kind;
    sources_->setCurrentIndex(kind);
    FillLines();
}

void CManualCalDlg::OnSelectPeak(int index) {
    if (index < 0 || index >= int(manualPeaks_.size())) return;
    ManualKept().peakIndex = index;
    peaks_->setCurrentIndex(index);
}

void CManualCalDlg::OnSelectLine(int index) {
    if (index < 0 || index >= int(Table().size())) return;
    ManualKept().lineIndex = index;
    lines_->setCurrentIndex(index);
}

void CManualCalDlg::OnViewTable() {
    ManualCalKept& kept = ManualKept();
    std::string text;
    for (const LineRow& row : Table()) text += plat::CrtFormat("%.6f\r\n", double(row.wavelength));
    // Only the custom table takes edits back; for the two built-in tables the returned text is
    // dropped. The accepted text replaces the whole custom list, so the choices are filled again.
    if (!showText(kTableCaptions[kept.tableKind], text) || kept.tableKind != 2) return;
    kept.custom = ParseCustomLineTable(text);
    FillLines();
}

void CManualCalDlg::OnGetLines() {
    if (!StoreKept()) return;
    ManualCalKept& kept = ManualKept();
    const std::vector<LineRow>& table = Table();
    PairingInputs in;
    in.table = &table;
    in.kind = KindOf(kept.tableKind);
    in.peaks = &manualPeaks_;
    in.startPeak = kept.peakIndex;
    // With no line to start from, as with an empty custom table, the start wavelength is 0.
    in.startWavelength = kept.lineIndex >= 0 && kept.lineIndex < int(table.size())
                             ? double(table[kept.lineIndex].wavelength)
                             : 0.0;
    in.minSpread = kept.minSpread;
    in.maxSpread = kept.maxSpread;
    in.x = &grid_.x;
    in.y = &grid_.y;
    in.wavelengthAxis = AxisIsCalibrated(device_.pixelAxis);
    // Undoing by length relies on new pairs being added at the end: 4 kept lines and 3 new ones
    // make 7, and Cancel cuts the list back to 4.
    const size_t before = kept.lines.size();
    if (!PairLinesWithPeaks(in, kept.lines)) return;
    // Cancel in the editor takes the new pairs back out.
    if (!OnEditLines()) kept.lines.resize(before);
}

// Lets the user edit the kept lines as text and returns false on Cancel, with the kept lines
// untouched. On acceptance the parsed lines replace the whole list, and the chart's labels are
// drawn again from it.
bool CManualCalDlg::OnEditLines() {
    ManualCalKept& kept = ManualKept();
    // The editor's first column is headed "Pixel": the lines' positions on the axis shown as pixel numbers.
    std::string text = ManualLinesText(LinesOnPixels());
    if (!showText("View / Edit Lines", text)) return false;
    std::vector<ManualLine> edited = ParseManualLines(text);
    for (ManualLine& line : edited) {
        line.position = PositionAtPixel(device_.pixelAxis, device_.pixelIndex, line.position);
        // Lines may have been moved, added or removed in the text, so the peak and amplitude are
        // looked up again from the position. The first peak in list order within kSamePeak is
        // taken; a line without one keeps what the parser gave it.
        const auto peak = std::find_if(manualPeaks_.begin(), manualPeaks_.end(), [&](const ManualPeak& p) {
            return std::fabs(p.position - line.position) <= kSamePeak;
        });
        if (peak != manualPeaks_.end()) {
            line.peak = int(peak - manualPeaks_.begin());
            line.amplitude = peak->amplitude;
        }
    }
    kept.lines = std::move(edited);
    AnnotateManualLines(chart, kept.lines, manualPeaks_);
    return true;
}

// Converts a copy, so the kept lines stay on the device's axis, where peaks and chart labels are
// matched. If pixel 100 sits at 350.0 on that axis, a line kept at 350.0 comes back at 100. Order
// and count stay the same, which Fit relies on.
std::vector<ManualLine> CManualCalDlg::LinesOnPixels() const {
    std::vector<ManualLine> lines = ManualKept().lines;
    for (ManualLine& l : lines) l.position = PixelAtPosition(device_.pixelAxis, device_.pixelIndex, l.position);
    return lines;
}

std::vector<CalPoint> CManualCalDlg::Points() const {
    std::vector<CalPoint> points;
    for (const ManualLine& l : LinesOnPixels()) points.push_back({l.position, l.wavelength, 1});
    return points;
}

// Hands over the residuals beyond one pixel for a decision; false ends OnCalibrate before a file
// is written.
bool CManualCalDlg::AcceptResiduals() const {
    constexpr double kLimitPixels = 1.0;
    return AcceptResidualsOver(ManualResidualsOver(LinesOnPixels(), k_, kLimitPixels));
}

ManualFitTrust CManualCalDlg::AssessFit() const {
    // The fit is judged over the device's pixel numbers from first to last, counting only entries
    // that have both an axis value and a pixel number. Without pixels both ends are 0.
    const size_t n = std::min(device_.pixelAxis.size(), device_.pixelIndex.size());
    const double first = n > 0 ? device_.pixelIndex.front() : 0.0;
    const double last = n > 0 ? device_.pixelIndex[n - 1] : 0.0;
    return AssessManualFit(LinesOnPixels(), k_, first, last);
}

// An empty reason means the fit may go on. Otherwise the message offers only OK, so the user is
// told of the refusal and cannot override it.
bool CManualCalDlg::Refused() const {
    const size_t n = std::min(device_.pixelAxis.size(), device_.pixelIndex.size());
    const double first = n > 0 ? device_.pixelIndex.front() : 0.0;
    const double last = n > 0 ? device_.pixelIndex[n - 1] : 0.0;
    const std::string why = ManualFitRefusal(LinesOnPixels(), k_, first, last);
    if (why.empty()) return false;
    plat::MessageBox(why + "\nThe calibration is not made.", "error", plat::MB_OK | plat::MB_ICONEXCLAMATION);
    return true;
}

bool CManualCalDlg::AcceptBends() const {
    return AcceptFitTrust(AssessFit());
}

// One flag for each kept line, in the order of Points(), so that flag i belongs to point i in the
// fit.
std::vector<bool> CManualCalDlg::Used() const {
    std::vector<bool> used;
    for (const ManualLine& l : ManualKept().lines) used.push_back(l.used);
    return used;
}

// Fits the lines on pixel numbers and stores the fitted wavelength in each kept line. When no fit
// is possible it returns false and leaves the earlier coefficients and fitted values as they were,
// so callers must stop there. It runs again before each use because the lines may have been edited
// in between.
bool CManualCalDlg::Fit() {
    const std::optional<CalCoefficients> k = FitManual(Points(), Used());
    if (!k) return false;
    k_ = *k;
    const std::vector<ManualLine> onPixels = LinesOnPixels();
    std::vector<ManualLine>& lines = ManualKept().lines;
    for (size_t i = 0; i < lines.size(); ++i) lines[i].fitted = EvalCalibration(onPixels[i].position, k_);
    return true;
}

void CManualCalDlg::OnPreview() {
    if (!Fit()) return;
    std::string text = "pixel\ttheory\tfit\terror\tused\r\n";
    // The lines are copied after the fit so that they carry the new fitted values. The error is
    // fit minus theory: 546.10 against 546.07 shows 0.03. Lines left out of the fit are listed
    // too, marked "Not Used".
    for (const ManualLine& l : LinesOnPixels())
        text += plat::CrtFormat("%.6f\t%.6f\t%.6f\t%.6f\t%s\r\n", l.position, l.wavelength, l.fitted,
                                l.fitted - l.wavelength, l.used ? "Used" : "Not Used");
    // The errors above are of the lines the fit was made to meet; what it does elsewhere follows.
    text += "\r\n" + ManualFitTrustText(AssessFit());
    showText("Fit Preview", text);
}

void CManualCalDlg::OnVerification() {
    if (!Fit()) return;
    const ManualCalKept& kept = ManualKept();
    std::vector<float> lines;
    for (const LineRow& row : Table()) lines.push_back(row.wavelength);
    if (lines.empty()) return;
    const std::vector<LinePeak> peaks =
        LinePeaksThroughFit(PeaksOf(*table_), view_.PositionMode(), k_, [this](double position) {
            // The coefficients expect pixel numbers, so each peak's axis position is converted
            // before it goes through the fit.
            return PixelAtPosition(device_.pixelAxis, device_.pixelIndex, position);
        });
    const size_t n = device_.x.size();
    // The span divided by the number of points, about the spacing of the axis: 650 over 2048
    // points is 0.317. With fewer than two points it is 1.
    const double step = n > 1 ? (double(device_.x.back()) - device_.x.front()) / double(n) : 1.0;
    // The range checked reaches one unit beyond the first and last table entries: 253.7 and 1014.0
    // give 252.7 to 1015.0.
    const auto rows = VerifyLines(lines, peaks, lines.front() - 1.0, lines.back() + 1.0, step);
    ReportSourceVerification(SourceKindText(KindOf(kept.tableKind)), rows, showText);
}

// Asks for a path, starting in the folder of the suggested name, and writes the text there. Cancel
// and a failed write both return false, but only the failure shows a message. The chosen path is
// stored only after a successful write, so it names the last file written.
bool CManualCalDlg::SaveAs(const char* title, const char* filter, const char* ext, const std::string& name,
                           const std::string& text) {
    const plat::PathParts parts = plat::SplitPath(name);
    plat::FileDialogRequest request;
    request.save = true;
    request.title = title;
    request.filter = filter;
    request.defaultExt = ext;
    request.initialDir = parts.drive + parts.dir;
    request.fileName = name;
    const std::optional<std::string> path = plat::Prompts().ChooseFile(request);
    if (!path) return false;
    if (!plat::SavePlan::WriteOne(plat::ResolvePath(*path), text)) {
        // Named with the reason, as the automatic calibration says its own.
        plat::MessageBox(NotWrittenMessage("Failed to write the file.", *path, errno), "error", plat::MB_OK);
        return false;
    }
    chosenPath_ = plat::ResolvePath(*path);
    return true;
}

void CManualCalDlg::OnCalibrate() {
    // The order matters: the fields are stored first, and the fit sets the coefficients that the
    // three checks read. The refusal comes before the acceptance checks, so the user is not asked
    // to accept a fit that is then turned down. The first step that fails ends the calibration
    // with nothing written.
    if (!StoreKept() || !Fit() || Refused() || !AcceptResiduals() || !AcceptBends()) return;
    const ManualCalKept& kept = ManualKept();
    const std::string base = ManualOutputBaseName(device_.setupPath);
    const std::vector<ManualLine> onPixels = LinesOnPixels();

    ManualOutputInputs out;
    out.lines = &onPixels;
    out.k = k_;
    out.minSpread = kept.minSpread;
    out.maxSpread = kept.maxSpread;
    const std::vector<LineRow>& table = Table();
    if (kept.peakIndex >= 0 && kept.peakIndex < int(manualPeaks_.size()))
        out.startPeak = manualPeaks_[kept.peakIndex].position;
    if (kept.lineIndex >= 0 && kept.lineIndex < int(table.size()))
        out.startWavelength = table[kept.lineIndex].wavelength;
    auto block = std::make_unique<PeakBlock>();
    StorePeakTable(*table_, *block);
    // The result is not tested: skipping the output file does not stop the calibration file. For a
    // base of "unit" the suggested names are "unita.out", "unita.cal" and, for the cropped file,
    // "unit.cal".
    SaveAs("Save Output File", "Output File (*.out);All Files (*.*)|*.*||", "out", base + "a.out",
           ManualOutputText(out) + PeakSectionText(*block, "Calibration output file"));

    // The path is read when the offer is made, not here. Each offer directly follows a successful
    // save, so it applies the calibration file just written and not the output file.
    auto offerToApply = [this] {
        if (plat::MessageBox("Would you like to apply this calibration?", "", plat::MB_YESNO) ==
                plat::IDYES &&
            apply)
            apply(chosenPath_);
    };
    const std::optional<std::string> cal = IndexCalibrationFileText(device_.pixelIndex, k_, device_.layout);
    if (!cal) {
        plat::MessageBox("The device's pixel list is too short for a calibration file.", "error",
                         plat::MB_OK);
        return;
    }
    const bool saved = SaveAs("Save Calibration File", "Calibration File (*.cal);All Files (*.*)|*.*||",
                              "cal", base + "a.cal", *cal);
    // Without cropping the full file is the one offered. With cropping the full file is still
    // saved, but only the cropped one is offered, and only if it was written.
    if (!kept.crop) {
        if (saved) offerToApply();
        return;
    }
    const std::optional<std::string> cropped = IndexCalibrationFileText(
        device_.pixelIndex, k_, device_.layout, CropRange{kept.cropStart, kept.cropEnd});
    if (!cropped) {
        plat::MessageBox("No pixel of the device lies in the crop range.", "error", plat::MB_OK);
        return;
    }
    if (SaveAs("Save Cropped Calibration File", "Calibration File (*.cal);All Files (*.*)|*.*||", "cal",
               base + ".cal", *cropped))
        offerToApply();
}
