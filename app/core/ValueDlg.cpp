#include "ValueDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CValueDlg::CValueDlg(QWidget* parent)
    : ui::CDialog(parent),
      label_(new QLabel("Enter Integration Time (sec):", this)),
      edit_(new QLineEdit(this)) {
    setWindowTitle("Integration Time");
    label_->setObjectName("1000");
    edit_->setObjectName("1004");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label_);
    layout->addWidget(edit_);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
}

void CValueDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Text(pDX, edit_, m_Value);
    ui::DDX_Text(pDX, label_, m_Label);
}

bool CValueDlg::OnInitDialog() {
    ui::CDialog::OnInitDialog();
    setWindowTitle(QString::fromStdString(m_Caption));
    CenterWindow();
    edit_->setFocus();
    return true;
}
