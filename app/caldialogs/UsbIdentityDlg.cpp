/*
 * Lets the user pick a hardware descriptor by part number, builds the identity record from its
 * product and device codes, and exchanges that record with the boot flash through the driver
 * table. Selecting a part and reading the flash both replace record_ and refresh the decoded text;
 * writing sends what record_ holds. The list dialog below supplies the combo box and two buttons,
 * and the identity dialog overrides their handlers so that neither button closes it.
 */
#include "UsbIdentityDlg.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "DriverTable.h"
#include "IniReaders.h"

using namespace calibration;

CListChoiceDlg::CListChoiceDlg(std::vector<std::string> items, QWidget* parent)
    : ui::CDialog(parent),
      items_(std::move(items)),
      combo_(new QComboBox(this)),
      ok_(new QPushButton("OK", this)),
      second_(new QPushButton("Cancel", this)) {
    combo_->setObjectName("1191");
    ok_->setObjectName("1");
    second_->setObjectName("1272");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(combo_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ok_);
    buttons->addWidget(second_);
    layout->addLayout(buttons);
    connect(ok_, &QPushButton::clicked, this, [this] { OnOK(); });
    // The call is virtual, so a derived dialog can give the second button another job than
    // closing.
    connect(second_, &QPushButton::clicked, this, [this] { OnSecondButton(); });
}

bool CListChoiceDlg::OnInitDialog() {
    ui::CDialog::OnInitDialog();
    combo_->clear();
    for (const std::string& item : items_) combo_->addItem(QString::fromStdString(item));
    if (!items_.empty()) combo_->setCurrentIndex(0);
    if (!m_Caption.empty()) setWindowTitle(QString::fromStdString(m_Caption));
    if (!m_OkText.empty()) ok_->setText(QString::fromStdString(m_OkText));
    if (!m_SecondText.empty()) second_->setText(QString::fromStdString(m_SecondText));
    return true;
}

void CListChoiceDlg::OnOK() {
    // An empty combo box has index -1, so OK on an empty list ends like the second button.
    EndDialog(combo_->currentIndex());
}

CUsbIdentityDlg::CUsbIdentityDlg(std::string partNumber, const DriverTable& driver, QWidget* parent)
    : CListChoiceDlg({}, parent),
      partNumber_(std::move(partNumber)),
      driver_(driver),
      text_(new QLabel(this)) {
    text_->setObjectName("1273");
    layout()->addWidget(text_);
}

bool CUsbIdentityDlg::OnInitDialog() {
    std::string folder;
    if (ReadHardwareFolderSetting(folder)) list_ = EnumerateHardwareDescriptors(folder);
    items_.clear();
    for (const DescriptorEntry& e : list_) items_.push_back(e.unitType);
    m_OkText = "Write";
    m_SecondText = "Read";
    m_Caption = list_.empty() ? "No HD files found" : "Select Part Number";
    // The base fills the combo box and button texts from the members set above, so it has to run
    // after them.
    CListChoiceDlg::OnInitDialog();
    if (list_.empty()) {
        combo_->setEnabled(false);
        ok_->setEnabled(false);
        second_->setEnabled(false);
        return true;
    }
    // A part matches when its unit type occurs anywhere in the part number. The last match wins,
    // and without one the first entry stays selected.
    int selected = 0;
    for (int i = 0; i < static_cast<int>(list_.size()); ++i)
        if (partNumber_.find(list_[i].unitType) != std::string::npos) selected = i;
    combo_->setCurrentIndex(selected);
    // Connected only after the index is set, so the first record is built once, by the direct call
    // below, even when the index did not change.
    connect(combo_, &QComboBox::currentIndexChanged, this, [this](int index) { OnSelectPart(index); });
    OnSelectPart(selected);
    return true;
}

void CUsbIdentityDlg::OnSelectPart(int index) {
    if (index < 0 || index >= static_cast<int>(list_.size())) return;
    bool stop = false;
    const std::string& path = list_[index].path;
    const int product = lumo32ini::GetHexFromINI(stop, path, "Build", "productID");
    const int device = stop ? 0 : lumo32ini::GetHexFromINI(stop, path, "Build", "deviceID");
    if (stop) return;
    record_ = BuildIdentityRecord(list_[index].unitType, static_cast<uint16_t>(product),
                                  static_cast<uint16_t>(device));
    RefreshText();
}

void CUsbIdentityDlg::OnOK() {
    // The driver gets a copy because the call takes a writable pointer; record_ stays what the
    // text shows.
    IdentityRecord image = record_;
    driver_.Call(&DriverTable::VRN_USB2_WriteBootFlash, static_cast<void*>(image.data()));
}

void CUsbIdentityDlg::OnSecondButton() {
    // A failed read leaves the record on show as it was.
    IdentityRecord read = record_;
    driver_.Call(&DriverTable::VRN_USB2_ReadBootFlash, static_cast<void*>(read.data()));
    record_ = read;
    RefreshText();
}

void CUsbIdentityDlg::RefreshText() {
    text_->setText(QString::fromStdString(DecodeIdentityRecord(record_)));
}
