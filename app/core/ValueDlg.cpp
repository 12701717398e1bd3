#include "ValueDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "plat/Prompt.h"

CValueDlg::CValueDlg(QWidget* parent)
    : ui::CDialog(parent),
      label_(new QLabel("Enter Integration Time (sec):", this)),
      edit_(new QLineEdit(this)) {
    setWindowTitle("Integration Time");
    label_->setObjectName("1000");
    edit_->setObjectName("1004");
    label_->setBuddy(edit_);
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

std::optional<float> AskValue(QWidget* parent, const std::string& label, const std::string& caption, float preset) {
    CValueDlg dialog(parent);
    dialog.m_Label = label;
    dialog.m_Caption = caption;
    dialog.m_Value = preset;
    if (dialog.DoModal() != plat::IDOK) return std::nullopt;
    return dialog.m_Value;
}

std::optional<int> TruncatedValue(float value) {
    const double truncated = std::trunc(static_cast<double>(value));
    if (!(truncated >= -2147483648.0 && truncated <= 2147483647.0)) return std::nullopt;
    return static_cast<int>(truncated);
}
