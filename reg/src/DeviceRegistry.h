#pragma once
// The kernel board service's values in the registry: generic value tables, the Parameters and
// Parameters\Device<n> tables, the driver's ImagePath.
#include <optional>
#include <string>

#include "plat/Types.h"

namespace vrnreg {

extern const char kDriverServiceName[];  // "VarnelDrv"

// "SYSTEM\CurrentControlSet\Services\<service>[\<subkey>]", or nothing when it would not fit the 128-byte
// key path of the registry layout.
std::optional<std::string> ServiceKeyPath(const char* serviceName, const char* subkey);

int ReadValueTable(const char* serviceName, const char* subkey, const char* const* names, plat::DWORD* types,
                   void* const* data, plat::DWORD* sizes, int count);
int WriteValueTable(const char* serviceName, const char* subkey, const char* const* names,
                    const plat::DWORD* types, const void* const* data, const plat::DWORD* sizes, int count);

struct DeviceRegistryEntry {
    plat::DWORD* numbers[8];  // BaseAddress, IRQ, ScanSizeBytes, Reserved, BusNumber, SlotNumber,
                              // InterfaceType, DioBaseAddress
    char* serialNo;           // kSerialNoBytes
};
constexpr int kSerialNoBytes = 257;

int ReadDeviceEntry(const char* serviceName, unsigned n, const DeviceRegistryEntry& entry);
int WriteDeviceEntry(const char* serviceName, unsigned n, const plat::DWORD (&numbers)[8],
                     const char* serialNo);
int ReadDriverParameters(const char* serviceName, plat::DWORD* const (&values)[3]);
int WriteDriverParameters(const char* serviceName, const plat::DWORD (&values)[3]);

plat::DWORD PortFromHexText(const char* text);

// The service's ImagePath from the drive letter on (whole when it has no drive colon).
std::optional<std::string> ReadDriverFilename(const char* serviceName);
// The folder of the driver file followed by "Device<n>\".
std::optional<std::string> DeviceDllFolder(const char* serviceName, int n);
int WriteDriverFilename(const char* serviceName, const char* driverPath);
int RemoveDriverFilename(const char* serviceName);

}  // namespace vrnreg
