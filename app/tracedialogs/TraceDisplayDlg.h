#pragma once
// Trace Display: shows, hides, deletes, duplicates and saves ranges of the spectrum view's traces. It acts
// on the view directly while it is open.
#include <memory>
#include <string>

#include "ui/Dialog.h"

class CLumo32View;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class CTracePreview;

class CTraceDisplayDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CTraceDisplayDlg(CLumo32View* view, QWidget* parent = nullptr);
    ~CTraceDisplayDlg() override;

    void DoDataExchange(ui::CDataExchange* pDX) override;
    bool OnInitDialog() override;

    void OnChangeStart();
    void OnChangeNumber();
    void OnSelectAll();
    void OnShow();
    void OnHide();
    void OnDelete();
    void OnDuplicate();
    void OnSave();
    void OnShowPreview();
    // The predict header goes with one trace from trace 0; with the view's header restriction on it is
    // unchecked and disabled for any other choice.
    void UpdatePredictHeader();

    int m_StartTrace = 0;
    int m_NumberOfTraces = 1;
    int m_SelectAll = 0;
    int m_DestinationTrace = 0;
    int m_FileFormat = 0;  // 0 ASCII, 1 SPC, 2 Binary
    int m_PeakHeader = 0;
    int m_InstrumentHeader = 0;
    int m_ColorimetryHeader = 0;
    std::string m_Comment;
    int m_PredictHeader = 0;
    int m_ShowPreview = 0;

    QLineEdit *m_StartEdit, *m_NumberEdit, *m_DestinationEdit;
    QCheckBox *m_SelectAllCheck, *m_PredictCheck, *m_PreviewCheck;
    QSpinBox *m_StartSpin, *m_NumberSpin, *m_DestinationSpin;
    std::unique_ptr<CTracePreview> m_Preview;
    QRadioButton *m_Ascii, *m_Spc, *m_Binary;

  private:
    // The typed value of an edit, kept when it is not a number.
    int Typed(QLineEdit* edit, int current) const;
    void CutNumber();
    void ShowRanges();
    // Spin ranges: start 0..count-1, number 1..count-start, destination 1..count.
    void SetSpinRanges();
    void RedrawPreview();

    CLumo32View* view_;
    int traceCount_ = 0;
    QCheckBox *instrument_, *peak_, *colorimetry_;
    QLineEdit* comment_;
};
