/*
 * Runs the calibration dialog from the choice of a descriptor folder to a result code for the
 * caller. Opening it finds a folder with descriptors, fills the unit types and reads the chosen
 * descriptor; the buttons then gather and edit line points, which the preview, the verification
 * output and the calibration use. Settings, descriptor and lines sit in one static object that
 * outlasts the dialog, while folder, descriptor list and axis belong to the instance. The caller
 * has to set the part number, names, pixels and layout before running it, since the opening steps
 * already use the part number.
 */
#include "CalibrateDlg.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "DriverArrays.h"
#include "FitReport.h"
#include "PeakVerifyDlg.h"
#include "PointTable.h"
#include "plat/NumberText.h"
#include "plat/Prompt.h"
#include "ui/Frame.h"
#include "ui/WinApp.h"

using namespace calibration;

namespace {

constexpr unsigned kViewAllPeakData = 32984;
constexpr int kRangeChars = 10;
// Picks the driver array that FetchAxis copies into axis_.
constexpr int kAxisArray = 3;

}  // namespace

// The object is built on the first call and lives until the program ends. Callers get a reference,
// so a change made through one dialog is what the next one opens with.
CalibrateDlgKept& CalibrateKept() {
    static CalibrateDlgKept kept;
    return kept;
}

// The view and the driver table are kept as references and must outlive the dialog. The three
// hooks set here are public, so a caller can replace them before the dialog runs.
CCalibrateDlg::CCalibrateDlg(CalibrationView& view, const DriverTable& driver, QWidget* parent)
    : ui::CDialog(parent),
      view_(view),
      driver_(driver),
      unitTypes_(new QComboBox(this)),
      assem_(new QLabel(this)),
      promptToSave_(new QCheckBox("Prompt to save .cal and .out files", this)),
      crop_(new QCheckBox("Crop calibration to nm range below", this)),
      cropStart_(new QLineEdit(this)),
      cropEnd_(new QLineEdit(this)) {
    setWindowTitle("Calibrate...");
    showText = [this](const std::string& caption, std::string& text) {
        return ShowInTextDialog(this, caption, text);
    };
    // The folder picker of the prompt provider, and the main frame's commands ("View All Peak Data").
    chooseFolder = [this] { return plat::Prompts().ChooseFolder({folder_, {}}); };
    // Without an application or a main window the command is dropped silently.
    sendCommand = [](unsigned id) {
        if (ui::CWinApp* app = ui::AfxGetApp(); app && app->m_pMainWnd) app->m_pMainWnd->SendCommand(id);
    };
    unitTypes_->setObjectName("1251");
    assem_->setObjectName("1252");
    promptToSave_->setObjectName("1001");
    crop_->setObjectName("1002");
    cropStart_->setObjectName("1234");
    cropEnd_->setObjectName("1173");
    cropStart_->setMaxLength(kRangeChars);
    cropEnd_->setMaxLength(kRangeChars);

    auto* grid = new QGridLayout(this);
    grid->addWidget(unitTypes_, 0, 0);
    grid->addWidget(assem_, 0, 1);
    grid->addWidget(promptToSave_, 1, 0, 1, 2);
    grid->addWidget(crop_, 2, 0, 1, 2);
    grid->addWidget(cropStart_, 3, 0);
    grid->addWidget(cropEnd_, 3, 1);
    const struct {
        const char* text;
        int id;
        void (CCalibrateDlg::*handler)();
    } buttons[] = {
        {"Get Lines from Source", 1253, &CCalibrateDlg::OnGetLines},
        {"Edit Usable Lines", 3, &CCalibrateDlg::OnEditLines},
        {"Change Hardware Descriptor File", 4, &CCalibrateDlg::OnChangeFolder},
        {"Calibrate", 5, &CCalibrateDlg::OnCalibrate},
        {"Revert to Pixels", 6, &CCalibrateDlg::OnRevert},
        {"Output Ver. Files", 7, &CCalibrateDlg::OnOutputVerification},
        {"Preview Calibration", 1265, &CCalibrateDlg::OnPreview},
        {"View All Peak Data", 1267, &CCalibrateDlg::OnViewPeakData},
    };
    // The buttons below the four rows of the settings, two a row.
    int row = 8;
    // The variable row counts cells, not grid rows: 8 gives row 4, column 0 and 9 gives row 4,
    // column 1. After the eight buttons it stands at 16, so the close button lands in row 9 and
    // row 8 stays empty.
    for (const auto& b : buttons) {
        auto* button = new QPushButton(b.text, this);
        button->setObjectName(QString::number(b.id));
        // Push buttons in a QDialog are auto-default unless told otherwise; this keeps Enter in a
        // crop field from pressing one of these.
        button->setAutoDefault(false);
        // Copied out of the table because the table is gone when the constructor returns, while
        // the click handler lives on.
        const auto handler = b.handler;
        connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        grid->addWidget(button, row / 2, row % 2);
        ++row;
    }
    auto* close = new QPushButton("Close Window", this);
    close->setObjectName("2");
    connect(close, &QPushButton::clicked, this, [this] { EndDialog(kResultClose); });
    grid->addWidget(close, row / 2 + 1, 0);
    // The activated signal comes only from the user's choice, not from setCurrentIndex, which is
    // why OpenFolder calls OnSelectUnitType itself.
    connect(unitTypes_, &QComboBox::activated, this, [this](int index) { OnSelectUnitType(index); });
    for (QCheckBox* box : {promptToSave_, crop_})
        connect(box, &QCheckBox::toggled, this, [this] { StoreKept(); });
    for (QLineEdit* edit : {cropStart_, cropEnd_})
        connect(edit, &QLineEdit::textEdited, this, [this] { StoreKept(); });
}

// The controls are exchanged directly with the kept object. The crop limits stay texts here and
// become numbers only in OnCalibrate.
void CCalibrateDlg::DoDataExchange(ui::CDataExchange* pDX) {
    CalibrateDlgKept& kept = CalibrateKept();
    ui::DDX_Check(pDX, promptToSave_, kept.promptToSave);
    ui::DDX_Check(pDX, crop_, kept.crop);
    ui::DDX_Text(pDX, cropStart_, kept.cropStart);
    ui::DDX_Text(pDX, cropEnd_, kept.cropEnd);
}

void CCalibrateDlg::FetchAxis() {
    axis_ = DriverArray(driver_, kAxisArray);
}

// The pointer leads into list_ and is valid only until OpenFolder fills that list again.
const calibration::DescriptorEntry* CCalibrateDlg::SelectedDescriptor() const {
    const int index = CalibrateKept().unitTypeIndex;
    return index >= 0 && index < int(list_.size()) ? &list_[index] : nullptr;
}

void CCalibrateDlg::StoreKept() {
    UpdateData(true);
}

// The folder is asked for only when the setting cannot be read. When either step returns false the
// user has given up, and AskForFolder has already ended the dialog.
bool CCalibrateDlg::OnInitDialog() {
    ui::CDialog::OnInitDialog();
    FetchAxis();
    if (!ReadHardwareFolderSetting(folder_) && !AskForFolder()) return false;
    if (!OpenFolder()) return false;
    return true;
}

// Repeats until a folder is chosen or the user agrees to abort; answering No opens the picker
// again. An unset picker counts as a cancelled one.
bool CCalibrateDlg::AskForFolder() {
    for (;;) {
        const std::optional<std::string> chosen = chooseFolder ? chooseFolder() : std::nullopt;
        if (chosen) {
            folder_ = *chosen;
            return true;
        }
        if (plat::MessageBox("You cannot continue without selecting a\nHardware Descriptor Path.\nAbort?",
                             "error", plat::MB_YESNO) == plat::IDYES) {
            EndDialog(kResultClose);
            return false;
        }
    }
}

// A folder without a descriptor is said, not taken in silence.
void CCalibrateDlg::SayNoDescriptor(const std::string& folder) {
    plat::MessageBox("The folder " + folder + " holds no hardware descriptor (QZ*_*.hd).", "Hardware Descriptor Path",
                     plat::MB_OK | plat::MB_ICONEXCLAMATION);
}

bool CCalibrateDlg::OpenFolder() {
    for (;;) {
        list_ = EnumerateHardwareDescriptors(folder_);
        if (!list_.empty()) break;
        SayNoDescriptor(folder_);
        if (!AskForFolder()) return false;
    }
    // Written only after the folder has proved to hold a descriptor, so an empty folder never
    // becomes the setting.
    WriteHardwareFolderSetting(folder_);
    unitTypes_->clear();
    // Items go in the order of list_, so an index in the box is also an index in the list.
    for (const DescriptorEntry& e : list_) unitTypes_->addItem(QString::fromLocal8Bit(e.unitType.c_str()));
    CalibrateDlgKept& kept = CalibrateKept();
    // Until the user chooses, the unit's own type, when its part number names one.
    if (kept.unitTypeIndex < 0) kept.unitTypeIndex = DescriptorForPartNumber(list_, partNumber);
    // Covers a part number that names no type and an index kept from a folder with more types:
    // index 5 in a list of three falls back to 0. The list is not empty here, so 0 is valid.
    if (kept.unitTypeIndex < 0 || kept.unitTypeIndex >= int(list_.size())) kept.unitTypeIndex = 0;
    unitTypes_->setCurrentIndex(kept.unitTypeIndex);
    UpdateData(false);
    OnSelectUnitType(kept.unitTypeIndex);
    return true;
}

void CCalibrateDlg::OnSelectUnitType(int index) {
    if (index < 0 || index >= int(list_.size())) return;
    CalibrateDlgKept& kept = CalibrateKept();
    kept.unitTypeIndex = index;
    ReadHardwareDescriptor(kept.read, list_[index].path);
    assem_->setText(QString::fromLocal8Bit(kept.read.assem.c_str()));
}

// The descriptor is read again from its file before the lines are gathered. The editor opens only
// when gathering succeeds.
void CCalibrateDlg::OnGetLines() {
    StoreKept();
    CalibrateDlgKept& kept = CalibrateKept();
    if (!SelectedDescriptor()) return;
    ReadHardwareDescriptor(kept.read, SelectedDescriptor()->path);
    if (GetLinesFromSource(view_, names, kept.read, axis_, pixels.deviceIndex, kept.lines)) OnEditLines();
}

// On OK the edited text replaces the whole set of points; otherwise the points stay as they were.
void CCalibrateDlg::OnEditLines() {
    std::string text = PointTableText(CalibrateKept().lines.points);
    if (showText("Pixel to Wavelength Correspondances", text))
        CalibrateKept().lines.points = ParsePointTable(text);
}

void CCalibrateDlg::OnChangeFolder() {
    const std::optional<std::string> chosen = chooseFolder ? chooseFolder() : std::nullopt;
    if (!chosen) return;
    const std::string old = folder_;
    folder_ = *chosen;
    // An empty folder is refused and the old one put back before OpenFolder runs, so the list, the
    // unit type box and the setting still fit the folder in use.
    if (EnumerateHardwareDescriptors(folder_).empty()) {
        SayNoDescriptor(folder_);
        folder_ = old;
        return;
    }
    OpenFolder();
}

void CCalibrateDlg::OnCalibrate() {
    StoreKept();
    CalibrateDlgKept& kept = CalibrateKept();
    // The inputs hold pointers to the kept object and to this dialog's pixel list, not copies, so
    // both must stay in place during the call.
    AutomaticCalibrationInputs in;
    in.points = &kept.lines.points;
    in.pixels = &pixels;
    in.numPix = numPix;
    in.layout = layout;
    in.read = &kept.read;
    in.best = &kept.lines.best;
    in.folder = names.setupFolder;
    in.baseName = names.baseName;
    in.promptToSave = kept.promptToSave != 0;
    in.crop = kept.crop != 0;
    if (in.crop) {
        // The range is judged as typed: a text that is no number is said, not read as far as it goes.
        ui::CDataExchange dx(this, true);
        ui::DDX_Text(&dx, cropStart_, in.cropStart);
        ui::DDX_Text(&dx, cropEnd_, in.cropEnd);
        if (dx.Failed()) return;
    }
    // When no calibration results, the dialog stays open with its points and settings.
    if (CalibrateAutomatic(in, result)) EndDialog(kResultCalibrated);
}

void CCalibrateDlg::OnRevert() {
    // The unit's calibration goes with the dialog: only an answer closes it.
    if (plat::MessageBox(kRevertQuestion, "Revert to Pixels", plat::MB_YESNO | plat::MB_DEFBUTTON2) !=
        plat::IDYES)
        return;
    // Only the descriptor and the pixel list are refreshed here; the result code tells the caller
    // to revert.
    CalibrateDlgKept& kept = CalibrateKept();
    if (SelectedDescriptor()) ReadHardwareDescriptor(kept.read, SelectedDescriptor()->path);
    CountPixelList(pixels, numPix);
    EndDialog(kResultRevert);
}

void CCalibrateDlg::OnOutputVerification() {
    CalibrateDlgKept& kept = CalibrateKept();
    // The unit's axis and the descriptor may have changed since the dialog opened.
    FetchAxis();
    if (SelectedDescriptor()) ReadHardwareDescriptor(kept.read, SelectedDescriptor()->path);
    // Passes numPix - 1, the last index when pixels are counted from 0: 1023 for 1024 pixels.
    OutputVerificationFiles(kept.lines, view_.PositionMode(), kept.read, numPix - 1, showText);
}

void CCalibrateDlg::OnPreview() {
    CalibrateDlgKept& kept = CalibrateKept();
    const std::optional<CalCoefficients> k = FitAutomatic(kept.lines.points);
    if (!k) return;
    // Counting works on a copy, so a preview leaves the dialog's own pixel list unchanged. The
    // first and last retained pixels go into the report, or 0 for both when none is retained.
    PixelList counted = pixels;
    CountPixelList(counted, numPix);
    const int first = counted.retained.empty() ? 0 : counted.retained.front();
    const int last = counted.retained.empty() ? 0 : counted.retained.back();
    AutomaticFitReportInputs report{&kept.lines.points, *k,         first,           last,
                                    pixels.firstPixel,  &kept.read, &kept.lines.best};
    std::string text = AutomaticFitReport(report, "\r\n");
    // The answer is ignored and the text dropped, so edits in the preview have no effect.
    showText("Fit Preview", text);
}

void CCalibrateDlg::OnViewPeakData() {
    if (sendCommand) sendCommand(kViewAllPeakData);
}
