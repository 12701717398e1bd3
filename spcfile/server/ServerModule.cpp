/*
 * Hands out CTDatrix objects to COM clients and keeps the registry keys by which clients find
 * them. ServerGetClassObject makes a ClassFactory, whose CreateInstance passes the request on to
 * CTDatrix::Create. Factories add themselves to liveObjects and LockServer counts in serverLocks;
 * ServerCanUnloadNow allows unloading when both counters are zero. Registration is separate from
 * that path: ServerRegister writes the keys and ServerUnregister deletes them by their topmost
 * names, so a new top-level key in the one needs an entry in the other.
 */
#include "ServerModule.h"

#include <new>

#include "TDatrix.h"
#include "datrix/ITDatrix.h"
#include "plat/Registry.h"

namespace datrix {

using namespace plat;

namespace {

constexpr char kClassDescription[] = "TDatrix Class";
constexpr char kTypeLibraryName[] = "DatrixLib";
// Serves both as the key name below the library's GUID and as the interface's Version value; the
// two must agree for the library to be found.
constexpr char kTypeLibraryVersion[] = "1.0";

// Starts with one reference that belongs to its creator. The object deletes itself with the last
// Release, so it must be made with new.
class ClassFactory final : public IClassFactory {
  public:
    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid != IID_IUnknown && iid != IID_IClassFactory) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    // A client that holds nothing but a factory still keeps the module loaded through this count.
    ClassFactory() { ++liveObjects; }
    ~ClassFactory() { --liveObjects; }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // Kept in a local because refs_ is gone once the object has deleted itself.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return CTDatrix::Create(iid, object);
    }
    HRESULT LockServer(BOOL lock) override {
        if (lock) {
            ++serverLocks;
        } else if (serverLocks > 0) {
            // A surplus unlock is ignored; a count below zero would make ServerCanUnloadNow answer
            // S_FALSE.
            --serverLocks;
        }
        return S_OK;
    }

  private:
    std::atomic<ULONG> refs_{1};
};

// A null valueName means the key's default value. The key is opened or created first, so an empty
// default text still leaves the bare key behind, which is all that Programmable needs.
bool SetText(HKEY root, const std::string& subKey, const char* valueName, const std::string& text) {
    HKEY key = nullptr;
    if (RegCreateKeyEx(root, subKey.c_str(), REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &key, nullptr) !=
        ERROR_SUCCESS) {
        return false;
    }
    // The size of a REG_SZ value includes the terminating null: "1.0" is written as 4 bytes.
    const LONG rc = text.empty() && !valueName ? ERROR_SUCCESS
                                               : RegSetValueEx(key, valueName, REG_SZ, text.c_str(),
                                                               static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

// "/opt/lib/a.so" gives "/opt/lib"; a name without a slash gives an empty text, and SetText then
// leaves HELPDIR without a value.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

HRESULT ServerGetClassObject(const CLSID& clsid, const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_TDatrix) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) ClassFactory;
    if (!factory) return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(iid, object);
    // Drops the creator's reference. After a successful QueryInterface the caller's one remains;
    // after a refused interface this deletes the factory.
    factory->Release();
    return hr;
}

HRESULT ServerCanUnloadNow() {
    return liveObjects == 0 && serverLocks == 0 ? S_OK : S_FALSE;
}

HRESULT ServerRegister(const std::string& modulePath) {
    HKEY root = nullptr;
    if (OpenClassesRoot(KEY_ALL_ACCESS, &root) != ERROR_SUCCESS) return SELFREG_E_CLASS;
    const std::string clsid = GuidToString(CLSID_TDatrix), libid = GuidToString(LIBID_DatrixLib);
    const std::string classKey = std::string("CLSID\\") + clsid;
    const std::string progId = kTDatrixProgId, independent = kTDatrixVersionIndependentProgId;
    // The chain stops at the first refused key, and the keys written before it stay.
    bool ok = SetText(root, progId, nullptr, kClassDescription) &&
              SetText(root, progId + "\\CLSID", nullptr, clsid) &&
              SetText(root, independent, nullptr, kClassDescription) &&
              SetText(root, independent + "\\CLSID", nullptr, clsid) &&
              SetText(root, independent + "\\CurVer", nullptr, progId) &&
              SetText(root, classKey, nullptr, kClassDescription) &&
              SetText(root, classKey + "\\ProgID", nullptr, progId) &&
              SetText(root, classKey + "\\VersionIndependentProgID", nullptr, independent) &&
              SetText(root, classKey + "\\Programmable", nullptr, "") &&
              SetText(root, classKey + "\\InprocServer32", nullptr, modulePath) &&
              SetText(root, classKey + "\\InprocServer32", "ThreadingModel", "Apartment") &&
              SetText(root, classKey + "\\TypeLib", nullptr, libid);
    HRESULT hr = ok ? S_OK : SELFREG_E_CLASS;
    // The type library keys follow only a complete class registration, so the result tells which
    // half failed.
    if (ok) {
        const std::string libKey = "TypeLib\\" + libid + "\\" + kTypeLibraryVersion;
        const std::string interfaceKey = "Interface\\" + GuidToString(IID_ITDatrix);
        ok = SetText(root, libKey, nullptr, kTypeLibraryName) &&
             SetText(root, libKey + "\\0\\win32", nullptr, modulePath) &&
             SetText(root, libKey + "\\FLAGS", nullptr, "0") &&
             SetText(root, libKey + "\\HELPDIR", nullptr, FolderOf(modulePath)) &&
             SetText(root, interfaceKey, nullptr, "ITDatrix") &&
             SetText(root, interfaceKey + "\\TypeLib", nullptr, libid) &&
             SetText(root, interfaceKey + "\\TypeLib", "Version", kTypeLibraryVersion);
        if (!ok) hr = SELFREG_E_TYPELIB;
    }
    RegCloseKey(root);
    return hr;
}

HRESULT ServerUnregister() {
    HKEY root = nullptr;
    if (OpenClassesRoot(KEY_ALL_ACCESS, &root) != ERROR_SUCCESS) return SELFREG_E_CLASS;
    const std::string keys[] = {
        kTDatrixProgId,
        kTDatrixVersionIndependentProgId,
        "CLSID\\" + GuidToString(CLSID_TDatrix),
        "TypeLib\\" + GuidToString(LIBID_DatrixLib),
        "Interface\\" + GuidToString(IID_ITDatrix),
    };
    HRESULT hr = S_OK;
    for (const std::string& key : keys) {
        const LONG rc = RegDeleteTree(root, key.c_str());
        // A refused key is remembered but the loop goes on, so the other trees are still removed.
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) hr = SELFREG_E_CLASS;
    }
    RegCloseKey(root);
    return hr;
}

}  // namespace datrix
