#pragma once
// The one modeless progress window of the program: every long operation on the user-interface thread shows
// its progress here and polls for cancellation. While it is up the owner window is disabled; advancing the
// bar and checking Cancel pump the event queue, so the program stays responsive.
#include <string>

#include "ui/Dialog.h"

class QLabel;
class QProgressBar;
class QPushButton;

class CProgressDlg : public ui::CDialog {
    Q_OBJECT
  public:
    // 0 takes the default caption (string 106, "Processing").
    explicit CProgressDlg(unsigned captionId = 0);
    ~CProgressDlg() override;

    // Disables the owner (the top-level window of `parent`, or the main window) and shows the dialog;
    // non-zero on success.
    ui::BOOL Create(QWidget* parent = nullptr);
    // Both bounds are cut to 16 bits, as the bar's range message packs them.
    void SetRange(int lower, int upper);
    int SetStep(int step);
    int SetPos(int position);
    int StepIt();
    void SetStatus(const std::string& text);
    // The latched Cancel request; reading it clears it. Once the end of the procedure was requested from
    // outside (the user chose to cancel it when closing the program), every check answers true.
    bool CheckCancelButton();
    void RequestEnd() { endRequested_ = true; }
    bool EndRequested() const { return endRequested_; }
    void PumpMessages();
    void ReEnableParent();
    ui::BOOL DestroyWindow();

    bool OnInitDialog() override;
    // Cancel, Escape and the close box only latch the request; Enter does nothing.
    void OnCancel() override;
    void OnOK() override {}

    // For callers and tests.
    int Position() const;
    int RangeLower() const;
    int RangeUpper() const;
    std::string Status() const;
    bool WindowExists() const { return created_; }
    QPushButton* CancelButton() const { return cancel_; }

  private:
    QProgressBar* bar_;
    QLabel* status_;
    QPushButton* cancel_;
    unsigned captionId_;
    int lower_ = 0;
    int upper_ = 100;
    int step_ = 10;
    bool cancelled_ = false;
    bool endRequested_ = false;
    QWidget* owner_ = nullptr;
    bool ownerDisabled_ = false;
    bool created_ = false;
};

// The caller's side of a Cancel press: true when a request was latched and the user confirms
// "Are you sure you want to Cancel?" with Yes, or at once when the end was requested from outside.
bool UserConfirmsCancel(CProgressDlg& dialog);
