// The exported entry points: argument checks only, the work is in DeviceRegistry and DriverService.
#include <cstring>

#include "DeviceRegistry.h"
#include "DriverService.h"
#include "OsKind.h"
#include "VrnReg.h"

using plat::DWORD;

// The reason is ignored, so each call works out the kind afresh. It has to be set before the
// service functions run, because they do nothing while it is 0. On Windows a zero return at
// process attach would make the load fail.
PLAT_EXPORT plat::BOOL DllMain(void* /*module*/, DWORD /*reason*/, void* /*reserved*/) {
    vrnreg::UpdateOsKind();
    return 1;
}

// A program that links the library gets no DllMain call, so the kind is also worked out at load.
__attribute__((constructor)) static void AttachAtLoad() {
    vrnreg::UpdateOsKind();
}

PLAT_EXPORT const plat::OrdinalEntry* PlatOrdinalTable() {
    // The {0, nullptr} row ends the table, so a reader can walk it without a count; new rows
    // belong before it. The array is static, so the returned pointer stays valid after the call.
    static const plat::OrdinalEntry table[] = {
        {kOrdInstallDriver, "InstallDriver"},
        {kOrdRemoveDriver, "RemoveDriver"},
        {kOrdStartDriver, "StartDriver"},
        {kOrdStopDriver, "StopDriver"},
        {kOrdOpenDevice, "OpenDevice"},
        {kOrdWriteRegistryDeviceN, "WriteRegistryDeviceN"},
        {kOrdWriteRegistryParameters, "WriteRegistryParameters"},
        {kOrdReadRegistryDeviceN, "ReadRegistryDeviceN"},
        {kOrdReadRegistryParameters, "ReadRegistryParameters"},
        {kOrdConvertHexStrToDword, "ConvertHexStrToDword"},
        {kOrdReadDriverFilenameFromRegistry, "ReadDriverFilenameFromRegistry"},
        {kOrdConfigurePCMCIA, "ConfigurePCMCIA"},
        {kOrdUnConfigurePCMCIA, "UnConfigurePCMCIA"},
        {kOrdConfigureEventLogging, "ConfigureEventLogging"},
        {kOrdUnConfigureEventLogging, "UnConfigureEventLogging"},
        {kOrdWriteDriverFilenameToRegistry, "WriteDriverFilenameToRegistry"},
        {kOrdRemoveDriverFromRegistry, "RemoveDriverFromRegistry"},
        {kOrdRemoveLumo32FromRegistry, "RemoveLumo32FromRegistry"},
        {kOrdRemoveUsbDriverFromRegistry, "RemoveUsbDriverFromRegistry"},
        {kOrdGetDeviceDllPathFromRegistry, "GetDeviceDllPathFromRegistry"},
        {kOrdReadArbitrary, "ReadArbitrary"},
        {kOrdWriteArbitrary, "WriteArbitrary"},
        {0, nullptr},
    };
    return table;
}

// Gives the stored kind without querying the system. 0 means that the version is unknown or not
// worked out yet.
PLAT_EXPORT int GetOsKind() {
    return vrnreg::CurrentOsKind();
}

// The manager handle stays the caller's: it is used here but not closed.
PLAT_EXPORT int InstallDriver(plat::SC_HANDLE manager, const char* serviceName, const char* displayName,
                              const char* driverPath) {
    return vrnreg::InstallService(manager, serviceName, displayName, driverPath);
}

PLAT_EXPORT int RemoveDriver(plat::SC_HANDLE manager, const char* serviceName) {
    return vrnreg::RemoveService(manager, serviceName);
}

PLAT_EXPORT int StartDriver(plat::SC_HANDLE manager, const char* serviceName) {
    return vrnreg::StartKernelService(manager, serviceName);
}

PLAT_EXPORT int StopDriver(plat::SC_HANDLE manager, const char* serviceName) {
    return vrnreg::StopKernelService(manager, serviceName);
}

PLAT_EXPORT int OpenDevice(const char* deviceName) {
    return vrnreg::TryOpenDevice(deviceName);
}

PLAT_EXPORT int WriteRegistryDeviceN(const char* serviceName, unsigned n, DWORD baseAddress, DWORD irq,
                                     DWORD scanSizeBytes, DWORD reserved, DWORD busNumber, DWORD slotNumber,
                                     DWORD interfaceType, DWORD dioBaseAddress, const char* serialNo) {
    // The order must match DeviceRegistryEntry::numbers, since the values are told apart by
    // position alone: numbers[1] is the IRQ and numbers[7] the DIO base address.
    const DWORD numbers[8] = {baseAddress, irq,        scanSizeBytes, reserved,
                              busNumber,   slotNumber, interfaceType, dioBaseAddress};
    return vrnreg::WriteDeviceEntry(serviceName, n, numbers, serialNo);
}

PLAT_EXPORT int WriteRegistryParameters(const char* serviceName, DWORD deviceCount,
                                        DWORD nonpagedBufferSizeBytes, DWORD reserved) {
    // Position decides which value is which, so this order has to stay the same as in
    // ReadRegistryParameters.
    const DWORD values[3] = {deviceCount, nonpagedBufferSizeBytes, reserved};
    return vrnreg::WriteDriverParameters(serviceName, values);
}

// Values missing from the registry leave the caller's variables as they were, so callers preset
// them with defaults. serialNo must have room for kSerialNoBytes, which is 257 bytes.
PLAT_EXPORT int ReadRegistryDeviceN(const char* serviceName, unsigned n, DWORD* baseAddress, DWORD* irq,
                                    DWORD* scanSizeBytes, DWORD* reserved, DWORD* busNumber,
                                    DWORD* slotNumber, DWORD* interfaceType, DWORD* dioBaseAddress,
                                    char* serialNo) {
    vrnreg::DeviceRegistryEntry entry{
        {baseAddress, irq, scanSizeBytes, reserved, busNumber, slotNumber, interfaceType, dioBaseAddress},
        serialNo};
    // All nine pointers are needed even when the caller wants a single value; one null gives 0
    // before the registry is read, so no variable is changed.
    for (DWORD* p : entry.numbers) {
        if (!p) return 0;
    }
    if (!serialNo) return 0;
    return vrnreg::ReadDeviceEntry(serviceName, n, entry);
}

PLAT_EXPORT int ReadRegistryParameters(const char* serviceName, DWORD* deviceCount,
                                       DWORD* nonpagedBufferSizeBytes, DWORD* reserved) {
    if (!deviceCount || !nonpagedBufferSizeBytes || !reserved) return 0;
    DWORD* const values[3] = {deviceCount, nonpagedBufferSizeBytes, reserved};
    return vrnreg::ReadDriverParameters(serviceName, values);
}

// There is no error result: text that is not an accepted port, null included, comes back as 0x310,
// the same number as for "310".
PLAT_EXPORT DWORD ConvertHexStrToDword(const char* text) {
    return vrnreg::PortFromHexText(text);
}

// No buffer size is passed, so out must hold 257 bytes, for up to 256 characters and the
// terminator. On failure out is not touched.
PLAT_EXPORT int ReadDriverFilenameFromRegistry(const char* serviceName, char* out) {
    if (!out) return 0;
    std::optional<std::string> file = vrnreg::ReadDriverFilename(serviceName);
    if (!file) return 0;
    std::memcpy(out, file->c_str(), file->size() + 1);  // at most 256 characters by construction
    return 1;
}

PLAT_EXPORT int ConfigurePCMCIA(int* restartNeeded) {
    return vrnreg::ConfigurePcmciaCard(restartNeeded);
}

PLAT_EXPORT int UnConfigurePCMCIA() {
    return vrnreg::UnConfigurePcmciaCard();
}

// The ImagePath of the VarnelDrv service must be written first, for instance with
// WriteDriverFilenameToRegistry, because the message file path is built from it.
PLAT_EXPORT int ConfigureEventLogging() {
    return vrnreg::RegisterEventSource();
}

PLAT_EXPORT int UnConfigureEventLogging() {
    return vrnreg::UnregisterEventSource();
}

PLAT_EXPORT int WriteDriverFilenameToRegistry(const char* serviceName, const char* driverPath) {
    return vrnreg::WriteDriverFilename(serviceName, driverPath);
}

// Takes away the ImagePath value; a second call finds none and gives 0.
PLAT_EXPORT int RemoveDriverFromRegistry(const char* serviceName) {
    return vrnreg::RemoveDriverFilename(serviceName);
}

PLAT_EXPORT int RemoveLumo32FromRegistry() {
    return vrnreg::RemoveRecentFileEntry();
}

PLAT_EXPORT int RemoveUsbDriverFromRegistry() {
    return vrnreg::RemoveOldUsbEnumeration();
}

PLAT_EXPORT int GetDeviceDllPathFromRegistry(const char* serviceName, char* out, int n) {
    if (!out) return 0;
    std::optional<std::string> folder = vrnreg::DeviceDllFolder(serviceName, n);
    // The + 1 counts the terminator. A folder text of 259 characters still fits; one of 260 is
    // refused and out stays as it was.
    if (!folder || folder->size() + 1 > static_cast<size_t>(kVrnRegDllPathBytes)) return 0;
    std::memcpy(out, folder->c_str(), folder->size() + 1);
    return 1;
}

// types and sizes are input and output: a row that is read can come back with another type, so set
// both arrays again before reusing a table.
PLAT_EXPORT int ReadArbitrary(const char* serviceName, const char* subkey, const char* const* names,
                              DWORD* types, void* const* data, DWORD* sizes, int count) {
    return vrnreg::ReadValueTable(serviceName, subkey, names, types, data, sizes, count);
}

// Rows are written in order and the first failure ends the call with 0, while the rows before it
// stay written.
PLAT_EXPORT int WriteArbitrary(const char* serviceName, const char* subkey, const char* const* names,
                               const DWORD* types, const void* const* data, const DWORD* sizes, int count) {
    return vrnreg::WriteValueTable(serviceName, subkey, names, types, data, sizes, count);
}
