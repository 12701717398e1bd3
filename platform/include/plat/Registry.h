#pragma once
// Registry store: HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER kept as text files below $LUMO_HOME/registry.
// Key paths and value names compare case-insensitively. Every change is written through at once
// (temporary file + rename, under a file lock), so two processes writing at the same time lose nothing.
#include <functional>
#include <string>

#include "plat/Types.h"

namespace plat {

struct RegKeyObject;
using HKEY = RegKeyObject*;

extern HKEY const HKEY_LOCAL_MACHINE;
extern HKEY const HKEY_CURRENT_USER;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr DWORD KEY_QUERY_VALUE = 0x0001;
constexpr DWORD KEY_SET_VALUE = 0x0002;
constexpr DWORD KEY_CREATE_SUB_KEY = 0x0004;
constexpr DWORD KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr DWORD KEY_READ = 0x20019;
constexpr DWORD KEY_WRITE = 0x20006;
constexpr DWORD KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Same arguments and results as the Win32 calls. A key opened without KEY_SET_VALUE refuses writes with
// ERROR_ACCESS_DENIED. A query whose buffer is too small fails with ERROR_MORE_DATA, leaves the buffer as it
// was and reports the needed size; a null data pointer only reports type and size.
LONG RegOpenKeyEx(HKEY root, const char* subKey, DWORD options, DWORD access, HKEY* result);
LONG RegCreateKeyEx(HKEY root, const char* subKey, DWORD options, DWORD access, HKEY* result,
                    DWORD* disposition);
LONG RegQueryValueEx(HKEY key, const char* valueName, DWORD* type, void* data, DWORD* size);
LONG RegSetValueEx(HKEY key, const char* valueName, DWORD type, const void* data, DWORD size);
LONG RegDeleteValue(HKEY key, const char* valueName);
// Deletes a key that has no subkeys (ERROR_ACCESS_DENIED otherwise, as on NT). Calls on a handle of a key
// that has been deleted fail with ERROR_KEY_DELETED.
LONG RegDeleteKey(HKEY key, const char* subKey);
// Deletes a key with all its subkeys; a null or empty subKey empties the key itself and keeps it.
LONG RegDeleteTree(HKEY key, const char* subKey);
LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameSize);
LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* type, void* data,
                  DWORD* dataSize);
LONG RegFlushKey(HKEY key);
LONG RegCloseKey(HKEY key);

// Test hook: called before every value write and key creation with the key path and value name (empty for
// a key creation); returning true makes that operation fail with ERROR_WRITE_FAULT. Pass nullptr to clear.
// The key path is below its root ("SYSTEM\CurrentControlSet\..."); every RegCreateKeyEx call asks, whether
// or not the key exists already.
using RegistryFaultHook = std::function<bool(const std::string& keyPath, const std::string& valueName)>;
void SetRegistryFaultHook(RegistryFaultHook hook);

}  // namespace plat
