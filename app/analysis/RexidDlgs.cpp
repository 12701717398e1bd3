/*
 * Builds three dialogs in code: one names a new target and its trace file, one edits basis
 * parameters, and one picks an entry from a list. Constructors only create and lay out widgets. In
 * the first two, DoDataExchange then moves values between widgets and public members, in the
 * direction the exchange object gives. The picker has no exchange step and tracks its combo box
 * through a signal.
 */
#include "RexidDlgs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <cfloat>

#include "plat/Prompt.h"

namespace {

// Installs the outer layout on the dialog, so the form's widgets and the buttons become its
// children and are deleted with it; the constructors can therefore create them without a parent.
// Clicks go through OnOK and OnCancel, not straight to Qt's accept and reject.
void AddButtons(ui::CDialog* dialog, QFormLayout* form) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog] { dialog->OnOK(); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, [dialog] { dialog->OnCancel(); });
    auto* layout = new QVBoxLayout(dialog);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

// Carries the item's index, not its text. A value with no matching item leaves the box without a
// selection, which reads back as -1.
void ExchangeCombo(ui::CDataExchange* pDX, QComboBox* box, int& value) {
    if (pDX->m_bSaveAndValidate) {
        value = box->currentIndex();
    } else {
        box->setCurrentIndex(value);
    }
}

}  // namespace

CAddTargetDlg::CAddTargetDlg(std::vector<std::string> existing, QWidget* parent)
    : ui::CDialog(parent), existing_(std::move(existing)) {
    setWindowTitle("Add Target to Basis");
    auto* form = new QFormLayout;
    m_FileEdit = new QLineEdit;
    m_NameEdit = new QLineEdit;
    m_Existing = new QListWidget;
    auto* browse = new QPushButton("Browse...");
    connect(browse, &QPushButton::clicked, this, [this] {
        plat::FileDialogRequest request;
        request.title = "Select ASCII Trace";
        request.filter = "Trace(*.dat)|*.dat|All Files (*.*)|*.*||";
        request.fileName = "*.dat";
        // A cancelled prompt yields no path and keeps the typed name. A chosen path goes only into
        // the edit; m_FileName follows at the next saving exchange.
        if (auto path = plat::Prompts().ChooseFile(request))
            m_FileEdit->setText(QString::fromStdString(*path));
    });
    form->addRow("Target Filename:", m_FileEdit);
    form->addRow(browse);
    form->addRow("Target Name:", m_NameEdit);
    form->addRow("Existing Targets:", m_Existing);
    AddButtons(this, form);
}

bool CAddTargetDlg::OnInitDialog() {
    // Members go to the edits first, so names the caller set beforehand appear as defaults.
    UpdateData(false);
    for (const std::string& name : existing_) m_Existing->addItem(QString::fromStdString(name));
    return true;
}

void CAddTargetDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Text(pDX, m_FileEdit, m_FileName);
    ui::DDX_Text(pDX, m_NameEdit, m_TargetName);
}

CBasisParamsDlg::CBasisParamsDlg(QWidget* parent) : ui::CDialog(parent) {
    setWindowTitle("Basis Parameters");
    auto* form = new QFormLayout;
    m_MinEdit = new QLineEdit;
    m_MaxEdit = new QLineEdit;
    m_SignalEdit = new QLineEdit;
    m_NoiseEdit = new QLineEdit;
    m_PointsEdit = new QLineEdit;
    m_GainBox = new QComboBox;
    // The position is the number kept in m_Gain, so 2 means Auto. Inserting or reordering items
    // here, or in the two boxes below, changes what existing numbers mean.
    m_GainBox->addItems({"Unity", "Maximum", "Auto"});
    m_SelectBox = new QComboBox;
    m_SelectBox->addItems({"Max SNR", "Min Noise"});
    m_MethodBox = new QComboBox;
    m_MethodBox->addItems({"No Processing", "Smooth, Degree 2 or 3", "Smooth, Degree 4 or 5",
                           "First Derivative, Degree 2", "First Derivative, Degree 3 or 4",
                           "First Derivative, Degree 5 or 6", "Second Derivative, Degree 2 or 3",
                           "Second Derivative, Degree 4 or 5"});
    form->addRow("Wavelength Min", m_MinEdit);
    form->addRow("WavelenMax", m_MaxEdit);
    form->addRow("SignalMin", m_SignalEdit);
    form->addRow("NoiseMax", m_NoiseEdit);
    form->addRow("Gain", m_GainBox);
    form->addRow("Select", m_SelectBox);
    form->addRow("Savitsky-Golay Number of Points:", m_PointsEdit);
    form->addRow("Savitsky-Golay Method:", m_MethodBox);
    AddButtons(this, form);
}

void CBasisParamsDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Text(pDX, m_MinEdit, m_WavelengthMin);
    // Both limits must be transferred before the range check, which reads the members: with 400
    // and 700 entered it tests 700 against a lower bound of 400.
    ui::DDX_Text(pDX, m_MaxEdit, m_WavelengthMax);
    // The match window runs from the minimum to the maximum: a maximum below the minimum holds no point.
    ui::DDV_MinMaxFloat(pDX, m_WavelengthMax, m_WavelengthMin, FLT_MAX);
    ui::DDX_Text(pDX, m_SignalEdit, m_SignalMin);
    ui::DDX_Text(pDX, m_NoiseEdit, m_NoiseMax);
    ui::DDX_Text(pDX, m_PointsEdit, m_Points);
    ExchangeCombo(pDX, m_GainBox, m_Gain);
    ExchangeCombo(pDX, m_SelectBox, m_Select);
    ExchangeCombo(pDX, m_MethodBox, m_Method);
}

CBasisTargetsDlg::CBasisTargetsDlg(std::vector<std::string> entries, const std::string& caption,
                                   QWidget* parent)
    : ui::CDialog(parent) {
    setWindowTitle(QString::fromStdString(caption));
    auto* form = new QFormLayout;
    m_List = new QComboBox;
    for (const std::string& e : entries) m_List->addItem(QString::fromStdString(e));
    // Connected after the list is filled, so the jump to index 0 that Qt makes on the first added
    // item does not reach the handler.
    connect(m_List, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int i) { m_Selection = i; });
    form->addRow(m_List);
    AddButtons(this, form);
}

bool CBasisTargetsDlg::OnInitDialog() {
    m_List->setCurrentIndex(m_List->count() > 0 ? 0 : -1);
    // Set directly because the signal stays silent when index 0 is already current.
    m_Selection = 0;
    return true;
}
