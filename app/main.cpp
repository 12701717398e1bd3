// Lumo32: the main program.
#include <QApplication>
#include <clocale>
#include <utility>

#include "CalibrationEdition.h"
#include "FirstRun.h"
#include "Lumo32App.h"
#include "Lumo32Prompts.h"
#include "MainFrame.h"
#include "ProgramEnd.h"
#include "ProgramRooms.h"
#include "plat/Com.h"
#include "ui/CommandBoundary.h"
#include "ui/Frame.h"
#include "ui/MessagePump.h"
#include "ui/QtClipboard.h"
#ifdef LUMO_USER_SCRIPT
#include "UserScript.h"
#endif

int main(int argc, char** argv) {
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
