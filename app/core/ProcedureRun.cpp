/*
 * Ties a long operation to the main frame for an object's lifetime. Construction enters the frame
 * and then takes the busy guard; destruction closes the dialog and undoes both in reverse order.
 * Each stage replaces the previous dialog, which Cancelled polls.
 */
#include "ProcedureRun.h"

#include "MainFrame.h"
#include "ProgressDlg.h"
#include "ui/WinApp.h"

CProcedureRun::CProcedureRun(CMainFrame* frame) : frame_(frame) {
    if (!frame_) {
        ui::CWinApp* app = ui::AfxGetApp();
        frame_ = app ? dynamic_cast<CMainFrame*>(app->m_pMainWnd) : nullptr;
    }
    if (!frame_) return;
    frame_->EnterProcedure(*this);
    posted_ = std::make_unique<ui::CMDIFrameWnd::BusyGuard>(frame_);
}

CProcedureRun::~CProcedureRun() {
    CloseProgress();
    posted_.reset();
    if (frame_) frame_->LeaveProcedure(*this);
}

CProgressDlg& CProcedureRun::ShowProgress(const std::string& status, int lower, int upper, int step) {
    CloseProgress();
    dialog_ = std::make_unique<CProgressDlg>();
    dialog_->Create(frame_);
    dialog_->SetRange(lower, upper);
    dialog_->SetStep(step);
    dialog_->SetStatus(status);
    // An end requested between stages found no dialog to latch it, so the new dialog takes it over
    // from the frame here.
    if (EndRequested()) dialog_->RequestEnd();
    // The procedure's own first step lets the program's events in: a Cancel is latched by then.
    return *dialog_;
}

void CProcedureRun::CloseProgress() {
    if (!dialog_) return;
    dialog_->DestroyWindow();
    dialog_.reset();
}

bool CProcedureRun::Cancelled() {
    return dialog_ && UserConfirmsCancel(*dialog_);
}

bool CProcedureRun::EndRequested() const {
    return frame_ && frame_->EndOfProceduresRequested();
}

void CProcedureRun::RequestEnd() {
    if (dialog_) dialog_->RequestEnd();
}
