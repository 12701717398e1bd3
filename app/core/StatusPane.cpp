/*
 * Passes a text to the main window's message pane, if there is one.
 */
#include "StatusPane.h"

#include "MainFrame.h"
#include "ui/Frame.h"
#include "ui/WinApp.h"

void SayInStatusBar(const std::string& text) {
    if (ui::CWinApp* app = ui::AfxGetApp(); app && app->m_pMainWnd)
        app->m_pMainWnd->SetPaneText(kMessagePane, text);
}
