#pragma once
// The main window of Lumo32: the MDI frame with its status-bar panes.
#include "ui/Frame.h"

class CMainFrame : public ui::CMDIFrameWnd {
    Q_OBJECT
  public:
    bool PreCreateWindow(ui::CREATESTRUCT& cs) override;
    int OnCreate() override;
};
