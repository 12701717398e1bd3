/*
 * Collects the display unit, blackbody temperature, output scale and reference source for an
 * amplitude calibration, with two optional file names. The constructor lays out the controls, and
 * DoDataExchange moves them to and from the members, checking temperature and scale only for the
 * units that use them. The file buttons write into the edit fields alone, so a chosen name reaches
 * its member through the exchange like a typed one. Nothing is calibrated here.
 */
#include "AmplitudeCalDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <optional>

#include "plat/Prompt.h"

namespace {

QLineEdit* Edit(QWidget* parent, QVBoxLayout* layout, int id, const char* label) {
    auto* text = new QLabel(label, parent);
    layout->addWidget(text);
    auto* edit = new QLineEdit(parent);
    // The buddy ties the label to its field, so a shortcut in the label would move the focus
    // there.
    text->setBuddy(edit);
    edit->setObjectName(QString::number(id));
    layout->addWidget(edit);
    return edit;
}

// Each group on a box of its own, so the two groups do not exclude each other.
std::vector<QRadioButton*> Group(QWidget* parent, QVBoxLayout* layout,
                                 const std::vector<std::pair<int, const char*>>& buttons) {
    auto* box = new QWidget(parent);
    auto* inner = new QVBoxLayout(box);
    // Without this the inner layout's margins would indent the group against the fields around it.
    inner->setContentsMargins(0, 0, 0, 0);
    std::vector<QRadioButton*> group;
    for (const auto& [id, text] : buttons) {
        auto* radio = new QRadioButton(text, box);
        radio->setObjectName(QString::number(id));
        inner->addWidget(radio);
        group.push_back(radio);
    }
    layout->addWidget(box);
    return group;
}

QCheckBox* Check(QWidget* parent, QVBoxLayout* layout, int id, const char* text) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QString::number(id));
    layout->addWidget(box);
    return box;
}

QPushButton* FileButton(QWidget* parent, QVBoxLayout* layout, int id) {
    auto* button = new QPushButton("File...", parent);
    button->setObjectName(QString::number(id));
    layout->addWidget(button);
    return button;
}

// Offers the current name as the starting choice and returns nothing when no file is chosen, which
// callers take as "leave the field alone".
std::optional<std::string> ChooseOpen(const char* title, const char* ext, const char* filter,
                                      const std::string& current) {
    plat::FileDialogRequest request;
    request.title = title;
    request.defaultExt = ext;
    request.filter = filter;
    request.fileName = current;
    return plat::Prompts().ChooseFile(request);
}

}  // namespace

CAmplitudeCalDlg::CAmplitudeCalDlg(QWidget* parent) : ui::CDialog(parent) {
    setWindowTitle("Amplitude Calibration");
    auto* layout = new QVBoxLayout(this);
    temperature_ = Edit(this, layout, 361, "Blackbody Source Temperature (K)");
    // The ids do not rise in order; the position counts. Raw counts is 0, the blackbody reference
    // 5 and the radiator 7, and the kUnit constants used in DoDataExchange must agree with these
    // positions.
    units_ = Group(this, layout,
                   {{180, "Raw A/D Counts, No Compensation"},
                    {179, "A/D Counts, Subtract Background"},
                    {159, "Transmittance (Percent) = 100*(sample/ref)"},
                    {319, "Absorbance Units = log(reference/sample)"},
                    {320, "dB = 10*log(sample/reference)"},
                    {160, "Calibrate to Blackbody Reference"},
                    {348, "Calibrate to External File Data"},
                    {161, "Calibrate to Blackbody Radiator"}});
    multiplier_ = Edit(this, layout, 260, "Scale Output (max)");
    calFile_ = Edit(this, layout, 147, "Calibration Data File");
    connect(FileButton(this, layout, 169), &QPushButton::clicked, this, [this] { OnCalFile(); });
    // The order again gives the stored value: m_RefMode 0 is the current internal reference, 1 the
    // on-board memory and 2 the binary file.
    references_ = Group(this, layout,
                        {{350, "Current Internal Reference"},
                         {351, "On-board  Memory Reference"},
                         {349, "Binary Reference File Data"}});
    binRefFile_ = Edit(this, layout, 148, "Binary Reference File");
    connect(FileButton(this, layout, 170), &QPushButton::clicked, this, [this] { OnRefFile(); });
    rescale_ = Check(this, layout, 379, "Rescale Y-Axis Display Range");
    convert_ = Check(this, layout, 470, "Convert All Traces");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
    layout->addWidget(buttons);
}

void CAmplitudeCalDlg::DoDataExchange(ui::CDataExchange* pDX) {
    // The unit comes first because both range checks below depend on it; read later, they would
    // judge the new numbers by the previously stored unit.
    ui::DDX_Radio(pDX, units_, m_Unit);
    ui::DDX_Text(pDX, temperature_, m_DegK);
    // The blackbody units need a temperature a lamp can have; the others leave it as it is.
    if (m_Unit == kUnitBlackbodyReference || m_Unit == kUnitBlackbodyRadiator)
        ui::DDV_MinMaxFloat(pDX, m_DegK, kLowestDegK, kHighestDegK);
    // Each range check directly follows the exchange of its own field, so it tests the value just
    // moved.
    ui::DDX_Text(pDX, multiplier_, m_Multiplier);
    // The blackbody units scale every point by it: 0 or less draws a flat 0 or a trace turned over.
    if (m_Unit == kUnitBlackbodyReference || m_Unit == kUnitBlackbodyRadiator)
        ui::DDV_MinMaxFloat(pDX, m_Multiplier, kSmallestScale, kLargestScale);
    // File names pass through unchecked, whichever unit or reference mode is selected.
    ui::DDX_Text(pDX, calFile_, m_CalFile);
    ui::DDX_Radio(pDX, references_, m_RefMode);
    ui::DDX_Text(pDX, binRefFile_, m_BinRefFile);
    ui::DDX_Check(pDX, rescale_, m_Rescale);
    ui::DDX_Check(pDX, convert_, m_ConvertTraces);
}

bool CAmplitudeCalDlg::OnInitDialog() {
    ui::CDialog::OnInitDialog();
    CenterWindow();
    return true;
}

// Only the field changes, so m_CalFile still holds the old name until the dialog's data is saved.
// Cancelling the file choice keeps the text as it was.
void CAmplitudeCalDlg::OnCalFile() {
    if (auto chosen =
            ChooseOpen("Open Calibration Data File", "dat",
                       "Dataset File (*.dat)|*.dat|All Files (*.*)|*.*||", calFile_->text().toStdString()))
        calFile_->setText(QString::fromStdString(*chosen));
}

// Works as OnCalFile does, for the reference file. Choosing a file does not switch the reference
// group to the binary file; the user picks that separately.
void CAmplitudeCalDlg::OnRefFile() {
    if (auto chosen = ChooseOpen("Open Binary Reference File", "ref",
                                 "Reference File (*.ref)|*.ref|All Files (*.*)|*.*||",
                                 binRefFile_->text().toStdString()))
        binRefFile_->setText(QString::fromStdString(*chosen));
}
