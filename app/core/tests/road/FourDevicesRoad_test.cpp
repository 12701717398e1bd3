// A second instrument of every kind, installed through the installer's own sheet after the program's first
// start or before it: a board-service card, a DIO-24 card, a USB-over-Ethernet unit found by the Ethernet
// dialog's search beside the first USB unit. In the program the user then makes one configuration of all four
// with File > Create Configuration, and each device's window scans and draws the spectrum of its own unit,
// its unit's serial in the graph's title. No packet leaves the machine: the whole road runs in a network
// namespace of its own, where the network unit lives on an interface and the installer searches for it as it
// does on a user's machine; where no namespace can be made, the unit and the search stay on loopback.
#include <arpa/inet.h>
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
#include "NetworkNamespace.h"
#include "ProgramRun.h"
#include "ViewReport.h"
#include "install/DeviceInstall.h"
#include "plat/Registry.h"
#include "sim/UnitConfig.h"

namespace {

using road::FreshHome;

constexpr int kFourDeviceRunSeconds = 240;
constexpr int kDevices = 4;
// Each new unit looks at a light of its own strength, so each view's spectrum tells which unit it came from.
constexpr int kSceneCounts[kDevices] = {0, 10000, 2500, 20000};

std::string ReportPath(const FreshHome& home, int device) {
    return home / ("device" + std::to_string(device) + ".txt");
}

// The first unit is the program's embedded one; the others are numbered after it.
std::string Serial(int device) {
    if (device == 0) return "SNKT1001";
    return "SIM" + std::to_string(device + 1) + "00" + std::to_string(device + 1);
}

// The units behind the devices, after the one the first start described (the program's embedded unit when
// the installer runs first).
void DescribeUnits(const FreshHome& home, const std::string& networkAddress, uint16_t networkPort) {
    std::string units = road::ReadFile(home / "sim/units.ini");
    if (units.empty()) units = sim::EmbeddedUnitDescription();
    const char* interfaces[kDevices] = {"usb", "port", "nidaq", "network"};
    for (int d = 1; d < kDevices; ++d) {
        units += "[Unit" + std::to_string(d) + "]\r\nInterface=" + interfaces[d] +
                 "\r\nSerialNo=" + Serial(d) + "\r\nSceneCountsPerSecond=" + std::to_string(kSceneCounts[d]) +
                 "\r\n";
    }
    // The network unit listens on its interface; its discovery module on the protocol's port there, or on a
    // free one on loopback.
    units += "Address=" + networkAddress + "\r\nPort=" + std::to_string(networkPort) + "\r\n";
    if (networkAddress == "127.0.0.1") units += "AddpPort=0\r\n";
    std::filesystem::create_directories(home / "sim");
    road::WriteFile(home / "sim/units.ini", units);
}

// The installer's sheet as the user fills it for the devices from `first` on: a USB unit, a port board at
// 300, a DIO-24 card and the USB-over-Ethernet unit picked from the Ethernet dialog's search.
void InstallDevices(const FreshHome& home, int first, const std::string& networkAddress) {
    const std::vector<road::DevicePageEntry> pages = {
        {"VRN USB Interface", "", Serial(0), false, ""},
        {"VRN Direct ISA Plug-In", "300", Serial(1), false, ""},
        {"Nat Inst. PC-DIO-24, ISA", "300", Serial(2), false, ""},
        {"VRN USB Interface", "", Serial(3), true, networkAddress},
    };
    EXPECT_EQ(road::RunInstaller(home.path(), pages, first, road::LibraryFolder()),
              "Driver successfully installed.\n");
}

// A setup file per device for its own unit, beside the program's default one.
void WriteSetupFiles(const FreshHome& home) {
    const std::string defaults = road::ReadFile(home / "default.s$$");
    for (int d = 0; d < kDevices; ++d) {
        std::string setup = defaults;
        const size_t at = setup.find("SerialNo=" + Serial(0));
        ASSERT_NE(at, std::string::npos);
        setup.replace(at, 9 + Serial(0).size(), "SerialNo=" + Serial(d));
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
    const std::string digits = Serial(device).substr(Serial(device).size() - 4);
    EXPECT_EQ(report.title.rfind("SN", 0), 0u) << report.title;
    EXPECT_GE(report.title.size(), digits.size());
    EXPECT_EQ(report.title.substr(report.title.size() - std::min(report.title.size(), digits.size())), digits)
        << "the title names another unit: " << report.title;
    EXPECT_GT(report.xy.size(), 0u);
    // On the unit's wavelength axis (hundreds of nm wide), not on a few nanometres of no axis at all.
    if (!report.xy.empty()) {
        EXPECT_GT(report.xy.back().first - report.xy.front().first, 100.0);
    }
    return road::MeanY(report);
}

// The installer opened again, every page looked at, closed with OK.
void ReinstallUnchanged(const FreshHome& home) {
    EXPECT_EQ(road::RunInstaller(home.path(), {}, kDevices, road::LibraryFolder()),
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
    plat::testing::ScopedNetworkNamespace network;
    const std::string networkAddress =
        network.Made() ? plat::testing::ScopedNetworkNamespace::kAddress : "127.0.0.1";
    if (!network.Made()) RecordProperty("network", "on loopback: " + network.Why());
    FreshHome home;
    ASSERT_FALSE(home.path().empty());
    const uint16_t networkPort = road::FreePort(networkAddress);
    // The units attached and the installer run before the program's first start, or after it.
    if (installerFirst) {
        DescribeUnits(home, networkAddress, networkPort);
        InstallDevices(home, 0, networkAddress);
    }
    road::ProgramRun first =
        road::RunLumo32(home.path(), "timeout 30\nmenu File Exit\n", kFourDeviceRunSeconds);
    ASSERT_EQ(first.exitCode, 0) << first.log << first.errors;
    EXPECT_EQ(first.log.find("answered"), std::string::npos) << "the first start asked:\n" << first.log;

    if (!installerFirst) {
        DescribeUnits(home, networkAddress, networkPort);
        InstallDevices(home, 1, networkAddress);
    }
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
    // First the configuration with device 0's setup file given to the network unit, whose serial it does not
    // match. Asked for another file the user cancels, continues, cancels again: the device cannot run, says
    // so once, and its window does not scan under another unit's serial.
    std::string mismatch = road::ReadFile(configuration);
    const size_t setup3 = mismatch.find("d3.stp");
    ASSERT_NE(setup3, std::string::npos) << mismatch;
    mismatch.replace(setup3, 6, "d0.stp");
    road::WriteFile(home / "mismatch.txt", mismatch);
    std::string reopen = "timeout 60\n";
    reopen += "answer-file \"Open Configuration File\" " + home / "mismatch.txt" + "\n";
    reopen += "answer \"Error on Load Setup\" Yes\nanswer \"Device3 Setup File\" Cancel\n";
    reopen += "answer \"Error on Load Setup\" Yes\nanswer \"Device3 Setup File\" Cancel\n";
    reopen += "answer \"Error on Load Setup\" OK\n";
    reopen += "menu File \"Open Configuration...\"\n";
    reopen += "expect-answered\n";
    reopen += "window \"Device 3\"\nmenu Acquire \"Scan Continuous\"\n";
    reopen += "wait-status \"Device 3 does not scan: it has no valid setup file.\"\n";
    reopen += "report " + home / "notrunning.txt" + "\nmenu Acquire \"Abort Scan\"\n";
    reopen += "answer-file \"Open Configuration File\" " + configuration + "\n";
    reopen += "menu File \"Open Configuration...\"\n";
    reopen += "expect-answered\n";
    reopen += ScanWindowSteps(home, 3) + "menu File Exit\n";
    const road::ProgramRun reopened = road::RunLumo32(home.path(), reopen, kFourDeviceRunSeconds);
    ExpectCleanRun(reopened);
    EXPECT_NEAR(CheckedMeanCounts(home, 3), means[3], 0.1 * means[3]);
    EXPECT_EQ(road::ReadReport(home / "notrunning.txt").title, "Device 3 does not scan");
    size_t said = 0;
    for (size_t at = reopened.log.find("does not scan: it has no valid setup file"); at != std::string::npos;
         at = reopened.log.find("does not scan: it has no valid setup file", at + 1))
        said += reopened.log.compare(reopened.log.rfind('\n', at) + 1, 8, "answered") == 0;
    EXPECT_EQ(said, 1u) << "said once:\n" << reopened.log;
}

INSTANTIATE_TEST_SUITE_P(Orders, FourDevicesRoad, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InstallerFirst" : "ProgramFirst"; });

}  // namespace
