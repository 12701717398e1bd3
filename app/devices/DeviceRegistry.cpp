/*
 * Finds out which devices the board service has registered and which driver library serves each of
 * them. ReadDeviceRegistry fills the record through the entry points that BindVrnReg supplies: the
 * count first, then the image path, then each device's values, and from these the library paths.
 * DriverInstalled and IsUsbUnit answer from that record, so they mean something only once it is
 * filled. IsNetworkUnit instead opens the system registry on each call.
 */
#include "DeviceRegistry.h"

#include <filesystem>

#include "OsVersionCode.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/Registry.h"

namespace {

constexpr unsigned kOrdinalReadRegistryDeviceN = 9;
constexpr unsigned kOrdinalReadRegistryParameters = 10;
constexpr unsigned kOrdinalReadDriverFilename = 12;
constexpr size_t kRegistryTextChars = 257;

}  // namespace

std::optional<VrnRegApi> BindVrnReg() {
    // The static handle is set on the first call only. A failed load is remembered as well, so
    // later calls return nothing without trying again.
    static plat::HMODULE module = plat::LoadLibrary("VrnReg");
    if (!module) return std::nullopt;
    VrnRegApi api;
    api.ReadRegistryDeviceN = reinterpret_cast<VrnRegApi::ReadRegistryDeviceNFn>(
        plat::GetProcAddressByOrdinal(module, kOrdinalReadRegistryDeviceN));
    api.ReadRegistryParameters = reinterpret_cast<VrnRegApi::ReadRegistryParametersFn>(
        plat::GetProcAddressByOrdinal(module, kOrdinalReadRegistryParameters));
    api.ReadDriverFilenameFromRegistry = reinterpret_cast<VrnRegApi::ReadDriverFilenameFromRegistryFn>(
        plat::GetProcAddressByOrdinal(module, kOrdinalReadDriverFilename));
    // All three or nothing: ReadDeviceRegistry calls these pointers without testing them one by
    // one.
    if (!api.ReadRegistryDeviceN || !api.ReadRegistryParameters || !api.ReadDriverFilenameFromRegistry) {
        return std::nullopt;
    }
    return api;
}

bool DriverInstalled(const DeviceRegistry& registry) {
    if (registry.ImagePathRegistered) return true;
    // DriverPath is empty until ReadDeviceRegistry has built it, so that must run first. The
    // error_code overload makes a folder that cannot be examined count as absent instead of
    // throwing.
    const plat::PathParts library = plat::SplitPath(registry.Devices[0].DriverPath);
    std::error_code error;
    return std::filesystem::is_directory(plat::ResolvePath(library.drive + library.dir), error);
}

bool UsesBoardLibrary(int osCode, plat::DWORD interfaceType) {
    return osCode > 3 && interfaceType != kInterfaceUsb;
}

bool IsUsbUnit(const DeviceRegistry& registry, int deviceNum) {
    return deviceNum >= 0 && deviceNum < kMaxDevices &&
           registry.Devices[deviceNum].InterfaceType == kInterfaceUsb;
}

bool IsNetworkUnit(int deviceNum) {
    if (deviceNum < 0 || deviceNum >= kMaxDevices) return false;
    const std::string key =
        "SYSTEM\\CurrentControlSet\\Services\\VarnelDrv\\Parameters\\Device" + std::to_string(deviceNum);
    plat::HKEY handle = nullptr;
    if (plat::RegOpenKeyEx(plat::HKEY_LOCAL_MACHINE, key.c_str(), 0, plat::KEY_READ, &handle) !=
        plat::ERROR_SUCCESS)
        return false;
    plat::DWORD method = 0, type = 0, size = sizeof method;
    // The type is checked along with the result, so a value of another type under this name is not
    // taken for a number.
    const bool read = plat::RegQueryValueEx(handle, "IPMethod", &type, &method, &size) == plat::ERROR_SUCCESS &&
                      type == plat::REG_DWORD;
    plat::RegCloseKey(handle);
    return read && method == 1;
}

// For a registered device this is the opposite of UsesBoardLibrary. A number outside the registry
// still gives true when the platform code is 3 or less, and false above it.
bool ServedByVrn32(const DeviceRegistry& registry, int deviceNum) {
    return g_OsVersionCode <= 3 || IsUsbUnit(registry, deviceNum);
}

// Only the drive and folder of imagePath matter; its file name is dropped. With
// "C:\Vrn\Vrn32.dll", device 2 and a USB unit, the result is "C:\Vrn\Device2\VRN32.DLL".
std::string DriverLibraryPath(const std::string& imagePath, int device, plat::DWORD interfaceType,
                              int osCode) {
    plat::PathParts parts = plat::SplitPath(imagePath);
    std::string folder = parts.dir + "Device" + std::to_string(device) + "\\";
    const char* name = UsesBoardLibrary(osCode, interfaceType) ? "VRN32NT" : "VRN32";
    return plat::MakePath(parts.drive, folder, name, ".DLL");
}

int ReadDeviceRegistry(const VrnRegApi* api, int osCode, const std::string& programFolder,
                       DeviceRegistry& registry) {
    // Without VrnReg nothing can be read: the count stays as it was.
    if (api) {
        api->ReadRegistryParameters(kServiceName, &registry.DeviceCount, &registry.NonpagedBufferSizeBytes,
                                    &registry.Reserved);
    }
    // The call's own result is not looked at; a count of 0 is what marks a failed or empty read.
    if (!api || registry.DeviceCount == 0) {
        plat::MessageBox("Registry Error: No devices installed.", "ERROR", plat::MB_OK);
        return -2;
    }
    // Every per-device table holds 16 entries.
    if (registry.DeviceCount > static_cast<plat::DWORD>(kMaxDevices)) registry.DeviceCount = kMaxDevices;

    char image[kRegistryTextChars] = {};
    if (api->ReadDriverFilenameFromRegistry(kServiceName, image)) {
        // Ends the text inside the buffer even if the call filled it to the last character.
        image[kRegistryTextChars - 1] = '\0';
        registry.ImagePath = image;
        registry.ImagePathRegistered = true;
    } else {
        registry.ImagePath = programFolder + "Vrn32.dll";
    }

    for (plat::DWORD n = 0; n < registry.DeviceCount; ++n) {
        RegistryDevice& d = registry.Devices[n];
        char serial[kSerialNoChars] = {};
        // The buffer starts with the serial number already held, so a call that leaves it
        // untouched does not erase it. copy() adds no terminator; the zeroed array provides it.
        d.SerialNo.copy(serial, kSerialNoChars - 1);
        api->ReadRegistryDeviceN(kServiceName, n, &d.BaseAddress, &d.IRQ, &d.ScanSizeBytes, &d.Reserved,
                                 &d.BusNumber, &d.SlotNumber, &d.InterfaceType, &d.DioBaseAddress, serial);
        serial[kSerialNoChars - 1] = '\0';
        d.SerialNo = serial;
    }
    for (plat::DWORD n = 0; n < registry.DeviceCount; ++n) {
        RegistryDevice& d = registry.Devices[n];
        // Needs the interface type read above: with a platform code above 3, a USB unit takes
        // VRN32 and a card VRN32NT.
        d.DriverPath = DriverLibraryPath(registry.ImagePath, static_cast<int>(n), d.InterfaceType, osCode);
    }
    return 0;
}
