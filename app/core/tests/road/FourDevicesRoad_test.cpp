// A second instrument of every kind, installed through the installer's own sheet after the program's first
// start or before it: a board-service card, a DIO-24 card, a USB-over-Ethernet unit found by the Ethernet
// dialog's search beside the first USB unit. In the program the user then makes one configuration of all four
// with File > Create Configuration, and each device's window scans and draws the spectrum of its own unit,
// its unit's serial in the graph's title. No packet leaves the machine: the network unit and its discovery
// module listen on loopback.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "InstallerRun.h"
#include "ProgramRun.h"
#include "ViewReport.h"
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

std::string ReportPath(const FreshHome& home, int device) {
    return home / ("device" + std::to_string(device) + ".txt");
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

// File > Create Configuration as the user works it: on each device's tab a setup file picked with Browse...,
// the sheet closed with OK, the file saved as `configuration` and taken into use at once.
std::string CreateConfigurationSteps(const FreshHome& home, const std::string& configuration) {
    std::string steps;
    for (int d = 0; d < kDevices; ++d) {
        const std::string n = std::to_string(d);
        steps += "answer \"Create Configuration File\" Browse... \"tab:Device " + n + "\"\n";
        steps += "answer-file \"Select Device " + n + " Setup File\" " + home / ("d" + n + ".stp") + "\n";
    }
    steps += "answer \"Create Configuration File\" OK\n";
    steps += "answer-file \"Save Configuration File\" " + configuration + "\n";
    steps += "answer \"Load New Configuration\" Yes\n";
    steps += "menu File \"Create Configuration...\"\n";
    return steps + "expect-answered\n";
}

// The device's window brought to the front and scanned until a sample is complete; the view as shown goes
// to the device's report.
std::string ScanWindowSteps(const FreshHome& home, int device) {
    std::string steps = "window \"Device " + std::to_string(device) + "\"\n";
    steps += "menu Acquire \"Scan Continuous\"\n";
    steps += "wait-status \"Sample Complete\"\n";
    steps += "sleep 500\n";
    steps += "report " + ReportPath(home, device) + "\n";
    steps += "menu Acquire \"Abort Scan\"\n";
    return steps + "expect-status Ready\n";
}

void ExpectCleanRun(const road::ProgramRun& run) {
    EXPECT_FALSE(run.timedOut) << run.log << run.errors;
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_NE(run.log.find("\nend\n"), std::string::npos) << run.log;
    EXPECT_EQ(road::SanitizerReport(run.errors), "");
}

// The device's report: its own unit's serial in the graph's title, its spectrum on its unit's axis, and the
// mean counts of that spectrum.
double CheckedMeanCounts(const FreshHome& home, int device) {
    SCOPED_TRACE("device " + std::to_string(device));
    const road::ViewReport report = road::ReadReport(ReportPath(home, device));
    const std::string digits = Serial(device).substr(3);
    EXPECT_EQ(report.title.rfind("SN", 0), 0u) << report.title;
    EXPECT_GE(report.title.size(), digits.size());
    EXPECT_EQ(report.title.substr(report.title.size() - std::min(report.title.size(), digits.size())), digits)
        << "the title names another unit: " << report.title;
    EXPECT_GT(report.xy.size(), 0u);
    // On the unit's wavelength axis (hundreds of nm wide), not on a few nanometres of no axis at all.
    if (!report.xy.empty()) EXPECT_GT(report.xy.back().first - report.xy.front().first, 100.0);
    return road::MeanY(report);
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
    if (plat::RegOpenKeyEx(plat::HKEY_LOCAL_MACHINE, path.c_str(), 0, plat::KEY_READ, &k) !=
        plat::ERROR_SUCCESS) {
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

    // The configuration of the four devices made through the program's own sheet and used at once; each
    // device's window then scans.
    const std::string configuration = home / "fourdevices.txt";
    std::string script = "timeout 60\n" + CreateConfigurationSteps(home, configuration);
    for (int d = 0; d < kDevices; ++d) script += ScanWindowSteps(home, d);
    ExpectCleanRun(road::RunLumo32(home.path(), script + "menu File Exit\n", kFourDeviceRunSeconds));

    double means[kDevices] = {};
    for (int d = 0; d < kDevices; ++d) means[d] = CheckedMeanCounts(home, d);
    // Brighter light, more counts: each view drew its own unit, not another device's. The first unit looks at
    // the room light of the embedded description.
    EXPECT_GT(means[3], means[1]);
    EXPECT_GT(means[1], means[2]);
    EXPECT_GT(means[2], 1000.0);
    EXPECT_GT(std::abs(means[0] - means[3]), 0.1 * means[0]);

    // A second run of the installer, closed with OK and nothing changed, keeps every device and the network
    // unit's settings: the configuration opened again, the network unit still scans its own unit.
    ReinstallUnchanged(home);
    EXPECT_EQ(RegistryDword(home, "Parameters", "DeviceCount"), kDevices);
    EXPECT_EQ(RegistryDword(home, "Parameters\\Device1", "InterfaceType"), install::kInterfaceDirectIsa);
    EXPECT_EQ(RegistryDword(home, "Parameters\\Device2", "InterfaceType"), install::kInterfacePcDio24);
    EXPECT_EQ(RegistryDword(home, "Parameters\\Device3", "IPMethod"), 1);
    EXPECT_EQ(RegistryDword(home, "Parameters\\Device3", "Port0"), networkPort);
    std::filesystem::remove(ReportPath(home, 3));
    std::string reopen = "timeout 60\n";
    reopen += "answer-file \"Open Configuration File\" " + configuration + "\n";
    reopen += "menu File \"Open Configuration...\"\n";
    reopen += "expect-answered\n";
    reopen += ScanWindowSteps(home, 3) + "menu File Exit\n";
    ExpectCleanRun(road::RunLumo32(home.path(), reopen, kFourDeviceRunSeconds));
    EXPECT_NEAR(CheckedMeanCounts(home, 3), means[3], 0.1 * means[3]);
}

INSTANTIATE_TEST_SUITE_P(Orders, FourDevicesRoad, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InstallerFirst" : "ProgramFirst"; });

}  // namespace
