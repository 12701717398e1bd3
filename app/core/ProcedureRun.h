#pragma once
// A procedure of the main frame on the user-interface thread: it holds the frame's procedure guard from the
// start to the end of the procedure and shows the progress dialog of each of its stages. While any procedure
// runs, a close of the window, Open Configuration, Close Configuration and Exit ask whether to cancel it and
// are carried out only once it has ended, so nothing a procedure holds is freed under it; posted commands
// wait for its end as well. A procedure creates one at its start, before its first wait.
#include <memory>
#include <string>

#include "ui/Frame.h"

class CMainFrame;
class CProgressDlg;

class CProcedureRun {
  public:
    // Holds the guard of `frame`, or of the running program's main frame when null (none without one).
    explicit CProcedureRun(CMainFrame* frame = nullptr);
    ~CProcedureRun();
    CProcedureRun(const CProcedureRun&) = delete;
    CProcedureRun& operator=(const CProcedureRun&) = delete;

    // The progress dialog of the procedure's next stage, shown over the frame with its range, at the lower
    // bound, advancing by `step`, with its first status line; the dialog of an earlier stage closes first.
    CProgressDlg& ShowProgress(const std::string& status, int lower = 0, int upper = 100, int step = 4);
    // Closes the stage's dialog, the frame is enabled again.
    void CloseProgress();
    // The stage's dialog; null between stages.
    CProgressDlg* Progress() const { return dialog_.get(); }
    // A Cancel pressed and confirmed with "Are you sure you want to Cancel?", or the end the user chose when
    // the program was asked to close meanwhile (that one is not asked again). False between stages.
    bool Cancelled();
    // The user chose to cancel the running procedures: the command waiting for them goes on once they end.
    bool EndRequested() const;

    // The frame tells the running stage that the user chose to cancel.
    void RequestEnd();

  private:
    CMainFrame* frame_ = nullptr;
    std::unique_ptr<CProgressDlg> dialog_;
    // Posted commands wait until the procedure has ended.
    std::unique_ptr<ui::CMDIFrameWnd::BusyGuard> posted_;
};
