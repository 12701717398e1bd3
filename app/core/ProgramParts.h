#pragma once
// How Lumo32 is put together: the parts other rooms add to the skeleton (the application, the main frame and
// the spectrum views), and the seams where a test stands in for a modal step. main() assembles the
// program's; each test fixture assembles its own program's. An unset part is absent; an unset seam takes the
// program's own way.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CreateConfiguration.h"
#include "ui/MenuResource.h"

class CAnalysisHost;
class CFrameExtension;
class CFrameProcedures;
class CLumo32App;
class CLumo32Doc;
class CLumo32View;
class CMainFrame;
class CViewExtension;
struct DeviceState;
namespace ui {
class CPropertySheet;
class CWinApp;
}

// What the dialog bar's edits and a view's first update do to the devices of a view.
struct ViewDeviceSettings {
    // A typed integration time: the time in force, or none when it was refused.
    std::function<std::optional<float>(CLumo32View&, std::optional<double> seconds)> applyIntegrationTime;
    std::function<void(CLumo32View&, int count)> setAveraging;
    std::function<int(CLumo32View&, int unit, bool keepScale)> setCalUnits;
    // False when the trigger computation refused the modes and nothing changed.
    std::function<bool(CLumo32View&, int fillValue, int triggerMode, int fillDisplay)> applyTriggerSettings;
    // Runs each device's last raw spectrum through the settings now in effect.
    std::function<void(CLumo32View&)> reprocessLastSpectrum;
    // The dialog bar, the units box and the y label as the view's current device's driver has them.
    std::function<void(CLumo32View&)> showUnitState;
    // The unit a graph file's traces were saved in, put in force without converting them; false when refused.
    std::function<bool(CLumo32View&, int unit)> takeSavedUnit;
};

// The secondary views beside the spectrum views.
struct SecondaryViewParts {
    std::function<void(ui::CWinApp&)> addTemplates;
    // The Window menu's entries that open them, and the menus of a secondary view's own window by its
    // template's menu id (none for the spectrum view's).
    std::function<std::vector<ui::MenuEntry>()> windowEntries;
    std::function<std::vector<ui::MenuEntry>(unsigned menuId)> ownMenus;
};

// The dialogs the skeleton's own commands show.
struct SkeletonDialogs {
    std::function<void(const CLumo32App&)> about;
    // Create Configuration's device sheet: the pages as chosen, none when it was cancelled.
    std::function<std::optional<std::vector<DevicePageChoice>>()> newConfigurationPages;
    std::function<void(CLumo32Doc&)> installedDevices;
};

struct ProgramParts {
    // The command groups of the other rooms, registered on every spectrum view as it is made and on the main
    // frame.
    std::vector<std::function<void(CLumo32View&)>> viewCommands;
    std::vector<std::function<void(CMainFrame&)>> frameCommands;
    // The Acquire menu's instrument procedures, which the frame's scan loop and close also reach.
    std::function<std::unique_ptr<CFrameProcedures>(CMainFrame&)> makeProcedures;
    ViewDeviceSettings deviceSettings;
    SecondaryViewParts secondaryViews;
    SkeletonDialogs dialogs;

    // The analysis displays of each spectrum view.
    std::function<std::unique_ptr<CViewExtension>(CAnalysisHost&)> makeViewExtension;
    // The calibration edition's commands on the main frame, and the auto-calibration commands beside them.
    std::function<std::unique_ptr<CFrameExtension>(CMainFrame&)> makeFrameExtension;
    std::function<std::unique_ptr<CFrameExtension>(CMainFrame&)> makeAutoCalCommands;

    // Runs the device property sheet in place of its modal loop.
    std::function<int(ui::CPropertySheet&)> runDeviceSheet;
    // The identification library the configuration document loads (empty: REXID.DLL).
    std::string rexidLibrary;
    // How the configuration's checks end the program (main(): TerminateProgram); unset, the program aborts
    // there.
    std::function<void()> endProgram;
};
