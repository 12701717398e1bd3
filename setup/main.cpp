// vrnsetup: the driver installer. An optional argument names a file in the folder of the kernel driver file.
#include <QApplication>
#include <clocale>

#include "DriverSetupApp.h"
#include "ui/QtPrompt.h"

int main(int argc, char** argv) {
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName("vrnsetup");
    // QApplication takes the user's locale; numbers are read and written in the "C" form.
    std::setlocale(LC_NUMERIC, "C");
    ui::ScopedQtPrompts prompts;

    CDriverSetupApp app;
    for (int i = 1; i < argc; ++i) app.m_Arguments.push_back(argv[i]);
    app.InitInstance();
    return 0;
}
