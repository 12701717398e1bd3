/*
 * Keeps documents and views linked in both directions and closes a document together with its
 * windows. CView::SetDocument is the place where the link changes: it leaves the old document and
 * joins the new one, so both sides agree. The base open reads no content; it only checks that the
 * file opens, then clears the document and its modified flag.
 */
#include "ui/Document.h"

#include <QCoreApplication>
#include <algorithm>
#include <fstream>

#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/UserFileOpen.h"
#include "ui/DocTemplate.h"
#include "ui/Frame.h"
#include "ui/WinApp.h"

namespace ui {

CDocument::~CDocument() {
    for (CView* view : std::vector<CView*>(views_)) view->SetDocument(nullptr);
}

bool CDocument::OnNewDocument() {
    DeleteContents();
    SetModifiedFlag(false);
    return true;
}

bool CDocument::OnOpenDocument(const std::string& pathName) {
    if (!plat::OpenUserFile(plat::ResolvePath(pathName))) {
        plat::MessageBox("Failed to open document.", QCoreApplication::applicationName().toStdString(),
                         plat::MB_ICONEXCLAMATION);
        return false;
    }
    DeleteContents();
    SetModifiedFlag(false);
    return true;
}

bool CDocument::OnSaveDocument(const std::string&) {
    SetModifiedFlag(false);
    return true;
}

void CDocument::OnCloseDocument() {
    // The frames are collected first, each once even if it holds several views, because
    // DestroyWindow detaches views and so changes views_.
    std::vector<CMDIChildWnd*> frames;
    for (CView* view : views_) {
        CMDIChildWnd* frame = view->GetParentFrame();
        if (frame && std::find(frames.begin(), frames.end(), frame) == frames.end()) frames.push_back(frame);
    }
    for (CMDIChildWnd* frame : frames) frame->DestroyWindow();
    DeleteContents();
    // Last: the template owns and deletes the document.
    if (template_) template_->RemoveDocument(this);
}

// The sender is skipped because it made the change; a null sender updates every view. The copy
// keeps the loop valid if an update attaches or detaches a view.
void CDocument::UpdateAllViews(CView* sender, long hint, void* hintObject) {
    for (CView* view : std::vector<CView*>(views_)) {
        if (view != sender) view->OnUpdate(sender, hint, hintObject);
    }
}

void CDocument::SetPathName(const std::string& pathName, bool addToRecentList) {
    pathName_ = pathName;
    // Either separator ends the folder part, so "C:\data\run.txt" and "/data/run.txt" both get the
    // title "run.txt".
    size_t slash = pathName.find_last_of("\\/");
    title_ = slash == std::string::npos ? pathName : pathName.substr(slash + 1);
    if (addToRecentList && AfxGetApp()) AfxGetApp()->AddToRecentFileList(pathName);
}

void CDocument::AddView(CView* view) {
    if (std::find(views_.begin(), views_.end(), view) == views_.end()) views_.push_back(view);
}

void CDocument::RemoveView(CView* view) {
    views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
}

CView::CView(QWidget* parent) : QWidget(parent) {}

// Leaves the document, which would otherwise keep a pointer to a deleted view.
CView::~CView() {
    SetDocument(nullptr);
}

void CView::SetDocument(CDocument* document) {
    if (document_) document_->RemoveView(this);
    document_ = document;
    if (document_) document_->AddView(this);
}

void CView::OnUpdate(CView*, long, void*) {
    update();
}

}  // namespace ui
