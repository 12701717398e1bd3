/*
 * Reads and writes a driver service's values below the Services key of HKEY_LOCAL_MACHINE. Calls
 * that touch the registry build their key path with ServiceKeyPath and close the key they opened
 * before they return. The device and parameter calls lay their arguments out as parallel rows of
 * names, types, data pointers and sizes for ReadValueTable or WriteValueTable, while the ImagePath
 * calls work on their single value directly. A read passes over rows it cannot use; a write stops
 * at the first row that fails. No state is kept between calls.
 */
#include "DeviceRegistry.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include <strings.h>

#include "plat/Registry.h"

namespace vrnreg {

using plat::DWORD;

// The functions below take the service name as an argument, and none of them falls back to this
// one.
const char kDriverServiceName[] = "VarnelDrv";

namespace {

// Counts the terminator, so a path may have 127 characters. The Services prefix takes 34 of them,
// which leaves 93 for the service name, the separator and the subkey.
constexpr size_t kKeyPathBytes = 128;
constexpr size_t kImagePathBytes = 257;
constexpr size_t kMaxImagePathChars = kImagePathBytes - 1;
constexpr char kServicesKey[] = "SYSTEM\\CurrentControlSet\\Services\\";

// The two fixed tables; each call copies them, so a call never sees another call's pointers.
constexpr const char* kDeviceNames[9] = {"BaseAddress", "IRQ",        "ScanSizeBytes", "Reserved",
                                         "BusNumber",   "SlotNumber", "InterfaceType", "DioBaseAddress",
                                         "SerialNo"};
constexpr DWORD kDeviceTypes[9] = {plat::REG_DWORD, plat::REG_DWORD, plat::REG_DWORD,
                                   plat::REG_DWORD, plat::REG_DWORD, plat::REG_DWORD,
                                   plat::REG_DWORD, plat::REG_DWORD, plat::REG_SZ};
// Must stay the index of SerialNo in both device tables: the rows before it are DWORDs, and this
// one alone carries text with a size of its own.
constexpr int kSerialRow = 8;
constexpr const char* kParameterNames[3] = {"DeviceCount", "NonpagedBufferSizeBytes", "Reserved"};
constexpr DWORD kParameterTypes[3] = {plat::REG_DWORD, plat::REG_DWORD, plat::REG_DWORD};

std::string DeviceSubkey(unsigned n) {
    return "Parameters\\Device" + std::to_string(n);
}

bool IsText(DWORD type) {
    return type == plat::REG_SZ || type == plat::REG_EXPAND_SZ;
}

// Both text types hold the same kind of data; every other type must match the row.
bool TypeFits(DWORD rowType, DWORD storedType) {
    return rowType == storedType || (IsText(rowType) && IsText(storedType));
}

// A reader ends a text at the size the registry reports, never trusting a stored terminator, and keeps
// the terminator inside the caller's buffer even when the value fills it.
void TerminateText(char* data, DWORD got, DWORD bufferSize) {
    // With a 257-byte buffer, 256 bytes read put the terminator at index 256. A value of 257 bytes
    // has its last byte overwritten instead.
    if (!data || bufferSize == 0) return;
    if (got < bufferSize) {
        data[got] = '\0';
    } else {
        data[bufferSize - 1] = '\0';
    }
}

}  // namespace

// Gives nothing for a null service name or a path that is too long, rather than a shortened path
// that would name another key. A null subkey means the service key itself; an empty one still adds
// the backslash.
std::optional<std::string> ServiceKeyPath(const char* serviceName, const char* subkey) {
    if (!serviceName) return {};
    std::string path = std::string(kServicesKey) + serviceName;
    if (subkey) path += std::string("\\") + subkey;
    if (path.size() >= kKeyPathBytes) return {};
    return path;
}

int ReadValueTable(const char* serviceName, const char* subkey, const char* const* names, DWORD* types,
                   void* const* data, DWORD* sizes, int count) {
    // Null tables are accepted only with a count of 0; the call then just tells whether the key
    // opens.
    if (count > 0 && (!names || !types || !data || !sizes)) return 0;
    std::optional<std::string> path = ServiceKeyPath(serviceName, subkey ? subkey : "");
    if (!path) return 0;
    plat::HKEY key = nullptr;
    if (plat::RegOpenKeyEx(plat::HKEY_LOCAL_MACHINE, path->c_str(), 0, plat::KEY_QUERY_VALUE, &key) !=
        plat::ERROR_SUCCESS) {
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        // A row whose value is missing, larger than its buffer or of another type fails alone: its preset
        // data, type and size stay as the caller set them.
        DWORD storedType = 0;
        DWORD storedSize = 0;
        // Without a data pointer the query reports only type and size, so both can be checked
        // before any bytes are fetched.
        if (plat::RegQueryValueEx(key, names[i], &storedType, nullptr, &storedSize) != plat::ERROR_SUCCESS)
            continue;
        // A row with a null data pointer skips the size test and receives just the stored type and
        // size.
        if (!TypeFits(types[i], storedType) || (data[i] && storedSize > sizes[i])) continue;
        if (data[i]) {
            // The value may change between the two queries. Fetching it into scratch memory and
            // testing the type again keeps the caller's buffer untouched if the second query no
            // longer fits.
            std::string scratch(storedSize, '\0');
            DWORD size = storedSize;
            if (plat::RegQueryValueEx(key, names[i], &storedType, scratch.data(), &size) !=
                    plat::ERROR_SUCCESS ||
                !TypeFits(types[i], storedType)) {
                continue;
            }
            storedSize = size;
            std::memcpy(data[i], scratch.data(), storedSize);
            if (IsText(storedType)) TerminateText(static_cast<char*>(data[i]), storedSize, sizes[i]);
        }
        types[i] = storedType;
        sizes[i] = storedSize;
    }
    // The result speaks for the key, not for the rows: it is 1 even when no row was found.
    return plat::RegCloseKey(key) == plat::ERROR_SUCCESS ? 1 : 0;
}

int WriteValueTable(const char* serviceName, const char* subkey, const char* const* names, const DWORD* types,
                    const void* const* data, const DWORD* sizes, int count) {
    if (count > 0 && (!names || !types || !data || !sizes)) return 0;
    std::optional<std::string> path = ServiceKeyPath(serviceName, subkey ? subkey : "");
    if (!path) return 0;
    plat::HKEY key = nullptr;
    // Creating opens the key if it already exists, so the same call serves the first write and
    // later ones.
    if (plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE, path->c_str(), plat::REG_OPTION_NON_VOLATILE,
                             plat::KEY_ALL_ACCESS, &key, nullptr) != plat::ERROR_SUCCESS) {
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        if (plat::RegSetValueEx(key, names[i], types[i], data[i], sizes[i]) != plat::ERROR_SUCCESS) {
            plat::RegCloseKey(key);
            return 0;  // rows before this one stay written
        }
    }
    // Success is reported only once the flush has succeeded; the result of closing is not
    // considered.
    int result = plat::RegFlushKey(key) == plat::ERROR_SUCCESS ? 1 : 0;
    plat::RegCloseKey(key);
    return result;
}

// The types and sizes filled in by the read are local and dropped, so the caller learns of a
// missing value only by its variable keeping the preset.
int ReadDeviceEntry(const char* serviceName, unsigned n, const DeviceRegistryEntry& entry) {
    DWORD types[9];
    DWORD sizes[9];
    void* data[9];
    for (int i = 0; i < 9; ++i) {
        types[i] = kDeviceTypes[i];
        sizes[i] = sizeof(DWORD);
        data[i] = i == kSerialRow ? static_cast<void*>(entry.serialNo) : entry.numbers[i];
    }
    // The loop gave each row the size of a DWORD; the text row needs the full size of the caller's
    // buffer.
    sizes[kSerialRow] = kSerialNoBytes;
    return ReadValueTable(serviceName, DeviceSubkey(n).c_str(), kDeviceNames, types, data, sizes, 9);
}

int WriteDeviceEntry(const char* serviceName, unsigned n, const DWORD (&numbers)[8], const char* serialNo) {
    // Checked before the key is opened, so a null serial number leaves the eight numbers unwritten
    // as well.
    if (!serialNo) return 0;
    DWORD types[9];
    DWORD sizes[9];
    const void* data[9];
    for (int i = 0; i < 9; ++i) {
        types[i] = kDeviceTypes[i];
        sizes[i] = sizeof(DWORD);
        data[i] = i == kSerialRow ? static_cast<const void*>(serialNo) : &numbers[i];
    }
    // The length leaves out the terminator: "A123" is stored as 4 bytes. On reading, TerminateText
    // puts the terminator back at index 4.
    sizes[kSerialRow] = static_cast<DWORD>(std::strlen(serialNo));
    return WriteValueTable(serviceName, DeviceSubkey(n).c_str(), kDeviceNames, types, data, sizes, 9);
}

// The pointers must come in the order of kParameterNames: device count, buffer size, reserved.
int ReadDriverParameters(const char* serviceName, DWORD* const (&values)[3]) {
    DWORD types[3];
    DWORD sizes[3];
    void* data[3];
    for (int i = 0; i < 3; ++i) {
        types[i] = kParameterTypes[i];
        sizes[i] = sizeof(DWORD);
        data[i] = values[i];
    }
    return ReadValueTable(serviceName, "Parameters", kParameterNames, types, data, sizes, 3);
}

int WriteDriverParameters(const char* serviceName, const DWORD (&values)[3]) {
    DWORD types[3];
    DWORD sizes[3];
    const void* data[3];
    for (int i = 0; i < 3; ++i) {
        types[i] = kParameterTypes[i];
        sizes[i] = sizeof(DWORD);
        data[i] = &values[i];
    }
    return WriteValueTable(serviceName, "Parameters", kParameterNames, types, data, sizes, 3);
}

// Compares the text with the spelling of each allowed port instead of parsing it, so "3F0" gives
// 0x3F0, while "305" and "0x300" give the default. A caller cannot tell that default from a real
// "310".
DWORD PortFromHexText(const char* text) {
    constexpr DWORD kFirstPort = 0x200;
    constexpr DWORD kLastPort = 0x3F0;
    constexpr DWORD kPortStep = 0x10;
    constexpr DWORD kDefaultPort = 0x310;
    if (!text) return kDefaultPort;
    for (DWORD port = kFirstPort; port <= kLastPort; port += kPortStep) {
        // Three hex digits and the terminator; no port up to 0x3F0 needs more.
        char form[4];
        std::snprintf(form, sizeof form, "%x", port);
        if (strcasecmp(form, text) == 0) return port;
    }
    return kDefaultPort;
}

std::optional<std::string> ReadDriverFilename(const char* serviceName) {
    std::optional<std::string> path = ServiceKeyPath(serviceName, nullptr);
    if (!path) return {};
    plat::HKEY key = nullptr;
    if (plat::RegOpenKeyEx(plat::HKEY_LOCAL_MACHINE, path->c_str(), 0, plat::KEY_QUERY_VALUE, &key) !=
        plat::ERROR_SUCCESS) {
        return {};
    }
    char buffer[kImagePathBytes];
    // In: the room in the buffer; out: the bytes stored. A value longer than 257 bytes makes the
    // query fail, and the function gives nothing.
    DWORD size = sizeof buffer;
    DWORD type = 0;
    plat::LONG rc = plat::RegQueryValueEx(key, "ImagePath", &type, buffer, &size);
    plat::RegCloseKey(key);
    if (rc != plat::ERROR_SUCCESS) return {};
    TerminateText(buffer, size, sizeof buffer);
    std::string text(buffer);
    // Begin at the drive letter, so an NT object prefix ("\??\") in front of it is dropped.
    size_t colon = text.find(':');
    if (colon != std::string::npos && colon > 0) text.erase(0, colon - 1);
    return text;
}

std::optional<std::string> DeviceDllFolder(const char* serviceName, int n) {
    std::optional<std::string> file = ReadDriverFilename(serviceName);
    if (!file) return {};
    // Drive and folder of the Windows path as stored; file name and extension are dropped.
    std::string_view path = *file;
    const bool hasDrive = path.size() >= 2 && path[1] == ':';
    const std::string drive = hasDrive ? file->substr(0, 2) : std::string();
    if (hasDrive) path.remove_prefix(2);
    size_t lastSeparator = path.find_last_of("\\/");
    // Keeps the separator itself. "C:\drv\x.sys" with n = 2 splits into "C:" and "\drv\", giving
    // "C:\drv\Device2\". Without a separator, the device folder follows the drive directly.
    std::string dir =
        lastSeparator == std::string_view::npos ? "" : std::string(path.substr(0, lastSeparator + 1));
    return drive + dir + "Device" + std::to_string(n) + "\\";
}

int WriteDriverFilename(const char* serviceName, const char* driverPath) {
    if (!driverPath) return 0;
    size_t length = std::strlen(driverPath);
    // Readers take ImagePath into 257 bytes; a longer path could never be read back.
    if (length > kMaxImagePathChars) return 0;
    std::optional<std::string> path = ServiceKeyPath(serviceName, nullptr);
    if (!path) return 0;
    plat::HKEY key = nullptr;
    if (plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE, path->c_str(), plat::REG_OPTION_NON_VOLATILE,
                             plat::KEY_ALL_ACCESS, &key, nullptr) != plat::ERROR_SUCCESS) {
        return 0;
    }
    // The size includes the terminator, so the longest path accepted, 256 characters, exactly
    // fills the reader's 257 bytes. The flush runs only if the value was set.
    int result = plat::RegSetValueEx(key, "ImagePath", plat::REG_EXPAND_SZ, driverPath,
                                     static_cast<DWORD>(length + 1)) == plat::ERROR_SUCCESS &&
                         plat::RegFlushKey(key) == plat::ERROR_SUCCESS
                     ? 1
                     : 0;
    plat::RegCloseKey(key);
    return result;
}

// Deletes the ImagePath value alone and leaves the service key in place. It opens the key and
// never creates it, so a service without a key gives 0, as does a key without the value.
int RemoveDriverFilename(const char* serviceName) {
    std::optional<std::string> path = ServiceKeyPath(serviceName, nullptr);
    if (!path) return 0;
    plat::HKEY key = nullptr;
    if (plat::RegOpenKeyEx(plat::HKEY_LOCAL_MACHINE, path->c_str(), 0, plat::KEY_ALL_ACCESS, &key) !=
        plat::ERROR_SUCCESS) {
        return 0;
    }
    int result = plat::RegDeleteValue(key, "ImagePath") == plat::ERROR_SUCCESS &&
                         plat::RegFlushKey(key) == plat::ERROR_SUCCESS
                     ? 1
                     : 0;
    plat::RegCloseKey(key);
    return result;
}

}  // namespace vrnreg
