#pragma once
// "Kinetic Sample Settings": whether a device samples kinetically, the binary file the board driver writes
// the kinetic data to, how long it samples and how much it keeps from before the trigger.
#include <string>

#include "plat/ChosenName.h"
#include "ui/Dialog.h"

class QCheckBox;
class QLineEdit;

class CKineticSampleDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CKineticSampleDlg(QWidget* parent = nullptr);

    void DoDataExchange(ui::CDataExchange* pDX) override;
    // "Browse...": the file to save the kinetic data to.
    void OnBrowse();

    QCheckBox* EnableBox() const { return enable_; }
    QLineEdit* FileEdit() const { return file_; }
    QLineEdit* PreTriggerEdit() const { return preTrigger_; }
    QLineEdit* SampleLengthEdit() const { return length_; }

    std::string m_FileName;
    plat::ChosenName m_Chosen;  // what Browse returned: its file dialog asked before replacing the file
    int m_Enable = 0;
    int m_PreTriggerMs = 0;
    int m_SampleLengthSeconds = 0;

  private:
    QLineEdit* file_;
    QCheckBox* enable_;
    QLineEdit* preTrigger_;
    QLineEdit* length_;
};
