#pragma once
// VrnReg: the kernel board service's registry values and the service itself. Every function returns 1 for
// success and 0 for failure and shows no message. All keys lie under HKEY_LOCAL_MACHINE
// "SYSTEM\CurrentControlSet\Services\<service>" unless a function says otherwise; callers pass "VarnelDrv".
// Importers bind these by ordinal (VrnRegOrdinal) through the module loader; linking them by name works too.
#include "plat/DllEntry.h"
#include "plat/ServiceManager.h"
#include "plat/Types.h"

enum VrnRegOrdinal : unsigned {
    kOrdInstallDriver = 2,
    kOrdRemoveDriver = 3,
    kOrdStartDriver = 4,
    kOrdStopDriver = 5,
    kOrdOpenDevice = 6,
    kOrdWriteRegistryDeviceN = 7,
    kOrdWriteRegistryParameters = 8,
    kOrdReadRegistryDeviceN = 9,
    kOrdReadRegistryParameters = 10,
    kOrdConvertHexStrToDword = 11,
    kOrdReadDriverFilenameFromRegistry = 12,
    kOrdConfigurePCMCIA = 13,
    kOrdUnConfigurePCMCIA = 14,
    kOrdConfigureEventLogging = 15,
    kOrdUnConfigureEventLogging = 16,
    kOrdWriteDriverFilenameToRegistry = 17,
    kOrdRemoveDriverFromRegistry = 18,
    kOrdRemoveLumo32FromRegistry = 19,
    kOrdRemoveUsbDriverFromRegistry = 20,
    kOrdGetDeviceDllPathFromRegistry = 21,
    kOrdReadArbitrary = 22,
    kOrdWriteArbitrary = 23,
};

// Registry type codes of a value table row.
constexpr plat::DWORD kVrnRegSz = 1;
constexpr plat::DWORD kVrnRegExpandSz = 2;
constexpr plat::DWORD kVrnRegDword = 4;

// Buffer sizes the callers provide.
constexpr int kVrnRegSerialNoBytes = 257;   // SerialNo of ReadRegistryDeviceN
constexpr int kVrnRegImagePathBytes = 257;  // output of ReadDriverFilenameFromRegistry
constexpr int kVrnRegDllPathBytes = 260;    // output of GetDeviceDllPathFromRegistry

// The service functions (ordinals 2-6, 13-16) return 1 at once, doing nothing, on an operating-system kind
// of 0 to 3 (no service control manager for kernel drivers).
PLAT_EXPORT int InstallDriver(plat::SC_HANDLE manager, const char* serviceName, const char* displayName,
                              const char* driverPath);
PLAT_EXPORT int RemoveDriver(plat::SC_HANDLE manager, const char* serviceName);
PLAT_EXPORT int StartDriver(plat::SC_HANDLE manager, const char* serviceName);
PLAT_EXPORT int StopDriver(plat::SC_HANDLE manager, const char* serviceName);
// 1 when "\\.\<deviceName>" opens (the service runs and nobody holds it); it is closed again at once.
PLAT_EXPORT int OpenDevice(const char* deviceName);

// "Parameters\Device<n>": eight REG_DWORD values and SerialNo (REG_SZ, at most 256 characters).
PLAT_EXPORT int WriteRegistryDeviceN(const char* serviceName, unsigned n, plat::DWORD baseAddress,
                                     plat::DWORD irq, plat::DWORD scanSizeBytes, plat::DWORD reserved,
                                     plat::DWORD busNumber, plat::DWORD slotNumber, plat::DWORD interfaceType,
                                     plat::DWORD dioBaseAddress, const char* serialNo);
PLAT_EXPORT int WriteRegistryParameters(const char* serviceName, plat::DWORD deviceCount,
                                        plat::DWORD nonpagedBufferSizeBytes, plat::DWORD reserved);
// Values that are missing keep the caller's variables; 0 only when the key cannot be opened. serialNo must
// hold kVrnRegSerialNoBytes and always comes back terminated when it was read.
PLAT_EXPORT int ReadRegistryDeviceN(const char* serviceName, unsigned n, plat::DWORD* baseAddress,
                                    plat::DWORD* irq, plat::DWORD* scanSizeBytes, plat::DWORD* reserved,
                                    plat::DWORD* busNumber, plat::DWORD* slotNumber,
                                    plat::DWORD* interfaceType, plat::DWORD* dioBaseAddress, char* serialNo);
PLAT_EXPORT int ReadRegistryParameters(const char* serviceName, plat::DWORD* deviceCount,
                                       plat::DWORD* nonpagedBufferSizeBytes, plat::DWORD* reserved);
// "200".."3f0" (any case, in steps of 0x10) -> the port; anything else -> 0x310.
PLAT_EXPORT plat::DWORD ConvertHexStrToDword(const char* text);
// The service's ImagePath from its drive letter on; out must hold kVrnRegImagePathBytes.
PLAT_EXPORT int ReadDriverFilenameFromRegistry(const char* serviceName, char* out);
PLAT_EXPORT int ConfigurePCMCIA(int* restartNeeded);
PLAT_EXPORT int UnConfigurePCMCIA();
PLAT_EXPORT int ConfigureEventLogging();
PLAT_EXPORT int UnConfigureEventLogging();
PLAT_EXPORT int WriteDriverFilenameToRegistry(const char* serviceName, const char* driverPath);
PLAT_EXPORT int RemoveDriverFromRegistry(const char* serviceName);
PLAT_EXPORT int RemoveLumo32FromRegistry();
PLAT_EXPORT int RemoveUsbDriverFromRegistry();
// "<folder of the driver file>Device<n>\"; out must hold kVrnRegDllPathBytes. A result that would not fit
// gives 0 and leaves out as it was.
PLAT_EXPORT int GetDeviceDllPathFromRegistry(const char* serviceName, char* out, int n);
// Value tables: count rows of names, types, data pointers and sizes, all owned by the caller. A read puts
// each value's stored type and size into its row; a row whose value is missing or does not fit keeps its
// type and data. Text values come back terminated inside their buffer.
PLAT_EXPORT int ReadArbitrary(const char* serviceName, const char* subkey, const char* const* names,
                              plat::DWORD* types, void* const* data, plat::DWORD* sizes, int count);
PLAT_EXPORT int WriteArbitrary(const char* serviceName, const char* subkey, const char* const* names,
                               const plat::DWORD* types, const void* const* data, const plat::DWORD* sizes,
                               int count);

// The operating-system kind worked out when the library was attached: 0 version query failed, 1 neither 9x
// nor NT, 2 Windows 95, 3 later 9x, 4 NT 4 or older, 5 and up the NT major version.
PLAT_EXPORT int GetOsKind();
