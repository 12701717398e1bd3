#pragma once
// Trace Legend: the legend text of each trace and the legend's place. Acts on the view while open.
#include <memory>
#include <string>

#include "ui/Dialog.h"

class CLumo32View;
class QComboBox;
class QLineEdit;
class QSpinBox;
class CTracePreview;

class CTraceLegendDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CTraceLegendDlg(CLumo32View* view, QWidget* parent = nullptr);
    ~CTraceLegendDlg() override;
    void DoDataExchange(ui::CDataExchange* pDX) override;
    bool OnInitDialog() override;

    void OnChangeTrace();
    void OnShow();
    void OnHide();
    void OnChangeLocation();

    std::string m_LegendText;
    int m_SelectedTrace = 0;
    int m_Location = -1;  // 0 Top, 1 Bottom, 2 Left, 3 Right, 4 Hide

    QLineEdit *m_TraceEdit, *m_LegendEdit;
    QComboBox* m_LocationCombo;
    QSpinBox* m_TraceSpin;
    std::unique_ptr<CTracePreview> m_Preview;

  private:
    void StoreLegend(int shown);

    CLumo32View* view_;
    int traceCount_ = 0;
};
