/*
 * Exercises the service calls end to end: a service is created, shows up as registry values, is
 * started, stopped and deleted, and can be opened as a device while it runs. The fixture gives
 * each test a temporary home and an open manager handle, and a test that needs a service installs
 * one through that handle and closes the handle it gets back. Refusals are checked by return value
 * and, where the reason matters, by an immediate GetLastError. Two tests fork, because the running
 * state and the hold on an open device must be seen by other processes as well.
 */
#include "plat/ServiceManager.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "TempHome.h"
#include "plat/Registry.h"

namespace {

using namespace plat;
using plat::testing::TempHome;

constexpr char kDriverPath[] = "\\??\\C:\\vrn32\\VarnelDrv.sys";

// The temporary home is a member, so it exists before the constructor body opens the manager and
// outlives the destructor body that closes it. Moving the open into an initializer of a member
// declared above the home would break that order.
class ServiceManagerTest : public ::testing::Test {
  protected:
    ServiceManagerTest() { manager_ = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS); }
    ~ServiceManagerTest() override { CloseServiceHandle(manager_); }

    // Returns null when creation is refused. Only the service name varies; display name, type,
    // start mode and path stay fixed, so a refusal of a second call comes down to the name.
    SC_HANDLE Install(const char* name = "VarnelDrv") {
        return CreateService(manager_, name, "Varnel Driver", SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                             SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, kDriverPath);
    }
    DWORD State(SC_HANDLE service) {
        SERVICE_STATUS status;
        EXPECT_TRUE(QueryServiceStatus(service, &status));
        return status.dwCurrentState;
    }

    TempHome home_;
    SC_HANDLE manager_ = nullptr;
};

TEST_F(ServiceManagerTest, CreateWritesTheServiceKey) {
    ASSERT_NE(manager_, nullptr);
    SC_HANDLE service = Install();
    ASSERT_NE(service, nullptr);
    CloseServiceHandle(service);

    HKEY key = nullptr;
    // The service was created as VarnelDrv but is looked up in lower case, so key names have to
    // match regardless of case.
    ASSERT_EQ(
        RegOpenKeyEx(HKEY_LOCAL_MACHINE, "system\\currentcontrolset\\services\\varneldrv", 0, KEY_READ, &key),
        ERROR_SUCCESS);
    struct Case {
        const char* name;
        // These are the raw numbers behind the constants passed by Install: kernel driver is 1,
        // automatic start is 2 and normal error control is 1.
        DWORD value;
    } numbers[] = {{"Type", 1}, {"Start", 2}, {"ErrorControl", 1}};
    for (const Case& c : numbers) {
        DWORD value = 0;
        DWORD size = sizeof value;
        DWORD type = 0;
        ASSERT_EQ(RegQueryValueEx(key, c.name, &type, &value, &size), ERROR_SUCCESS) << c.name;
        EXPECT_EQ(type, REG_DWORD);
        EXPECT_EQ(value, c.value) << c.name;
    }
    char text[300];
    DWORD size = sizeof text;
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueEx(key, "ImagePath", &type, text, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_EXPAND_SZ);
    EXPECT_STREQ(text, kDriverPath);
    // The previous query replaced the size with the length of the image path, so the whole buffer
    // is offered again.
    size = sizeof text;
    ASSERT_EQ(RegQueryValueEx(key, "DisplayName", &type, text, &size), ERROR_SUCCESS);
    EXPECT_STREQ(text, "Varnel Driver");
    RegCloseKey(key);
}

TEST_F(ServiceManagerTest, LifecycleReportsWin32Errors) {
    EXPECT_EQ(OpenService(manager_, "VarnelDrv", SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));

    SC_HANDLE created = Install();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(Install(), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_EXISTS));
    // Differs from the installed name only in case, and still counts as a duplicate.
    EXPECT_EQ(Install("VARNELDRV"), nullptr);

    SC_HANDLE service = OpenService(manager_, "varneldrv", SERVICE_ALL_ACCESS);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(State(service), SERVICE_STOPPED);

    SERVICE_STATUS status;
    EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));
    EXPECT_TRUE(StartService(service, 0, nullptr));
    // Started through one handle and read through the other: the state belongs to the service, not
    // to the handle.
    EXPECT_EQ(State(created), SERVICE_RUNNING);
    EXPECT_FALSE(StartService(created, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));
    EXPECT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
    EXPECT_EQ(status.dwServiceType, SERVICE_KERNEL_DRIVER);
    EXPECT_FALSE(ControlService(service, 99, &status));

    // Deleting takes the whole service key, the device values below it too.
    HKEY parameters = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\VarnelDrv\\Parameters",
                             0, KEY_ALL_ACCESS, &parameters, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(parameters);
    // Started again so that the deletion below meets a running service with a subkey and two open
    // handles; it takes effect at once, and the other handle then reports that the service does
    // not exist.
    EXPECT_TRUE(StartService(service, 0, nullptr));
    EXPECT_TRUE(DeleteService(service));
    EXPECT_FALSE(DeleteService(created));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
    EXPECT_FALSE(StartService(created, 0, nullptr));
    HKEY key = nullptr;
    EXPECT_EQ(
        RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\VarnelDrv", 0, KEY_READ, &key),
        ERROR_FILE_NOT_FOUND);
    // Handles to a deleted service still have to be closed, and closing them succeeds.
    EXPECT_TRUE(CloseServiceHandle(service));
    EXPECT_TRUE(CloseServiceHandle(created));

    // A new service of the same name starts out stopped.
    service = Install();
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(State(service), SERVICE_STOPPED);
    CloseServiceHandle(service);
}

TEST_F(ServiceManagerTest, BadHandlesAndNamesAreRefused) {
    EXPECT_EQ(OpenSCManager("\\\\elsewhere", nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
    // The cast lets the braced list deduce one element type; a bare nullptr beside string literals
    // would not compile.
    for (const char* name : {static_cast<const char*>(nullptr), "", "a\\b", "a/b"}) {
        EXPECT_EQ(Install(name), nullptr);
        EXPECT_EQ(OpenService(manager_, name, SERVICE_ALL_ACCESS), nullptr);
    }
    EXPECT_EQ(CreateService(nullptr, "X", "X", SERVICE_ALL_ACCESS, 1, 2, 1, "x"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SC_HANDLE service = Install();
    // A service handle is no manager, and the other way round.
    EXPECT_EQ(OpenService(service, "VarnelDrv", SERVICE_ALL_ACCESS), nullptr);
    EXPECT_FALSE(StartService(manager_, 0, nullptr));
    EXPECT_FALSE(StartService(nullptr, 0, nullptr));
    EXPECT_FALSE(QueryServiceStatus(service, nullptr));
    EXPECT_FALSE(CloseServiceHandle(nullptr));
    CloseServiceHandle(service);
}

TEST_F(ServiceManagerTest, RunningStateIsSharedWithOtherProcesses) {
    SC_HANDLE service = Install();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SC_HANDLE m = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        SC_HANDLE s = OpenService(m, "VarnelDrv", SERVICE_ALL_ACCESS);
        // The exit code carries the result to the parent. Leaving through _exit skips the
        // destructors, so the child's copy of the fixture does not clean up the home the parent is
        // still using.
        _exit(s && StartService(s, 0, nullptr) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The handle was opened before the child started the service, and the child has already
    // exited, so the state is neither cached in the handle nor tied to the process that started
    // it.
    EXPECT_EQ(State(service), SERVICE_RUNNING);
    CloseServiceHandle(service);
}

TEST_F(ServiceManagerTest, DeviceOpensOnlyWhileRunningAndUnshared) {
    EXPECT_EQ(OpenServiceDevice("VarnelDrv"), -1);
    SC_HANDLE service = Install();
    EXPECT_EQ(OpenServiceDevice("VarnelDrv"), -1);  // installed, not running
    ASSERT_TRUE(StartService(service, 0, nullptr));

    int device = OpenServiceDevice("\\\\.\\VarnelDrv");
    ASSERT_GE(device, 0);
    EXPECT_EQ(OpenServiceDevice("varneldrv"), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseServiceDevice(device);
    CloseServiceDevice(device);  // a second close is harmless
    CloseServiceDevice(-1);

    device = OpenServiceDevice("VarnelDrv");
    ASSERT_GE(device, 0);
    CloseServiceDevice(device);
    EXPECT_EQ(OpenServiceDevice("Other"), -1);
    EXPECT_EQ(OpenServiceDevice(""), -1);
    CloseServiceHandle(service);
}

TEST_F(ServiceManagerTest, DeviceHeldByAnotherProcessDoesNotOpen) {
    SC_HANDLE service = Install();
    ASSERT_TRUE(StartService(service, 0, nullptr));
    // One pipe tells the parent whether the child got the device; the other keeps the child alive,
    // and the device held, until the parent has tried to open it.
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char opened = OpenServiceDevice("VarnelDrv") >= 0 ? 'y' : 'n';
        (void)!write(toParent[1], &opened, 1);
        char go;
        (void)!read(toChild[0], &go, 1);
        _exit(0);
    }
    char opened = 0;
    // Waiting for this byte guarantees that the child already holds the device when the parent
    // tries.
    ASSERT_EQ(read(toParent[0], &opened, 1), 1);
    ASSERT_EQ(opened, 'y');
    EXPECT_EQ(OpenServiceDevice("VarnelDrv"), -1);
    ASSERT_EQ(write(toChild[1], "g", 1), 1);
    int status = 0;
    // The child never closes the device itself, so the parent must wait for its exit before
    // opening; otherwise the open could still meet the child's hold.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The holder is gone, so its lock is too.
    int device = OpenServiceDevice("VarnelDrv");
    EXPECT_GE(device, 0);
    CloseServiceDevice(device);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
    CloseServiceHandle(service);
}

}  // namespace
