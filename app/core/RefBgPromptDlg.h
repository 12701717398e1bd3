#pragma once
// The question before a background or a reference is taken: connect the dark signal or the reference, and
// whether the shutter is switched automatically from now on (which also stops the question).
#include <string>

#include "ui/Dialog.h"

class QCheckBox;
class QLabel;

class CRefBgPromptDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CRefBgPromptDlg(QWidget* parent = nullptr);

    void DoDataExchange(ui::CDataExchange* pDX) override;
    bool OnInitDialog() override;

    QCheckBox* AutoShutterBox() const { return check_; }

    int m_DoNotShow = 0;
    std::string m_Prompt;
    // 0 background, 1 reference.
    int m_Mode = 0;

  private:
    QLabel* prompt_;
    QCheckBox* check_;
};
