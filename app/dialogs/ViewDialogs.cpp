/*
 * Builds two small set-up dialogs whose members are exchanged with check boxes and number edits.
 * The real-time dialog also keeps its check boxes consistent: ApplyExclusion runs once after the
 * controls are loaded and again after each click on a box. The statistics dialog only checks its
 * number's range.
 */
#include "ViewDialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <climits>

namespace {

// The unnamed namespace keeps this apart from the helper of the same name in TriggerModeDlg.cpp.
QDialogButtonBox* OkCancel(ui::CDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog] { dialog->OnOK(); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, [dialog] { dialog->OnCancel(); });
    return buttons;
}

QLineEdit* Edit(QWidget* parent, const char* id) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(id);
    return edit;
}

}  // namespace

CRealtimeSettingsDlg::CRealtimeSettingsDlg(QWidget* parent)
    : ui::CDialog(parent),
      diagnostic_(new QCheckBox("Diagnostic Inputs", this)),
      statistics_(new QCheckBox("Trace Statistics", this)),
      predicted_(new QCheckBox("VEV Predict Values", this)),
      history_(Edit(this, "1085")) {
    setWindowTitle("Realtime View Settings");
    diagnostic_->setObjectName("1084");
    statistics_->setObjectName("1083");
    predicted_->setObjectName("1199");
    auto* layout = new QVBoxLayout(this);
    for (QCheckBox* box : {diagnostic_, statistics_, predicted_}) {
        layout->addWidget(box);
        // Connected to clicked rather than toggled: setChecked does not emit clicked, so
        // ApplyExclusion can change the boxes without calling itself again.
        connect(box, &QCheckBox::clicked, this, [this] { ApplyExclusion(); });
    }
    layout->addWidget(new QLabel("Chart History Length (samples)", this));
    layout->addWidget(history_);
    layout->addWidget(OkCancel(this));
}

void CRealtimeSettingsDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Check(pDX, diagnostic_, m_Diagnostic);
    ui::DDX_Check(pDX, statistics_, m_Statistics);
    ui::DDX_Text(pDX, history_, m_HistoryLength);
    // The chart keeps the history for every channel; a length of 0 would never fill it.
    ui::DDV_MinMaxInt(pDX, m_HistoryLength, 1, 100000, "Chart History Length (samples)");
    ui::DDX_Check(pDX, predicted_, m_Predicted);
}

bool CRealtimeSettingsDlg::OnInitDialog() {
    ui::CDialog::OnInitDialog();
    // Must follow the base call, because it reads the state of the boxes and not the members.
    ApplyExclusion();
    return true;
}

// A box that is on disables its rivals, so the user has to clear it before choosing the other
// kind. Diagnostic inputs and trace statistics may be on together.
void CRealtimeSettingsDlg::ApplyExclusion() {
    // Tested first, so if the caller presets all three members, the predicted values win and the
    // other two boxes are cleared.
    if (predicted_->isChecked()) {
        diagnostic_->setChecked(false);
        statistics_->setChecked(false);
        diagnostic_->setEnabled(false);
        statistics_->setEnabled(false);
        predicted_->setEnabled(true);
    } else if (diagnostic_->isChecked() || statistics_->isChecked()) {
        predicted_->setChecked(false);
        predicted_->setEnabled(false);
        diagnostic_->setEnabled(true);
        statistics_->setEnabled(true);
    } else {
        for (QCheckBox* box : {diagnostic_, statistics_, predicted_}) box->setEnabled(true);
    }
}

CStatisticsDlg::CStatisticsDlg(QWidget* parent) : ui::CDialog(parent), population_(Edit(this, "1088")) {
    setWindowTitle("Statistics Settings");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Number of Samples in Population:", this));
    layout->addWidget(population_);
    layout->addWidget(OkCancel(this));
}

void CStatisticsDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Text(pDX, population_, m_Population);
    // Accepts 2 to 256; a population of one sample is refused.
    ui::DDV_MinMaxInt(pDX, m_Population, 2, 256);
}

