// vrnloadr: loads firmware into the USB instruments as they enumerate, until it is told to stop (SIGTERM or
// SIGINT). One line per event on standard output.
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "loader/LoaderDaemon.h"
#include "loader/UsbDevice.h"
#include "plat/CommandLine.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int) {
    stopRequested = 1;
}

constexpr const char* kUsage =
    "Usage: vrnloadr\n"
    "Loads the firmware into the USB instruments as they arrive, one line per event on standard output,\n"
    "until it is told to stop (SIGTERM or SIGINT).\n"
    "\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n";

// How long one wait for a bus event lasts before the stop request is looked at again.
constexpr uint32_t kEventWaitMs = 200;

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> operands;
    if (const std::optional<int> answered =
            plat::AnswerCommandLine(argc, argv, "vrnloadr", kUsage, 0, operands))
        return *answered;
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    auto bus = vrnloadr::OpenUsbHost();
    vrnloadr::LoaderDaemon daemon(*bus, [](const std::string& line) {
        std::printf("vrnloadr: %s\n", line.c_str());
        std::fflush(stdout);
    });
    std::printf("vrnloadr: watching the USB bus\n");
    std::fflush(stdout);
    daemon.TakePresentDevices();
    while (!stopRequested) daemon.HandleNextEvent(kEventWaitMs);
    daemon.Stop();
    std::printf("vrnloadr: stopped\n");
    return 0;
}
