/*
 * Builds a small settings form and carries its values between the widgets and the public members.
 * The constructor creates the controls and wires the buttons, DoDataExchange moves the values in
 * either direction, and OnBrowse puts a chosen file name into both the member and its edit.
 */
#include "StabilitySettingsDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <climits>

#include "plat/Prompt.h"

using ui::Named;

CStabilitySettingsDlg::CStabilitySettingsDlg(QWidget* parent)
    : ui::CDialog(parent),
      m_SampleLengthEdit(Named(new QLineEdit(this), "1072")),
      m_EnableBox(Named(new QCheckBox("Enable Stability Sample Mode", this), "1106")),
      m_RootFilenameEdit(Named(new QLineEdit(this), "1104")),
      m_BrowseButton(Named(new QPushButton("Browse...", this), "1105")),
      rootLabel_(new QLabel("Stability data root filename:", this)) {
    setWindowTitle("Stability Test Settings");
    auto* layout = new QVBoxLayout(this);
    auto* lengthLabel = new QLabel("Sample Length (seconds)", this);
    lengthLabel->setBuddy(m_SampleLengthEdit);
    rootLabel_->setBuddy(m_RootFilenameEdit);
    layout->addWidget(lengthLabel);
    layout->addWidget(m_SampleLengthEdit);
    layout->addWidget(m_EnableBox);
    layout->addWidget(rootLabel_);
    layout->addWidget(m_RootFilenameEdit);
    layout->addWidget(m_BrowseButton);
    // Hidden controls still take part in DoDataExchange, so the root file name passes through its
    // edit even though the user cannot see it.
    rootLabel_->hide();
    m_RootFilenameEdit->setEnabled(false);
    m_RootFilenameEdit->hide();
    m_BrowseButton->hide();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
    connect(m_BrowseButton, &QPushButton::clicked, this, [this] { OnBrowse(); });
}

// Runs in both directions, as pDX says. The range check stands right after its own field's
// transfer, so it tests the value just read; a length of 0 passes.
void CStabilitySettingsDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Text(pDX, m_SampleLengthEdit, m_SampleLength);
    // A period of negative length could never gather a spectrum.
    ui::DDV_MinMaxInt(pDX, m_SampleLength, 0, INT_MAX);
    ui::DDX_Check(pDX, m_EnableBox, m_Enable);
    ui::DDX_Text(pDX, m_RootFilenameEdit, m_RootFilename);
}

void CStabilitySettingsDlg::OnBrowse() {
    plat::FileDialogRequest request;
    request.save = true;
    request.title = "Save Stability Test Data";
    request.defaultExt = "dat";
    request.filter = "Trace (*.dat)|*.dat|All Files (*.*)|*.*||";
    request.fileName = m_RootFilename;
    const std::optional<std::string> chosen = plat::Prompts().ChooseFile(request);
    // Without a choice the member and the edit both keep the old name.
    if (!chosen) return;
    // Both are set together because the next read from the controls takes the name from the edit
    // and would overwrite a member changed alone.
    m_RootFilename = *chosen;
    m_RootFilenameEdit->setText(QString::fromStdString(m_RootFilename));
}
