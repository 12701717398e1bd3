/*
 * Runs the stability test's settings dialog, filled from the view's present settings, and hands
 * the answer to the view. Cancelling changes nothing. After a start, it tells the user when the
 * test cannot yet deliver anything, so the settings are applied first and the message comes
 * second.
 */
#include "StabilityTestCommand.h"

#include "Lumo32View.h"
#include "MainFrame.h"
#include "Resource.h"
#include "StabilitySettingsDlg.h"
#include "plat/NumberText.h"
#include "plat/Prompt.h"
#include "ui/WinApp.h"

namespace {

void OnStabilityTest(CLumo32View& view) {
    CStabilitySettingsDlg dialog(&view);
    dialog.m_Enable = view.Stability().enabled;
    dialog.m_SampleLength = view.Stability().sampleLength;
    if (dialog.DoModal() != plat::IDOK) return;
    view.StartStabilityTest(dialog.m_Enable != 0, dialog.m_SampleLength);
    // The test averages what the scan delivers: without a scan, or without a period, it would wait unseen.
    if (!dialog.m_Enable) return;
    // The cast gives null without a main window, and then the note about the missing scan is left
    // out. A length of 0 gets the first message only, whether or not a scan runs.
    auto* frame = dynamic_cast<CMainFrame*>(ui::AfxGetApp() ? ui::AfxGetApp()->m_pMainWnd : nullptr);
    if (dialog.m_SampleLength <= 0) {
        plat::MessageBox("The stability test needs a sample length of at least 1 second.", "Stability Test",
                         plat::MB_OK);
    } else if (frame && !frame->ScanTimer()) {
        plat::MessageBox(plat::CrtFormat("The stability test averages the spectra of a running scan: two periods of "
                                         "%d s each once Scan Continuous runs, then its four traces are shown.",
                                         dialog.m_SampleLength),
                         "Stability Test", plat::MB_OK);
    }
}

}  // namespace

void AddStabilityTestCommand(CLumo32View& view) {
    CLumo32View* v = &view;
    view.OnCommand(ID_STABILITY_TEST, [v] { OnStabilityTest(*v); });
}
