/*
 * Manages a kernel driver through the service manager and keeps the registry entries around it: a
 * PCMCIA database value, an event-log source, a recent-file value and old USB keys. The functions
 * return 1 for success and 0 for failure. Apart from the last two clean-ups they first ask
 * HasKernelServices and return 1 without doing anything when it says no, so UpdateOsKind has to
 * run before them. Service calls get a handle, use it and close it again, while registry work goes
 * through a Key that closes itself. RegisterEventSource also needs the driver's ImagePath to be in
 * the registry already.
 */
#include "DriverService.h"

#include <cstring>
#include <string>

#include "DeviceRegistry.h"
#include "OsKind.h"
#include "plat/Registry.h"

namespace vrnreg {

using plat::DWORD;

namespace {

constexpr char kPcmciaDatabaseKey[] =
    "SYSTEM\\CurrentControlSet\\Services\\Pcmcia\\DataBase\\National Instruments\\DAQCard-DIO-24";
constexpr char kPcmciaCardsKey[] = "HARDWARE\\DESCRIPTION\\SYSTEM\\PCMCIA CARDS";
constexpr char kEventLogParentKey[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\System";
constexpr char kEventLogKey[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\System\\VarnelDrv";
// The message files form one list separated by semicolons, so the driver's own path is appended
// right after this prefix. %SystemRoot% is stored unexpanded, which is why the value is written as
// REG_EXPAND_SZ.
constexpr char kMessageFilePrefix[] = "%SystemRoot%\\System32\\IOLOGMSG.DLL;";
constexpr DWORD kEventTypesSupported = 7;  // error, warning, information
constexpr char kRecentFileListKey[] = "Software\\Vrn Lumo32\\Lumo32\\Recent File List";
constexpr char kUsbEnumKey[] = "SYSTEM\\CurrentControlSet\\Enum\\USB";
constexpr const char* kOldUsbUnits[] = {"Vid_0547&Pid_1002", "Vid_0547&Pid_2235"};
constexpr char kDevicePrefix[] = "\\\\.\\";
// Counts the terminator: the prefix takes 4 characters, so a device name may have up to 59 (4 + 59
// = 63, below 64).
constexpr size_t kDeviceNameBytes = 64;
constexpr size_t kDriverValueBytes = 257;

// Closes a key when it goes out of scope.
class Key {
  public:
    Key() = default;
    ~Key() {
        if (key_) plat::RegCloseKey(key_);
    }
    // A copy would hold the same handle and close it a second time.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    // Open and Create write over key_ without closing what it held, so call them on a Key that
    // holds no handle.
    bool Open(plat::HKEY root, const char* path, DWORD access) {
        return plat::RegOpenKeyEx(root, path, 0, access, &key_) == plat::ERROR_SUCCESS;
    }
    bool Create(plat::HKEY root, const char* path) {
        return plat::RegCreateKeyEx(root, path, plat::REG_OPTION_NON_VOLATILE, plat::KEY_ALL_ACCESS, &key_,
                                    nullptr) == plat::ERROR_SUCCESS;
    }
    void Close() {
        if (key_) plat::RegCloseKey(key_);
        // Clearing key_ keeps the destructor from closing the handle again.
        key_ = nullptr;
    }
    plat::HKEY get() const { return key_; }

  private:
    plat::HKEY key_ = nullptr;
};

// The size passed on includes the terminator, so "VarnelDrv" is stored as 10 bytes.
bool SetText(plat::HKEY key, const char* name, DWORD type, const std::string& text) {
    return plat::RegSetValueEx(key, name, type, text.c_str(), static_cast<DWORD>(text.size() + 1)) ==
           plat::ERROR_SUCCESS;
}

// The "Driver" value of the card database key, ended inside its 257 bytes.
bool ReadDriverValue(plat::HKEY key, std::string* driver) {
    char buffer[kDriverValueBytes];
    DWORD size = sizeof buffer;
    // A value longer than the buffer makes the query fail, so it counts as absent for the callers.
    // The stored type is not looked at.
    if (plat::RegQueryValueEx(key, "Driver", nullptr, buffer, &size) != plat::ERROR_SUCCESS) return false;
    // Registry text may be stored without a terminator, so the search for one stops at the size
    // the query returned.
    driver->assign(buffer, strnlen(buffer, size));
    return true;
}

// Runs one operation on an opened service and turns its result into 1 or 0. The handle is closed
// whether or not the operation succeeds; a service that cannot be opened gives 0.
template <typename Operation>
int WithService(plat::SC_HANDLE manager, const char* serviceName, Operation operation) {
    if (!HasKernelServices()) return 1;
    plat::SC_HANDLE service = plat::OpenService(manager, serviceName, plat::SERVICE_ALL_ACCESS);
    if (!service) return 0;
    int result = operation(service) ? 1 : 0;
    plat::CloseServiceHandle(service);
    return result;
}

}  // namespace

// Registers the driver to start with the system but does not start it now; that takes
// StartKernelService.
int InstallService(plat::SC_HANDLE manager, const char* serviceName, const char* displayName,
                   const char* driverPath) {
    if (!HasKernelServices()) return 1;
    plat::SC_HANDLE service = plat::CreateService(manager, serviceName, displayName, plat::SERVICE_ALL_ACCESS,
                                                  plat::SERVICE_KERNEL_DRIVER, plat::SERVICE_AUTO_START,
                                                  plat::SERVICE_ERROR_NORMAL, driverPath);
    if (!service) return 0;
    plat::CloseServiceHandle(service);
    return 1;
}

// On Windows DeleteService marks the service for deletion, and the entry goes once it has stopped
// and its open handles are closed, so a 1 does not mean that it is gone yet.
int RemoveService(plat::SC_HANDLE manager, const char* serviceName) {
    return WithService(manager, serviceName, [](plat::SC_HANDLE s) { return plat::DeleteService(s); });
}

int StartKernelService(plat::SC_HANDLE manager, const char* serviceName) {
    return WithService(manager, serviceName,
                       [](plat::SC_HANDLE s) { return plat::StartService(s, 0, nullptr); });
}

// A result of 1 means that the stop request was accepted. The status is dropped, and nothing here
// waits for the driver to reach the stopped state.
int StopKernelService(plat::SC_HANDLE manager, const char* serviceName) {
    return WithService(manager, serviceName, [](plat::SC_HANDLE s) {
        plat::SERVICE_STATUS status;
        return plat::ControlService(s, plat::SERVICE_CONTROL_STOP, &status);
    });
}

int TryOpenDevice(const char* deviceName) {
    if (!HasKernelServices()) return 1;
    // The device path is built in 64 bytes, so a longer name cannot name a device.
    if (!deviceName || std::strlen(kDevicePrefix) + std::strlen(deviceName) >= kDeviceNameBytes) return 0;
    int device = plat::OpenServiceDevice(std::string(kDevicePrefix) + deviceName);
    if (device < 0) return 0;
    plat::CloseServiceDevice(device);
    return 1;
}

// Enters the driver in the card database unless a readable Driver value exists. restartNeeded may
// be null, and it keeps its old value when there are no kernel services, so callers should preset
// it.
int ConfigurePcmciaCard(int* restartNeeded) {
    if (!HasKernelServices()) return 1;
    auto setFlag = [restartNeeded](int value) {
        if (restartNeeded) *restartNeeded = value;
    };
    Key database;
    if (database.Open(plat::HKEY_LOCAL_MACHINE, kPcmciaDatabaseKey, plat::KEY_ALL_ACCESS)) {
        std::string driver;
        if (ReadDriverValue(database.get(), &driver)) {
            // An entry is there already and stays; the card runs without a restart only when the system has
            // set it up with that driver.
            Key cards;
            DWORD size = 0;
            // The lookup uses the driver name stored in the database, which can differ from
            // kDriverServiceName. With no data buffer the query tests for existence alone.
            bool running = cards.Open(plat::HKEY_LOCAL_MACHINE, kPcmciaCardsKey, plat::KEY_QUERY_VALUE) &&
                           plat::RegQueryValueEx(cards.get(), driver.c_str(), nullptr, nullptr, &size) ==
                               plat::ERROR_SUCCESS;
            setFlag(running ? 0 : 1);
            return 1;
        }
    } else if (!database.Create(plat::HKEY_LOCAL_MACHINE, kPcmciaDatabaseKey)) {
        setFlag(1);
        return 0;
    }
    // Reached with a key just created or with one that had no readable Driver value. The restart
    // flag becomes 1 even if this write fails.
    bool written = SetText(database.get(), "Driver", plat::REG_SZ, kDriverServiceName);
    setFlag(1);
    return written ? 1 : 0;
}

// Having nothing to remove counts as success, so a missing key or an unreadable Driver value gives
// 1. A value that is found is deleted whatever driver it names, and the key itself stays.
int UnConfigurePcmciaCard() {
    if (!HasKernelServices()) return 1;
    Key database;
    if (!database.Open(plat::HKEY_LOCAL_MACHINE, kPcmciaDatabaseKey, plat::KEY_ALL_ACCESS)) return 1;
    std::string driver;
    if (!ReadDriverValue(database.get(), &driver)) return 1;
    return plat::RegDeleteValue(database.get(), "Driver") == plat::ERROR_SUCCESS ? 1 : 0;
}

int RegisterEventSource() {
    if (!HasKernelServices()) return 1;
    {
        // An existing key is taken as a finished registration; its values are neither checked nor
        // updated.
        Key existing;
        if (existing.Open(plat::HKEY_LOCAL_MACHINE, kEventLogKey, plat::KEY_QUERY_VALUE)) return 1;
    }
    Key source;
    if (!source.Create(plat::HKEY_LOCAL_MACHINE, kEventLogKey)) return 0;
    std::optional<std::string> driverFile = ReadDriverFilename(kDriverServiceName);
    // The chain stops at the first failure, so a missing ImagePath writes no value. With
    // "C:\vrn32\VarnelDrv.sys" the message file becomes
    // "%SystemRoot%\System32\IOLOGMSG.DLL;C:\vrn32\VarnelDrv.sys".
    bool ok =
        driverFile &&
        SetText(source.get(), "EventMessageFile", plat::REG_EXPAND_SZ, kMessageFilePrefix + *driverFile) &&
        plat::RegSetValueEx(source.get(), "TypesSupported", plat::REG_DWORD, &kEventTypesSupported,
                            sizeof kEventTypesSupported) == plat::ERROR_SUCCESS;
    if (ok) return 1;
    // A key without its values would make the next call report success, so it goes again.
    source.Close();
    plat::RegDeleteKey(plat::HKEY_LOCAL_MACHINE, kEventLogKey);
    return 0;
}

int UnregisterEventSource() {
    if (!HasKernelServices()) return 1;
    {
        // The probe makes an unregistered source a success. Its inner scope closes the handle
        // before the key is deleted through its parent.
        Key existing;
        if (!existing.Open(plat::HKEY_LOCAL_MACHINE, kEventLogKey, plat::KEY_QUERY_VALUE)) return 1;
    }
    Key parent;
    if (!parent.Open(plat::HKEY_LOCAL_MACHINE, kEventLogParentKey, plat::KEY_ALL_ACCESS)) return 0;
    return plat::RegDeleteKey(parent.get(), kDriverServiceName) == plat::ERROR_SUCCESS ? 1 : 0;
}

// Works on the current user's keys whatever the OS kind. Unlike in UnConfigurePcmciaCard, a
// missing key or value gives 0 here.
int RemoveRecentFileEntry() {
    Key list;
    if (!list.Open(plat::HKEY_CURRENT_USER, kRecentFileListKey, plat::KEY_ALL_ACCESS)) return 0;
    if (plat::RegDeleteValue(list.get(), "File1") != plat::ERROR_SUCCESS) return 0;
    return plat::RegFlushKey(list.get()) == plat::ERROR_SUCCESS ? 1 : 0;
}

// Units that are absent or cannot be deleted are passed over, so the result is 0 when the USB key
// itself cannot be opened and 1 otherwise.
int RemoveOldUsbEnumeration() {
    Key usb;
    if (!usb.Open(plat::HKEY_LOCAL_MACHINE, kUsbEnumKey, plat::KEY_ALL_ACCESS)) return 0;
    for (const char* unit : kOldUsbUnits) {
        if (plat::RegDeleteTree(usb.get(), unit) == plat::ERROR_SUCCESS) plat::RegFlushKey(usb.get());
    }
    return 1;
}

}  // namespace vrnreg
