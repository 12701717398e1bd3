#include "FirstRun.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "DeviceRegistry.h"
#include "plat/Home.h"
#include "plat/Module.h"
#include "plat/Paths.h"
#include "plat/Registry.h"
#include "plat/ServiceManager.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kParametersKey = "SYSTEM\\CurrentControlSet\\Services\\VarnelDrv\\Parameters";
constexpr const char* kImagePath = "C:\\WINNT\\System32\\drivers\\VarnelDrv.sys";
// The simulator's unit when no units are described.
constexpr const char* kSimulatedSerial = "SIM1001";
// The simulated unit's firmware takes register ports relative to its board base: register it there.
constexpr plat::DWORD kUnitAddress = 0x300;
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

bool SetDword(plat::HKEY key, const char* name, plat::DWORD value) {
    return plat::RegSetValueEx(key, name, plat::REG_DWORD, &value, sizeof value) == plat::ERROR_SUCCESS;
}

bool RegisterBoardService() {
    plat::SC_HANDLE manager = plat::OpenSCManager(nullptr, nullptr, plat::SC_MANAGER_ALL_ACCESS);
    if (!manager) return false;
    plat::SC_HANDLE service = plat::OpenService(manager, "VarnelDrv", plat::SERVICE_ALL_ACCESS);
    if (!service) {
        service = plat::CreateService(manager, "VarnelDrv", "VarnelDrv", plat::SERVICE_ALL_ACCESS,
                                      plat::SERVICE_KERNEL_DRIVER, plat::SERVICE_DEMAND_START,
                                      plat::SERVICE_ERROR_NORMAL, kImagePath);
    }
    const bool ok = service != nullptr;
    if (service) plat::CloseServiceHandle(service);
    plat::CloseServiceHandle(manager);
    return ok;
}

bool RegisterUsbUnit() {
    plat::HKEY parameters = nullptr, device = nullptr;
    if (plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE, kParametersKey, 0, plat::KEY_ALL_ACCESS, &parameters,
                             nullptr) != plat::ERROR_SUCCESS) {
        return false;
    }
    bool ok = plat::RegCreateKeyEx(parameters, "Device0", 0, plat::KEY_ALL_ACCESS, &device, nullptr) ==
              plat::ERROR_SUCCESS;
    if (ok) {
        ok = SetDword(device, "InterfaceType", kInterfaceUsb) &&
             SetDword(device, "BaseAddress", kUnitAddress) &&
             plat::RegSetValueEx(device, "SerialNo", plat::REG_SZ, kSimulatedSerial,
                                 static_cast<plat::DWORD>(std::char_traits<char>::length(kSimulatedSerial) +
                                                          1)) == plat::ERROR_SUCCESS;
        plat::RegCloseKey(device);
    }
    // The count goes last: a half-written registry still reads as no device installed.
    ok = ok && SetDword(parameters, "Reserved", 0) && SetDword(parameters, "DeviceCount", 1);
    plat::RegCloseKey(parameters);
    return ok;
}

// The installer copies the driver, it never links it: one file per device folder. The build puts the
// libraries in lib/ beside the programs' bin/.
bool CopyDriver(const fs::path& built) {
    std::ifstream in(built, std::ios::binary);
    if (!in) return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string image = plat::ResolvePath(kImagePath);
    const fs::path folder = fs::path(image).parent_path() / "Device0";
    std::error_code error;
    fs::create_directories(folder, error);
    return !error && plat::WriteFileAtomic((folder / "libVRN32.so").string(), bytes.str());
}

// The setup files ship with the program and go where the driver looks: its unit folder is the folder of the
// setup file start-up hands VRN_Init, the program's own folder, and "default.s$$" there fills missing keys.
bool InstallSetupFiles(const fs::path& shipped) {
    std::error_code error;
    if (!fs::is_regular_file(shipped / kUnitSetup, error) ||
        !fs::is_regular_file(shipped / kDefaultSetup, error))
        return false;
    const fs::path program = plat::LumoHome();
    for (const fs::directory_entry& entry : fs::directory_iterator(shipped, error)) {
        if (!entry.is_regular_file(error)) continue;
        const fs::path target = program / entry.path().filename();
        if (plat::FileExists(target.string())) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        if (!in || !plat::WriteFileAtomic(target.string(), bytes.str())) return false;
    }
    return !error;
}

fs::path BuildFolder() {
    char program[4096] = {};
    if (plat::GetModuleFileName(nullptr, program, sizeof program) == 0) return {};
    return fs::path(program).parent_path().parent_path();
}

bool WriteConfiguration() {
    const std::string path = plat::ResolvePath(plat::HomePath("setup$1.txt"));
    if (plat::FileExists(path)) return true;
    return plat::WriteFileAtomic(
        path,
        "[Lumo32]\r\nnSources=1\r\nnViews=1\r\n\r\n"
        "[Source0]\r\nSetupFilename=\r\nDeviceNum=0\r\nAddr=768\r\nFlashFileNum=-1\r\n\r\n"
        "[View0]\r\nGrCode=1\r\nSourceListSize=1\r\nndxSource0=0\r\n");
}

}  // namespace

bool InstallSimulatedUnitOnFreshMachine(const std::string& driverLibrary, const std::string& setupFolder) {
    if (RegisteredDeviceCount() != 0) return false;
    if (plat::FileExists(plat::HomePath("sim/units.ini"))) return false;
    // Files first, registry last, so a failure leaves the machine as fresh as it was.
    return CopyDriver(driverLibrary) && InstallSetupFiles(setupFolder) && WriteConfiguration() &&
           RegisterBoardService() && RegisterUsbUnit();
}

std::string BuiltDriverLibrary() {
    const fs::path build = BuildFolder();
    return build.empty() ? std::string() : (build / "lib" / "libVRN32.so").string();
}

std::string BuiltSetupFolder() {
    const fs::path build = BuildFolder();
    return build.empty() ? std::string() : (build / "share" / "lumo").string();
}
