#pragma once
// Documents and views: a document holds the data, each view shows it and is told of changes through
// update hints. Documents belong to their template; views live in child frames.
#include <QWidget>
#include <string>
#include <vector>

#include "ui/CmdTarget.h"

namespace ui {

class CDocTemplate;
class CMDIChildWnd;
class CView;

class CDocument : public CCmdTarget {
  public:
    CDocument() = default;
    ~CDocument() override;
    CDocument(const CDocument&) = delete;
    CDocument& operator=(const CDocument&) = delete;

    virtual bool OnNewDocument();
    // The framework's open: only checks that the file can be opened for reading ("Failed to open document."
    // otherwise); documents override it with their own loading.
    virtual bool OnOpenDocument(const std::string& pathName);
    virtual bool OnSaveDocument(const std::string& pathName);
    // Closes every frame that shows the document, then the template deletes the document.
    virtual void OnCloseDocument();
    // Asked before a close that may lose changes; true lets it go on.
    virtual bool SaveModified() { return true; }
    virtual void DeleteContents() {}

    void UpdateAllViews(CView* sender, long hint = 0, void* hintObject = nullptr);
    void SetModifiedFlag(bool modified = true) { modified_ = modified; }
    bool IsModified() const { return modified_; }
    const std::string& GetPathName() const { return pathName_; }
    // Sets the path and the title (its file name); adds it to the recent-file list when asked.
    void SetPathName(const std::string& pathName, bool addToRecentList = true);
    const std::string& GetTitle() const { return title_; }
    void SetTitle(const std::string& title) { title_ = title; }
    const std::vector<CView*>& Views() const { return views_; }
    CDocTemplate* GetDocTemplate() const { return template_; }

    // Called by views and templates.
    void AddView(CView* view);
    void RemoveView(CView* view);
    void SetDocTemplate(CDocTemplate* docTemplate) { template_ = docTemplate; }

  private:
    std::vector<CView*> views_;
    std::string pathName_;
    std::string title_;
    bool modified_ = false;
    CDocTemplate* template_ = nullptr;
};

class CView : public QWidget, public CCmdTarget {
    Q_OBJECT
  public:
    explicit CView(QWidget* parent = nullptr);
    ~CView() override;

    CDocument* GetDocument() const { return document_; }
    // Attaches the view to a document (null detaches it).
    void SetDocument(CDocument* document);
    CMDIChildWnd* GetParentFrame() const { return frame_; }
    void SetParentFrame(CMDIChildWnd* frame) { frame_ = frame; }

    // First update after the view was created and attached.
    virtual void OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }
    // The document changed; `hint` says what (0 = everything).
    virtual void OnUpdate(CView* sender, long hint, void* hintObject);

  private:
    CDocument* document_ = nullptr;
    CMDIChildWnd* frame_ = nullptr;
};

}  // namespace ui
