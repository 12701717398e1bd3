#pragma once
// The child window that holds every view of the program. Children always open maximised, and the one that
// holds the document's last spectrum view cannot be closed from its close box or system menu (closing the
// document or the program still closes it); a further spectrum window ("Spectrum Graph") closes as any other.
#include <string>

#include "ui/Frame.h"

// A view that names what it shows in its child frame's caption; an empty name keeps the document's.
class CCaptionedView {
  public:
    virtual ~CCaptionedView() = default;
    virtual std::string FrameCaption() const = 0;
};

class CChildFrame : public ui::CMDIChildWnd {
    Q_OBJECT
  public:
    bool PreCreateWindow(ui::CREATESTRUCT& cs) override;
    void ActivateFrame(int showCommand = -1) override;
    void OnSysCommand(ui::UINT id, long param) override;

  private:
    // Another frame shows a spectrum view of the same document.
    bool OtherSpectrumView();
};
