// Lumo32: the main program.
#include <QApplication>
#include <clocale>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "CalibrationEdition.h"
#include "FirstRun.h"
#include "Lumo32App.h"
#include "Lumo32Prompts.h"
#include "MainFrame.h"
#include "ProgramEnd.h"
#include "ProgramRooms.h"
#include "plat/Com.h"
#include "plat/Host.h"
#include "ui/CommandBoundary.h"
#include "ui/Frame.h"
#include "ui/MessagePump.h"
#include "ui/QtClipboard.h"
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

// "--help" and "--version" are answered before anything starts: no window, no data folder.
std::optional<int> AnswerInformationOption(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (argument == "--version") {
            unsigned versionMS = 0, versionLS = 0;
            ParseVersionText(plat::VersionText(), versionMS, versionLS);
            std::printf("Lumo32 %u.%u.%u.%u\n", versionMS >> 16, versionMS & 0xFFFF, versionLS >> 16,
                        versionLS & 0xFFFF);
            return 0;
        }
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> answered = AnswerInformationOption(argc, argv)) return *answered;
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
    for (int i = 1; i < argc; ++i) app.m_Arguments.push_back(argv[i]);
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
