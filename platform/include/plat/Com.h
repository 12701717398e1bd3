#pragma once
// A small COM-like object model: reference-counted interfaces with QueryInterface / AddRef / Release, GUIDs,
// HRESULTs, in-process servers registered under HKEY_CLASSES_ROOT (kept as HKLM\SOFTWARE\Classes, as Windows
// merges it) and created by class id or ProgID, their libraries loaded through the module loader.
// Automation types (BSTR, VARIANT, SAFEARRAY, IDispatch, error info) are in Automation.h.
#include <cstdint>
#include <string>

#include "plat/Registry.h"
#include "plat/Types.h"

namespace plat {

using HRESULT = int32_t;
using ULONG = uint32_t;
using SCODE = int32_t;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}
constexpr HRESULT MakeFailure(uint32_t code) {
    return static_cast<HRESULT>(code);
}
// Win32 error code as an HRESULT of the Win32 facility.
constexpr HRESULT HRESULT_FROM_WIN32(uint32_t error) {
    return static_cast<HRESULT>(error) <= 0 ? static_cast<HRESULT>(error)
                                            : MakeFailure((error & 0xFFFFu) | 0x80070000u);
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeFailure(0x80004001);
constexpr HRESULT E_NOINTERFACE = MakeFailure(0x80004002);
constexpr HRESULT E_POINTER = MakeFailure(0x80004003);
constexpr HRESULT E_FAIL = MakeFailure(0x80004005);
constexpr HRESULT E_UNEXPECTED = MakeFailure(0x8000FFFF);
constexpr HRESULT E_OUTOFMEMORY = MakeFailure(0x8007000E);
constexpr HRESULT E_INVALIDARG = MakeFailure(0x80070057);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeFailure(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeFailure(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeFailure(0x80040154);
constexpr HRESULT REGDB_E_WRITEREGDB = MakeFailure(0x80040151);
constexpr HRESULT CO_E_NOTINITIALIZED = MakeFailure(0x800401F0);
constexpr HRESULT CO_E_CLASSSTRING = MakeFailure(0x800401F3);
constexpr HRESULT CO_E_DLLNOTFOUND = MakeFailure(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = MakeFailure(0x800401F9);
constexpr HRESULT MK_E_UNAVAILABLE = MakeFailure(0x800401E3);
constexpr HRESULT SELFREG_E_TYPELIB = MakeFailure(0x80040200);
constexpr HRESULT SELFREG_E_CLASS = MakeFailure(0x80040201);

struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0, Data3 = 0;
    uint8_t Data4[8] = {};
    bool operator==(const GUID&) const = default;
};
using IID = GUID;
using CLSID = GUID;

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case, as the registry holds it.
std::string GuidToString(const GUID& guid);
// Accepts that form in either case; false for anything else.
bool GuidFromString(const std::string& text, GUID* guid);

inline constexpr GUID IID_NULL{};
inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct IUnknown {
    virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

  protected:
    ~IUnknown() = default;  // objects are destroyed by their last Release, never through an interface
};

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

  protected:
    ~IClassFactory() = default;
};

// Exports of an in-process server, bound by these names.
using DllGetClassObjectFn = HRESULT (*)(const CLSID& clsid, const IID& iid, void** object);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

// Per-thread initialisation: S_OK the first time on a thread, S_FALSE after. The last CoUninitialize of a
// thread frees the server libraries that no longer hold objects.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();

// HKEY_CLASSES_ROOT, created when missing; close the key with RegCloseKey.
LONG OpenClassesRoot(DWORD access, HKEY* result);

// Class id of "<ProgID>\CLSID"; REGDB_E_CLASSNOTREG / CO_E_CLASSSTRING when it is missing or malformed.
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);

// Loads the library named by "CLSID\{...}\InprocServer32" (kept loaded until it may unload) and asks its
// DllGetClassObject. Needs CoInitialize on the calling thread.
HRESULT CoGetClassObject(const CLSID& clsid, DWORD context, void* reserved, const IID& iid, void** object);
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD context, const IID& iid, void** object);
// Frees every loaded server library whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

// Running objects, one per class id in this process. A strong registration holds a reference.
constexpr DWORD ACTIVEOBJECT_STRONG = 0;
constexpr DWORD ACTIVEOBJECT_WEAK = 1;
HRESULT RegisterActiveObject(IUnknown* object, const CLSID& clsid, DWORD flags, DWORD* cookie);
HRESULT RevokeActiveObject(DWORD cookie, void* reserved);
// MK_E_UNAVAILABLE when no object of the class is registered.
HRESULT GetActiveObject(const CLSID& clsid, void* reserved, IUnknown** object);

}  // namespace plat
