/*
 * Builds the two dialogs that choose and describe a kinetic view's data: the constructors lay out
 * the controls, and DoDataExchange ties them to the public m_ members the caller sets and reads.
 * Qt parents own the widgets, so the stored pointers are only for access. Object names hold the
 * numeric control ids, by which a control can be looked up.
 */
#include "KineticDialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "plat/Prompt.h"

namespace {

QDialogButtonBox* OkCancel(ui::CDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    // QDialogButtonBox closes nothing itself; without these connections OK and Cancel would do
    // nothing.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog] { dialog->OnOK(); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, [dialog] { dialog->OnCancel(); });
    return buttons;
}

QLineEdit* Edit(QWidget* parent, int id) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::number(id));
    return edit;
}

}  // namespace

CKineticFormatDlg::CKineticFormatDlg(QWidget* parent) : ui::CDialog(parent) {
    setWindowTitle("Select Kinetic Data Format");
    auto* layout = new QVBoxLayout(this);
    // The order here is the meaning of m_Format: DDX_Radio works by position in radios_, so index
    // 0 must stay the single binary file.
    const std::pair<int, const char*> buttons[] = {{1113, "Single Binary File"}, {1056, "Multiple ASCII Files"}};
    for (const auto& [id, text] : buttons) {
        auto* radio = new QRadioButton(text, this);
        radio->setObjectName(QString::number(id));
        layout->addWidget(radio);
        radios_.push_back(radio);
    }
    layout->addWidget(OkCancel(this));
}

void CKineticFormatDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Radio(pDX, radios_, m_Format);
}

CAsciiFilesDlg::CAsciiFilesDlg(QWidget* parent)
    : ui::CDialog(parent),
      fileName_(Edit(this, 1067)),
      count_(Edit(this, 1114)),
      interval_(Edit(this, 1115)),
      wavelengths_{Edit(this, 1069), Edit(this, 1070), Edit(this, 1045), Edit(this, 1046)} {
    setWindowTitle("Select ASCII Files");
    // Made without a parent: addLayout below hands it to the dialog's layout.
    auto* form = new QFormLayout;
    auto* browse = new QPushButton("Browse...", this);
    browse->setObjectName("1068");
    connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    form->addRow("First Filename (time = 0)", fileName_);
    form->addRow("", browse);
    form->addRow("Number of Files (enter 0 to select all)", count_);
    form->addRow("Time Interval (sec)", interval_);
    for (int i = 0; i < 4; ++i) form->addRow(QString("Wavelength %1").arg(i + 1), wavelengths_[i]);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(OkCancel(this));
}

void CAsciiFilesDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Text(pDX, fileName_, m_FileName);
    ui::DDX_Text(pDX, count_, m_FileCount);
    ui::DDX_Text(pDX, interval_, m_Interval);
    for (int i = 0; i < 4; ++i) ui::DDX_Text(pDX, wavelengths_[i], m_Wavelengths[i]);
}

// Starts from the name now in the box and writes the choice back to the box only; m_FileName gets
// it at the next data exchange. A cancelled choice changes nothing.
void CAsciiFilesDlg::OnBrowse() {
    plat::FileDialogRequest request;
    request.title = "Open ASCII Data Files";
    request.filter = "ASCII (*.dat)|*.dat|All Files (*.*)|*.*||";
    request.defaultExt = "dat";
    request.fileName = fileName_->text().toStdString();
    if (std::optional<std::string> chosen = plat::Prompts().ChooseFile(request))
        fileName_->setText(QString::fromStdString(*chosen));
}
