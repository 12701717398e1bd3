/*
 * Fills a ProgramParts with the functions that the program's skeleton calls later; apart from the
 * command lists growing, wiring runs none of them. WithProgramRooms takes the parts by value and
 * returns them completed, so a caller can go on adding its own. The two helpers behind the dialogs
 * reach the active document through the application's main frame, and both cope with there being
 * no frame or document yet.
 */
#include "ProgramRooms.h"

#include <climits>

#include "AboutDlg.h"
#include "DeviceSettingsCommands.h"
#include "DeviceSheet.h"
#include "DriverTable.h"
#include "GraphCommands.h"
#include "InstrumentProcedures.h"
#include "KineticAsciiCommand.h"
#include "Lumo32App.h"
#include "Lumo32Doc.h"
#include "MainFrame.h"
#include "ProbeCommands.h"
#include "ProcessingCommands.h"
#include "SecondaryViews.h"
#include "StabilityTestCommand.h"
#include "TraceCommands.h"
#include "UnitStateSnapshot.h"
#include "plat/Prompt.h"
#include "plat/VersionResource.h"

namespace {

// Gives nothing when the sheet ends with anything but OK, which differs from an empty list: that
// is an accepted sheet with no installed devices. The pages are read after the sheet has closed,
// while the sheet object still holds them.
std::optional<std::vector<DevicePageChoice>> NewConfigurationPages() {
    const CLumo32App* app = Lumo32App();
    const auto* frame = app ? dynamic_cast<const CMainFrame*>(app->m_pMainWnd) : nullptr;
    CDeviceSheet sheet("Create Configuration File", frame ? frame->GetActiveLumo32Doc() : nullptr);
    if (RunDeviceSheet(sheet) != plat::IDOK) return std::nullopt;
    std::vector<DevicePageChoice> pages;
    for (int b = 0; b < sheet.m_InstalledDevices; ++b) {
        const CDevicePage& page = *sheet.m_Pages[b];
        pages.push_back({b, page.m_SetupFile, page.m_WavelenBegin, page.m_WavelenEnd, page.m_Dedicated,
                         page.m_Superimpose, page.m_Combine});
    }
    return pages;
}

// Each configured device's driver as the program loaded it: its copy's file and that file's own version.
std::vector<RunningDriver> RunningDrivers(const CLumo32App& app) {
    const auto* frame = dynamic_cast<const CMainFrame*>(app.m_pMainWnd);
    const CLumo32Doc* doc = frame ? frame->GetActiveLumo32Doc() : nullptr;
    std::vector<RunningDriver> drivers;
    // Without a document the list stays empty. A device with no loaded driver, or whose file name
    // cannot be had, is skipped, but the others keep their own index: if device 1 of 0 to 2 has
    // none, the entries are 0 and 2.
    for (int i = 0; doc && i < doc->SourceCount(); ++i) {
        const DriverTable* table = doc->Driver(i);
        if (!table || !table->module) continue;
        char file[PATH_MAX] = {};
        if (plat::GetModuleFileName(table->module, file, sizeof file) == 0) continue;
        drivers.push_back({i, file, plat::FileVersion(table->module)});
    }
    return drivers;
}

}  // namespace

// The view and frame commands are appended to those already in `parts`, while the procedures,
// device settings and secondary views replace what was there.
ProgramParts WithProgramRooms(ProgramParts parts) {
    // The trace and graph commands with a dialog come first, as the view's own did before them.
    for (auto add : {AddTraceCommands, AddGraphCommands, AddDeviceSettingsCommands, AddProbeCommands,
                     AddKineticAsciiCommand, AddProcessingCommands, AddStabilityTestCommand})
        parts.viewCommands.push_back(add);
    parts.frameCommands.push_back(AddSecondaryViewCommands);
    parts.makeProcedures = [](CMainFrame& frame) -> std::unique_ptr<CFrameProcedures> {
        return std::make_unique<CInstrumentProcedures>(frame);
    };
    parts.deviceSettings = {.applyIntegrationTime = ApplyTypedIntegrationTime,
                            .setAveraging = SetAveraging,
                            .setCalUnits = SetCalUnits,
                            .applyTriggerSettings = ApplyTriggerSettings,
                            .reprocessLastSpectrum = ReprocessLastSpectrum,
                            .showUnitState = ShowUnitState,
                            .takeSavedUnit = TakeSavedUnit};
    parts.secondaryViews = {AddSecondaryViewTemplates, SecondaryViewCommands, SecondaryViewMenus};
    // The driver list is gathered each time the box opens, so it shows the drivers of the document
    // active then.
    parts.dialogs.about = [](const CLumo32App& app) {
        CAboutDlg dialog(app.m_VersionMS, app.m_VersionLS, RunningDrivers(app), app.m_pMainWnd);
        dialog.DoModal();
    };
    parts.dialogs.newConfigurationPages = NewConfigurationPages;
    parts.dialogs.installedDevices = [](CLumo32Doc& doc) {
        CHwParamsSheet sheet(&doc, "Installed Devices");
        RunDeviceSheet(sheet);
    };
    return parts;
}
