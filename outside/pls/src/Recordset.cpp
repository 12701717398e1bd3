// "ADODB.Recordset": records of 22 variant fields, a cursor with BOF/EOF, the Fields collection and its
// Field objects. Fields and Field hold a reference on the recordset, so they stay valid while a caller
// keeps them.
#include "Recordset.h"

#include <array>
#include <vector>

#include "DispatchObject.h"
#include "plat/DllEntry.h"
#include "plat/Module.h"

namespace pls {

using namespace plat;

namespace {

constexpr const char* kSource = "ADODB.Recordset";

using Record = std::array<VARIANT, kRecordFields>;

// Frees the strings and references that the fields hold. The destructor and kRsClear call it
// before records go away.
void ClearRecord(Record& r) {
    for (VARIANT& v : r) VariantClear(&v);
}

HRESULT Boolean(VARIANT* result, bool value) {
    if (result) {
        VariantInit(result);
        result->vt = VT_BOOL;
        result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    }
    return S_OK;
}

HRESULT Long(VARIANT* result, LONG value) {
    if (result) {
        VariantInit(result);
        result->vt = VT_I4;
        result->lVal = value;
    }
    return S_OK;
}

// Takes over the reference passed in: it goes to the caller through result or, when no result is
// wanted, is released here so that the new object doesn't leak.
HRESULT Dispatch(VARIANT* result, IDispatch* object) {
    if (!result) {
        object->Release();
        return S_OK;
    }
    VariantInit(result);
    result->vt = VT_DISPATCH;
    result->pdispVal = object;  // the caller's reference
    return S_OK;
}

// Records in order of adding, plus a cursor. current_ is an index that may equal the number of
// records, which means past the last one. With no records it stays 0, and BOF and EOF are both
// true.
class Recordset final : public DispatchObject {
  public:
    ~Recordset() override {
        for (Record& r : records_) ClearRecord(r);
    }

    bool AtEnd() const { return current_ < 0 || current_ >= static_cast<int>(records_.size()); }
    // The pointer goes into records_, so AddNew or Clear can make it invalid. Fetch it anew in
    // each call and don't store it.
    Record* Current() { return AtEnd() ? nullptr : &records_[static_cast<size_t>(current_)]; }

    HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* info, UINT*) override;

  private:
    std::vector<Record> records_;
    int current_ = 0;
    bool countKnown_ = true;
};

// A field of whatever record is current, as a recordset's fields follow its cursor.
class Field final : public DispatchObject {
  public:
    // The index must lie within the record; Fields::Invoke checks it before creating a Field, and
    // Invoke uses it unchecked.
    Field(Recordset* owner, int index) : owner_(owner), index_(index) { owner_->AddRef(); }
    ~Field() override { owner_->Release(); }
    HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t flags, DISPPARAMS*, VARIANT* result, EXCEPINFO* info,
                   UINT*) override {
        if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
        // The record is looked up at every call, so a Field kept across MoveNext reads the new
        // record, and one kept past the end is refused.
        Record* r = owner_->Current();
        if (!r)
            return Refuse(info, kSource,
                          "Either BOF or EOF is True, or the current record has been deleted.");
        const VARIANT& v = (*r)[static_cast<size_t>(index_)];
        if (id == kFieldValue) {
            if (!result) return S_OK;
            // VariantCopy clears its target first, so the caller's possibly uninitialised result
            // has to be made empty before it.
            VariantInit(result);
            return VariantCopy(result, &v);
        }
        if (id == kFieldActualSize) return Long(result, ActualSize(v));
        return DISP_E_MEMBERNOTFOUND;
    }

  private:
    // Bytes the value holds; 0 for a field without data.
    static LONG ActualSize(const VARIANT& v) {
        switch (v.vt) {
            case VT_EMPTY:
            case VT_NULL:
                return 0;
            case VT_BSTR:
                // SysStringLen counts characters, not bytes: "abc" gives 3 * sizeof(OLECHAR),
                // without the terminator.
                return static_cast<LONG>(SysStringLen(v.bstrVal) * sizeof(OLECHAR));
            case VT_I2:
            case VT_BOOL:
                return 2;
            case VT_R8:
            case VT_DATE:
                return 8;
            // Covers VT_I4, the type RecordWriter::Long stores, along with other types not listed
            // above.
            default:
                return 4;
        }
    }
    Recordset* owner_;
    int index_;
};

class Fields final : public DispatchObject {
  public:
    explicit Fields(Recordset* owner) : owner_(owner) { owner_->AddRef(); }
    ~Fields() override { owner_->Release(); }
    HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* info, UINT*) override {
        if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
        if (id == kFieldsCount) return Long(result, kRecordFields);
        if (id != kFieldsItem) return DISP_E_MEMBERNOTFOUND;
        VARIANT* arg = Arg(params, 0);
        if (!arg) return DISP_E_BADPARAMCOUNT;
        VARIANT index;
        VariantInit(&index);
        // The index is converted, so a caller may pass other types than VT_I4. The range is
        // checked afterwards: 0 to 21 are accepted, 22 is refused.
        if (FAILED(VariantChangeType(&index, arg, 0, VT_I4))) return DISP_E_TYPEMISMATCH;
        if (index.lVal < 0 || index.lVal >= kRecordFields)
            return Refuse(
                info, kSource,
                "Item cannot be found in the collection corresponding to the requested name or ordinal.");
        // The Field takes its own reference on the recordset, so it doesn't depend on this Fields
        // object staying alive.
        return Dispatch(result, new Field(owner_, index.lVal));
    }

  private:
    Recordset* owner_;
};

// A break means that the member exists but was called in the wrong way, such as reading a method
// as a property; it ends in the same DISP_E_MEMBERNOTFOUND as an unknown id.
HRESULT Recordset::Invoke(DISPID id, const IID&, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                          EXCEPINFO* info, UINT*) {
    const bool get = flags & DISPATCH_PROPERTYGET, method = flags & DISPATCH_METHOD,
               put = flags & DISPATCH_PROPERTYPUT;
    const bool empty = records_.empty();
    switch (id) {
        case kRsFields:
            if (!get) break;
            return Dispatch(result, new Fields(this));
        case kRsBOF:
            if (!get) break;
            return Boolean(result, empty || current_ < 0);
        case kRsEOF:
            if (!get) break;
            return Boolean(result, empty || current_ >= static_cast<int>(records_.size()));
        case kRsRecordCount:
            if (!get) break;
            // -1 tells the caller that the number isn't known, so it has to walk to EOF instead of
            // counting.
            return Long(result, countKnown_ ? static_cast<LONG>(records_.size()) : -1);
        case kRsMoveFirst:
            if (!method) break;
            // Succeeds on an empty recordset too; EOF stays true there because 0 is not below the
            // size.
            current_ = 0;
            return S_OK;
        case kRsMoveNext:
            if (!method) break;
            // Stepping off the last record is allowed once: with two records the cursor goes from
            // 1 to 2 and EOF becomes true, and the next call is refused.
            if (current_ >= static_cast<int>(records_.size()))
                return Refuse(info, kSource,
                              "Either BOF or EOF is True, or the current record has been deleted.");
            ++current_;
            return S_OK;
        case kRsClear:
            if (!method) break;
            for (Record& r : records_) ClearRecord(r);
            records_.clear();
            current_ = 0;
            return S_OK;
        case kRsAddNew:
            if (!method) break;
            records_.emplace_back();
            // Fields start as VT_EMPTY, so those that a producer never sets read as empty with an
            // actual size of 0.
            for (VARIANT& v : records_.back()) VariantInit(&v);
            current_ = static_cast<int>(records_.size()) - 1;
            return S_OK;
        case kRsSetField: {
            if (!method) break;
            VARIANT* index = Arg(params, 0);
            VARIANT* value = Arg(params, 1);
            if (!index || !value) return DISP_E_BADPARAMCOUNT;
            // Unlike Fields::Invoke, this takes only VT_I4 and converts nothing; producers must
            // send exactly that type.
            if (index->vt != VT_I4) return DISP_E_TYPEMISMATCH;
            Record* r = Current();
            if (!r || index->lVal < 0 || index->lVal >= kRecordFields)
                return Refuse(info, kSource, "No current record or no such field.");
            VARIANT& field = (*r)[static_cast<size_t>(index->lVal)];
            // The old value is freed and a copy of the new one stored, so the producer keeps
            // ownership of its argument and may clear it after the call.
            VariantClear(&field);
            return VariantCopy(&field, value);
        }
        case kRsCountKnown:
            if (put) {
                VARIANT* value = Arg(params, 0);
                // Only a VT_BOOL is accepted. The setting belongs to the recordset, not to its
                // records, so kRsClear leaves it alone.
                if (!value || value->vt != VT_BOOL) return DISP_E_TYPEMISMATCH;
                countKnown_ = value->boolVal != VARIANT_FALSE;
                return S_OK;
            }
            if (get) return Boolean(result, countKnown_);
            break;
        default:
            return DISP_E_MEMBERNOTFOUND;
    }
    return DISP_E_MEMBERNOTFOUND;
}

}  // namespace

}  // namespace pls

using namespace plat;

PLAT_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) {
    // A null output pointer is refused before it is written to; after that every failure for an
    // unknown class leaves null behind.
    if (!object) return E_POINTER;
    *object = nullptr;
    if (clsid != pls::CLSID_Recordset) return CLASS_E_CLASSNOTAVAILABLE;
    return pls::MakeFactory<pls::Recordset>(iid, object);
}

PLAT_EXPORT HRESULT DllCanUnloadNow() {
    // Fields and Field objects contain code of this module as well, so a caller that still uses
    // one needs the module to stay loaded.
    return pls::LiveObjects() == 0 ? S_OK : S_FALSE;
}

PLAT_EXPORT HRESULT DllRegisterServer() {
    const std::string path = ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
    // Without the module's path there is nothing to put under InprocServer32, so no key is
    // written.
    if (path.empty()) return SELFREG_E_CLASS;
    return pls::RegisterClass(pls::kRecordsetProgId, pls::CLSID_Recordset, "ADODB.Recordset", path);
}

PLAT_EXPORT HRESULT DllUnregisterServer() {
    return pls::UnregisterClass(pls::kRecordsetProgId, pls::CLSID_Recordset);
}
