#pragma once
// What the prediction stand-ins share: a reference-counted IDispatch whose members are served by one
// Invoke of the derived class, the error texts a refused call hands back, and the server's registration.
#include <atomic>
#include <string>

#include "plat/Automation.h"
#include "plat/Registry.h"

namespace pls {

// Objects and factories alive in this library; it may unload at 0.
inline std::atomic<int>& LiveObjects() {
    static std::atomic<int> count{0};
    return count;
}

// One COM interface with its reference count; it counts among the library's live objects while it exists.
template <typename Interface, const plat::IID& InterfaceId>
class LiveObject : public Interface {
  public:
    LiveObject() { ++LiveObjects(); }
    LiveObject(const LiveObject&) = delete;
    LiveObject& operator=(const LiveObject&) = delete;

    plat::HRESULT QueryInterface(const plat::IID& iid, void** object) override {
        if (!object) return plat::E_POINTER;
        if (iid != plat::IID_IUnknown && iid != InterfaceId) {
            *object = nullptr;
            return plat::E_NOINTERFACE;
        }
        *object = static_cast<Interface*>(this);
        this->AddRef();
        return plat::S_OK;
    }
    plat::ULONG AddRef() override { return ++refs_; }
    plat::ULONG Release() override {
        const plat::ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

  protected:
    virtual ~LiveObject() { --LiveObjects(); }

  private:
    std::atomic<plat::ULONG> refs_{1};
};

class DispatchObject : public LiveObject<plat::IDispatch, plat::IID_IDispatch> {
  public:
    plat::HRESULT GetTypeInfoCount(plat::UINT* count) override {
        if (count) *count = 0;
        return plat::S_OK;
    }
    plat::HRESULT GetTypeInfo(plat::UINT, plat::LCID, plat::ITypeInfo**) override { return plat::E_NOTIMPL; }
    plat::HRESULT GetIDsOfNames(const plat::IID&, plat::LPOLESTR*, plat::UINT, plat::LCID,
                                plat::DISPID*) override {
        return plat::DISP_E_UNKNOWNNAME;
    }
};

// A refused call: DISP_E_EXCEPTION with the text in excepInfo (when the caller gave one).
inline plat::HRESULT Refuse(plat::EXCEPINFO* info, const char* source, const std::string& text) {
    if (info) {
        *info = plat::EXCEPINFO{};
        info->bstrSource = plat::AnsiToBstr(source);
        info->bstrDescription = plat::AnsiToBstr(text);
        info->scode = plat::E_FAIL;
    }
    return plat::DISP_E_EXCEPTION;
}

// A class factory for T, made by T::Create(iid, object).
template <typename T>
class ClassFactory final : public LiveObject<plat::IClassFactory, plat::IID_IClassFactory> {
  public:
    plat::HRESULT CreateInstance(plat::IUnknown* outer, const plat::IID& iid, void** object) override {
        if (!object) return plat::E_POINTER;
        *object = nullptr;
        if (outer) return plat::CLASS_E_NOAGGREGATION;
        T* made = new T;
        const plat::HRESULT hr = made->QueryInterface(iid, object);
        made->Release();
        return hr;
    }
    plat::HRESULT LockServer(plat::BOOL lock) override {
        lock ? ++LiveObjects() : --LiveObjects();
        return plat::S_OK;
    }

  private:
    ~ClassFactory() override = default;
};

template <typename T>
plat::HRESULT MakeFactory(const plat::IID& iid, void** object) {
    auto* factory = new ClassFactory<T>;
    const plat::HRESULT hr = factory->QueryInterface(iid, object);
    factory->Release();
    return hr;
}

// Writes "<progId>\CLSID" and "CLSID\{..}\InprocServer32" for the module at modulePath.
plat::HRESULT RegisterClass(const char* progId, const plat::CLSID& clsid, const char* description,
                            const std::string& modulePath);
plat::HRESULT UnregisterClass(const char* progId, const plat::CLSID& clsid);

// The i-th argument in declared order (DISPPARAMS keeps them last first); null when absent.
inline plat::VARIANT* Arg(plat::DISPPARAMS* params, plat::UINT i) {
    if (!params || i >= params->cArgs) return nullptr;
    return &params->rgvarg[params->cArgs - 1 - i];
}

}  // namespace pls
