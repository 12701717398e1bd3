/*
 * Asks the user to connect the right input before a measurement. The caller sets m_Mode before the
 * dialog opens, because OnInitDialog chooses the title and the text from it. DoDataExchange then
 * moves the text and the check box state between the members and the controls.
 */
#include "RefBgPromptDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

CRefBgPromptDlg::CRefBgPromptDlg(QWidget* parent)
    : ui::CDialog(parent),
      prompt_(new QLabel("Connect Input to Reference and Press OK.", this)),
      check_(new QCheckBox("Automatic shutter control.  Do not show this message again.", this)) {
    setWindowTitle("Select Reference / Background");
    prompt_->setObjectName("1108");
    check_->setObjectName("1107");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt_);
    layout->addWidget(check_);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
}

void CRefBgPromptDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Check(pDX, check_, m_DoNotShow);
    ui::DDX_Text(pDX, prompt_, m_Prompt);
}

bool CRefBgPromptDlg::OnInitDialog() {
    if (m_Mode == 0) {
        m_Prompt = "Connect Input to Dark Signal and Press OK to continue.";
        setWindowTitle("Setup Background");
    } else if (m_Mode == 1) {
        m_Prompt = "Connect Input to Reference and Press OK to continue.";
        setWindowTitle("Setup Reference");
    } else {
        // Any other mode keeps the label's own text; without this copy the exchange would
        // overwrite it with m_Prompt.
        m_Prompt = prompt_->text().toStdString();
    }
    // Comes after m_Prompt is set, since the base call fills the controls from the members, as in
    // MFC.
    ui::CDialog::OnInitDialog();
    CenterWindow();
    return true;
}
