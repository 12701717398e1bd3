#pragma once
// The device registry of the kernel board service as start-up reads it through VrnReg: the "Parameters"
// values, each device's values, and the path of each device's driver library.
#include <optional>
#include <string>

#include "plat/Module.h"
#include "plat/Types.h"

constexpr int kMaxDevices = 16;
constexpr size_t kSerialNoChars = 257;
inline constexpr const char* kServiceName = "VarnelDrv";

// InterfaceType values.
constexpr plat::DWORD kInterfaceDio24 = 1;
constexpr plat::DWORD kInterfacePci6503 = 2;
constexpr plat::DWORD kInterfacePcmcia = 3;
constexpr plat::DWORD kInterfaceUsb = 4;

// Bit of the "Reserved" flags word that asks for real-time priority.
constexpr plat::DWORD kRealTimePriorityFlag = 0x10;

struct RegistryDevice {
    plat::DWORD BaseAddress = 0;
    plat::DWORD IRQ = 0;
    plat::DWORD ScanSizeBytes = 0;
    plat::DWORD Reserved = 0;
    plat::DWORD BusNumber = 0;
    plat::DWORD SlotNumber = 0;
    plat::DWORD InterfaceType = 0;
    plat::DWORD DioBaseAddress = 0;
    std::string SerialNo;
    std::string DriverPath;  // full path of the device's driver library
};

struct DeviceRegistry {
    plat::DWORD DeviceCount = 0;
    plat::DWORD NonpagedBufferSizeBytes = 0;
    plat::DWORD Reserved = 0;
    std::string ImagePath;
    bool ImagePathRegistered = false;  // false: ImagePath is the program folder's fallback
    RegistryDevice Devices[kMaxDevices];
};

// The three VrnReg entry points start-up uses, bound by ordinal.
struct VrnRegApi {
    using ReadRegistryDeviceNFn = int (*)(const char* service, plat::DWORD device, plat::DWORD* baseAddress,
                                          plat::DWORD* irq, plat::DWORD* scanSizeBytes, plat::DWORD* reserved,
                                          plat::DWORD* busNumber, plat::DWORD* slotNumber,
                                          plat::DWORD* interfaceType, plat::DWORD* dioBaseAddress,
                                          char* serialNo);
    using ReadRegistryParametersFn = int (*)(const char* service, plat::DWORD* deviceCount,
                                             plat::DWORD* nonpagedBufferSizeBytes, plat::DWORD* reserved);
    using ReadDriverFilenameFromRegistryFn = int (*)(const char* service, char* buffer);

    ReadRegistryDeviceNFn ReadRegistryDeviceN = nullptr;                        // ordinal 9
    ReadRegistryParametersFn ReadRegistryParameters = nullptr;                  // ordinal 10
    ReadDriverFilenameFromRegistryFn ReadDriverFilenameFromRegistry = nullptr;  // ordinal 12
};

// Loads "VrnReg" and binds the ordinals; nothing when the library or an ordinal is missing.
std::optional<VrnRegApi> BindVrnReg();

// Reads the registry into `registry`: 0 done, -2 no device installed (after "Registry Error: No devices
// installed."). A count above 16 is taken as 16. `programFolder` is the program's drive and folder, used when
// the service's image path cannot be read; `osCode` selects the library name.
int ReadDeviceRegistry(const VrnRegApi* api, int osCode, const std::string& programFolder,
                       DeviceRegistry& registry);

// Whether the installer's driver is there for the registered devices: its image path is registered, or the
// program folder that stands in for it holds device 0's folder. "Remove Driver" takes the image path and
// leaves the devices' values, which alone reach no driver.
bool DriverInstalled(const DeviceRegistry& registry);

// Card devices on the NT platform (code above 3) are served by the board driver library; USB units and
// every device on the 9x platform by VRN32.
bool UsesBoardLibrary(int osCode, plat::DWORD interfaceType);
// The same test for registered device `deviceNum` on the running platform (g_OsVersionCode).
bool ServedByVrn32(const DeviceRegistry& registry, int deviceNum);
// Whether registered device `deviceNum` is a USB unit; false for a number outside the registry.
bool IsUsbUnit(const DeviceRegistry& registry, int deviceNum);
// Whether registered device `deviceNum` is reached over the network: its network settings name the network
// method (IPMethod 1), as its driver takes them.
bool IsNetworkUnit(int deviceNum);

// "<drive><folder of imagePath>Device<n>\VRN32.DLL" (USB unit or 9x platform) or "...\VRN32NT.DLL".
std::string DriverLibraryPath(const std::string& imagePath, int device, plat::DWORD interfaceType,
                              int osCode);
