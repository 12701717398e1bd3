// vrnloadr: loads firmware into the USB instruments as they enumerate, until it is told to stop (SIGTERM or
// SIGINT). One line per event on standard output.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "loader/LoaderDaemon.h"
#include "loader/UsbDevice.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int) {
    stopRequested = 1;
}

// How long one wait for a bus event lasts before the stop request is looked at again.
constexpr uint32_t kEventWaitMs = 200;

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        std::fprintf(stderr, "usage: %s\n", argv[0]);
        return std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
    }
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
