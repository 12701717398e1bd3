#pragma once
// "PLS Predict...": the calibration file, single prediction of a chosen trace, or online prediction with the
// table on the graph (trace 0 only).
#include <string>

#include "ui/Dialog.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

class CPlsPredictDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CPlsPredictDlg(QWidget* parent = nullptr);
    bool OnInitDialog() override;
    void DoDataExchange(ui::CDataExchange* pDX) override;

    // Online prediction only for trace 0; single prediction only while the table is off.
    void ApplyRules();
    void OnBrowse();
    void OnSinglePredict();
    // "Build CSV File": the command goes on to the experiment set-up. The button is created hidden.
    void OnBuildCsv();

    std::string m_CalFilename;
    int m_Trace = 0;
    int m_ShowTable = 0;
    int m_SinglePredict = 0;
    bool m_BuildCsv = false;
    int m_LastTrace = 0;  // chart subsets - 1

    QLineEdit* m_CalEdit;
    QSpinBox* m_TraceSpin;
    QPushButton* m_SingleButton;
    QCheckBox* m_SingleHidden;
    QCheckBox* m_ShowTableCheck;
    QPushButton* m_BuildCsvButton;
};

// "Report": the prediction component's report text, read only.
class CPlsReportDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CPlsReportDlg(const std::string& text, QWidget* parent = nullptr);
    QPlainTextEdit* m_Edit;
};
