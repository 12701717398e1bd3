#include "FirstRun.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "DeviceRegistry.h"
#include "install/DeviceInstall.h"
#include "plat/Com.h"
#include "plat/Home.h"
#include "plat/Module.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/Registry.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\VarnelDrv";
constexpr const char* kParametersKey = "SYSTEM\\CurrentControlSet\\Services\\VarnelDrv\\Parameters";
constexpr const char* kImagePath = "C:\\WINNT\\System32\\drivers\\VarnelDrv.sys";
// The unit of the simulator's embedded description.
constexpr const char* kSimulatedSerial = "SNKT1001";
constexpr const char* kUnitSetup = "default.stp";
constexpr const char* kDefaultSetup = "default.s$$";

plat::DWORD RegisteredDeviceCount() {
    plat::HKEY key = nullptr;
    if (plat::RegOpenKeyEx(plat::HKEY_LOCAL_MACHINE, kParametersKey, 0, plat::KEY_READ, &key) !=
        plat::ERROR_SUCCESS) {
        return 0;
    }
    plat::DWORD count = 0, type = 0, size = sizeof count;
    if (plat::RegQueryValueEx(key, "DeviceCount", &type, &count, &size) != plat::ERROR_SUCCESS ||
        type != plat::REG_DWORD) {
        count = 0;
    }
    plat::RegCloseKey(key);
    return count;
}

// "Remove Driver" takes the service's image path and leaves the devices' values.
bool DriverImagePathRegistered() {
    plat::HKEY key = nullptr;
    if (plat::RegOpenKeyEx(plat::HKEY_LOCAL_MACHINE, kServiceKey, 0, plat::KEY_READ, &key) !=
        plat::ERROR_SUCCESS)
        return false;
    plat::DWORD type = 0, size = 0;
    const bool found = plat::RegQueryValueEx(key, "ImagePath", &type, nullptr, &size) == plat::ERROR_SUCCESS;
    plat::RegCloseKey(key);
    return found;
}

// The installer copies the driver, it never links it: one file per device folder. Device 0's folder gets
// VRN32 and, from beside it, the board library, since the installer fills the other devices' folders from
// there. The libraries come from the folder the module loader takes the suite's own from (built or installed).
bool CopyDrivers(const std::string& imagePath, const fs::path& built) {
    if (!plat::FileExists(built.string())) return false;
    if (!install::CopyDriverLibrary(built.string(), install::DeviceFolder(imagePath, 0), "VRN32.DLL"))
        return false;
    install::FillDeviceZero(imagePath, built.parent_path().string());
    return true;
}

// Device 0 registered under `serial`, its other settings as they are.
void RegisterDeviceZeroSerial(const std::string& serial) {
    plat::HKEY key = nullptr;
    const std::string device0 = std::string(kParametersKey) + "\\Device0";
    if (plat::RegOpenKeyEx(plat::HKEY_LOCAL_MACHINE, device0.c_str(), 0, plat::KEY_ALL_ACCESS, &key) !=
        plat::ERROR_SUCCESS) {
        return;
    }
    plat::RegSetValueEx(key, "SerialNo", plat::REG_SZ, serial.c_str(),
                        static_cast<plat::DWORD>(serial.size() + 1));
    plat::RegCloseKey(key);
}

// The board service's image path and one USB unit, registered as the installer registers them when its sheet
// is closed with OK on a fresh machine.
bool RegisterUsbUnit() {
    install::Configuration config;
    const int osCode = install::CurrentOsCode();
    install::ReadConfiguration(osCode, config);
    config.driver.driverFilePath = kImagePath;
    // Every box of the driver page on: the flags word stays 0.
    config.driver.timerResolution = config.driver.realtime = config.driver.pause = 1;
    config.devices[0].interfaceType = install::kInterfaceUsb;
    // The simulated unit's firmware takes register ports relative to its board base: register it there.
    config.devices[0].boardAddress = "300";
    config.devices[0].serialNo = kSimulatedSerial;
    install::InstallDevices(config, osCode);
    return RegisteredDeviceCount() == 1;
}

bool ShipsSetupFiles(const fs::path& shipped) {
    std::error_code error;
    return fs::is_regular_file(shipped / kUnitSetup, error) &&
           fs::is_regular_file(shipped / kDefaultSetup, error);
}

// The setup files ship with the program and go where the driver looks: its unit folder is the folder of the
// setup file start-up hands VRN_Init, the program's own folder, and "default.s$$" there fills missing keys.
// `unwritten` gets the file that could not be written. The simulated unit they describe is described too,
// unless units are described already.
bool InstallSetupFiles(const fs::path& shipped, std::string& unwritten) {
    std::error_code error;
    if (!ShipsSetupFiles(shipped)) return false;
    const fs::path program = plat::LumoHome();
    for (const fs::directory_entry& entry : fs::directory_iterator(shipped, error)) {
        if (!entry.is_regular_file(error)) continue;
        const fs::path target = program / entry.path().filename();
        if (plat::FileExists(target.string())) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        if (!in) return false;
        if (!plat::WriteFileAtomic(target.string(), bytes.str())) {
            unwritten = target.string();
            return false;
        }
    }
    // The simulated unit these files describe, where the simulator looks for its description.
    const fs::path units = shipped / "sim" / "units.ini";
    std::error_code none;
    if (fs::is_regular_file(units, none) && !plat::FileExists(plat::HomePath("sim/units.ini"))) {
        std::ifstream in(units, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        if (!in) return false;
        if (!plat::WriteFileAtomic(plat::HomePath("sim/units.ini"), bytes.str())) {
            unwritten = plat::HomePath("sim/units.ini");
            return false;
        }
    }
    return !error;
}

bool WriteConfiguration() {
    const std::string path = plat::HomePath("setup$1.txt");
    return plat::FileExists(path) || WriteFirstRunConfiguration(path);
}

// Files first, registry last, so a failure leaves the machine as fresh as it was. Gives what could not be
// written, empty when everything was.
std::string InstallOnFreshMachine(const std::string& driverLibrary, const std::string& setupFolder) {
    if (!CopyDrivers(kImagePath, driverLibrary))
        return plat::ResolvePath(install::DeviceFolder(kImagePath, 0));
    std::string unwritten;
    if (!InstallSetupFiles(setupFolder, unwritten)) return unwritten;
    if (!WriteConfiguration()) return plat::ResolvePath(plat::HomePath("setup$1.txt"));
    if (!RegisterUsbUnit()) return plat::HomePath("registry");
    return {};
}

}  // namespace

bool InstallSimulatedUnitOnFreshMachine(const std::string& driverLibrary, const std::string& setupFolder,
                                        bool* notWritten) {
    if (notWritten) *notWritten = false;
    if (RegisteredDeviceCount() != 0) {
        // The user removed the driver: nothing is installed behind their back, and the start says so.
        if (!DriverImagePathRegistered()) return false;
        // The installer ran before the first start, with or without units described: it registered the
        // devices but leaves Device 0's libraries, the unit's setup files and the configuration to whatever
        // sets up the data root. What the user made stays; the driver copies follow the installation, so an
        // update reaches the driver every device runs.
        const std::string imagePath = install::FindDriverFilePath("");
        if (plat::FileExists(driverLibrary))
            install::FollowInstalledDrivers(imagePath, fs::path(driverLibrary).parent_path().string(),
                                            int(RegisteredDeviceCount()));
        const bool described = plat::FileExists(plat::HomePath("sim/units.ini"));
        std::string ignored;
        if (InstallSetupFiles(setupFolder, ignored)) WriteConfiguration();
        // With no units described the unit it found and registered was the simulator's default one, which the
        // unit described now replaces: Device 0 takes that unit's serial, or the first start would look for a
        // unit that is no longer there.
        if (!described && plat::FileExists(plat::HomePath("sim/units.ini")))
            RegisterDeviceZeroSerial(kSimulatedSerial);
        return false;
    }
    // Units described but not installed: their owner installs them.
    if (plat::FileExists(plat::HomePath("sim/units.ini"))) return false;
    // Nothing to install from: the machine stays as it is.
    if (!plat::FileExists(driverLibrary) || !ShipsSetupFiles(setupFolder)) return false;
    const std::string unwritten = InstallOnFreshMachine(driverLibrary, setupFolder);
    if (unwritten.empty()) return true;
    // A data folder that takes no files is what the user has to mend, not a missing device.
    plat::MessageBox("Lumo32 could not set up its simulated unit: " + unwritten +
                         " could not be written.\r\nCheck that the data folder " + plat::LumoHome() +
                         " can be written.",
                     "ERROR", plat::MB_OK);
    if (notWritten) *notWritten = true;
    return false;
}

bool WriteFirstRunConfiguration(const std::string& path, std::string* reason) {
    errno = 0;
    if (plat::WriteFileAtomic(
            plat::ResolvePath(path),
            "[Lumo32]\r\nnSources=1\r\nnViews=1\r\n\r\n"
            "[Source0]\r\nSetupFilename=\r\nDeviceNum=0\r\nAddr=768\r\nFlashFileNum=-1\r\n\r\n"
            "[View0]\r\nGrCode=1\r\nSourceListSize=1\r\nndxSource0=0\r\n"))
        return true;
    if (reason) *reason = errno ? std::strerror(errno) : "the file could not be written";
    return false;
}

std::string BuiltDriverLibrary() {
    const std::string folder = plat::LibraryFolder();
    return folder.empty() ? std::string() : (fs::path(folder) / plat::MapLibraryName("VRN32.DLL")).string();
}

std::string BuiltSetupFolder() {
    return plat::ShippedDataFolder();
}

namespace {

// The file the class of `progId` is served from, as registered; empty when the class is not registered.
std::string RegisteredServerFile(const char16_t* progId) {
    plat::CLSID clsid;
    if (!plat::SUCCEEDED(plat::CLSIDFromProgID(progId, &clsid))) return {};
    plat::HKEY classes = nullptr;
    if (plat::OpenClassesRoot(plat::KEY_READ, &classes) != plat::ERROR_SUCCESS) return {};
    plat::HKEY key = nullptr;
    const std::string subKey = "CLSID\\" + plat::GuidToString(clsid) + "\\InprocServer32";
    const bool opened =
        plat::RegOpenKeyEx(classes, subKey.c_str(), 0, plat::KEY_READ, &key) == plat::ERROR_SUCCESS;
    plat::RegCloseKey(classes);
    if (!opened) return {};
    char path[4096] = {};
    plat::DWORD type = 0, size = sizeof path - 1;
    const bool read = plat::RegQueryValueEx(key, nullptr, &type, path, &size) == plat::ERROR_SUCCESS &&
                      type == plat::REG_SZ;
    plat::RegCloseKey(key);
    return read ? std::string(path) : std::string();
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return !a.empty() && !b.empty() && fs::equivalent(a, b, error) && !error;
}

}  // namespace

// Registers the in-process server `library` of the running installation unless `progId` is served from that
// very file already: a class registered by another installation, since removed or moved, would leave the
// class unavailable for good.
static bool RegisterServerLibrary(const char16_t* progId, const char* library) {
    plat::HMODULE lib = plat::LoadLibrary(library);
    if (!lib) return !RegisteredServerFile(progId).empty();
    char loaded[4096] = {};
    plat::GetModuleFileName(lib, loaded, sizeof loaded);
    bool registered = SameFile(RegisteredServerFile(progId), loaded);
    if (!registered) {
        auto reg = plat::GetProc<plat::DllRegisterServerFn>(lib, "DllRegisterServer");
        registered = reg && reg() == plat::S_OK;
    }
    plat::FreeLibrary(lib);
    return registered;
}

bool RegisterSpectrumFileLibrary() {
    return RegisterServerLibrary(u"datrixlib.TDatrix", "DATRIXLIB.DLL");
}

bool RegisterPredictionComponents() {
    const bool predictor = RegisterServerLibrary(u"RIDavuzar.PLSPredict", "PlsPredict");
    const bool recordset = RegisterServerLibrary(u"ADODB.Recordset", "msado15.dll");
    return predictor && recordset;
}
