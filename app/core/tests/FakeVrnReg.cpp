/*
 * Stands in for the registry reading library with functions that work on the plat registry.
 * PrepareDeviceRegistry writes the service key, its Parameters key and one Device key per entry;
 * the readers handed out by FakeVrnReg then look up the same paths. Each reader returns 1 on
 * success and 0 when its key cannot be opened, so the registry has to be prepared first.
 */
#include "FakeVrnReg.h"

#include <cstring>

#include "plat/Registry.h"

namespace {

const std::string kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\";

void SetDword(plat::HKEY key, const char* name, plat::DWORD value) {
    plat::RegSetValueEx(key, name, plat::REG_DWORD, &value, sizeof value);
}

void SetText(plat::HKEY key, const char* name, const std::string& text) {
    // The stored size includes the terminating zero.
    plat::RegSetValueEx(key, name, plat::REG_SZ, text.c_str(), static_cast<plat::DWORD>(text.size() + 1));
}

plat::HKEY Open(const std::string& path) {
    plat::HKEY key = nullptr;
    return plat::RegOpenKeyEx(plat::HKEY_LOCAL_MACHINE, path.c_str(), 0, plat::KEY_READ, &key) ==
                   plat::ERROR_SUCCESS
               ? key
               : nullptr;
}

// Leaves *value as it was when the entry is absent or is not a DWORD, so the caller's initial
// value acts as the default.
void GetDword(plat::HKEY key, const char* name, plat::DWORD* value) {
    plat::DWORD type = 0, data = 0, size = sizeof data;
    if (plat::RegQueryValueEx(key, name, &type, &data, &size) == plat::ERROR_SUCCESS &&
        type == plat::REG_DWORD) {
        *value = data;
    }
}

// Success means only that the key was opened; a missing value is not reported.
int ReadParameters(const char* service, plat::DWORD* count, plat::DWORD* nonpaged, plat::DWORD* reserved) {
    plat::HKEY key = Open(kServiceKey + service + "\\Parameters");
    if (!key) return 0;
    GetDword(key, "DeviceCount", count);
    GetDword(key, "NonpagedBufferSizeBytes", nonpaged);
    GetDword(key, "Reserved", reserved);
    plat::RegCloseKey(key);
    return 1;
}

int ReadDevice(const char* service, plat::DWORD n, plat::DWORD* base, plat::DWORD* irq, plat::DWORD* scan,
               plat::DWORD* reserved, plat::DWORD* bus, plat::DWORD* slot, plat::DWORD* type,
               plat::DWORD* dio, char* serial) {
    plat::HKEY key = Open(kServiceKey + service + "\\Parameters\\Device" + std::to_string(n));
    if (!key) return 0;
    GetDword(key, "BaseAddress", base);
    GetDword(key, "IRQ", irq);
    GetDword(key, "ScanSizeBytes", scan);
    GetDword(key, "Reserved", reserved);
    GetDword(key, "BusNumber", bus);
    GetDword(key, "SlotNumber", slot);
    GetDword(key, "InterfaceType", type);
    GetDword(key, "DioBaseAddress", dio);
    // The caller's serial buffer must have room for 257 bytes, the size announced to the query.
    plat::DWORD valueType = 0, size = 257;
    plat::RegQueryValueEx(key, "SerialNo", &valueType, serial, &size);
    plat::RegCloseKey(key);
    return 1;
}

int ReadImagePath(const char* service, char* buffer) {
    plat::HKEY key = Open(kServiceKey + service);
    if (!key) return 0;
    char text[257] = {};
    // One byte less than the array is offered, so the last byte stays zero and the text is always
    // terminated.
    plat::DWORD type = 0, size = sizeof text - 1;
    plat::LONG rc = plat::RegQueryValueEx(key, "ImagePath", &type, text, &size);
    plat::RegCloseKey(key);
    if (rc != plat::ERROR_SUCCESS) return 0;
    const char* colon = std::strchr(text, ':');
    std::strcpy(buffer, colon && colon > text ? colon - 1 : text);
    return 1;
}

}  // namespace

void PrepareDeviceRegistry(plat::DWORD deviceCount, plat::DWORD reserved,
                           const std::vector<PreparedDevice>& devices, const std::string& imagePath) {
    std::string service = kServiceKey + kServiceName;
    plat::HKEY key = nullptr;
    plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE, service.c_str(), 0, plat::KEY_ALL_ACCESS, &key, nullptr);
    // An empty imagePath writes no ImagePath value. Otherwise the prefix added here is the one
    // ReadImagePath removes.
    if (!imagePath.empty()) SetText(key, "ImagePath", "\\??\\" + imagePath);
    plat::RegCloseKey(key);
    plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE, (service + "\\Parameters").c_str(), 0,
                         plat::KEY_ALL_ACCESS, &key, nullptr);
    SetDword(key, "DeviceCount", deviceCount);
    SetDword(key, "NonpagedBufferSizeBytes", 0x100000);
    SetDword(key, "Reserved", reserved);
    plat::RegCloseKey(key);
    // Key numbers follow the vector index. deviceCount is stored separately and need not equal the
    // number of entries.
    for (size_t n = 0; n < devices.size(); ++n) {
        plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE,
                             (service + "\\Parameters\\Device" + std::to_string(n)).c_str(), 0,
                             plat::KEY_ALL_ACCESS, &key, nullptr);
        // Only these three values are written, so ReadDevice leaves the caller's IRQ, scan size,
        // bus, slot and other numbers unchanged.
        SetDword(key, "BaseAddress", devices[n].BaseAddress);
        SetDword(key, "InterfaceType", devices[n].InterfaceType);
        SetText(key, "SerialNo", devices[n].SerialNo);
        plat::RegCloseKey(key);
    }
}

VrnRegApi FakeVrnReg() {
    VrnRegApi api;
    api.ReadRegistryDeviceN = ReadDevice;
    api.ReadRegistryParameters = ReadParameters;
    api.ReadDriverFilenameFromRegistry = ReadImagePath;
    return api;
}
