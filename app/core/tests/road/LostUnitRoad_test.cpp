// A network unit that goes away while the real program scans it, the way a lab loses one: its address is
// taken off the interface. The program says within seconds which device stopped answering, does not title
// the last trace as live, and scans the unit again once its address is back, saying so: twice, once with the
// scan stopped and started again, once with it running on through the loss and the return. The road runs in a network
// namespace of its own (no packet leaves the machine); where none can be made it is skipped, since an
// address on loopback cannot be taken away.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "InstallerRun.h"
#include "NetworkNamespace.h"
#include "ProgramRun.h"
#include "ViewReport.h"
#include "sim/UnitConfig.h"

namespace {

using road::FreshHome;

constexpr int kLostUnitRunSeconds = 240;
constexpr const char* kSerial = "SNKT1001";

// The program's own unit, reached over the network instead of USB.
void DescribeNetworkUnit(const FreshHome& home, const std::string& address, uint16_t port) {
    std::string units = sim::EmbeddedUnitDescription();
    const std::string usb = "Interface=usb";
    units.replace(units.find(usb), usb.size(), "Interface=network");
    units += "Address=" + address + "\r\nPort=" + std::to_string(port) + "\r\n";
    std::filesystem::create_directories(home / "sim");
    road::WriteFile(home / "sim/units.ini", units);
}

// The address of the namespace's interface taken away or given back, from this thread (so in its namespace).
bool SetUnitAddress(bool present) {
    const std::string command = std::string("ip addr ") + (present ? "add " : "del ") +
                                plat::testing::ScopedNetworkNamespace::kAddress + "/24 dev lumo0 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

bool StepDone(const std::string& log, const std::string& step) {
    return log.find("ok: " + step + "\n") != std::string::npos;
}

TEST(LostUnitRoad, AUnitThatStopsAnsweringIsSaidAndTakenUpAgain) {
    plat::testing::ScopedNetworkNamespace network;
    if (!network.Made()) GTEST_SKIP() << network.Why();
    const std::string address = plat::testing::ScopedNetworkNamespace::kAddress;
    FreshHome home;
    ASSERT_FALSE(home.path().empty());
    DescribeNetworkUnit(home, address, road::FreePort(address));
    EXPECT_EQ(road::RunInstaller(home.path(), {{"VRN USB Interface", "", kSerial, true, address}}, 0,
                                 road::LibraryFolder()),
              "Driver successfully installed.\n");

    // Scanning, the unit's address goes; the program names the device that stopped answering, and Single
    // ends on the same message instead of waiting for good. The address comes back: the scan draws again.
    const std::string lost = home / "lost.txt";
    const std::string script = "timeout 60\n"
                               "menu Acquire \"Scan Continuous\"\n"
                               "wait-status \"Sample Complete\"\n"
                               "timeout 20\n"
                               "wait-status \"Device 0 (SNKT1001) is not responding\"\n"
                               "report " + lost + "\n"
                               "menu Acquire \"Abort Scan\"\n"
                               "menu Acquire \"Scan Single\"\n"
                               "wait-status \"Device 0 (SNKT1001) is not responding\"\n"
                               "sleep 3000\n"
                               "timeout 60\n"
                               "menu Acquire \"Scan Continuous\"\n"
                               "wait-status \"Sample Complete\"\n"
                               "report " + home / "back.txt" + "\n"
                               // Again, the scan running on through the loss and the return.
                               "sleep 1000\n"
                               "timeout 20\n"
                               "wait-status \"Device 0 (SNKT1001) is not responding\"\n"
                               "report " + home / "lostScanning.txt" + "\n"
                               "sleep 2500\n"
                               "wait-status \"Sample Complete\"\n"
                               "sleep 2000\n"
                               "report " + home / "backScanning.txt" + "\n"
                               "timeout 60\n"
                               "menu Acquire \"Abort Scan\"\n"
                               "menu File Exit\n";
    bool removed = false, restored = false, removedScanning = false, restoredScanning = false;
    const road::ProgramRun run = road::RunLumo32(home.path(), script, kLostUnitRunSeconds, [&](pid_t, double) {
        const std::string log = road::ReadFile(home / "road.log");
        if (!removed && StepDone(log, "wait-status Sample Complete")) removed = SetUnitAddress(false);
        if (removed && !restored && StepDone(log, "sleep 3000")) restored = SetUnitAddress(true);
        if (restored && !removedScanning && StepDone(log, "sleep 1000")) removedScanning = SetUnitAddress(false);
        if (removedScanning && !restoredScanning && StepDone(log, "sleep 2500"))
            restoredScanning = SetUnitAddress(true);
    });
    EXPECT_TRUE(removed);
    EXPECT_TRUE(restored);
    EXPECT_TRUE(removedScanning);
    EXPECT_TRUE(restoredScanning);
    EXPECT_FALSE(run.timedOut) << run.log << run.errors;
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_NE(run.log.find("\nend\n"), std::string::npos) << run.log;
    EXPECT_EQ(road::SanitizerReport(run.errors), "");

    // While the unit is gone its view is not titled as a live trace of the unit.
    EXPECT_EQ(road::ReadReport(lost).title, "Device 0 is not responding");
    // Back, by a new scan or within the one running: titled by the unit's serial again, with a status that
    // no longer says it is lost (two seconds of scanning after its first spectrum).
    for (const char* report : {"back.txt", "backScanning.txt"}) {
        SCOPED_TRACE(report);
        const road::ViewReport back = road::ReadReport(home / report);
        EXPECT_EQ(back.title, kSerial);
        EXPECT_EQ(back.status.find("is not responding"), std::string::npos) << back.status;
        EXPECT_NE(back.status, "") << "no status";
        EXPECT_GT(road::MeanY(back), 1000.0);
    }
    EXPECT_EQ(road::ReadReport(home / "lostScanning.txt").title, "Device 0 is not responding");
}

}  // namespace
