/*
 * Builds small modal forms from shared helpers and moves their values between widgets and public
 * members. The caller fills the members first; OnInitDialog then adapts texts, titles and enabled
 * buttons to them where a form depends on the unit, and DoDataExchange carries values both ways. A
 * radio group is a vector in index order, so the order of the texts in a constructor decides what
 * the stored number means. Object names carry the numeric control ids by which a widget can be
 * found.
 */
#include "AcquisitionSettingDlgs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "AppSettings.h"
#include "Lumo32App.h"
#include "plat/NumberText.h"

namespace {

// The new layout installs itself on the dialog, which then owns it, so this is called once per
// dialog and before the other helpers.
QVBoxLayout* Layout(ui::CDialog* dialog, const char* caption) {
    dialog->setWindowTitle(caption);
    return new QVBoxLayout(dialog);
}

// Called last in each constructor, so the buttons end up below the fields. They go through OnOK
// and OnCancel rather than straight to Qt's accept and reject, which keeps the dialog class in
// charge of closing.
void AddOkCancel(ui::CDialog* dialog, QVBoxLayout* layout) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog] { dialog->OnOK(); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, [dialog] { dialog->OnCancel(); });
    layout->addWidget(buttons);
}

// Buttons of one group; consecutive ids from `firstId` unless `ids` names them.
std::vector<QRadioButton*> Radios(QWidget* parent, QVBoxLayout* layout, int firstId,
                                  const std::vector<const char*>& texts, const std::vector<int>& ids = {}) {
    std::vector<QRadioButton*> group;
    for (size_t i = 0; i < texts.size(); ++i) {
        // Radio buttons with the same parent exclude each other in Qt, so two groups on one parent
        // would act as one.
        auto* radio = new QRadioButton(texts[i], parent);
        // The position picks the id: with firstId 1184 and no ids, the fourth button is "1187".
        // Buttons beyond the end of a shorter ids list fall back to the same sum.
        radio->setObjectName(QString::number(i < ids.size() ? ids[i] : firstId + static_cast<int>(i)));
        layout->addWidget(radio);
        group.push_back(radio);
    }
    return group;
}

QCheckBox* Check(QWidget* parent, QVBoxLayout* layout, int id, const char* text) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QString::number(id));
    layout->addWidget(box);
    return box;
}

}  // namespace

CProbeSettingsDlg::CProbeSettingsDlg(QWidget* parent) : ui::CDialog(parent) {
    QVBoxLayout* layout = Layout(this, "Probe Settings");
    // The position in this list is the probe mode that m_ProbeMode holds, as the texts say; a new
    // mode belongs at the end.
    radios_ = Radios(this, layout, 1183,
                     {"I2C(USB1) - Disable All Probe Functions (ProbeMode = 0)",
                      "I2C(USB1) - Enable Reference and Lamp1 (ProbeMode = 1)",
                      "I2C(USB1) - Enable Reference and Lamp2 (ProbeMode = 2)",
                      "I2C(USB1) - Enable Reference, Lamp1 and Lamp2 (ProbeMode = 3)",
                      "USB2(No I2C) - Disable All Probe Functions (ProbeMode = 4)",
                      "USB2(No I2C) - Enable Reference and Lamp1 (ProbeMode = 5)",
                      "USB2(No I2C) - Enable Reference and Lamp2 (ProbeMode = 6)",
                      "USB2(No I2C) - Enable Reference, Lamp1 and Lamp2 (ProbeMode = 7)",
                      "USB2(No I2C) - External User Probe (ProbeMode = 8)", "I2C(USB1) - Raman (ProbeMode = 9)"});
    AddOkCancel(this, layout);
}

void CProbeSettingsDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Radio(pDX, radios_, m_ProbeMode);
}

CTempSetpointDlg::CTempSetpointDlg(QWidget* parent) : ui::CDialog(parent) {
    QVBoxLayout* layout = Layout(this, "Detector Temperature Setpoint");
    cooler_ = Check(this, layout, 1002, "Cooler On");
    layout->addWidget(new QLabel("Temperature Setpoint (deg C):", this));
    setpoint_ = new QLineEdit(this);
    setpoint_->setObjectName("1003");
    layout->addWidget(setpoint_);
    AddOkCancel(this, layout);
}

void CTempSetpointDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Check(pDX, cooler_, m_CoolerOn);
    ui::DDX_Text(pDX, setpoint_, m_Setpoint);
}

// The title is set here and not in the constructor because the caller can change m_Title only once
// the dialog exists.
bool CTempSetpointDlg::OnInitDialog() {
    ui::CDialog::OnInitDialog();
    setWindowTitle(QString::fromStdString(m_Title));
    return true;
}

CMuxSettingsDlg::CMuxSettingsDlg(QWidget* parent) : ui::CDialog(parent) {
    QVBoxLayout* layout = Layout(this, "NIR Multiplexer Settings");
    std::vector<std::string> texts;
    for (int r = 0; r < kRegisters; ++r)
        texts.push_back(plat::CrtFormat("Multiplexer Register = %d, Capacitance = 0.000 pF", r));
    // These pointers borrow from texts, which must stay unchanged until Radios has copied them
    // into the buttons. The zero capacitances are replaced when the dialog opens.
    std::vector<const char*> pointers;
    for (const std::string& t : texts) pointers.push_back(t.c_str());
    radios_ = Radios(this, layout, 1184, pointers);
    AddOkCancel(this, layout);
}

void CMuxSettingsDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Radio(pDX, radios_, m_Register);
}

// Needs m_Capacitance filled before the dialog opens, since the texts and enabled buttons are
// worked out once, here.
bool CMuxSettingsDlg::OnInitDialog() {
    ui::CDialog::OnInitDialog();
    // The gain is relative to the largest of the leading usable registers.
    float reference = 0.0f;
    // The scan ends at the first register without a positive capacitance. With 2, 8, 0 pF the
    // reference is 8, so register 0 shows a gain of 4.000 and register 1 a gain of 1.000.
    for (int r = 0; r < kRegisters && m_Capacitance[r] > 0.0f; ++r) reference = std::max(reference, m_Capacitance[r]);
    for (int r = 0; r < kRegisters; ++r) {
        const float c = m_Capacitance[r];
        // Also guards the division below: the gain is computed only for a capacitance above zero.
        const bool usable = c > 0.0f;
        radios_[r]->setText(QString::fromStdString(
            usable ? plat::CrtFormat("Cmd%d: Capacitance= %.3f pf : Gain= %.3f X", r, static_cast<double>(c),
                                     static_cast<double>(reference / c))
                   : plat::CrtFormat("Cmd%d: N/A", r)));
        // Register 0 stays selectable even without a capacitance, so the group has at least one
        // enabled button.
        radios_[r]->setEnabled(r == 0 || usable);
    }
    return true;
}

CCopyLiveDlg::CCopyLiveDlg(QWidget* parent) : ui::CDialog(parent) {
    QVBoxLayout* layout = Layout(this, "Copy Live Trace to Internal Array");
    radios_ = Radios(this, layout, 1055, {"Store Internal Background", "Store Internal Reference"}, {1055, 1056});
    recompute_ = Check(this, layout, 266, "Re-Compute Amplitude Compensation");
    // A new reference normally needs the compensation computed again.
    connect(radios_[1], &QRadioButton::clicked, this, [this] {
        // Runs on a user's click only; checking the button from code does not emit clicked, so a
        // preset m_Recompute survives loading. Member and box are set together to agree, and the
        // user can still clear the box afterwards.
        m_Recompute = 1;
        recompute_->setChecked(true);
    });
    AddOkCancel(this, layout);
}

void CCopyLiveDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Check(pDX, recompute_, m_Recompute);
    ui::DDX_Radio(pDX, radios_, m_Target);
    // Checked after the exchange above, so it judges the index just read; -1 means neither array
    // was picked.
    ui::DDV_Chosen(pDX, radios_.front(), m_Target, "the internal array to store the live trace in");
}

CCopyLiveDualbeamDlg::CCopyLiveDualbeamDlg(QWidget* parent) : ui::CDialog(parent) {
    QVBoxLayout* layout = Layout(this, "Copy Live Trace to Internal Array");
    // Index 0 is the background, 1 the reference from the reference input and 2 the one from the
    // signal input. Unlike in CCopyLiveDlg, picking a reference leaves the check box alone.
    radios_ = Radios(this, layout, 1193,
                     {"Store Internal Background", "Store Internal Reference - Reference Input",
                      "Store Internal Reference - Signal Input"});
    updateRatio_ = Check(this, layout, 1192, "Update Dualbeam Reference Ratio");
    AddOkCancel(this, layout);
}

void CCopyLiveDualbeamDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Check(pDX, updateRatio_, m_UpdateRatio);
    ui::DDX_Radio(pDX, radios_, m_Target);
    ui::DDV_Chosen(pDX, radios_.front(), m_Target, "the internal array to store the live trace in");
}

CInternalArrayDlg::CInternalArrayDlg(QWidget* parent) : ui::CDialog(parent) {
    QVBoxLayout* layout = Layout(this, "Select Internal Array");
    // The sixteen positions, 0 to 15, are passed on as the array selector, so inserting or sorting
    // entries would select other arrays.
    radios_ = Radios(this, layout, 1232,
                     {"Background", "Reference", "Raw A/D Counts", "Wavelength", "Raw Reference", "Ref Ratio",
                      "Log Ref Ratio", "Cal Data Y", "Cal Source", "Dual Beam Corrected Ref", "Dual Beam Ref Ratio",
                      "Dual Beam Ref", "BG DB Re fChan", "BG DB Sig Chan", "BG Cal Source", "ERR Cal Source"});
    AddOkCancel(this, layout);
}

void CInternalArrayDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Radio(pDX, radios_, m_Array);
}

CFlashSetupDlg::CFlashSetupDlg(QWidget* parent) : ui::CDialog(parent) {
    QVBoxLayout* layout = Layout(this, "Select Flash Setup");
    radios_ = Radios(this, layout, 1055,
                     {"Factory Calibration 1", "Factory Calibration 2", "Factory Calibration 3",
                      "Factory Calibration 4", "User Calibration 1", "User Calibration 2"});
    AddOkCancel(this, layout);
}

void CFlashSetupDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Radio(pDX, radios_, m_Setup);
}

bool CFlashSetupDlg::OnInitDialog() {
    ui::CDialog::OnInitDialog();
    // Pages 1 to 5 by flash class: factory 2, factory 3 and 4, user 1, user 2.
    bool on[6] = {true, true, true, true, true, true};
    // Class 2 keeps pages 0, 1, 4 and 5; class 3 keeps 0 and 4; class 4 keeps 0 and 1; class 5
    // keeps only 0. Other classes offer all six.
    switch (m_FlashClass) {
        case 2: on[2] = on[3] = false; break;
        case 3: on[1] = on[2] = on[3] = on[5] = false; break;
        case 4: on[2] = on[3] = on[4] = on[5] = false; break;
        case 5: on[1] = on[2] = on[3] = on[4] = on[5] = false; break;
        default: break;
    }
    // No class above turns page 0 off, so this is the one place that can: with the restriction
    // set, it is offered only in the calibration edition.
    if (m_RestrictFactory) on[0] = Settings().Calversion == kCalibrationEdition;
    for (int i = 0; i < 6; ++i) radios_[i]->setEnabled(on[i]);
    // A preselected page the unit does not offer falls back to the first factory setup.
    const bool preselected = m_Setup >= 0 && m_Setup < 6 && on[m_Setup];
    // For example, m_Setup 1 with class 3 is not offered, so button 0 is checked instead. Only the
    // buttons change here; m_Setup keeps its value until the group is read back.
    if (!preselected) {
        for (QRadioButton* radio : radios_) radio->setChecked(false);
        radios_[0]->setChecked(true);
    }
    return true;
}

CComPortDlg::CComPortDlg(QWidget* parent) : ui::CDialog(parent), port_(new QComboBox(this)) {
    QVBoxLayout* layout = Layout(this, "Select COM Port");
    port_->setObjectName("1173");
    port_->addItems({"COM1", "COM2", "COM3", "COM4"});
    layout->addWidget(port_);
    AddOkCancel(this, layout);
}

void CComPortDlg::DoDataExchange(ui::CDataExchange* pDX) {
    if (pDX->m_bSaveAndValidate) {
        // Stores the list index, not the port number: COM1 is 0, and no selection is -1.
        m_Port = port_->currentIndex();
    } else {
        // An index outside the list clears the selection instead of showing a port that was not
        // configured.
        port_->setCurrentIndex(m_Port >= 0 && m_Port < port_->count() ? m_Port : -1);
    }
}

CTecVrefDlg::CTecVrefDlg(QWidget* parent) : ui::CDialog(parent) {
    QVBoxLayout* layout = Layout(this, "TEC Vref Enable");
    // The label order must match m_Readings, because the exchange pairs field i with reading i.
    const char* labels[7] = {"ArrayC",      "BoardC",         "TECA",           "ExtVolts",
                             "TECV (Vref)", "TECV (Vref) Counts", "Temp. Setpoint"};
    for (const char* label : labels) {
        layout->addWidget(new QLabel(label, this));
        auto* field = new QLineEdit(this);
        // The readings are there to be judged, not edited; the check box is the only input.
        field->setReadOnly(true);
        layout->addWidget(field);
        fields_.push_back(field);
    }
    enable_ = Check(this, layout, 1241, "Enable Vref Correction");
    AddOkCancel(this, layout);
}

void CTecVrefDlg::DoDataExchange(ui::CDataExchange* pDX) {
    // Seven is the length of m_Readings and of the label list; all three change together.
    for (int i = 0; i < 7; ++i) ui::DDX_Text(pDX, fields_[i], m_Readings[i]);
    ui::DDX_Check(pDX, enable_, m_Enable);
}
