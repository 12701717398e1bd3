/*
 * Creates child frames with a fixed style, opens them maximised whatever show command is asked
 * for, and captions them from their view. A close command is dropped while the frame's active view
 * is the document's only spectrum view, which is found by searching the document's views for one
 * in another frame.
 */
#include "ChildFrame.h"

#include "Lumo32View.h"

bool CChildFrame::PreCreateWindow(ui::CREATESTRUCT& cs) {
    if (!ui::CMDIChildWnd::PreCreateWindow(cs)) return false;
    // The whole style is replaced: no frame-title bits remain.
    cs.style = ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_OVERLAPPEDWINDOW;
    return true;
}

void CChildFrame::ActivateFrame(int) {
    ui::CMDIChildWnd::ActivateFrame(ui::SW_SHOWMAXIMIZED);
    // A spectrum view names its devices in the caption, not the document.
    if (auto* view = dynamic_cast<CLumo32View*>(View()); view && !view->Caption().empty())
        setWindowTitle(QString::fromStdString(view->Caption()));
    else if (auto* named = dynamic_cast<const CCaptionedView*>(View()); named && !named->FrameCaption().empty())
        setWindowTitle(QString::fromStdString(named->FrameCaption()));
}

void CChildFrame::OnSysCommand(ui::UINT id, long param) {
    // The low four bits of a system command are masked off, as they are not part of the command.
    // Returning without the base call is what keeps the window open.
    if ((id & 0xFFF0) == ui::SC_CLOSE && dynamic_cast<CLumo32View*>(GetActiveView()) && !OtherSpectrumView()) return;
    ui::CMDIChildWnd::OnSysCommand(id, param);
}

bool CChildFrame::OtherSpectrumView() {
    ui::CView* own = GetActiveView();
    ui::CDocument* doc = own ? own->GetDocument() : nullptr;
    if (!doc) return false;
    for (ui::CView* v : doc->Views())
        if (v->GetParentFrame() != this && dynamic_cast<CLumo32View*>(v)) return true;
    return false;
}
