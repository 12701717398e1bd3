#pragma once
// Service control manager over the registry store: a service is its key
// "SYSTEM\CurrentControlSet\Services\<name>" (Type, Start, ErrorControl, ImagePath, DisplayName) plus a running
// state that every process sees (kept below $LUMO_HOME/services).
#include <cstdint>
#include <string>

#include "plat/Types.h"

namespace plat {

struct ScHandleObject;
using SC_HANDLE = ScHandleObject*;

constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;
constexpr DWORD SERVICE_ALL_ACCESS = 0xF01FF;
constexpr DWORD SERVICE_KERNEL_DRIVER = 1;
constexpr DWORD SERVICE_AUTO_START = 2;
constexpr DWORD SERVICE_DEMAND_START = 3;
constexpr DWORD SERVICE_ERROR_NORMAL = 1;
constexpr DWORD SERVICE_CONTROL_STOP = 1;
constexpr DWORD SERVICE_STOPPED = 1;
constexpr DWORD SERVICE_RUNNING = 4;

struct SERVICE_STATUS {
    DWORD dwServiceType = 0;
    DWORD dwCurrentState = 0;
};

// Results as Win32: null / false on failure with GetLastError() set
// (ERROR_SERVICE_EXISTS, ERROR_SERVICE_DOES_NOT_EXIST, ERROR_SERVICE_ALREADY_RUNNING, ERROR_SERVICE_NOT_ACTIVE).
SC_HANDLE OpenSCManager(const char* machine, const char* database, DWORD access);
SC_HANDLE CreateService(SC_HANDLE manager, const char* name, const char* displayName, DWORD access,
                        DWORD serviceType, DWORD startType, DWORD errorControl, const char* binaryPath);
SC_HANDLE OpenService(SC_HANDLE manager, const char* name, DWORD access);
BOOL StartService(SC_HANDLE service, DWORD argc, const char** argv);
BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status);
BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status);
BOOL DeleteService(SC_HANDLE service);
BOOL CloseServiceHandle(SC_HANDLE handle);

// A service's device "\\.\name": opens only while the service of that name runs and no other holder has it
// open (no sharing, across processes too). Returns a descriptor >= 0 or -1; CloseDevice releases it.
int OpenServiceDevice(const std::string& deviceName);
void CloseServiceDevice(int device);

// Tells one start of a running service from the next (0 while it is stopped), so whatever a service reads
// at its start can be read again after a stop and start.
uint64_t ServiceStartStamp(const std::string& name);

}  // namespace plat
