/*
 * Builds the controls of the amplitude calibration dialog in code and carries their contents to
 * and from the public m_ members. The constructor creates and lays out the widgets and connects
 * the buttons; DoDataExchange is the one place where a widget is paired with its member. The two
 * file choosers write only to the edit fields, so a chosen path reaches m_CalFile or m_BinRefFile
 * when the data is next exchanged, not at the moment it is picked.
 */
#include "AmplitudeUnitsDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "plat/Prompt.h"

namespace {

// The id serves only as the object name. The group is given no id of its own, so a choice is
// identified by the button's place in the vector the caller pushes it into.
QRadioButton* Radio(QWidget* parent, QVBoxLayout* layout, QButtonGroup* group, int id, const char* text) {
    auto* button = new QRadioButton(text, parent);
    button->setObjectName(QString::number(id));
    group->addButton(button);
    layout->addWidget(button);
    return button;
}

// Called from the constructor's initializer list, before any layout exists, so the field gets the
// dialog as its parent at once and is deleted with it.
QLineEdit* Edit(QWidget* parent, int id) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::number(id));
    return edit;
}

}  // namespace

CAmplitudeUnitsDlg::CAmplitudeUnitsDlg(QWidget* parent)
    : ui::CDialog(parent),
      degK_(Edit(this, 361)),
      scale_(Edit(this, 260)),
      calFile_(Edit(this, 147)),
      binRef_(Edit(this, 148)),
      rescale_(new QCheckBox("Rescale Y-axis display range", this)),
      convert_(new QCheckBox("Convert all traces", this)) {
    setWindowTitle("Amplitude Calibration");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow("Blackbody Source Temperature (K)", degK_);
    layout->addLayout(form);
    auto* unitGroup = new QButtonGroup(this);
    // The order of this table is the meaning of m_Unit and Unit(i), not the ids: index 2 is the
    // transmittance button, whose object name is "159". Inserting or moving a row changes the unit
    // that a stored index selects.
    const struct {
        int id;
        const char* text;
    } units[] = {{180, "Raw A/D Counts, No Compensation"},
                 {179, "A/D Counts, Subtract Background"},
                 {159, "Transmittance (Percent) = 100*(sample/ref)"},
                 {319, "Absorbance Units = log(reference/sample)"},
                 {320, "dB = 10*log(sample/reference)"},
                 {160, "Calibrate to Blackbody Reference"},
                 {348, "Calibrate to External File Data"},
                 {161, "Calibrate to Blackbody Radiator"}};
    for (const auto& u : units) units_.push_back(Radio(this, layout, unitGroup, u.id, u.text));
    auto* more = new QFormLayout;
    more->addRow("Scale Output (max)", scale_);
    auto* calRow = new QHBoxLayout;
    calRow->addWidget(calFile_);
    auto* calButton = new QPushButton("File...", this);
    calButton->setObjectName("169");
    calRow->addWidget(calButton);
    more->addRow("Calibration Data File", calRow);
    layout->addLayout(more);
    // The references need a group of their own. Both sets of radio buttons share the dialog as
    // parent, and without separate groups choosing a reference would clear the chosen unit. Here
    // too the table order gives the index in m_Reference.
    auto* refGroup = new QButtonGroup(this);
    const struct {
        int id;
        const char* text;
    } references[] = {{350, "Current Internal Reference"},
                      {351, "On-board  Memory Reference"},
                      {349, "Binary Reference File Data"}};
    for (const auto& r : references) references_.push_back(Radio(this, layout, refGroup, r.id, r.text));
    auto* refRow = new QHBoxLayout;
    refRow->addWidget(binRef_);
    auto* refButton = new QPushButton("File...", this);
    refButton->setObjectName("170");
    refRow->addWidget(refButton);
    layout->addLayout(refRow);
    rescale_->setObjectName("379");
    convert_->setObjectName("470");
    layout->addWidget(rescale_);
    layout->addWidget(convert_);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(box, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
    connect(calButton, &QPushButton::clicked, this, [this] { OnChooseCalibrationFile(); });
    connect(refButton, &QPushButton::clicked, this, [this] { OnChooseBinaryReference(); });
}

bool CAmplitudeUnitsDlg::OnInitDialog() {
    ui::CDialog::OnInitDialog();
    CenterWindow();
    return true;
}

// The same list serves loading and saving, with pDX deciding the direction. A control added to the
// dialog needs a line here, or its member never follows what the user enters.
void CAmplitudeUnitsDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Text(pDX, degK_, m_DegK);
    ui::DDX_Radio(pDX, units_, m_Unit);
    ui::DDX_Text(pDX, scale_, m_ScaleMax);
    ui::DDX_Text(pDX, calFile_, m_CalFile);
    ui::DDX_Radio(pDX, references_, m_Reference);
    ui::DDX_Text(pDX, binRef_, m_BinRefFile);
    ui::DDX_Check(pDX, rescale_, m_Rescale);
    ui::DDX_Check(pDX, convert_, m_ConvertAll);
}

// The box opens on the text now in the field, not on m_CalFile, so a path typed but not yet
// exchanged is used. When no path comes back the field keeps its text.
void CAmplitudeUnitsDlg::OnChooseCalibrationFile() {
    plat::FileDialogRequest request;
    request.title = "Open Calibration Data File";
    request.defaultExt = "dat";
    request.filter = "Dataset File (*.dat)|*.dat|All Files (*.*)|*.*||";
    request.fileName = calFile_->text().toStdString();
    if (const auto path = plat::Prompts().ChooseFile(request)) calFile_->setText(QString::fromStdString(*path));
}

void CAmplitudeUnitsDlg::OnChooseBinaryReference() {
    plat::FileDialogRequest request;
    request.title = "Open Binary Reference File";
    request.defaultExt = "ref";
    request.filter = "Reference File (*.ref)|*.ref|All Files (*.*)|*.*||";
    request.fileName = binRef_->text().toStdString();
    if (const auto path = plat::Prompts().ChooseFile(request)) binRef_->setText(QString::fromStdString(*path));
}
