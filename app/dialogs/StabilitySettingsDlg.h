#pragma once
// "Stability Test Settings": the sample length of each of the test's two periods and the switch that starts
// the test. The root file name and its Browse button are kept hidden: the test writes no files.
#include <string>

#include "ui/Dialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CStabilitySettingsDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CStabilitySettingsDlg(QWidget* parent = nullptr);

    void DoDataExchange(ui::CDataExchange* pDX) override;
    void OnBrowse();

    int m_SampleLength = 0;
    int m_Enable = 0;
    std::string m_RootFilename;

    QLineEdit* m_SampleLengthEdit;
    QCheckBox* m_EnableBox;
    QLineEdit* m_RootFilenameEdit;
    QPushButton* m_BrowseButton;

  private:
    QLabel* rootLabel_;
};
