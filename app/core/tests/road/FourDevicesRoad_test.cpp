// A second instrument of every kind, installed through the installer's own sheet after the program's first
// start or before it: a board-service card, a DIO-24 card, a USB-over-Ethernet unit found by the Ethernet
// dialog's search beside the first USB unit. The program is then started on one configuration holding all
// four, and each device's view scans and draws the spectrum of its own unit. No packet leaves the machine:
// the network unit and its discovery module listen on loopback.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "InstallerRun.h"
#include "ProgramRun.h"
#include "install/DeviceInstall.h"
#include "plat/Registry.h"

namespace {

using road::FreshHome;

constexpr int kFourDeviceRunSeconds = 240;
constexpr int kDevices = 4;
// Each new unit looks at a light of its own strength, so each view's spectrum tells which unit it came from.
constexpr int kSceneCounts[kDevices] = {0, 10000, 2500, 20000};

uint16_t FreeLoopbackPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &length);
    close(s);
    return ntohs(addr.sin_port);
}

std::string Serial(int device) {
    return "SIM" + std::to_string(device + 1) + "00" + std::to_string(device + 1);
}

// The units behind the devices, after the one the first start described (the simulator's default unit when
// the installer ran first).
void DescribeUnits(const FreshHome& home, uint16_t networkPort) {
    std::string units = road::ReadFile(home / "sim/units.ini");
    if (units.empty()) units = "[Unit0]\r\nInterface=usb\r\nSerialNo=" + Serial(0) + "\r\n";
    const char* interfaces[kDevices] = {"usb", "port", "nidaq", "network"};
    for (int d = 1; d < kDevices; ++d) {
        units += "[Unit" + std::to_string(d) + "]\r\nInterface=" + interfaces[d] +
                 "\r\nSerialNo=" + Serial(d) + "\r\nSceneCountsPerSecond=" + std::to_string(kSceneCounts[d]) +
                 "\r\n";
    }
    // The network unit listens on a loopback port, and its discovery module on a free one.
    units += "Address=127.0.0.1\r\nPort=" + std::to_string(networkPort) + "\r\nAddpPort=0\r\n";
    std::filesystem::create_directories(home / "sim");
    road::WriteFile(home / "sim/units.ini", units);
}

// The suite's driver libraries, beside the program's folder.
std::string LibraryFolder() {
    return (std::filesystem::path(LUMO32_FILE).parent_path().parent_path() / "lib").string();
}

// The installer's sheet as the user fills it for the devices from `first` on: a USB unit, a port board at
// 300, a DIO-24 card and the USB-over-Ethernet unit picked in the Ethernet dialog with its address typed.
void InstallDevices(const FreshHome& home, int first) {
    const std::vector<road::DevicePageEntry> pages = {
        {"VRN USB Interface", "", Serial(0), ""},
        {"VRN Direct ISA Plug-In", "300", Serial(1), ""},
        {"Nat Inst. PC-DIO-24, ISA", "300", Serial(2), ""},
        {"VRN USB Interface", "", Serial(3), "127.0.0.1"},
    };
    EXPECT_EQ(road::RunInstaller(home.path(), pages, first, LibraryFolder()),
              "Driver successfully installed.\n");
}

// A setup file per device for its own unit, beside the program's default one.
void WriteSetupFiles(const FreshHome& home) {
    const std::string defaults = road::ReadFile(home / "default.s$$");
    for (int d = 0; d < kDevices; ++d) {
        std::string setup = defaults;
        const size_t at = setup.find("SerialNo=SIM1001");
        ASSERT_NE(at, std::string::npos);
        setup.replace(at, 16, "SerialNo=" + Serial(d));
        road::WriteFile(home / ("d" + std::to_string(d) + ".stp"), setup);
        for (const char* ext : {"wc", "ref", "pi", "bg", "and"}) {
            std::filesystem::copy_file(home / (std::string("default.") + ext),
                                       home / ("d" + std::to_string(d) + "." + ext),
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
}

// The four devices, each in a view of its own; `shown` gets the last view, the one the program activates.
void WriteConfiguration(const FreshHome& home, int shown) {
    std::ostringstream c;
    c << "[Lumo32]\r\nnSources=" << kDevices << "\r\nnViews=" << kDevices << "\r\n\r\n";
    for (int d = 0; d < kDevices; ++d) {
        c << "[Source" << d << "]\r\nSetupFilename=" << home.path() << "/d" << d << ".stp\r\nDeviceNum=" << d
          << "\r\nAddr=768\r\nFlashFileNum=-1\r\n\r\n";
    }
    int view = 0;
    for (int d = 0; d < kDevices; ++d) {
        if (d == shown) continue;
        c << "[View" << view++ << "]\r\nGrCode=1\r\nSourceListSize=1\r\nndxSource0=" << d << "\r\n\r\n";
    }
    c << "[View" << view << "]\r\nGrCode=1\r\nSourceListSize=1\r\nndxSource0=" << shown << "\r\n\r\n";
    road::WriteFile(home / "setup$1.txt", c.str());
}

// The mean counts of the view's trace in a report of the user script.
double MeanCounts(const std::string& report, int* points) {
    std::istringstream in(report);
    std::string line;
    double sum = 0;
    *points = 0;
    while (std::getline(in, line)) {
        if (line.rfind("xy ", 0) != 0) continue;
        double x = 0, y = 0;
        std::istringstream(line.substr(3)) >> x >> y;
        sum += y;
        ++*points;
    }
    return *points ? sum / *points : 0;
}

// Starts the program on the four devices with `shown` in the active view, scans until a sample is complete and
// gives the mean counts of that view's trace.
double ScanShownDevice(const FreshHome& home, int shown) {
    WriteConfiguration(home, shown);
    const std::string report = home / ("device" + std::to_string(shown) + ".txt");
    const std::string script = "timeout 30\n"
                               "menu Acquire \"Scan Continuous\"\n"
                               "wait-status \"Sample Complete\"\n"
                               "sleep 500\n"
                               "report " + report + "\n"
                               "menu Acquire \"Abort Scan\"\n"
                               "menu File Exit\n";
    const road::ProgramRun run = road::RunLumo32(home.path(), script, kFourDeviceRunSeconds);
    EXPECT_FALSE(run.timedOut) << run.log << run.errors;
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_EQ(road::SanitizerReport(run.errors), "");
    int points = 0;
    const double mean = MeanCounts(road::ReadFile(report), &points);
    EXPECT_GT(points, 0);
    return mean;
}

// The installer opened again, every page looked at, closed with OK.
void ReinstallUnchanged(const FreshHome& home) {
    EXPECT_EQ(road::RunInstaller(home.path(), {}, kDevices, LibraryFolder()),
              "Driver successfully installed.\n");
}

// A 32-bit value of the board service's device keys, -1 when it is not there.
long RegistryDword(const FreshHome& home, const std::string& key, const char* name) {
    setenv("LUMO_HOME", home.path().c_str(), 1);
    const std::string path = "SYSTEM\\CurrentControlSet\\Services\\VarnelDrv\\" + key;
    plat::HKEY k = nullptr;
    if (plat::RegOpenKeyEx(plat::HKEY_LOCAL_MACHINE, path.c_str(), 0, plat::KEY_READ, &k) != plat::ERROR_SUCCESS) {
        unsetenv("LUMO_HOME");
        return -1;
    }
    plat::DWORD value = 0, type = 0, size = sizeof value;
    const bool read = plat::RegQueryValueEx(k, name, &type, &value, &size) == plat::ERROR_SUCCESS;
    plat::RegCloseKey(k);
    unsetenv("LUMO_HOME");
    return read ? static_cast<long>(value) : -1;
}

// Installed after the program's first start, or by the installer on a fresh data root before it.
class FourDevicesRoad : public ::testing::TestWithParam<bool> {};

TEST_P(FourDevicesRoad, EachDeviceScansItsOwnUnit) {
    const bool installerFirst = GetParam();
    FreshHome home;
    ASSERT_FALSE(home.path().empty());
    const uint16_t networkPort = FreeLoopbackPort();
    if (installerFirst) {
        DescribeUnits(home, networkPort);
        InstallDevices(home, 0);
        // The first start describes the simulator's default unit where there is no description yet, as on
        // a fresh machine; the four units are described again after it.
        std::filesystem::remove(home / "sim/units.ini");
    }
    road::ProgramRun first =
        road::RunLumo32(home.path(), "timeout 30\nmenu File Exit\n", kFourDeviceRunSeconds);
    ASSERT_EQ(first.exitCode, 0) << first.log << first.errors;

    DescribeUnits(home, networkPort);
    if (!installerFirst) InstallDevices(home, 1);
    // The Ethernet dialog stored the network choice and the port the unit's module named.
    EXPECT_EQ(RegistryDword(home, "Parameters\\Device3", "IPMethod"), 1);
    EXPECT_EQ(RegistryDword(home, "Parameters\\Device3", "Port0"), networkPort);
    WriteSetupFiles(home);

    double means[kDevices] = {};
    for (int d = 0; d < kDevices; ++d) {
        SCOPED_TRACE("device " + std::to_string(d));
        means[d] = ScanShownDevice(home, d);
    }
    // Brighter light, more counts: each view drew its own unit, not another device's. The first unit looks at
    // the room light of the embedded description.
    EXPECT_GT(means[3], means[1]);
    EXPECT_GT(means[1], means[2]);
    EXPECT_GT(means[2], 1000.0);
    EXPECT_GT(std::abs(means[0] - means[3]), 0.1 * means[0]);

    // A second run of the installer, closed with OK and nothing changed, keeps every device and the network
    // unit's settings: it still scans its own unit.
    ReinstallUnchanged(home);
    EXPECT_EQ(RegistryDword(home, "Parameters", "DeviceCount"), kDevices);
    EXPECT_EQ(RegistryDword(home, "Parameters\\Device1", "InterfaceType"), install::kInterfaceDirectIsa);
    EXPECT_EQ(RegistryDword(home, "Parameters\\Device2", "InterfaceType"), install::kInterfacePcDio24);
    EXPECT_EQ(RegistryDword(home, "Parameters\\Device3", "IPMethod"), 1);
    EXPECT_EQ(RegistryDword(home, "Parameters\\Device3", "Port0"), networkPort);
    const double again = ScanShownDevice(home, 3);
    EXPECT_NEAR(again, means[3], 0.1 * means[3]);
}

INSTANTIATE_TEST_SUITE_P(Orders, FourDevicesRoad, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InstallerFirst" : "ProgramFirst"; });

}  // namespace
