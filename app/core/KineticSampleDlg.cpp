/*
 * Lays out the kinetic sampling settings of one device and, through DoDataExchange, ties each
 * control to its m_ member. OK and Cancel are passed on to the dialog's own OnOK and OnCancel.
 */
#include "KineticSampleDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

CKineticSampleDlg::CKineticSampleDlg(QWidget* parent)
    : ui::CDialog(parent),
      enable_(new QCheckBox("Kinetic Sampling", this)),
      file_(new QLineEdit(this)),
      first_(new QLineEdit(this)),
      second_(new QLineEdit(this)) {
    setWindowTitle("Kinetic Mode");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QFormLayout(this);
    // The check box is added alone and spans both columns, since it carries its own label.
    layout->addRow(enable_);
    layout->addRow("File", file_);
    layout->addRow("Value 1", first_);
    layout->addRow("Value 2", second_);
    layout->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
}

void CKineticSampleDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Check(pDX, enable_, m_Enable);
    ui::DDX_Text(pDX, file_, m_FileName);
    ui::DDX_Text(pDX, first_, m_First);
    ui::DDX_Text(pDX, second_, m_Second);
}
