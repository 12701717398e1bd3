#pragma once
// The kinetic view's choice of data source: one binary kinetic data file or a numbered series of headed ASCII
// trace files, and the settings of the series.
#include <string>
#include <vector>

#include "ui/Dialog.h"

class QLineEdit;
class QRadioButton;

class CKineticFormatDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CKineticFormatDlg(QWidget* parent = nullptr);
    void DoDataExchange(ui::CDataExchange* pDX) override;
    QRadioButton* Radio(int i) const { return radios_[i]; }

    int m_Format = 0;  // 0 single binary file, 1 multiple ASCII files

  private:
    std::vector<QRadioButton*> radios_;
};

class CAsciiFilesDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CAsciiFilesDlg(QWidget* parent = nullptr);
    void DoDataExchange(ui::CDataExchange* pDX) override;
    void OnBrowse();
    QLineEdit* FileName() const { return fileName_; }
    QLineEdit* FileCount() const { return count_; }
    QLineEdit* Interval() const { return interval_; }
    QLineEdit* Wavelength(int i) const { return wavelengths_[i]; }

    std::string m_FileName;
    unsigned m_FileCount = 0;  // 0: every file of the series
    float m_Interval = 0.0f;
    float m_Wavelengths[4] = {};

  private:
    QLineEdit* fileName_;
    QLineEdit* count_;
    QLineEdit* interval_;
    QLineEdit* wavelengths_[4];
};
