// vrnsetup: the driver installer. An optional argument names a file in the folder of the kernel driver file.
#include <QApplication>
#include <clocale>
#include <optional>
#include <string>
#include <vector>

#include "DriverSetupApp.h"
#include "plat/CommandLine.h"
#include "plat/Home.h"
#include "plat/Prompt.h"
#include "ui/QtPrompt.h"
#include "ui/ToolkitOptions.h"

namespace {

constexpr const char* kUsage =
    "Usage: vrnsetup [FILE]\n"
    "Installs the spectrograph devices: shows the device setup sheet and, closed with OK, installs or "
    "removes\n"
    "the board service and the devices.\n"
    "\n"
    "  FILE       a file in the folder where the board service's driver file belongs (without it: the "
    "folder\n"
    "             registered before, else $LUMO_HOME/c/VRN32)\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "The data folder is $LUMO_HOME, or ~/.local/share/lumo when it is not set.\n";

}  // namespace

int main(int argc, char** argv) {
    // Answered before anything starts: no window, no data folder.
    std::vector<std::string> operands;
    if (const std::optional<int> answered =
            plat::AnswerCommandLine(argc, argv, "vrnsetup", kUsage, 1, operands, ui::ToolkitOptions()))
        return *answered;
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName("vrnsetup");
    // QApplication takes the user's locale; numbers are read and written in the "C" form.
    std::setlocale(LC_NUMERIC, "C");
    ui::ScopedQtPrompts prompts;
    // The registry and the device folders would land among the installed files.
    if (const std::optional<std::string> shared = plat::HomeSharesShippedData()) {
        plat::MessageBox(*shared, "Data Folder", plat::MB_OK);
        return 1;
    }

    CDriverSetupApp app;
    app.m_Arguments = operands;
    app.InitInstance();
    return 0;
}
