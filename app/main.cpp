// Lumo32: the main program.
#include <QApplication>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CalibrationEdition.h"
#include "FirstRun.h"
#include "Lumo32App.h"
#include "Lumo32Prompts.h"
#include "MainFrame.h"
#include "ProgramEnd.h"
#include "ProgramRooms.h"
#include "plat/Com.h"
#include "plat/CommandLine.h"
#include "plat/Home.h"
#include "plat/Host.h"
#include "plat/Prompt.h"
#include "plat/UserFileOpen.h"
#include "ui/CommandBoundary.h"
#include "ui/Frame.h"
#include "ui/MessagePump.h"
#include "ui/QtClipboard.h"
#include "ui/ToolkitOptions.h"
#ifdef LUMO_USER_SCRIPT
#include "UserScript.h"
#endif

namespace {

constexpr const char* kUsage =
    "Usage: Lumo32 [CONFIGURATION]\n"
    "Acquires, shows, calibrates and analyses the spectra of array spectrographs.\n"
    "\n"
    "  CONFIGURATION  the configuration file to open (without it: the one used last, else setup$1.txt\n"
    "                 in the data folder)\n"
    "  --help         print this help and exit\n"
    "  --version      print the version and exit\n"
    "\n"
    "The data folder is $LUMO_HOME, or ~/.local/share/lumo when it is not set. Without an instrument\n"
    "attached the program runs against simulated units.\n";

// A configuration named on the command line that cannot be read is said, not replaced by the default one.
std::optional<int> RefuseUnreadableConfiguration(const std::vector<std::string>& operands) {
    if (operands.empty()) return std::nullopt;
    std::error_code folder;
    errno = std::filesystem::is_directory(operands.front(), folder) ? EISDIR : 0;
    if (errno == 0) {
        if (plat::OpenUserFile(operands.front())) return std::nullopt;
    }
    std::fprintf(stderr, "Lumo32: cannot open the configuration '%s': %s\n", operands.front().c_str(),
                 errno ? std::strerror(errno) : "it cannot be read");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Answered before anything starts: no window, no data folder.
    std::vector<std::string> operands;
    if (const std::optional<int> answered =
            plat::AnswerCommandLine(argc, argv, "Lumo32", kUsage, 1, operands, ui::ToolkitOptions()))
        return *answered;
    if (const std::optional<int> refused = RefuseUnreadableConfiguration(operands)) return *refused;
    ui::CGuardedApplication qtApp(argc, argv);
    QApplication::setApplicationName("Lumo32");
    // QApplication takes the user's locale; numbers are read and written in the "C" form.
    std::setlocale(LC_NUMERIC, "C");
    ScopedLumo32Prompts prompts;
    // DatrixLib's clipboard is the system clipboard.
    ui::ScopedQtClipboard clipboard;
    // The driver copies acquire on timers of this thread's platform queue.
    ui::ScopedPlatformMessagePump messagePump;

    // A fresh machine starts against one simulated unit instead of ending at "no devices installed".
#ifdef LUMO_USER_SCRIPT
    if (!PrepareUserScriptFromEnvironment()) return 2;
#endif
    // A data root inside the installed files (or holding them) would take them for the user's, and the next
    // installation would write over what the user saved.
    if (const std::optional<std::string> shared = plat::HomeSharesShippedData()) {
        plat::MessageBox(*shared, kDataFolderCaption, plat::MB_OK);
        return 1;
    }
    // A data root it cannot write ends the program on that message, not on "no devices installed".
    bool notWritten = false;
    InstallSimulatedUnitOnFreshMachine(BuiltDriverLibrary(), BuiltSetupFolder(), &notWritten);
    if (notWritten) return 1;
    RegisterSpectrumFileLibrary();
    RegisterPredictionComponents();
    // The spectrum view reaches DatrixLib's object through COM on this thread.
    plat::CoInitialize(nullptr);
    // The program's parts: its rooms, the calibration edition's commands and each view's analysis displays.
    ProgramParts parts = WithProgramRooms();
    AddCalibrationParts(parts);
    parts.endProgram = TerminateProgram;
    CLumo32App app(std::move(parts));
    app.m_Arguments = operands;
    if (!app.InitInstance()) return app.ExitInstance();
#ifdef LUMO_USER_SCRIPT
    if (auto* frame = dynamic_cast<CMainFrame*>(app.m_pMainWnd)) StartUserScript(*frame);
#endif
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::exec();
    const int result = app.ExitInstance();
    plat::CoUninitialize();
    return result;
}
