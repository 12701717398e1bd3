/*
 * Creates objects from server libraries registered below the classes key. A ProgID leads through
 * the registry to a CLSID, the CLSID to a library path, and the library's class object to a
 * factory that makes the instance. Loaded libraries are kept in one process-wide table behind a
 * mutex, while initialisation is counted per thread and must come before class objects are asked
 * for. A library leaves the table once it reports that it can be unloaded.
 */
#include "plat/Com.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include "plat/Automation.h"
#include "plat/Module.h"

namespace plat {

namespace {

// Nested CoInitialize calls on one thread add up; each needs its own CoUninitialize.
thread_local int initCount = 0;

struct LoadedServer {
    HMODULE module = nullptr;
    DllGetClassObjectFn getClassObject = nullptr;
    DllCanUnloadNowFn canUnloadNow = nullptr;
};

// Recursive: a server's attach may create objects of another server.
std::recursive_mutex& ServerMutex() {
    static std::recursive_mutex m;
    return m;
}
// Keyed by the registered server path.
std::map<std::string, LoadedServer>& Servers() {
    static std::map<std::string, LoadedServer> servers;
    return servers;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // The unsigned cast is required: toupper is undefined for a negative char.
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
}

// Does not check the length, so the caller must make sure that at + digits lies within the text.
// The output is written only when all digits are valid.
bool ParseHex(const std::string& text, size_t at, size_t digits, uint64_t* out) {
    uint64_t v = 0;
    for (size_t i = 0; i < digits; ++i) {
        const int h = HexValue(text[at + i]);
        if (h < 0) return false;
        v = v * 16 + static_cast<uint64_t>(h);
    }
    *out = v;
    return true;
}

// The default value of a key below HKEY_CLASSES_ROOT, none when key or value is missing.
bool ReadClassesValue(const std::string& subKey, const char* valueName, std::string* value) {
    HKEY root = nullptr;
    if (OpenClassesRoot(KEY_READ, &root) != ERROR_SUCCESS) return false;
    HKEY key = nullptr;
    const LONG rc = RegOpenKeyEx(root, subKey.c_str(), 0, KEY_READ, &key);
    // The opened subkey does not depend on the root handle, so the root is closed before the
    // result is looked at, which covers both outcomes.
    RegCloseKey(root);
    if (rc != ERROR_SUCCESS) return false;
    DWORD type = 0, size = 0;
    // A null buffer asks for type and size only; a value that is not REG_SZ counts as missing.
    bool ok = RegQueryValueEx(key, valueName, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ;
    // The extra zero byte ends the string even when the stored value has no terminator.
    std::vector<char> data(size + 1, '\0');
    ok = ok && RegQueryValueEx(key, valueName, &type, data.data(), &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (ok) *value = data.data();
    return ok;
}

HRESULT ServerFor(const CLSID& clsid, LoadedServer* server) {
    std::string path;
    if (!ReadClassesValue("CLSID\\" + GuidToString(clsid) + "\\InprocServer32", nullptr, &path) ||
        path.empty()) {
        return REGDB_E_CLASSNOTREG;
    }
    // Held from lookup to insertion, so two threads asking for the same path cannot both load it.
    std::lock_guard lock(ServerMutex());
    auto it = Servers().find(path);
    if (it == Servers().end()) {
        LoadedServer loaded;
        loaded.module = LoadLibrary(path.c_str());
        if (!loaded.module) return CO_E_DLLNOTFOUND;
        loaded.getClassObject = GetProc<DllGetClassObjectFn>(loaded.module, "DllGetClassObject");
        // May be null: such a server still works, but CoFreeUnusedLibraries will keep it loaded.
        loaded.canUnloadNow = GetProc<DllCanUnloadNowFn>(loaded.module, "DllCanUnloadNow");
        if (!loaded.getClassObject) {
            FreeLibrary(loaded.module);
            return CO_E_ERRORINDLL;
        }
        it = Servers().emplace(path, loaded).first;
    }
    *server = it->second;
    return S_OK;
}

}  // namespace

std::string GuidToString(const GUID& g) {
    // The text takes 38 characters: 32 digits, 4 dashes and 2 braces, plus the terminator.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return buf;
}

// Accepts just the 38-character form with braces, in upper or lower case. The result is stored
// only when every digit has parsed, so a failure leaves the caller's value as it was.
bool GuidFromString(const std::string& text, GUID* guid) {
    if (!guid || text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' ||
        text[14] != '-' || text[19] != '-' || text[24] != '-') {
        return false;
    }
    GUID g;
    uint64_t v = 0;
    if (!ParseHex(text, 1, 8, &v)) return false;
    g.Data1 = static_cast<uint32_t>(v);
    if (!ParseHex(text, 10, 4, &v)) return false;
    g.Data2 = static_cast<uint16_t>(v);
    if (!ParseHex(text, 15, 4, &v)) return false;
    g.Data3 = static_cast<uint16_t>(v);
    // Positions of the last eight bytes; the step from 22 to 25 passes over the dash at 24.
    static constexpr size_t kByteAt[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (size_t i = 0; i < 8; ++i) {
        if (!ParseHex(text, kByteAt[i], 2, &v)) return false;
        g.Data4[i] = static_cast<uint8_t>(v);
    }
    *guid = g;
    return true;
}

HRESULT CoInitialize(void* /*reserved*/) {
    // S_FALSE is a success too: it says the thread was already initialised, and the call is
    // counted all the same.
    return initCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    // A surplus call is ignored, so the count cannot go negative and spoil a later CoInitialize.
    if (initCount == 0) return;
    // The count is the thread's own but the sweep covers the whole table, so servers used by other
    // threads stay only if they answer that they are busy.
    if (--initCount == 0) CoFreeUnusedLibraries();
}

LONG OpenClassesRoot(DWORD access, HKEY* result) {
    // Opened where it exists: creating needs a registry store that can be written, and reading the classes of
    // a read-only data root must not.
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes", 0, access, result) == ERROR_SUCCESS)
        return ERROR_SUCCESS;
    return RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes", REG_OPTION_NON_VOLATILE, access, result,
                          nullptr);
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
    if (!progId || !clsid) return E_INVALIDARG;
    const std::string name = WideToAnsi(progId);
    if (name.empty()) return CO_E_CLASSSTRING;
    std::string text;
    // A missing key means the class is not registered; a key whose text is no valid CLSID gives
    // CO_E_CLASSSTRING instead.
    if (!ReadClassesValue(name + "\\CLSID", nullptr, &text)) return REGDB_E_CLASSNOTREG;
    return GuidFromString(text, clsid) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT CoGetClassObject(const CLSID& clsid, DWORD context, void* /*reserved*/, const IID& iid,
                         void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (initCount == 0) return CO_E_NOTINITIALIZED;
    // Only in-process servers are supported, so a context without that bit fails as if the class
    // were unknown.
    if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    LoadedServer server;
    if (const HRESULT hr = ServerFor(clsid, &server); FAILED(hr)) return hr;
    return server.getClassObject(clsid, iid, object);
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD context, const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    IClassFactory* factory = nullptr;
    // Errors of the lookup and of the server pass through unchanged, with the caller's pointer
    // already null.
    const HRESULT hr =
        CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    const HRESULT created = factory->CreateInstance(outer, iid, object);
    // The factory served this one call; the instance has a reference of its own.
    factory->Release();
    return created;
}

void CoFreeUnusedLibraries() {
    std::vector<HMODULE> unload;
    {
        std::lock_guard lock(ServerMutex());
        for (auto it = Servers().begin(); it != Servers().end();) {
            if (!it->second.canUnloadNow || it->second.canUnloadNow() != S_OK) {
                ++it;
                continue;
            }
            // The entry is erased under the lock, but the library is freed after it, so the
            // library's detach code does not run with the table locked.
            unload.push_back(it->second.module);
            it = Servers().erase(it);
        }
    }
    for (HMODULE module : unload) FreeLibrary(module);
}

}  // namespace plat
