#pragma once
// "Peak Detection": peak search, peak labels and the peak table. The caller fills the members, runs it and
// reads them back after OK.
#include "ui/Dialog.h"

class QComboBox;
class QLineEdit;
class QSpinBox;

// The colour chooser of the analysis dialogs: the full panel with the program's custom colours; the colour
// as 0x00BBGGRR, or `initial` when cancelled.
int ChooseAnnotationColour(QWidget* parent, int current);

class CPeakDetectionDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CPeakDetectionDlg(int traceCount, QWidget* parent = nullptr);
    bool OnInitDialog() override;
    void DoDataExchange(ui::CDataExchange* pDX) override;

    float m_BaselineLevel = 0;
    float m_DyDxThreshold = 0;
    int m_Online = 0;
    float m_PeakThreshold = 0;
    int m_BaselineMethod = -1;
    int m_LabelCount = 0;
    int m_LabelTextSize = 0;
    int m_LabelContents = -1;
    int m_DetectionMethod = -1;
    unsigned m_TableRows = 0;
    int m_Trace = 0;
    int m_LabelColour = 0xFFFFFF;

    QLineEdit* m_BaselineEdit;
    QLineEdit* m_DyDxEdit;
    QLineEdit* m_PeakThresholdEdit;
    QLineEdit* m_LabelCountEdit;
    QLineEdit* m_LabelSizeEdit;
    QLineEdit* m_TableRowsEdit;
    QLineEdit* m_TraceEdit;
    QSpinBox* m_TraceSpin;
    QComboBox* m_Contents;
    QComboBox* m_Method;
    class QCheckBox* m_OnlineBox;
    std::vector<class QRadioButton*> m_BaselineGroup;

  private:
    void OnTraceChanged();
    int traceCount_;
    bool started_ = false;
};
