// Running objects: one table for the process, looked up by class id.
#include <map>
#include <mutex>

#include "plat/Com.h"

namespace plat {

namespace {

// A strong entry owns one reference to the object, given back by RevokeActiveObject. A weak one
// holds only the pointer, so its registrant must revoke it before the object dies.
struct ActiveEntry {
    CLSID clsid;
    IUnknown* object;
    bool strong;
};
std::mutex& ActiveMutex() {
    static std::mutex m;
    return m;
}
std::map<DWORD, ActiveEntry>& ActiveObjects() {
    static std::map<DWORD, ActiveEntry> objects;
    return objects;
}
DWORD nextCookie = 1;

}  // namespace

HRESULT RegisterActiveObject(IUnknown* object, const CLSID& clsid, DWORD flags, DWORD* cookie) {
    if (!object || !cookie) return E_INVALIDARG;
    const bool strong = !(flags & ACTIVEOBJECT_WEAK);
    if (strong) object->AddRef();
    std::lock_guard lock(ActiveMutex());
    *cookie = nextCookie++;
    ActiveObjects()[*cookie] = {clsid, object, strong};
    return S_OK;
}

HRESULT RevokeActiveObject(DWORD cookie, void* /*reserved*/) {
    ActiveEntry entry{};
    {
        std::lock_guard lock(ActiveMutex());
        auto it = ActiveObjects().find(cookie);
        if (it == ActiveObjects().end()) return E_INVALIDARG;
        entry = it->second;
        ActiveObjects().erase(it);
    }
    // Released after the lock is dropped: the last Release may run the object's own teardown, and
    // if that called back into this table, the non-recursive mutex would deadlock.
    if (entry.strong) entry.object->Release();
    return S_OK;
}

HRESULT GetActiveObject(const CLSID& clsid, void* /*reserved*/, IUnknown** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    IUnknown* found = nullptr;
    {
        std::lock_guard lock(ActiveMutex());
        // The map is ordered by cookie, so when several objects share a class id the one with the
        // lowest cookie is returned.
        for (const auto& [cookie, entry] : ActiveObjects()) {
            if (entry.clsid == clsid) {
                found = entry.object;
                found->AddRef();  // kept alive past the lock, which the object's own calls may need
                break;
            }
        }
    }
    if (!found) return MK_E_UNAVAILABLE;
    // On success QueryInterface takes the caller's own reference, so the temporary one from the
    // search is dropped whatever the result.
    const HRESULT hr = found->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(object));
    found->Release();
    return hr;
}

}  // namespace plat
