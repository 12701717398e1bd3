// A second instrument of every kind, installed the way the installer installs it, after the program's first
// start or before it: a board-service card, a DIO-24 card, a USB-over-Ethernet unit beside the first USB
// unit. The program is then started on one configuration holding all four, and each device's view scans and
// draws the spectrum of its own unit. No packet leaves the machine: the network unit listens on loopback.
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

#include "ProgramRun.h"
#include "VrnReg.h"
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
    units += "Address=127.0.0.1\r\nPort=" + std::to_string(networkPort) + "\r\n";
    road::WriteFile(home / "sim/units.ini", units);
}

// What the installer's sheet and its Ethernet dialog write for the devices from `first` on; on a fresh data
// root the installer first fills Device 0 with the suite's libraries.
void InstallDevices(const FreshHome& home, uint16_t networkPort, int first) {
    setenv("LUMO_HOME", home.path().c_str(), 1);
    const int osCode = install::CurrentOsCode();
    install::Configuration config;
    install::ReadConfiguration(osCode, config);
    config.driver.driverFilePath = install::FindDriverFilePath("");
    if (first == 0) {
        const auto libraries = std::filesystem::path(LUMO32_FILE).parent_path().parent_path() / "lib";
        ASSERT_TRUE(install::FillDeviceZero(config.driver.driverFilePath, libraries.string()));
    }
    const int kinds[kDevices] = {install::kInterfaceUsb, install::kInterfaceDirectIsa,
                                 install::kInterfacePcDio24, install::kInterfaceUsb};
    for (int d = first; d < kDevices; ++d) {
        config.devices[d].interfaceType = kinds[d];
        config.devices[d].boardAddress = "300";
        config.devices[d].serialNo = Serial(d);
    }
    install::InstallDevices(config, osCode);
    const char* names[] = {"IPAddress", "IPMethod", "Port0"};
    plat::DWORD types[] = {plat::REG_SZ, plat::REG_DWORD, plat::REG_DWORD};
    char address[] = "127.0.0.1";
    plat::DWORD method = 1, port = networkPort;
    void* data[] = {address, &method, &port};
    plat::DWORD sizes[] = {sizeof address, 4, 4};
    WriteArbitrary("VarnelDrv", "Parameters\\Device3", names, types, data, sizes, 3);
    unsetenv("LUMO_HOME");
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

void ReinstallUnchanged(const FreshHome& home) {
    setenv("LUMO_HOME", home.path().c_str(), 1);
    const int osCode = install::CurrentOsCode();
    install::Configuration config;
    install::ReadConfiguration(osCode, config);
    config.driver.driverFilePath = install::FindDriverFilePath("");
    install::InstallDevices(config, osCode);
    unsetenv("LUMO_HOME");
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
    if (installerFirst) InstallDevices(home, networkPort, 0);
    road::ProgramRun first =
        road::RunLumo32(home.path(), "timeout 30\nmenu File Exit\n", kFourDeviceRunSeconds);
    ASSERT_EQ(first.exitCode, 0) << first.log << first.errors;

    DescribeUnits(home, networkPort);
    if (!installerFirst) InstallDevices(home, networkPort, 1);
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
