/*
 * Builds the small calibration dialogs and moves their values between controls and public members.
 * The caller sets the members and any limits before showing a dialog and reads them afterwards;
 * DoDataExchange serves both directions and checks ranges on the way. The processing dialog has no
 * values and only shows a message with its buttons.
 */
#include "CalibrationDialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Cancel and Close both carry Qt's reject role, so either one ends in OnCancel.
QDialogButtonBox* OkCancel(ui::CDialog* dlg, QDialogButtonBox::StandardButtons buttons) {
    auto* box = new QDialogButtonBox(buttons, dlg);
    QObject::connect(box, &QDialogButtonBox::accepted, dlg, [dlg] { dlg->OnOK(); });
    QObject::connect(box, &QDialogButtonBox::rejected, dlg, [dlg] { dlg->OnCancel(); });
    return box;
}

}  // namespace

CRemovePixelDlg::CRemovePixelDlg(QWidget* parent) : ui::CDialog(parent), edit_(new QLineEdit(this)) {
    setWindowTitle("Remove Pixel From Calibration");
    edit_->setObjectName("1176");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Enter Wavelength of Pixel to Eliminate:", this));
    layout->addWidget(edit_);
    layout->addWidget(OkCancel(this, QDialogButtonBox::Ok | QDialogButtonBox::Cancel));
}

void CRemovePixelDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Text(pDX, edit_, m_Wavelength);
    // The caller has to set m_First and m_Last before the dialog is shown, as they are the limits
    // the wavelength is checked against.
    ui::DDV_MinMaxFloat(pDX, m_Wavelength, m_First, m_Last);
}

CShiftWavelengthDlg::CShiftWavelengthDlg(QWidget* parent)
    : ui::CDialog(parent), apply_(new QCheckBox("Apply Wavelength Shift", this)), edit_(new QLineEdit(this)) {
    setWindowTitle("Shift Wavelength Calibration");
    apply_->setObjectName("1188");
    edit_->setObjectName("1187");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(apply_);
    layout->addWidget(new QLabel("Wavelength Shift (nm)", this));
    layout->addWidget(edit_);
    layout->addWidget(OkCancel(this, QDialogButtonBox::Ok | QDialogButtonBox::Cancel));
}

void CShiftWavelengthDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Check(pDX, apply_, m_Apply);
    ui::DDX_Text(pDX, edit_, m_Shift);
    // The limit works both ways: an m_Limit of 5 admits -5 to 5. The check runs whether or not the
    // box is ticked.
    ui::DDV_MinMaxFloat(pDX, m_Shift, -m_Limit, m_Limit);
}

CProcessingDlg::CProcessingDlg(QWidget* parent) : ui::CDialog(parent) {
    setWindowTitle("Processing...Please Wait");
    // Not modal, so the window does not block input to the rest of the program while it is up.
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Please wait while the calibration source is sampled...", this));
    auto* buttons = OkCancel(this, QDialogButtonBox::Ok | QDialogButtonBox::Close);
    layout->addWidget(buttons);
}

CLinearizationPixelsDlg::CLinearizationPixelsDlg(QWidget* parent)
    : ui::CDialog(parent),
      pixels_(new QLineEdit(this)),
      oddEven_(new QCheckBox("Generate Different Files for Odd and Even Pixels", this)),
      positions_{new QRadioButton("Center at Peak", this), new QRadioButton("Right of Peak", this),
                 new QRadioButton("Left of Peak", this)} {
    setWindowTitle("Linearization Data Pixels");
    pixels_->setObjectName("1172");
    oddEven_->setObjectName("1231");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pixels_);
    layout->addWidget(oddEven_);
    // The order of positions_ gives the meaning of m_Position: 0 centre, 1 right, 2 left. The
    // exchange below lists the buttons in the same order.
    for (QRadioButton* button : positions_) layout->addWidget(button);
    layout->addWidget(OkCancel(this, QDialogButtonBox::Ok | QDialogButtonBox::Cancel));
}

void CLinearizationPixelsDlg::DoDataExchange(ui::CDataExchange* pDX) {
    // After this read, 1, 3 and 5 pass while 0 and 2 are refused. Negative odd numbers need the
    // test for less than 1, since -3 % 2 is -1 in C++. A text that already failed to convert gets
    // no second message.
    ui::DDX_Text(pDX, pixels_, m_Pixels);
    // The window is centred on a pixel, so it spans an odd number of them.
    if (pDX->m_bSaveAndValidate && !pDX->Failed() && (m_Pixels < 1 || m_Pixels % 2 == 0))
        pDX->Fail(pixels_, "Please enter an odd number of pixels.");
    ui::DDX_Check(pDX, oddEven_, m_OddEvenFiles);
    ui::DDX_Radio(pDX, {positions_[0], positions_[1], positions_[2]}, m_Position);
}

CAmpCalDataDlg::CAmpCalDataDlg(QWidget* parent)
    : ui::CDialog(parent),
      levels_(new QLineEdit(this)),
      resample_(new QCheckBox("Resample Referece for Every Level", this)) {
    setWindowTitle("Amplitude Linearization Cal Data");
    levels_->setObjectName("1229");
    resample_->setObjectName("1228");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Number of Levels to Sample", this));
    layout->addWidget(levels_);
    layout->addWidget(resample_);
    layout->addWidget(OkCancel(this, QDialogButtonBox::Ok | QDialogButtonBox::Cancel));
}

void CAmpCalDataDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Text(pDX, levels_, m_Levels);
    // At least one level is required, as with none there would be nothing to sample; kMaxLevels
    // itself is still accepted.
    ui::DDV_MinMaxInt(pDX, m_Levels, 1, kMaxLevels);
    ui::DDX_Check(pDX, resample_, m_Resample);
}
