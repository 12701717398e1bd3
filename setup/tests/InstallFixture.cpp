/*
 * Gives the install tests a chosen Windows version and reads back what the code under test left in
 * the registry and the service store. UseWindows and the destructor both change the version
 * override first and then attach VrnReg again, so that it follows the change. The readers open
 * HKEY_LOCAL_MACHINE or the service manager anew on each call, and report a missing key, value or
 * service as an empty optional or false.
 */
#include "InstallFixture.h"

#include "install/DeviceInstall.h"
#include "plat/Registry.h"
#include "plat/ServiceManager.h"

extern "C" plat::BOOL DllMain(void* module, plat::DWORD reason, void* reserved);

// The override goes first, because the attach that follows (reason 1, process attach) works the
// kind out from the version. The home member is destroyed after this body, so the data root is
// still there during the attach.
InstallTest::~InstallTest() {
    plat::SetOsVersionForTest(std::nullopt);
    DllMain(nullptr, 1, nullptr);
}

int InstallTest::UseWindows(plat::DWORD platformId, plat::DWORD major, plat::DWORD minor) {
    plat::OsVersionInfo version;
    version.platformId = platformId;
    version.majorVersion = major;
    version.minorVersion = minor;
    plat::SetOsVersionForTest(version);
    // VrnReg works its kind out when it is attached.
    DllMain(nullptr, 1, nullptr);
    return install::CurrentOsCode();
}

std::optional<plat::DWORD> InstallTest::Dword(const std::string& key, const char* name) {
    plat::HKEY k = nullptr;
    if (plat::RegOpenKeyEx(plat::HKEY_LOCAL_MACHINE, key.c_str(), 0, plat::KEY_READ, &k) !=
        plat::ERROR_SUCCESS)
        return std::nullopt;
    plat::DWORD type = 0, value = 0, size = sizeof value;
    // A value of another type counts as absent: a text "1" under this name gives nullopt, not 1.
    const bool ok = plat::RegQueryValueEx(k, name, &type, &value, &size) == plat::ERROR_SUCCESS &&
                    type == plat::REG_DWORD;
    plat::RegCloseKey(k);
    return ok ? std::optional<plat::DWORD>(value) : std::nullopt;
}

std::optional<std::string> InstallTest::Text(const std::string& key, const char* name) {
    plat::HKEY k = nullptr;
    if (plat::RegOpenKeyEx(plat::HKEY_LOCAL_MACHINE, key.c_str(), 0, plat::KEY_READ, &k) !=
        plat::ERROR_SUCCESS)
        return std::nullopt;
    char buffer[512] = {};
    // One byte of the zeroed buffer is held back, so text stored without a terminator still ends
    // inside it.
    plat::DWORD type = 0, size = sizeof buffer - 1;
    const bool ok = plat::RegQueryValueEx(k, name, &type, buffer, &size) == plat::ERROR_SUCCESS;
    plat::RegCloseKey(k);
    return ok ? std::optional<std::string>(buffer) : std::nullopt;
}

std::optional<std::string> InstallTest::StoredBytes(const std::string& key, const char* name) {
    plat::HKEY k = nullptr;
    if (plat::RegOpenKeyEx(plat::HKEY_LOCAL_MACHINE, key.c_str(), 0, plat::KEY_READ, &k) !=
        plat::ERROR_SUCCESS)
        return std::nullopt;
    plat::DWORD type = 0, size = 0;
    std::string bytes;
    bool ok = plat::RegQueryValueEx(k, name, &type, nullptr, &size) == plat::ERROR_SUCCESS;
    bytes.resize(size);
    ok = ok && plat::RegQueryValueEx(k, name, &type, bytes.data(), &size) == plat::ERROR_SUCCESS;
    plat::RegCloseKey(k);
    return ok ? std::optional<std::string>(bytes.substr(0, size)) : std::nullopt;
}

bool InstallTest::KeyExists(const std::string& key) {
    plat::HKEY k = nullptr;
    if (plat::RegOpenKeyEx(plat::HKEY_LOCAL_MACHINE, key.c_str(), 0, plat::KEY_READ, &k) !=
        plat::ERROR_SUCCESS)
        return false;
    plat::RegCloseKey(k);
    return true;
}

bool InstallTest::ServiceExists() {
    plat::SC_HANDLE manager = plat::OpenSCManager(nullptr, nullptr, plat::SC_MANAGER_ALL_ACCESS);
    plat::SC_HANDLE service = plat::OpenService(manager, "VarnelDrv", plat::SERVICE_ALL_ACCESS);
    if (service) plat::CloseServiceHandle(service);
    plat::CloseServiceHandle(manager);
    return service != nullptr;
}

bool InstallTest::ServiceRunning() {
    plat::SC_HANDLE manager = plat::OpenSCManager(nullptr, nullptr, plat::SC_MANAGER_ALL_ACCESS);
    plat::SC_HANDLE service = plat::OpenService(manager, "VarnelDrv", plat::SERVICE_ALL_ACCESS);
    plat::SERVICE_STATUS status;
    // The order of the operands matters: status has no value until the query has succeeded, and a
    // missing service ends the test at once.
    const bool running = service && plat::QueryServiceStatus(service, &status) &&
                         status.dwCurrentState == plat::SERVICE_RUNNING;
    if (service) plat::CloseServiceHandle(service);
    plat::CloseServiceHandle(manager);
    return running;
}
