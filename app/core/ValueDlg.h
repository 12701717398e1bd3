#pragma once
// The program's one-number prompt: callers set the value, the prompt text and the caption, run it modally
// and read the value after OK. It checks no range; every caller checks what it gets.
#include <string>

#include "ui/Dialog.h"

class QLabel;
class QLineEdit;

class CValueDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CValueDlg(QWidget* parent = nullptr);

    void DoDataExchange(ui::CDataExchange* pDX) override;
    bool OnInitDialog() override;

    QLineEdit* Edit() const { return edit_; }
    QLabel* Label() const { return label_; }

    float m_Value = 0.0f;
    std::string m_Label = "Integration Time (sec)";
    std::string m_Caption = "Integration Time";

  private:
    QLabel* label_;
    QLineEdit* edit_;
};
