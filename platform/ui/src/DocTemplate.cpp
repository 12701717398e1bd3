/*
 * Owns the open documents of one kind and builds a frame and a view for each through factories.
 * Opening creates the document, then its window, then loads the content, and runs the view's first
 * update last; a step that fails takes back the ones before it and returns null. Closing runs
 * through the document, which comes back to RemoveDocument to be deleted.
 */
#include "ui/DocTemplate.h"

#include <algorithm>

#include "ui/Frame.h"
#include "ui/WinApp.h"

namespace ui {

CDocTemplate::CDocTemplate(plat::UINT menuId, DocumentFactory document, FrameFactory frame, ViewFactory view)
    : menuId_(menuId),
      makeDocument_(std::move(document)),
      makeFrame_(std::move(frame)),
      makeView_(std::move(view)) {}

CDocTemplate::~CDocTemplate() {
    // Views outlive nothing they point at: detach before the documents go.
    for (auto& document : documents_) {
        // Walks a copy, because SetDocument(nullptr) takes the view out of the list being read.
        for (CView* view : std::vector<CView*>(document->Views())) view->SetDocument(nullptr);
    }
}

CDocument* CDocTemplate::OpenDocumentFile(const std::string& pathName) {
    documents_.push_back(makeDocument_());
    CDocument* document = documents_.back().get();
    document->SetDocTemplate(this);
    CMDIChildWnd* frame = CreateNewFrame(document);
    if (!frame) {
        RemoveDocument(document);
        return nullptr;
    }
    // An empty path means a new document. The view is already attached here, so it can receive
    // updates sent while loading.
    bool opened = pathName.empty() ? document->OnNewDocument() : document->OnOpenDocument(pathName);
    if (!opened) {
        // The window goes first: DestroyWindow detaches its view, so no view points at the
        // document when it is deleted.
        frame->DestroyWindow();
        RemoveDocument(document);
        return nullptr;
    }
    if (!pathName.empty()) document->SetPathName(pathName);
    InitialUpdateFrame(frame, document);
    return document;
}

CMDIChildWnd* CDocTemplate::CreateNewFrame(CDocument* document) {
    CWinApp* app = AfxGetApp();
    CMDIFrameWnd* mainFrame = app ? app->m_pMainWnd : nullptr;
    if (!mainFrame || !makeFrame_ || !makeView_) return nullptr;
    CMDIChildWnd* frame = makeFrame_();
    CView* view = makeView_();
    view->SetDocument(document);
    // After a failed Create, frame and view still belong to this function, which deletes both.
    if (!frame->Create(mainFrame, this, view)) {
        view->SetDocument(nullptr);
        delete view;
        delete frame;
        return nullptr;
    }
    return frame;
}

void CDocTemplate::InitialUpdateFrame(CMDIChildWnd* frame, CDocument*) {
    if (CView* view = frame->View()) {
        view->OnInitialUpdate();
        frame->SetActiveView(view);
    }
    frame->ActivateFrame();
}

void CDocTemplate::CloseAllDocuments(bool) {
    // Documents() returns a separate list, needed because OnCloseDocument erases its document from
    // documents_ during the loop.
    for (CDocument* document : Documents()) document->OnCloseDocument();
}

void CDocTemplate::RemoveDocument(CDocument* document) {
    auto it = std::find_if(documents_.begin(), documents_.end(),
                           [document](const auto& owned) { return owned.get() == document; });
    // Erasing the owning entry deletes the document, so the caller's pointer is dead afterwards.
    // An unknown pointer is ignored.
    if (it != documents_.end()) documents_.erase(it);
}

std::vector<CDocument*> CDocTemplate::Documents() const {
    std::vector<CDocument*> list;
    for (const auto& document : documents_) list.push_back(document.get());
    return list;
}

}  // namespace ui
