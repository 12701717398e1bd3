#pragma once
// How Lumo32 is put together: the parts other rooms add to the main frame and the spectrum views, and the
// seams where a test stands in for a modal step. main() assembles the program's; each test fixture assembles
// its own program's. An unset part is absent; an unset seam takes the program's own way.
#include <functional>
#include <memory>
#include <string>

class CAnalysisHost;
class CFrameExtension;
class CMainFrame;
class CViewExtension;
namespace ui {
class CPropertySheet;
}

struct ProgramParts {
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
