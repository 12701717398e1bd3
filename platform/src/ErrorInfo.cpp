// Error objects and the thread's error slot.
#include "plat/Automation.h"

#include <atomic>
#include <new>
#include <string>

namespace plat {

namespace {

// One object behind two interfaces: it is filled through ICreateErrorInfo and read through
// IErrorInfo, and one reference count serves both.
class ErrorObject final : public IErrorInfo, public ICreateErrorInfo {
  public:
    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (!object) return E_POINTER;
        // IUnknown is answered with the same base each time, because COM compares those pointers
        // to tell whether two interfaces belong to one object.
        if (iid == IID_IUnknown || iid == IID_IErrorInfo) {
            *object = static_cast<IErrorInfo*>(this);
        } else if (iid == IID_ICreateErrorInfo) {
            *object = static_cast<ICreateErrorInfo*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // Kept in a local because no member may be read after the delete.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT GetGUID(GUID* guid) override {
        if (!guid) return E_INVALIDARG;
        *guid = guid_;
        return S_OK;
    }
    HRESULT GetSource(BSTR* source) override { return Hand(source_, source); }
    HRESULT GetDescription(BSTR* description) override { return Hand(description_, description); }

    HRESULT SetGUID(const GUID& guid) override {
        guid_ = guid;
        return S_OK;
    }
    HRESULT SetSource(LPCOLESTR source) override { return Keep(source, &source_); }
    HRESULT SetDescription(LPCOLESTR description) override { return Keep(description, &description_); }

  private:
    // Gives out a newly allocated string, which the caller has to free; the stored text is
    // unaffected.
    static HRESULT Hand(const std::u16string& text, BSTR* out) {
        if (!out) return E_INVALIDARG;
        *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    // Null is stored as an empty text. The exception is turned into a result code here, since none
    // may cross a COM interface.
    static HRESULT Keep(LPCOLESTR text, std::u16string* into) {
        try {
            *into = text ? text : u"";
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    // Starts at 1, the creator's reference, so CreateErrorInfo adds none.
    std::atomic<ULONG> refs_{1};
    GUID guid_;
    std::u16string source_, description_;
};

// Released when the thread ends.
struct ErrorSlot {
    // The slot owns one reference to what it holds.
    IErrorInfo* info = nullptr;
    ~ErrorSlot() {
        if (info) info->Release();
    }
};
thread_local ErrorSlot errorSlot;

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
    if (!info) return E_INVALIDARG;
    auto* object = new (std::nothrow) ErrorObject;
    *info = object;
    return object ? S_OK : E_OUTOFMEMORY;
}

HRESULT SetErrorInfo(ULONG /*reserved*/, IErrorInfo* info) {
    // Taken before the old object is released, so setting the same object again cannot destroy it.
    // Null just empties the slot.
    if (info) info->AddRef();
    IErrorInfo* old = errorSlot.info;
    errorSlot.info = info;
    // Released last, when the slot already holds its new value.
    if (old) old->Release();
    return S_OK;
}

HRESULT GetErrorInfo(ULONG /*reserved*/, IErrorInfo** info) {
    if (!info) return E_INVALIDARG;
    *info = errorSlot.info;
    // The slot's reference passes to the caller, hence no AddRef. A second call finds the slot
    // empty and returns S_FALSE with null.
    errorSlot.info = nullptr;
    return *info ? S_OK : S_FALSE;
}

}  // namespace plat
