#pragma once
// The text dialog of the calibration and test commands: shows a tab-separated table or report, lets the user
// edit it, and gives the edited text back on OK. Ctrl+Tab types a tab (Tab alone moves the focus).
#include <string>

#include "ui/Dialog.h"

class QPlainTextEdit;

class CPeakVerifyDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CPeakVerifyDlg(QWidget* parent = nullptr, const std::string& caption = "Peak Verify");

    bool OnInitDialog() override;
    void DoDataExchange(ui::CDataExchange* pDX) override;

    QPlainTextEdit* Edit() const { return edit_; }

    std::string m_Text;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPlainTextEdit* edit_;
};

// Shows `text` in the dialog under `caption`; on OK `text` becomes the edited text. false when cancelled.
bool ShowInTextDialog(QWidget* parent, const std::string& caption, std::string& text);
