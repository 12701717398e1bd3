#pragma once
// The child window that holds every view of the program. Children always open maximised, and the one that
// holds a spectrum view cannot be closed from its close box or system menu (closing the document or the
// program still closes it).
#include "ui/Frame.h"

class CChildFrame : public ui::CMDIChildWnd {
    Q_OBJECT
  public:
    bool PreCreateWindow(ui::CREATESTRUCT& cs) override;
    void ActivateFrame(int showCommand = -1) override;
    void OnSysCommand(ui::UINT id, long param) override;
};
