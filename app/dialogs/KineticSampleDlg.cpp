/*
 * Lets the user edit the kinetic sampling settings and choose the file for the data. Values travel
 * between the controls and the public members through DoDataExchange, while OnBrowse writes a
 * chosen name to both the member and the box at once.
 */
#include "KineticSampleDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <climits>

#include "plat/Prompt.h"

namespace {

// The object name is the control id as text, so a control can be looked up by its number.
QLineEdit* Edit(QWidget* parent, int id) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::number(id));
    return edit;
}

}  // namespace

CKineticSampleDlg::CKineticSampleDlg(QWidget* parent)
    : ui::CDialog(parent),
      file_(Edit(this, 1067)),
      enable_(new QCheckBox("Enable Kinetic Sample Mode", this)),
      preTrigger_(Edit(this, 1073)),
      length_(Edit(this, 1072)) {
    setWindowTitle("Kinetic Sample Settings");
    enable_->setObjectName("1074");
    auto* browse = new QPushButton("Browse...", this);
    browse->setObjectName("1068");
    connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
    auto* layout = new QFormLayout(this);
    layout->addRow("Binary data filename:", file_);
    layout->addRow(browse);
    layout->addRow(enable_);
    layout->addRow("Pre-Trigger Interval (milliseconds)", preTrigger_);
    layout->addRow("Sample Length (seconds)", length_);
    layout->addRow(buttons);
}

// The checks apply whether or not the mode is enabled, so a bad number is refused even with the
// box cleared.
void CKineticSampleDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Text(pDX, file_, m_FileName);
    // The board driver keeps the name in a buffer of 256 characters.
    ui::DDV_MaxChars(pDX, m_FileName, 255);
    ui::DDX_Check(pDX, enable_, m_Enable);
    ui::DDX_Text(pDX, preTrigger_, m_PreTriggerMs);
    // Rules out negative intervals only; the upper limit is simply that of int.
    ui::DDV_MinMaxInt(pDX, m_PreTriggerMs, 0, INT_MAX);
    ui::DDX_Text(pDX, length_, m_SampleLengthSeconds);
    ui::DDV_MinMaxInt(pDX, m_SampleLengthSeconds, 0, INT_MAX);
}

void CKineticSampleDlg::OnBrowse() {
    plat::FileDialogRequest request;
    request.save = true;
    request.title = "Save Kinetic Data File";
    request.filter = "Kinetic Data (*.dat)|*.dat|All Files (*.*)|*.*||";
    request.defaultExt = "dat";
    // Starts from the box rather than m_FileName, because a name just typed has not reached the
    // member yet.
    request.fileName = file_->text().toStdString();
    if (std::optional<std::string> chosen = plat::Prompts().ChooseFile(request)) {
        m_FileName = *chosen;
        m_Chosen.Chose(*chosen);
        // The box has to follow the member, since the next saving exchange reads the name back
        // from it.
        file_->setText(QString::fromStdString(*chosen));
    }
}
