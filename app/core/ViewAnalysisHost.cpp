// The spectrum view as the analysis displays see it.
#include "DeviceState.h"
#include "DriverTable.h"
#include "Lumo32App.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "ui/WinApp.h"

void CLumo32View::AddAnalysisCommand(ui::UINT id, std::function<void()> handler) {
    OnCommand(id, std::move(handler));
}

void CLumo32View::AddAnalysisCommandUI(ui::UINT id, std::function<void(ui::CCmdUI&)> update) {
    OnUpdateCommandUI(id, std::move(update));
}

int CLumo32View::ViewDeviceIndex(int k) const {
    if (k < 0 || k >= kViewDevices) return -1;
    const int index = m_DeviceList[k].device;
    return index >= 0 && index < kMaxConfiguredDevices && index < kDriverTables ? index : -1;
}

DeviceState* CLumo32View::ViewDevice(int k) const {
    CLumo32Doc* doc = GetDocument();
    const int index = ViewDeviceIndex(k);
    return doc && index >= 0 ? &doc->m_Devices[index] : nullptr;
}

bool CLumo32View::SpectrumSaturated() const {
    auto* app = ui::AfxGetApp();
    auto* frame = app ? dynamic_cast<CMainFrame*>(app->m_pMainWnd) : nullptr;
    return frame && (frame->m_SaturatedHigh || frame->m_SaturatedLow);
}

AppSettings* CLumo32View::ProgramSettings() const {
    auto* app = dynamic_cast<CLumo32App*>(ui::AfxGetApp());
    return app ? &app->m_Settings : nullptr;
}
