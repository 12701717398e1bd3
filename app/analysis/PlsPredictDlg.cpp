/*
 * Asks for the calibration file, the trace and the kind of prediction, and shows the report text
 * of a single one. CPlsPredictDlg only collects choices: its buttons set a flag and close with OK,
 * and the caller acts on the members afterwards. DoDataExchange moves values between widgets and
 * members, and ApplyRules keeps the online table and the single prediction from being chosen
 * together. CPlsReportDlg is a read-only text window.
 */
#include "PlsPredictDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "plat/Prompt.h"

using ui::Named;

CPlsPredictDlg::CPlsPredictDlg(QWidget* parent)
    : ui::CDialog(parent),
      m_CalEdit(Named(new QLineEdit(this), "1197")),
      m_TraceSpin(Named(new QSpinBox(this), "1006")),
      m_SingleButton(Named(new QPushButton("Single Predict", this), "1200")),
      m_SingleHidden(Named(new QCheckBox("Single Predict (Hidden)", this), "1201")),
      m_ShowTableCheck(Named(new QCheckBox("Show Table on Graph", this), "1196")),
      m_BuildCsvButton(Named(new QPushButton("Build CSV File", this), "1212")) {
    setWindowTitle("PLS Predict...");
    auto* browse = Named(new QPushButton("Browse...", this), "1198");
    auto* calRow = new QHBoxLayout;
    calRow->addWidget(new QLabel("Calibration Filename", this));
    calRow->addWidget(m_CalEdit);
    calRow->addWidget(browse);
    auto* single = new QGroupBox("Single Prediction", this);
    auto* singleLayout = new QFormLayout(single);
    singleLayout->addRow("Select Trace", m_TraceSpin);
    singleLayout->addRow(m_SingleButton,
                         new QLabel("Shows ALL data returned from PLS Predict in a dialog", single));
    // Never seen by the user; it carries the Single Predict click through DoDataExchange into
    // m_SinglePredict.
    m_SingleHidden->setVisible(false);
    auto* online = new QGroupBox("Online Prediction", this);
    (new QVBoxLayout(online))->addWidget(m_ShowTableCheck);
    auto* prepare = new QGroupBox("Prepare Calibration File", this);
    auto* prepareLayout = new QVBoxLayout(prepare);
    prepareLayout->addWidget(m_BuildCsvButton);
    prepareLayout->addWidget(new QLabel("Create new... Or open an existing... CSV file.", prepare));
    prepare->setVisible(false);
    prepare->setEnabled(false);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(calRow);
    layout->addWidget(single);
    layout->addWidget(online);
    layout->addWidget(prepare);
    layout->addWidget(m_SingleHidden);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
    connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(m_SingleButton, &QPushButton::clicked, this, [this] { OnSinglePredict(); });
    connect(m_BuildCsvButton, &QPushButton::clicked, this, [this] { OnBuildCsv(); });
    // Both inputs of ApplyRules are watched, so the rules hold after either one changes.
    connect(m_TraceSpin, &QSpinBox::valueChanged, this, [this] { ApplyRules(); });
    connect(m_ShowTableCheck, &QCheckBox::toggled, this, [this] { ApplyRules(); });
}

bool CPlsPredictDlg::OnInitDialog() {
    // Set before the value: a spin box clips to its range, which ends at 99 by default, so trace
    // 120 would otherwise become 99.
    m_TraceSpin->setRange(0, std::max(m_LastTrace, 0));
    UpdateData(false);
    // Called directly because setting a widget to the value it already has sends no signal.
    ApplyRules();
    return true;
}

void CPlsPredictDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Text(pDX, m_CalEdit, m_CalFilename);
    ui::DDX_Check(pDX, m_ShowTableCheck, m_ShowTable);
    ui::DDX_Check(pDX, m_SingleHidden, m_SinglePredict);
    // The spin box is exchanged by hand, in the direction the flag gives.
    if (pDX->m_bSaveAndValidate) {
        m_Trace = m_TraceSpin->value();
    } else {
        m_TraceSpin->setValue(m_Trace);
    }
}

// The online table is offered for trace 0 only: choosing trace 3 unticks and greys it, which frees
// the Single Predict button. Going back to 0 enables the box but does not tick it again.
void CPlsPredictDlg::ApplyRules() {
    if (m_TraceSpin->value() <= 0) {
        m_ShowTableCheck->setEnabled(true);
    } else {
        // Unticking a ticked box calls ApplyRules again through its signal; that inner call finds
        // it clear and goes no deeper.
        m_ShowTableCheck->setChecked(false);
        m_ShowTableCheck->setEnabled(false);
    }
    m_SingleButton->setEnabled(!m_ShowTableCheck->isChecked());
}

// Fills the edit only; a cancelled file dialog leaves the name already there.
void CPlsPredictDlg::OnBrowse() {
    plat::FileDialogRequest request;
    request.title = "Select prepared CAL file";
    request.filter = "Cal File(*.cal)|*.cal|All Files (*.*)|*.*||";
    request.defaultExt = "*.cal";
    request.fileName = "*.cal";
    if (const auto chosen = plat::Prompts().ChooseFile(request))
        m_CalEdit->setText(QString::fromStdString(*chosen));
}

void CPlsPredictDlg::OnSinglePredict() {
    // Ticked before OnOK, so that the save pass of the data exchange finds it.
    m_SingleHidden->setChecked(true);
    OnOK();
}

void CPlsPredictDlg::OnBuildCsv() {
    // A plain member outside the data exchange; the caller reads it once the dialog has closed
    // with OK.
    m_BuildCsv = true;
    OnOK();
}

CPlsReportDlg::CPlsReportDlg(const std::string& text, QWidget* parent)
    : ui::CDialog(parent), m_Edit(Named(new QPlainTextEdit(this), "1172")) {
    setWindowTitle("Report");
    m_Edit->setReadOnly(true);
    // Long lines scroll sideways, which keeps the report's own line layout.
    m_Edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The component ends its lines with CR LF; the edit shows each as one break.
    m_Edit->setPlainText(QString::fromLocal8Bit(text.c_str()).replace("\r\n", "\n"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_Edit);
    layout->addWidget(buttons);
    resize(560, 360);
}
