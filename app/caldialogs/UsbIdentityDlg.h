#pragma once
// "Set USB ID Numbers": the unit's part number picked from the hardware descriptors, its identity record
// shown decoded, read from and written to the unit's boot flash. Built on the list-choice dialog.
#include <string>
#include <vector>

#include "DescriptorFolder.h"
#include "UsbIdentity.h"
#include "ui/Dialog.h"

class QComboBox;
class QLabel;
class QPushButton;
struct DriverTable;

// One entry picked from a list: OK ends with its index, the second button with -1.
class CListChoiceDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CListChoiceDlg(std::vector<std::string> items, QWidget* parent = nullptr);
    bool OnInitDialog() override;
    void OnOK() override;
    // Closing the dialog is the same as the second button: no entry.
    void OnCancel() override { EndDialog(-1); }

    std::string m_Caption, m_OkText, m_SecondText;
    QComboBox* Combo() const { return combo_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* SecondButton() const { return second_; }

  protected:
    virtual void OnSecondButton() { EndDialog(-1); }
    std::vector<std::string> items_;
    QComboBox* combo_;
    QPushButton* ok_;
    QPushButton* second_;
};

class CUsbIdentityDlg : public CListChoiceDlg {
    Q_OBJECT
  public:
    CUsbIdentityDlg(std::string partNumber, const DriverTable& driver, QWidget* parent = nullptr);
    bool OnInitDialog() override;
    // "Write": the record to the boot flash; the dialog stays open.
    void OnOK() override;
    void OnSelectPart(int index);

    QLabel* Text() const { return text_; }
    const calibration::IdentityRecord& Record() const { return record_; }

  protected:
    // "Read": the record the unit holds.
    void OnSecondButton() override;

  private:
    void RefreshText();

    std::string partNumber_;
    const DriverTable& driver_;
    std::vector<calibration::DescriptorEntry> list_;
    calibration::IdentityRecord record_{};
    QLabel* text_;
};
