/*
 * Keeps a service control manager's state without a manager process. An installed service is a
 * registry key with a Type value; a running one is a state file in the services folder, so both
 * facts are shared between processes. Handles belong to this process and are checked against a set
 * of open ones. A caller opens the manager, creates or opens a service through it and starts it;
 * only then can OpenServiceDevice claim its device. Starting launches no program: it only creates
 * the state file.
 */
#include "plat/ServiceManager.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "plat/Home.h"
#include "plat/Registry.h"

namespace plat {

// A handle carries just the name, so each operation looks the service up again and a service
// deleted meanwhile is reported as missing. CloseServiceHandle frees the object.
struct ScHandleObject {
    bool manager;
    std::string name;  // the service's name as the caller gave it
};

namespace {

constexpr char kServicesKey[] = "SYSTEM\\CurrentControlSet\\Services";
constexpr char kDevicePrefix[] = "\\\\.\\";
constexpr size_t kMaxServiceName = 256;

// Guards both sets below, the open handles and the open device descriptors.
std::mutex& HandleMutex() {
    static std::mutex m;
    return m;
}

std::unordered_set<const ScHandleObject*>& OpenHandles() {
    static std::unordered_set<const ScHandleObject*> handles;
    return handles;
}

std::unordered_set<int>& OpenDevices() {
    static std::unordered_set<int> devices;
    return devices;
}

bool IsHandle(SC_HANDLE handle, bool manager) {
    std::lock_guard lock(HandleMutex());
    // Membership is tested first, so a null or already closed handle is turned down without being
    // dereferenced.
    return OpenHandles().count(handle) != 0 && handle->manager == manager;
}

SC_HANDLE NewHandle(bool manager, std::string name) {
    auto* handle = new ScHandleObject{manager, std::move(name)};
    std::lock_guard lock(HandleMutex());
    OpenHandles().insert(handle);
    return handle;
}

// The name becomes a registry key and a file name, so separators are refused.
bool ValidName(const char* name) {
    if (!name || !*name) return false;
    std::string_view n(name);
    return n.size() <= kMaxServiceName && n.find_first_of("\\/") == std::string_view::npos;
}

// Names that differ only in case share one state file and one device file. The cast matters
// because tolower is undefined for negative char values.
std::string FoldedName(const std::string& name) {
    std::string out = name;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string ServicesFolder() {
    std::string folder = HomePath("services");
    // The result is ignored because the folder usually exists already; if it could not be made,
    // opening a file in it fails later.
    mkdir(folder.c_str(), 0755);
    return folder;
}

std::string RunningFile(const std::string& name) {
    return ServicesFolder() + "/" + FoldedName(name) + ".running";
}
std::string DeviceFile(const std::string& name) {
    return ServicesFolder() + "/" + FoldedName(name) + ".device";
}

// Serialises create and delete across processes, as the one service control manager of a machine does.
class ManagerLock {
  public:
    // Waits until the current holder is done, and starts again when a signal interrupts the wait.
    // Each instance opens the file anew, so threads of one process exclude each other too.
    ManagerLock() {
        std::string path = ServicesFolder() + "/manager.lock";
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ >= 0) {
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~ManagerLock() {
        // Closing the descriptor also gives up the lock.
        if (fd_ >= 0) close(fd_);
    }
    ManagerLock(const ManagerLock&) = delete;
    ManagerLock& operator=(const ManagerLock&) = delete;

  private:
    int fd_ = -1;
};

// The service's Type value, or nothing when no service of that name is installed.
std::optional<DWORD> ServiceType(const std::string& name) {
    HKEY key = nullptr;
    std::string path = std::string(kServicesKey) + "\\" + name;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    LONG rc = RegQueryValueEx(key, "Type", &type, &value, &size);
    RegCloseKey(key);
    // A key whose Type is absent or is not a DWORD counts as no service at all. CreateService may
    // therefore reuse such a key.
    if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return {};
    return value;
}

bool IsRunning(const std::string& name) {
    return access(RunningFile(name).c_str(), F_OK) == 0;
}

BOOL Fail(LONG error) {
    SetLastError(static_cast<DWORD>(error));
    return 0;
}

SC_HANDLE FailHandle(LONG error) {
    SetLastError(static_cast<DWORD>(error));
    return nullptr;
}

// Stops at the first value that fails and leaves the earlier ones in place; CreateService does the
// cleaning up.
LONG WriteServiceKey(HKEY key, const char* displayName, DWORD serviceType, DWORD startType,
                     DWORD errorControl, const char* binaryPath) {
    struct Dword {
        const char* name;
        DWORD value;
    } const numbers[] = {{"Type", serviceType}, {"Start", startType}, {"ErrorControl", errorControl}};
    for (const Dword& d : numbers) {
        if (LONG rc = RegSetValueEx(key, d.name, REG_DWORD, &d.value, sizeof d.value); rc != ERROR_SUCCESS) {
            return rc;
        }
    }
    if (binaryPath) {
        // The stored size counts the terminating null: a path of 10 characters is written as 11
        // bytes.
        LONG rc = RegSetValueEx(key, "ImagePath", REG_EXPAND_SZ, binaryPath,
                                static_cast<DWORD>(std::string_view(binaryPath).size() + 1));
        if (rc != ERROR_SUCCESS) return rc;
    }
    if (displayName) {
        LONG rc = RegSetValueEx(key, "DisplayName", REG_SZ, displayName,
                                static_cast<DWORD>(std::string_view(displayName).size() + 1));
        if (rc != ERROR_SUCCESS) return rc;
    }
    return ERROR_SUCCESS;
}

}  // namespace

SC_HANDLE OpenSCManager(const char* machine, const char* /*database*/, DWORD /*access*/) {
    if (machine && *machine) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));  // only the local machine exists
        return nullptr;
    }
    return NewHandle(true, "");
}

SC_HANDLE CreateService(SC_HANDLE manager, const char* name, const char* displayName, DWORD /*access*/,
                        DWORD serviceType, DWORD startType, DWORD errorControl, const char* binaryPath) {
    if (!IsHandle(manager, true)) return FailHandle(ERROR_INVALID_HANDLE);
    if (!ValidName(name)) return FailHandle(ERROR_INVALID_PARAMETER);
    // Held from the existence check to the end, so two processes cannot both find the name free
    // and create it.
    ManagerLock lock;
    if (ServiceType(name)) return FailHandle(ERROR_SERVICE_EXISTS);
    HKEY key = nullptr;
    DWORD disposition = 0;
    std::string path = std::string(kServicesKey) + "\\" + name;
    LONG rc = RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &key,
                             &disposition);
    if (rc != ERROR_SUCCESS) return FailHandle(rc);
    rc = WriteServiceKey(key, displayName, serviceType, startType, errorControl, binaryPath);
    if (rc != ERROR_SUCCESS) {
        // No half-made service: without its Type value the key is not a service anyway.
        RegDeleteValue(key, "Type");
        RegCloseKey(key);
        // Only a key made by this call is removed whole. One that was there before, without a
        // valid Type, keeps its other contents.
        if (disposition == REG_CREATED_NEW_KEY) RegDeleteTree(HKEY_LOCAL_MACHINE, path.c_str());
        return FailHandle(rc);
    }
    RegCloseKey(key);
    unlink(RunningFile(name).c_str());  // a state left behind by an earlier service of that name
    return NewHandle(false, name);
}

SC_HANDLE OpenService(SC_HANDLE manager, const char* name, DWORD /*access*/) {
    if (!IsHandle(manager, true)) return FailHandle(ERROR_INVALID_HANDLE);
    if (!ValidName(name) || !ServiceType(name)) return FailHandle(ERROR_SERVICE_DOES_NOT_EXIST);
    return NewHandle(false, name);
}

BOOL StartService(SC_HANDLE service, DWORD /*argc*/, const char** /*argv*/) {
    if (!IsHandle(service, false)) return Fail(ERROR_INVALID_HANDLE);
    if (!ServiceType(service->name)) return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    // Creating the state file exclusively makes "start" atomic between processes.
    int fd = open(RunningFile(service->name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return Fail(errno == EEXIST ? ERROR_SERVICE_ALREADY_RUNNING : ERROR_ACCESS_DENIED);
    // The file's existence is the whole state, so nothing is written and the descriptor is not
    // kept.
    close(fd);
    return 1;
}

BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status) {
    if (!IsHandle(service, false)) return Fail(ERROR_INVALID_HANDLE);
    if (control != SERVICE_CONTROL_STOP) return Fail(ERROR_INVALID_PARAMETER);
    std::optional<DWORD> type = ServiceType(service->name);
    if (!type) return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    // Removing the file is both the test and the stop: of two callers stopping at once, one
    // succeeds and the other is told the service is not active.
    if (unlink(RunningFile(service->name).c_str()) != 0) return Fail(ERROR_SERVICE_NOT_ACTIVE);
    // Only these two fields are filled in; the rest of the caller's structure keeps what it held.
    if (status) {
        status->dwServiceType = *type;
        status->dwCurrentState = SERVICE_STOPPED;
    }
    return 1;
}

BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status) {
    if (!IsHandle(service, false)) return Fail(ERROR_INVALID_HANDLE);
    if (!status) return Fail(ERROR_INVALID_PARAMETER);
    std::optional<DWORD> type = ServiceType(service->name);
    if (!type) return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    status->dwServiceType = *type;
    status->dwCurrentState = IsRunning(service->name) ? SERVICE_RUNNING : SERVICE_STOPPED;
    return 1;
}

BOOL DeleteService(SC_HANDLE service) {
    if (!IsHandle(service, false)) return Fail(ERROR_INVALID_HANDLE);
    ManagerLock lock;
    if (!ServiceType(service->name)) return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    HKEY services = nullptr;
    LONG rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, kServicesKey, 0, KEY_ALL_ACCESS, &services);
    if (rc == ERROR_SUCCESS) {
        rc = RegDeleteTree(services, service->name.c_str());
        RegCloseKey(services);
    }
    if (rc != ERROR_SUCCESS) return Fail(rc);
    // The state file goes only after the registry key, so a failed delete leaves a running service
    // running. The caller's handle stays open and must still be closed.
    unlink(RunningFile(service->name).c_str());
    return 1;
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
    {
        std::lock_guard lock(HandleMutex());
        // Erasing decides who frees the object: a second close of the same handle finds nothing
        // and fails instead of deleting twice.
        if (OpenHandles().erase(handle) == 0) return Fail(ERROR_INVALID_HANDLE);
    }
    delete handle;
    return 1;
}

int OpenServiceDevice(const std::string& deviceName) {
    std::string name = deviceName;
    // The prefix is four characters and sizeof also counts the null, hence the minus one:
    // "\\.\Abc" becomes "Abc". A separator left after that is refused by ValidName.
    if (name.starts_with(kDevicePrefix)) name.erase(0, sizeof kDevicePrefix - 1);
    if (!ValidName(name.c_str()) || !ServiceType(name) || !IsRunning(name)) {
        SetLastError(static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        return -1;
    }
    // flock belongs to the open file, so a second open conflicts in this process as in any other.
    int fd = open(DeviceFile(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        SetLastError(static_cast<DWORD>(ERROR_ACCESS_DENIED));
        return -1;
    }
    // Does not wait: while another open holds the device, the caller gets a sharing violation at
    // once.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        SetLastError(static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        return -1;
    }
    std::lock_guard lock(HandleMutex());
    OpenDevices().insert(fd);
    return fd;
}

void CloseServiceDevice(int device) {
    {
        std::lock_guard lock(HandleMutex());
        // Descriptors not handed out by OpenServiceDevice are ignored. The entry is erased before
        // the close, because afterwards the system may give the same number to another open, whose
        // entry would then be lost.
        if (OpenDevices().erase(device) == 0) return;
    }
    close(device);
}

uint64_t ServiceStartStamp(const std::string& name) {
    if (!ValidName(name.c_str())) return 0;
    // Each start creates the state file anew: its inode and time differ from the last start's.
    struct stat st {};
    if (stat(RunningFile(name).c_str(), &st) != 0) return 0;
    // 0 is kept for "not running", so the lowest bit is forced to 1. The inode is shifted left to
    // keep its own lowest bit out of that position: time 1000 and inode 5 give 1000 ^ 10 = 994,
    // then 995.
    const uint64_t nanoseconds =
        static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000u + static_cast<uint64_t>(st.st_mtim.tv_nsec);
    return (nanoseconds ^ (static_cast<uint64_t>(st.st_ino) << 1)) | 1u;
}

}  // namespace plat
