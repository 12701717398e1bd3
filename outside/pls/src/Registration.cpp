/*
 * Writes and removes the registry entries through which COM finds a class in this module.
 * RegisterClass links ProgID and class id in both directions and names the module's path, with
 * SetText doing each write; UnregisterClass deletes both trees.
 */
#include "DispatchObject.h"

namespace pls {

using namespace plat;

namespace {

bool SetText(HKEY root, const std::string& subKey, const char* valueName, const std::string& text) {
    HKEY key = nullptr;
    if (RegCreateKeyEx(root, subKey.c_str(), REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &key, nullptr) !=
        ERROR_SUCCESS) {
        return false;
    }
    // The size of a REG_SZ value includes the terminating zero, so "abc" is stored with 4 bytes.
    const LONG rc = RegSetValueEx(key, valueName, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

}  // namespace

HRESULT RegisterClass(const char* progId, const CLSID& clsid, const char* description,
                      const std::string& modulePath) {
    HKEY root = nullptr;
    if (OpenClassesRoot(KEY_ALL_ACCESS, &root) != ERROR_SUCCESS) return SELFREG_E_CLASS;
    const std::string id = GuidToString(clsid), classKey = "CLSID\\" + id;
    // The chain stops at the first failed write, and keys already written stay.
    const bool ok = SetText(root, progId, nullptr, description) &&
                    SetText(root, std::string(progId) + "\\CLSID", nullptr, id) &&
                    SetText(root, classKey, nullptr, description) &&
                    SetText(root, classKey + "\\ProgID", nullptr, progId) &&
                    SetText(root, classKey + "\\InprocServer32", nullptr, modulePath) &&
                    SetText(root, classKey + "\\InprocServer32", "ThreadingModel", "Apartment");
    RegCloseKey(root);
    return ok ? S_OK : SELFREG_E_CLASS;
}

HRESULT UnregisterClass(const char* progId, const CLSID& clsid) {
    HKEY root = nullptr;
    if (OpenClassesRoot(KEY_ALL_ACCESS, &root) != ERROR_SUCCESS) return SELFREG_E_CLASS;
    HRESULT hr = S_OK;
    for (const std::string& key : {std::string(progId), "CLSID\\" + GuidToString(clsid)}) {
        const LONG rc = RegDeleteTree(root, key.c_str());
        // A key that doesn't exist counts as removed, so unregistering twice succeeds. After
        // another failure the loop still tries the second key.
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) hr = SELFREG_E_CLASS;
    }
    RegCloseKey(root);
    return hr;
}

}  // namespace pls
