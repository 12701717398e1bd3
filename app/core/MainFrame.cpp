#include "MainFrame.h"

bool CMainFrame::PreCreateWindow(ui::CREATESTRUCT& cs) {
    cs.style = ui::WS_OVERLAPPEDWINDOW | ui::WS_MAXIMIZE | ui::FWS_ADDTOTITLE;
    return true;
}

int CMainFrame::OnCreate() {
    // Message pane, then the temperature panes, the standard pane and the firmware pane, each sized by its
    // text.
    SetIndicators({"", "ArrayC: -00.0", "BoardC: 00.0", "TECA: -0.00", "OpticC: -00.00", "Std: 0.000000000",
                   "Firmware:"});
    SetPaneText(0, "Ready");
    return 0;
}
