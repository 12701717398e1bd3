#pragma once
// A document template pairs a document class with a child-frame class and a view class, and brings its menu.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/Document.h"

namespace ui {

class CMDIChildWnd;
class CMDIFrameWnd;

class CDocTemplate {
  public:
    using DocumentFactory = std::function<std::unique_ptr<CDocument>()>;
    using FrameFactory = std::function<CMDIChildWnd*()>;
    using ViewFactory = std::function<CView*()>;

    CDocTemplate(plat::UINT menuId, DocumentFactory document, FrameFactory frame, ViewFactory view);
    ~CDocTemplate();
    CDocTemplate(const CDocTemplate&) = delete;
    CDocTemplate& operator=(const CDocTemplate&) = delete;

    plat::UINT MenuId() const { return menuId_; }

    // A new document with its frame and view; an empty path makes a new, empty document. Null when the
    // document cannot be opened (the frame is gone again and the document deleted).
    CDocument* OpenDocumentFile(const std::string& pathName);
    // A further frame and view on an open document (null when no main frame exists or creation fails).
    CMDIChildWnd* CreateNewFrame(CDocument* document);
    // Runs the views' first update and activates the frame.
    void InitialUpdateFrame(CMDIChildWnd* frame, CDocument* document);
    void CloseAllDocuments(bool endSession);
    // Deletes a document the template owns (from CDocument::OnCloseDocument).
    void RemoveDocument(CDocument* document);
    std::vector<CDocument*> Documents() const;

  private:
    plat::UINT menuId_;
    DocumentFactory makeDocument_;
    FrameFactory makeFrame_;
    ViewFactory makeView_;
    std::vector<std::unique_ptr<CDocument>> documents_;
};

}  // namespace ui
