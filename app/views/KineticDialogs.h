#pragma once
// The kinetic view's choice of data source: one binary kinetic data file or a numbered series of headed ASCII
// trace files, and the settings of the series.
#include <cstdint>
#include <string>
#include <vector>

#include "plat/ChosenName.h"
#include "ui/Dialog.h"

class QComboBox;
class QLabel;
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

// The binary kinetic data file with what its header tells, the wavelengths to follow, the Savitzky-Golay
// processing and the text file the processed spectra go to.
class CKineticLoadDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CKineticLoadDlg(QWidget* parent = nullptr);
    void DoDataExchange(ui::CDataExchange* pDX) override;
    // Chooses the kinetic file and shows its start, sample period and sample count.
    void OnBrowse();
    void OnBrowseOutput();
    QLineEdit* FileName() const { return fileName_; }
    QLineEdit* Wavelength(int i) const { return wavelengths_[i]; }
    QComboBox* Method() const { return method_; }
    QLineEdit* Points() const { return points_; }
    QLineEdit* OutputFile() const { return output_; }
    QLabel* StartText() const { return startTime_; }
    QLabel* IntervalText() const { return interval_; }
    QLabel* SamplesText() const { return samples_; }

    std::string m_FileName;
    int m_SavGolayPoints = 25;
    int m_SavGolayMethod = -1;  // -1 none, 0..6 the listed methods
    std::string m_IntervalText, m_LengthText, m_SamplesText, m_StartTime;
    float m_Wavelengths[4] = {};
    std::string m_OutputFile;
    plat::ChosenName m_OutputChosen;  // what the output's file dialog returned, having asked about it
    uint32_t m_Header[6] = {};

  private:
    QLineEdit* fileName_;
    QLineEdit* points_;
    QComboBox* method_;
    QLabel* interval_;
    QLabel* length_;
    QLabel* samples_;
    QLabel* startTime_;
    QLineEdit* wavelengths_[4];
    QLineEdit* output_;
};
