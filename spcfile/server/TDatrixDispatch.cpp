// The IDispatch face of ITDatrix: names to dispatch ids, and Invoke, which coerces the arguments to the
// member's types, calls the vtable member and turns a failure into an exception with the error object's text.
#include <strings.h>

#include <vector>

#include "TDatrix.h"

namespace datrix {

using namespace plat;

namespace {

struct MemberName {
    const char* name;
    DISPID id;
};

// The ids must agree with the case labels in CallMethod and CallProperty and with the range in
// IsMethodId. Properties hold 0x01 to 0x2d plus 0x7d and 0x7e, methods 0x65 to 0x7c. A name added
// here without a matching case resolves, but then fails in Invoke with DISP_E_MEMBERNOTFOUND.
constexpr MemberName kMembers[] = {
    {"Comment", 0x01},
    {"Date", 0x02},
    {"TechniqueLabel", 0x03},
    {"TechniqueType", 0x04},
    {"FileType", 0x05},
    {"FirstPoint", 0x06},
    {"LastPoint", 0x07},
    {"LogBinary", 0x08},
    {"LogBinarySize", 0x09},
    {"LogDisk", 0x0a},
    {"LogDiskSize", 0x0b},
    {"LogText", 0x0c},
    {"LogTextSize", 0x0d},
    {"Method", 0x0e},
    {"ModificationBitmask", 0x0f},
    {"NumPoints", 0x10},
    {"NumScans", 0x11},
    {"NumSubfiles", 0x12},
    {"PeakPoint", 0x13},
    {"Resolution", 0x14},
    {"Source", 0x15},
    {"Spare", 0x16},
    {"SubFileIndex", 0x17},
    {"WIncrement", 0x18},
    {"WLabel", 0x19},
    {"WNumPlanes", 0x1a},
    {"WPlaneValue", 0x1b},
    {"WType", 0x1c},
    {"XCustomLabel", 0x1d},
    {"XLabel", 0x1e},
    {"XPoints", 0x1f},
    {"XType", 0x20},
    {"YCustomLabel", 0x21},
    {"YLabel", 0x22},
    {"YPoints", 0x23},
    {"YPrecision", 0x24},
    {"YType", 0x25},
    {"ZCustomLabel", 0x26},
    {"ZEnd", 0x27},
    {"ZIncrement", 0x28},
    {"ZIncrementType", 0x29},
    {"ZIncrementTypeDefault", 0x2a},
    {"ZLabel", 0x2b},
    {"ZStart", 0x2c},
    {"ZType", 0x2d},
    {"AddPoints", 0x65},
    {"AddSubFile", 0x66},
    {"AppendLogKey", 0x67},
    {"AppendLogLine", 0x68},
    {"CreateSpc", 0x69},
    {"DetermineTechnique", 0x6a},
    {"GetLogKey", 0x6b},
    {"GetLogLine", 0x6c},
    {"OpenBlob", 0x6d},
    {"OpenFile", 0x6e},
    {"SaveBlob", 0x6f},
    {"SaveFile", 0x70},
    {"GetTechniqueTypeString", 0x71},
    {"GetXTypeString", 0x72},
    {"GetYTypeString", 0x73},
    {"GetWarningCount", 0x74},
    {"GetWarningCode", 0x75},
    {"GetWarningString", 0x76},
    {"GetYMinMax", 0x77},
    {"OpenFromClipboard", 0x78},
    {"SaveToClipboard", 0x79},
    {"OpenBlobWithCheck", 0x7a},
    {"OpenFileWithCheck", 0x7b},
    {"OpenFromClipboardWithCheck", 0x7c},
    {"IntegrityKey", 0x7d},
    {"SpcVersion", 0x7e},
};

// The Store overloads tag a VARIANT with the type that matches the C++ value. They overwrite the
// target without freeing what it held, so it has to go through VariantInit or VariantClear first.
void Store(VARIANT* v, LONG x) {
    v->vt = VT_I4;
    v->lVal = x;
}
void Store(VARIANT* v, int16_t x) {
    v->vt = VT_I2;
    v->iVal = x;
}
void Store(VARIANT* v, float x) {
    v->vt = VT_R4;
    v->fltVal = x;
}
void Store(VARIANT* v, double x) {
    v->vt = VT_R8;
    v->dblVal = x;
}
// The string is not copied. The VARIANT takes it over, and the source variable must not be freed
// afterwards.
void Store(VARIANT* v, BSTR x) {
    v->vt = VT_BSTR;
    v->bstrVal = x;
}
// A plain structure copy: a string or array inside passes to the target together with the duty to
// clear it.
void Store(VARIANT* v, const VARIANT& x) {
    *v = x;
}

// Gives the VARTYPE that an argument is coerced to or, for an [out] argument, matched against.
// Types not listed fall through to VT_VARIANT, so a new parameter type needs a line here, a Store
// overload and a line in Call::In.
template <class T>
constexpr VARTYPE TypeOf() {
    if constexpr (std::is_same_v<T, LONG>) return VT_I4;
    if constexpr (std::is_same_v<T, int16_t>) return VT_I2;
    if constexpr (std::is_same_v<T, float>) return VT_R4;
    if constexpr (std::is_same_v<T, double>) return VT_R8;
    if constexpr (std::is_same_v<T, BSTR>) return VT_BSTR;
    return VT_VARIANT;
}

// An [out] argument: a reference to a value of the member's type, or to a VARIANT that receives it.
template <class T>
class OutArg {
  public:
    // Accepts two forms without converting between types. For a BSTR parameter, VT_BYREF | VT_BSTR
    // lets the member write straight into the caller's variable, while VT_BYREF | VT_VARIANT
    // collects the value in local_ first. A reference to a VT_I4 for a float parameter is a type
    // mismatch.
    HRESULT Bind(VARIANT* arg) {
        if (arg->vt == (VT_BYREF | TypeOf<T>()) && arg->pbVal) {
            ptr_ = reinterpret_cast<T*>(arg->pbVal);
        } else if (arg->vt == (VT_BYREF | VT_VARIANT) && arg->pvarVal) {
            // ptr_ goes on pointing at local_, so the caller's VARIANT keeps its old value until
            // Commit.
            variant_ = arg->pvarVal;
        } else {
            return DISP_E_TYPEMISMATCH;
        }
        return S_OK;
    }
    T* get() { return ptr_; }
    // Call this only after the member has succeeded. With a direct reference there is nothing to
    // do, because the value is already in place.
    void Commit() {
        if (!variant_) return;
        // Frees what the caller's VARIANT held, which Store would otherwise overwrite and leak.
        // After Store that VARIANT owns a BSTR taken from local_.
        VariantClear(variant_);
        Store(variant_, local_);
    }
    // A member that failed may have left nothing worth handing on.
    void Drop() {
        // Of the types used here only a BSTR owns memory, and local_ holds it only in the VARIANT
        // form. Call either Commit or Drop, not both: after Commit the string belongs to the
        // caller's VARIANT.
        if constexpr (std::is_same_v<T, BSTR>) {
            if (variant_) SysFreeString(local_);
        }
    }

  private:
    T local_{};
    // Points into the object itself, so a copied OutArg would still write to the original's
    // local_. Keep it a local variable and pass it by pointer.
    T* ptr_ = &local_;
    VARIANT* variant_ = nullptr;
};

// One Invoke: the positional arguments in their declared order, the value of a property put, the coerced
// copies that live until the call returns.
class Call {
  public:
    Call(ITDatrix* object, uint16_t flags, DISPPARAMS* params, VARIANT* result, UINT* argError)
        : object_(object), params_(params), result_(result), argError_(argError) {
        // A put flag wins over the others. A read also accepts DISPATCH_METHOD, because late-bound
        // callers often cannot tell a property from a method and set both flags.
        put_ = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
        get_ = !put_ && (flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD));
        // Methods insist on DISPATCH_METHOD: with DISPATCH_PROPERTYGET alone get_ is true, but
        // method_ stays false and Invoke refuses the call.
        method_ = !put_ && (flags & DISPATCH_METHOD);
    }
    // Releases the converted arguments, including each BSTR lent to a member, so those strings are
    // valid only while Invoke runs.
    ~Call() {
        for (VARIANT& v : coerced_) VariantClear(&v);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // Has to succeed before arguments are read or a property is put, since it fills positional_
    // and putValue_.
    HRESULT Prepare() {
        if (!params_) return E_INVALIDARG;
        if (params_->cArgs && !params_->rgvarg) return E_INVALIDARG;
        // Keeps the loop below within the array and guarantees that rgvarg[0] exists when a named
        // argument is announced.
        if (params_->cNamedArgs > params_->cArgs) return E_INVALIDARG;
        if (params_->cNamedArgs) {
            // The one named argument accepted is DISPID_PROPERTYPUT, the marker COM puts on the
            // new value of a property. A named argument on a read or a method call is refused.
            if (!put_ || params_->cNamedArgs != 1 || !params_->rgdispidNamedArgs ||
                params_->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) {
                return DISP_E_NONAMEDARGS;
            }
            // Named arguments stand at the front of rgvarg, so the single one is at index 0.
            putValue_ = &params_->rgvarg[0];
        } else if (put_) {
            return DISP_E_PARAMNOTOPTIONAL;
        }
        // COM stores arguments last to first, so walking down restores the declared order and
        // stops before the named ones. For a put of Spare, cArgs is 2 and cNamedArgs is 1: only
        // rgvarg[1], the index, is added, and rgvarg[0] remains the value.
        for (UINT i = params_->cArgs; i > params_->cNamedArgs; --i)
            positional_.push_back(&params_->rgvarg[i - 1]);
        // Each argument is coerced at most once, so this room is enough and the vector does not
        // grow during the call.
        coerced_.reserve(params_->cArgs);
        return S_OK;
    }

    // --- properties ---
    template <class T>
    HRESULT Get(HRESULT (ITDatrix::*getter)(T*)) {
        if (!get_) return DISP_E_MEMBERNOTFOUND;
        // Only properties without arguments come through here; LogText and Spare take one and are
        // handled by hand in CallProperty.
        if (!positional_.empty()) return DISP_E_BADPARAMCOUNT;
        T value{};
        const HRESULT hr = (object_->*getter)(&value);
        // Return takes over a BSTR or VARIANT the getter produced, so value must not be freed
        // here.
        if (SUCCEEDED(hr)) Return(value);
        return hr;
    }
    template <class T>
    HRESULT Put(HRESULT (ITDatrix::*putter)(T)) {
        if (!put_) return DISP_E_MEMBERNOTFOUND;
        if (!positional_.empty()) return DISP_E_BADPARAMCOUNT;
        T value{};
        // The putter runs only once the value has been converted, so a bad type leaves the object
        // untouched.
        if (const HRESULT hr = PutValue(&value); FAILED(hr)) return hr;
        return (object_->*putter)(value);
    }
    // The value of a put is the named argument, rgvarg[0].
    template <class T>
    HRESULT PutValue(T* out) {
        return In(putValue_, out, 0);
    }
    template <class T, class U>
    HRESULT Property(HRESULT (ITDatrix::*getter)(T*), HRESULT (ITDatrix::*putter)(U)) {
        // Each branch checks the flags again. A read-only property calls Get directly, where put_
        // has turned get_ off, so writing to it yields DISP_E_MEMBERNOTFOUND.
        return put_ ? Put(putter) : Get(getter);
    }
    bool IsPut() const { return put_; }
    bool IsGet() const { return get_; }
    bool IsMethod() const { return method_; }

    // --- arguments ---
    HRESULT Count(size_t n) const { return positional_.size() == n ? S_OK : DISP_E_BADPARAMCOUNT; }
    size_t Positional() const { return positional_.size(); }
    template <class T>
    HRESULT Arg(size_t pos, T* out) {
        // The position is not checked here, so Count must have passed before. The last argument of
        // In is the index in the reversed rgvarg, as COM expects in argError: with four arguments,
        // position 0 is reported as 3.
        return In(positional_[pos], out, static_cast<UINT>(params_->cArgs - 1 - pos));
    }
    // VARIANT_BOOL is a 16-bit integer, which Arg would convert as VT_I2. Asking for VT_BOOL turns
    // a VT_I4 of 1 into VARIANT_TRUE, which is -1, instead of leaving it 1.
    HRESULT Bool(size_t pos, VARIANT_BOOL* out) {
        VARIANT v;
        if (const HRESULT hr = Coerce(positional_[pos], VT_BOOL, &v, params_->cArgs - 1 - pos); FAILED(hr))
            return hr;
        *out = v.boolVal;
        return S_OK;
    }
    template <class T>
    HRESULT Out(size_t pos, OutArg<T>* out) {
        const HRESULT hr = out->Bind(positional_[pos]);
        // Bind does not know the argument's place, so the index for the caller is filled in here.
        if (FAILED(hr) && argError_) *argError_ = static_cast<UINT>(params_->cArgs - 1 - pos);
        return hr;
    }
    // An [out] argument the caller may leave out (missing, or not by reference).
    bool Given(size_t pos) const { return pos < positional_.size() && (positional_[pos]->vt & VT_BYREF); }
    // Hands the value to the caller or disposes of it. Either way ownership ends here, and the
    // calling case must not touch a BSTR or VARIANT afterwards.
    template <class T>
    void Return(T value) {
        if (result_) {
            VariantInit(result_);  // the caller hands an empty or uninitialised result
            Store(result_, value);
        } else if constexpr (std::is_same_v<T, BSTR>) {
            // The caller asked for no result, so nobody else would free the string.
            SysFreeString(value);
        } else if constexpr (std::is_same_v<T, VARIANT>) {
            VariantClear(&value);
        }
    }

    ITDatrix* object() { return object_; }

  private:
    HRESULT Coerce(VARIANT* arg, VARTYPE vt, VARIANT* out, UINT argIndex) {
        // The slot starts out empty and is registered before the conversion, so the destructor can
        // clear it whether or not the conversion works.
        coerced_.emplace_back();
        const HRESULT hr = VariantChangeType(&coerced_.back(), arg, 0, vt);
        if (FAILED(hr)) {
            if (argError_) *argError_ = argIndex;
            // Overflow and other conversion errors are all reported as a type mismatch: 70000
            // passed for an int16_t parameter gives DISP_E_TYPEMISMATCH. Only lack of memory keeps
            // its own code.
            return hr == E_OUTOFMEMORY ? hr : DISP_E_TYPEMISMATCH;
        }
        *out = coerced_.back();
        // out is a shallow copy whose contents stay owned by coerced_, so the receiver must not
        // clear it.
        return S_OK;
    }
    template <class T>
    HRESULT In(VARIANT* arg, T* out, UINT argIndex) {
        if constexpr (std::is_same_v<T, VARIANT>) {
            // A VARIANT parameter takes the argument as it is, read through one reference.
            *out = (arg->vt == (VT_BYREF | VT_VARIANT) && arg->pvarVal) ? *arg->pvarVal : *arg;
            // This copy is shallow and is not entered in coerced_, so strings and arrays in it
            // remain the caller's and are not freed here.
            return S_OK;
        } else {
            VARIANT v;
            if (const HRESULT hr = Coerce(arg, TypeOf<T>(), &v, argIndex); FAILED(hr)) return hr;
            if constexpr (std::is_same_v<T, LONG>) *out = v.lVal;
            if constexpr (std::is_same_v<T, int16_t>) *out = v.iVal;
            if constexpr (std::is_same_v<T, float>) *out = v.fltVal;
            if constexpr (std::is_same_v<T, double>) *out = v.dblVal;
            // The string is borrowed from coerced_ and lives until the Call is destroyed.
            if constexpr (std::is_same_v<T, BSTR>) *out = v.bstrVal;
            return S_OK;
        }
    }

    ITDatrix* object_;
    DISPPARAMS* params_;
    VARIANT* result_;
    UINT* argError_;
    bool put_ = false, get_ = false, method_ = false;
    VARIANT* putValue_ = nullptr;
    std::vector<VARIANT*> positional_;
    std::vector<VARIANT> coerced_;
};

// Leaves the enclosing function with the failure code. The do-while makes it a single statement,
// so it can follow an if without braces, as the DetermineTechnique case does.
#define TRY(expr)                                                \
    do {                                                         \
        if (const HRESULT hr_ = (expr); FAILED(hr_)) return hr_; \
    } while (0)

// Methods with plain [in] arguments and an optional [out, retval].
HRESULT CallMethod(Call& c, DISPID id) {
    ITDatrix* o = c.object();
    // Each case checks the number of arguments before reading them, because Arg and Out index the
    // list unchecked. The member is called only when all arguments fit, and results are handed
    // over only when it succeeds.
    switch (id) {
        case 0x65: {
            // Left unset on purpose to be filled by Arg, which passes VARIANTs through without
            // conversion. Both must be present, as Count accepts no omitted argument.
            VARIANT y, x;
            TRY(c.Count(2));
            TRY(c.Arg(0, &y));
            TRY(c.Arg(1, &x));
            return o->AddPoints(y, x);
        }
        case 0x66: {
            VARIANT y, x;
            float zStart, zEnd;
            TRY(c.Count(4));
            TRY(c.Arg(0, &y));
            TRY(c.Arg(1, &x));
            TRY(c.Arg(2, &zStart));
            TRY(c.Arg(3, &zEnd));
            return o->AddSubFile(y, x, zStart, zEnd);
        }
        case 0x67: {
            BSTR key, value;
            TRY(c.Count(2));
            TRY(c.Arg(0, &key));
            TRY(c.Arg(1, &value));
            return o->AppendLogKey(key, value);
        }
        case 0x68: {
            BSTR line;
            TRY(c.Count(1));
            TRY(c.Arg(0, &line));
            return o->AppendLogLine(line);
        }
        case 0x69: {
            LONG type;
            TRY(c.Count(1));
            TRY(c.Arg(0, &type));
            return o->CreateSpc(type);
        }
        case 0x6a: {
            // Zero or one argument is allowed here, so Count does not fit.
            if (c.Positional() > 1) return DISP_E_BADPARAMCOUNT;
            OutArg<BSTR> label;
            // An argument passed by value counts as not given: it is ignored and no label is
            // requested, rather than the call failing.
            const bool asked = c.Given(0);
            if (asked) TRY(c.Out(0, &label));
            LONG techId = 0;
            const HRESULT hr = o->DetermineTechnique(asked ? label.get() : nullptr, &techId);
            if (FAILED(hr)) return hr;
            if (asked) label.Commit();
            // The technique id is the return value, whether or not the label was asked for.
            c.Return(techId);
            return hr;
        }
        case 0x6b: {
            BSTR key;
            TRY(c.Count(1));
            TRY(c.Arg(0, &key));
            BSTR value = nullptr;
            const HRESULT hr = o->GetLogKey(key, &value);
            if (SUCCEEDED(hr)) c.Return(value);
            return hr;
        }
        case 0x6c: {
            LONG number;
            OutArg<BSTR> text;
            TRY(c.Count(2));
            TRY(c.Arg(0, &number));
            // Binding comes before the call, so a target of the wrong type is refused before any
            // line is read.
            TRY(c.Out(1, &text));
            LONG length = 0;
            const HRESULT hr = o->GetLogLine(number, text.get(), &length);
            if (FAILED(hr)) {
                // Frees a string the member may have set before failing, unless it went straight
                // into the caller's variable.
                text.Drop();
                return hr;
            }
            text.Commit();
            c.Return(length);
            return hr;
        }
        case 0x6d:
        case 0x7a: {
            VARIANT blob;
            TRY(c.Count(1));
            TRY(c.Arg(0, &blob));
            // The plain form has no result to return; the checked form passes its LONG back
            // through Return.
            if (id == 0x6d) return o->OpenBlob(blob);
            LONG result = 0;
            const HRESULT hr = o->OpenBlobWithCheck(blob, &result);
            if (SUCCEEDED(hr)) c.Return(result);
            return hr;
        }
        case 0x6e:
        case 0x7b: {
            BSTR path;
            TRY(c.Count(1));
            TRY(c.Arg(0, &path));
            if (id == 0x6e) return o->OpenFile(path);
            LONG result = 0;
            const HRESULT hr = o->OpenFileWithCheck(path, &result);
            if (SUCCEEDED(hr)) c.Return(result);
            return hr;
        }
        case 0x6f: {
            LONG index;
            TRY(c.Count(1));
            TRY(c.Arg(0, &index));
            VARIANT blob;
            const HRESULT hr = o->SaveBlob(index, &blob);
            if (SUCCEEDED(hr)) c.Return(blob);
            return hr;
        }
        case 0x70: {
            BSTR path;
            LONG index;
            TRY(c.Count(2));
            TRY(c.Arg(0, &path));
            TRY(c.Arg(1, &index));
            return o->SaveFile(path, index);
        }
        case 0x71: {
            LONG type;
            VARIANT_BOOL shortName;
            TRY(c.Count(2));
            TRY(c.Arg(0, &type));
            TRY(c.Bool(1, &shortName));
            BSTR text = nullptr;
            const HRESULT hr = o->GetTechniqueTypeString(type, shortName, &text);
            if (SUCCEEDED(hr)) c.Return(text);
            return hr;
        }
        case 0x72:
        case 0x73:
        case 0x76: {
            LONG code;
            TRY(c.Count(1));
            TRY(c.Arg(0, &code));
            BSTR text = nullptr;
            // These three lookups share one shape, a LONG in and a string out, and differ only in
            // the member called.
            const HRESULT hr = id == 0x72   ? o->GetXTypeString(code, &text)
                               : id == 0x73 ? o->GetYTypeString(code, &text)
                                            : o->GetWarningString(code, &text);
            if (SUCCEEDED(hr)) c.Return(text);
            return hr;
        }
        case 0x74: {
            TRY(c.Count(0));
            int16_t count = 0;
            const HRESULT hr = o->GetWarningCount(&count);
            if (SUCCEEDED(hr)) c.Return(count);
            return hr;
        }
        case 0x75: {
            int16_t index;
            TRY(c.Count(1));
            TRY(c.Arg(0, &index));
            LONG code = 0;
            const HRESULT hr = o->GetWarningCode(index, &code);
            if (SUCCEEDED(hr)) c.Return(code);
            return hr;
        }
        case 0x77: {
            double begin, end;
            OutArg<float> minY, maxY;
            TRY(c.Count(4));
            TRY(c.Arg(0, &begin));
            TRY(c.Arg(1, &end));
            // Both targets are bound before the call, so a bad second reference cannot leave the
            // first one filled alone.
            TRY(c.Out(2, &minY));
            TRY(c.Out(3, &maxY));
            const HRESULT hr = o->GetYMinMax(begin, end, minY.get(), maxY.get());
            if (SUCCEEDED(hr)) {
                minY.Commit();
                maxY.Commit();
            }
            return hr;
        }
        case 0x78:
            TRY(c.Count(0));
            return o->OpenFromClipboard();
        case 0x79: {
            LONG index;
            VARIANT_BOOL append;
            TRY(c.Count(2));
            TRY(c.Arg(0, &index));
            // Goes through Bool, not Arg, so that a nonzero number arrives as VARIANT_TRUE.
            TRY(c.Bool(1, &append));
            return o->SaveToClipboard(index, append);
        }
        case 0x7c: {
            TRY(c.Count(0));
            LONG result = 0;
            const HRESULT hr = o->OpenFromClipboardWithCheck(&result);
            if (SUCCEEDED(hr)) c.Return(result);
            return hr;
        }
        default:
            return DISP_E_MEMBERNOTFOUND;
    }
}

// Properties without arguments are given as member pointers, from which the templates deduce the
// value type and so the coercion. Those pointers call virtually, so late-bound and vtable callers
// run the same code.
HRESULT CallProperty(Call& c, DISPID id) {
    using T = ITDatrix;
    switch (id) {
        case 0x01:
            return c.Property(&T::get_Comment, &T::put_Comment);
        case 0x02:
            return c.Property(&T::get_Date, &T::put_Date);
        case 0x03:
            return c.Get(&T::get_TechniqueLabel);
        case 0x04:
            return c.Property(&T::get_TechniqueType, &T::put_TechniqueType);
        case 0x05:
            return c.Get(&T::get_FileType);
        case 0x06:
            return c.Property(&T::get_FirstPoint, &T::put_FirstPoint);
        case 0x07:
            return c.Property(&T::get_LastPoint, &T::put_LastPoint);
        case 0x08:
            return c.Property(&T::get_LogBinary, &T::put_LogBinary);
        case 0x09:
            return c.Get(&T::get_LogBinarySize);
        case 0x0a:
            return c.Property(&T::get_LogDisk, &T::put_LogDisk);
        case 0x0b:
            return c.Get(&T::get_LogDiskSize);
        case 0x0c: {
            // LogText has no putter, and since it bypasses Get it must refuse a put itself.
            if (!c.IsGet()) return DISP_E_MEMBERNOTFOUND;
            LONG fix;
            TRY(c.Count(1));
            TRY(c.Arg(0, &fix));
            BSTR text = nullptr;
            const HRESULT hr = c.object()->get_LogText(fix, &text);
            if (SUCCEEDED(hr)) c.Return(text);
            return hr;
        }
        case 0x0d:
            return c.Get(&T::get_LogTextSize);
        case 0x0e:
            return c.Property(&T::get_Method, &T::put_Method);
        case 0x0f:
            return c.Property(&T::get_ModificationBitmask, &T::put_ModificationBitmask);
        case 0x10:
            return c.Get(&T::get_NumPoints);
        case 0x11:
            return c.Property(&T::get_NumScans, &T::put_NumScans);
        case 0x12:
            return c.Get(&T::get_NumSubfiles);
        case 0x13:
            return c.Property(&T::get_PeakPoint, &T::put_PeakPoint);
        case 0x14:
            return c.Property(&T::get_Resolution, &T::put_Resolution);
        case 0x15:
            return c.Property(&T::get_Source, &T::put_Source);
        case 0x16: {
            LONG index;
            TRY(c.Count(1));
            TRY(c.Arg(0, &index));
            // The index was read from the positional list above and is the same for both
            // directions; only a put carries the value as well. A put with no index has already
            // failed in Count.
            if (c.IsPut()) {
                float value;
                TRY(c.PutValue(&value));
                return c.object()->put_Spare(index, value);
            }
            if (!c.IsGet()) return DISP_E_MEMBERNOTFOUND;
            float value = 0;
            const HRESULT hr = c.object()->get_Spare(index, &value);
            if (SUCCEEDED(hr)) c.Return(value);
            return hr;
        }
        case 0x17:
            return c.Property(&T::get_SubFileIndex, &T::put_SubFileIndex);
        case 0x18:
            return c.Property(&T::get_WIncrement, &T::put_WIncrement);
        case 0x19:
            return c.Get(&T::get_WLabel);
        case 0x1a:
            return c.Property(&T::get_WNumPlanes, &T::put_WNumPlanes);
        case 0x1b:
            return c.Property(&T::get_WPlaneValue, &T::put_WPlaneValue);
        case 0x1c:
            return c.Property(&T::get_WType, &T::put_WType);
        case 0x1d:
            return c.Property(&T::get_XCustomLabel, &T::put_XCustomLabel);
        case 0x1e:
            return c.Get(&T::get_XLabel);
        case 0x1f:
            return c.Get(&T::get_XPoints);
        case 0x20:
            return c.Property(&T::get_XType, &T::put_XType);
        case 0x21:
            return c.Property(&T::get_YCustomLabel, &T::put_YCustomLabel);
        case 0x22:
            return c.Get(&T::get_YLabel);
        case 0x23:
            return c.Get(&T::get_YPoints);
        case 0x24:
            return c.Get(&T::get_YPrecision);
        case 0x25:
            return c.Property(&T::get_YType, &T::put_YType);
        case 0x26:
            return c.Property(&T::get_ZCustomLabel, &T::put_ZCustomLabel);
        case 0x27:
            return c.Property(&T::get_ZEnd, &T::put_ZEnd);
        case 0x28:
            return c.Property(&T::get_ZIncrement, &T::put_ZIncrement);
        case 0x29:
            return c.Property(&T::get_ZIncrementType, &T::put_ZIncrementType);
        case 0x2a:
            return c.Property(&T::get_ZIncrementTypeDefault, &T::put_ZIncrementTypeDefault);
        case 0x2b:
            return c.Get(&T::get_ZLabel);
        case 0x2c:
            return c.Property(&T::get_ZStart, &T::put_ZStart);
        case 0x2d:
            return c.Property(&T::get_ZType, &T::put_ZType);
        // These two ids lie above the method range, which is why IsMethodId ends at 0x7c and lets
        // them through to here.
        case 0x7d:
            return c.Property(&T::get_IntegrityKey, &T::put_IntegrityKey);
        case 0x7e:
            return c.Get(&T::get_SpcVersion);
        default:
            return DISP_E_MEMBERNOTFOUND;
    }
}

// Both ends are inclusive: 0x65 is AddPoints and 0x7c is OpenFromClipboardWithCheck. Widen the
// range when adding a method, or its id is looked up among the properties and not found.
bool IsMethodId(DISPID id) {
    return id >= 0x65 && id <= 0x7c;
}

}  // namespace

// Zero tells the caller that no type information is offered, so it has to resolve names with
// GetIDsOfNames.
HRESULT CTDatrix::GetTypeInfoCount(UINT* count) {
    if (!count) return E_INVALIDARG;
    *count = 0;
    return S_OK;
}

HRESULT CTDatrix::GetTypeInfo(UINT /*index*/, LCID /*locale*/, ITypeInfo** info) {
    // Clears the output even though the call fails, so the caller is not left with a stray
    // pointer. No index is valid, as the count is zero.
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
}

HRESULT CTDatrix::GetIDsOfNames(const IID& iid, LPOLESTR* names, UINT count, LCID /*locale*/, DISPID* ids) {
    // COM reserves this parameter and requires IID_NULL, here as in Invoke.
    if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (!names || !ids || count == 0) return E_INVALIDARG;
    // Every slot gets a defined value first, so the caller can see which names were not resolved.
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    const std::string name = names[0] ? WideToAnsi(names[0]) : std::string();
    for (const auto& m : kMembers) {
        // The comparison ignores case, so "numpoints" finds NumPoints. Only names[0] is the
        // member; further names would be parameters. With count at 2 and a known member, ids[0] is
        // still set although the call returns DISP_E_UNKNOWNNAME.
        if (strcasecmp(m.name, name.c_str()) == 0) ids[0] = m.id;
    }
    // Arguments are passed by position only, so no parameter name is known.
    return ids[0] == DISPID_UNKNOWN || count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
}

HRESULT CTDatrix::Invoke(DISPID id, const IID& iid, LCID /*locale*/, uint16_t flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* excepInfo, UINT* argError) {
    if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    // Drops an error object left on this thread by earlier work, so the text fetched below does
    // not come from an unrelated call.
    SetErrorInfo(0, nullptr);
    Call call(this, flags, params, result, argError);
    // Malformed parameters are reported directly, not as an exception, since no member has run.
    if (const HRESULT hr = call.Prepare(); FAILED(hr)) return hr;
    HRESULT hr;
    if (IsMethodId(id)) {
        // A method id without DISPATCH_METHOD is refused before its arguments are looked at.
        hr = call.IsMethod() ? CallMethod(call, id) : DISP_E_MEMBERNOTFOUND;
    } else {
        hr = CallProperty(call, id);
    }
    // Codes from DISP_E_UNKNOWNINTERFACE to DISP_E_PARAMNOTOPTIONAL describe the call itself, such
    // as a wrong count or type, and go back unchanged. Other failures become an exception:
    // E_INVALIDARG from a member returns DISP_E_EXCEPTION with E_INVALIDARG in scode.
    if (SUCCEEDED(hr) || (hr >= DISP_E_UNKNOWNINTERFACE && hr <= DISP_E_PARAMNOTOPTIONAL)) return hr;
    // The member itself failed: the caller gets an exception carrying its result and text.
    IErrorInfo* info = nullptr;
    // Takes the error object off the thread and gives this function a reference to it. info stays
    // null when none was set, and the caller then gets only the code.
    GetErrorInfo(0, &info);
    if (excepInfo) {
        *excepInfo = EXCEPINFO{};
        excepInfo->scode = hr;
        if (info) {
            // The strings written into excepInfo become the caller's to free, as is usual for
            // EXCEPINFO.
            info->GetSource(&excepInfo->bstrSource);
            info->GetDescription(&excepInfo->bstrDescription);
        }
    }
    // Done even when the caller passed no excepInfo, because the reference was taken regardless.
    if (info) info->Release();
    return DISP_E_EXCEPTION;
}

}  // namespace datrix
