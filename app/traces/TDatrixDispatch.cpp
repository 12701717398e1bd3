/*
 * Drives the SPC library's automation object by late binding: each property or method becomes a
 * numbered call with its arguments packed into variants. Create must have succeeded first; without
 * an object, setters and methods do nothing and getters give zero or empty values. Get, Put and
 * Method handle that case and pass the rest to Invoke, the one place where the object is called
 * and its errors become exceptions. Arguments handed down this path are released there, while
 * results belong to the caller, mostly through Result.
 */
#include "TDatrixDispatch.h"

#include <algorithm>
#include <cstring>

#include "plat/Com.h"
#include "plat/Module.h"
#include "plat/NumberText.h"
#include "plat/Prompt.h"

using namespace plat;

namespace {

// These numbers are passed straight to the object without looking up names, so they must match the
// library's own dispatch ids.
enum : DISPID {
    kComment = 0x01,
    kDate = 0x02,
    kTechniqueType = 0x04,
    kFileType = 0x05,
    kFirstPoint = 0x06,
    kLastPoint = 0x07,
    kNumPoints = 0x10,
    kNumSubfiles = 0x12,
    kSource = 0x15,
    kSubFileIndex = 0x17,
    kXPoints = 0x1F,
    kXType = 0x20,
    kYPoints = 0x23,
    kYType = 0x25,
    kZEnd = 0x27,
    kZStart = 0x2C,
    kAddPoints = 0x65,
    kAddSubFile = 0x66,
    kAppendLogKey = 0x67,
    kAppendLogLine = 0x68,
    kCreateSpc = 0x69,
    kGetLogLine = 0x6C,
    kOpenFile = 0x6E,
    kSaveBlob = 0x6F,
    kSaveFile = 0x70,
    kOpenFileWithCheck = 0x7B,
    kIntegrityKey = 0x7D,
};

constexpr const char* kProgId = "datrixlib.TDatrix";
// The library's real file, and what to do here to have it registered again.
std::string UnavailableMessage() {
    return "Library " + plat::LibraryFile("DATRIXLIB.DLL") +
           " could not be accessed - SPC file format unavailable. Reinstall Lumo32: it registers the library "
           "when it starts.";
}

VARIANT Long(int32_t v) {
    VARIANT r;
    r.vt = VT_I4;
    r.lVal = v;
    return r;
}
VARIANT Double(double v) {
    VARIANT r;
    r.vt = VT_R8;
    r.dblVal = v;
    return r;
}
VARIANT Float(float v) {
    VARIANT r;
    r.vt = VT_R4;
    r.fltVal = v;
    return r;
}
// The string is allocated here and freed by the VariantClear at the end of the call it is passed
// to.
VARIANT Text(const std::string& s) {
    VARIANT r;
    r.vt = VT_BSTR;
    r.bstrVal = AnsiToBstr(s);
    return r;
}
// Copies the values into a new array, so the caller's buffer is not tied to the call. A count of
// zero or less gives an empty array.
VARIANT FloatArray(const float* values, int count) {
    VARIANT r;
    SAFEARRAY* a = SafeArrayCreateVector(VT_R4, 0, static_cast<ULONG>(std::max(count, 0)));
    if (!a) throw DatrixDispatchError("Out of memory.");
    void* data = nullptr;
    if (count > 0 && SUCCEEDED(SafeArrayAccessData(a, &data))) {
        std::memcpy(data, values, static_cast<size_t>(count) * sizeof(float));
        SafeArrayUnaccessData(a);
    }
    r.vt = VT_ARRAY | VT_R4;
    r.parray = a;
    return r;
}

// Owns a result variant.
struct Result {
    VARIANT v;
    Result() { VariantInit(&v); }
    ~Result() { VariantClear(&v); }
    // A copy would refer to the same string or array, and both destructors would then free it.
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
};

// Converts into a second variant and leaves the source for its owner to release. A value that
// cannot be converted counts as 0, so callers cannot tell it from a real 0.
int32_t AsLong(const VARIANT& v) {
    VARIANT c;
    VariantInit(&c);
    if (FAILED(VariantChangeType(&c, &v, 0, VT_I4))) return 0;
    return c.lVal;
}
double AsDouble(const VARIANT& v) {
    VARIANT c;
    VariantInit(&c);
    if (FAILED(VariantChangeType(&c, &v, 0, VT_R8))) return 0;
    return c.dblVal;
}
float AsFloat(const VARIANT& v) {
    VARIANT c;
    VariantInit(&c);
    if (FAILED(VariantChangeType(&c, &v, 0, VT_R4))) return 0;
    return c.fltVal;
}
std::string AsText(const VARIANT& v) {
    return v.vt == VT_BSTR ? BstrToAnsi(v.bstrVal) : std::string();
}

// A property's value converted, the variant released after.
template <class Convert>
auto Take(VARIANT v, Convert convert) {
    // Takes over the variant by plain assignment; the destructor clears it after convert has made
    // its own copy, and also if convert throws.
    Result r;
    r.v = v;
    return convert(r.v);
}

}  // namespace

CTDatrixDispatch::~CTDatrixDispatch() {
    if (dispatch_) dispatch_->Release();
}

// May be called again at any time, as an existing object is kept. An object that is already
// running is preferred; a new one is created in this process only when there is none or it offers
// no IDispatch.
bool CTDatrixDispatch::Create() {
    if (dispatch_) return true;
    CLSID clsid;
    const std::u16string progId = AnsiToWide(kProgId);
    if (FAILED(CLSIDFromProgID(progId.c_str(), &clsid))) {
        MessageBox(UnavailableMessage(), kApplicationName, MB_OK);
        return false;
    }
    IUnknown* running = nullptr;
    if (SUCCEEDED(GetActiveObject(clsid, nullptr, &running)) && running) {
        void* d = nullptr;
        // QueryInterface adds a reference of its own, so the one from GetActiveObject is released
        // below either way.
        if (SUCCEEDED(running->QueryInterface(IID_IDispatch, &d))) dispatch_ = static_cast<IDispatch*>(d);
        running->Release();
    }
    if (!dispatch_) {
        void* d = nullptr;
        if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, &d)) || !d) {
            MessageBox(UnavailableMessage(), kApplicationName, MB_OK);
            return false;
        }
        dispatch_ = static_cast<IDispatch*>(d);
    }
    return true;
}

// Needs dispatch_ to be set. Arguments come in call order and are released here whether the call
// succeeds or not, so callers must not clear them again.
void CTDatrixDispatch::Invoke(DISPID id, uint16_t flags, std::vector<VARIANT>& args, VARIANT* result) {
    // IDispatch expects the last argument first: SaveFile's path and index are passed as index,
    // path.
    std::reverse(args.begin(), args.end());
    // Automation requires the new value of a property put to be marked as a named argument with
    // this id; other calls pass none.
    DISPID named = DISPID_PROPERTYPUT;
    const bool put = flags == DISPATCH_PROPERTYPUT;
    DISPPARAMS params{args.data(), put ? &named : nullptr, static_cast<UINT>(args.size()), put ? 1u : 0u};
    EXCEPINFO ex;
    UINT argError = 0;
    // Receives a result the caller did not ask for, so that it is released as well.
    Result local;
    const HRESULT hr =
        dispatch_->Invoke(id, IID_NULL, 0, flags, &params, result ? result : &local.v, &ex, &argError);
    // Must come before the throws below, or a failed call would leak its strings and arrays.
    for (VARIANT& a : args) VariantClear(&a);
    if (hr == DISP_E_EXCEPTION) {
        // The description is copied before the three strings are freed, as they belong to the
        // caller once the call has failed. Without a description the message is the code, in the
        // form "Error 0x80004005".
        std::string text = BstrToAnsi(ex.bstrDescription);
        SysFreeString(ex.bstrSource);
        SysFreeString(ex.bstrDescription);
        SysFreeString(ex.bstrHelpFile);
        if (text.empty()) text = CrtFormat("Error 0x%08X", static_cast<unsigned>(ex.scode));
        throw DatrixDispatchError(text);
    }
    if (FAILED(hr)) throw DatrixDispatchError(CrtFormat("Error 0x%08X", static_cast<unsigned>(hr)));
}

// The caller owns the returned variant. Without an object it is empty, which the converters turn
// into 0 or an empty string.
VARIANT CTDatrixDispatch::Get(DISPID id) {
    VARIANT r;
    VariantInit(&r);
    if (!dispatch_) return r;
    std::vector<VARIANT> none;
    Invoke(id, DISPATCH_PROPERTYGET, none, &r);
    return r;
}

// Takes ownership of value, and releases it here when there is no object to pass it to.
void CTDatrixDispatch::Put(DISPID id, VARIANT value) {
    std::vector<VARIANT> args{value};
    if (!dispatch_) {
        VariantClear(&args[0]);
        return;
    }
    Invoke(id, DISPATCH_PROPERTYPUT, args, nullptr);
}

void CTDatrixDispatch::Method(DISPID id, std::vector<VARIANT> args, VARIANT* result) {
    if (!dispatch_) {
        for (VARIANT& a : args) VariantClear(&a);
        return;
    }
    Invoke(id, DISPATCH_METHOD, args, result);
}

std::string CTDatrixDispatch::GetComment() {
    return Take(Get(kComment), AsText);
}
void CTDatrixDispatch::SetComment(const std::string& text) {
    Put(kComment, Text(text));
}
DATE CTDatrixDispatch::GetDate() {
    Result r;
    r.v = Get(kDate);
    // Only a true date variant is accepted; other types give 0 and are not converted.
    return r.v.vt == VT_DATE ? r.v.date : 0;
}
void CTDatrixDispatch::SetDate(DATE date) {
    VARIANT v;
    v.vt = VT_DATE;
    v.date = date;
    Put(kDate, v);
}
void CTDatrixDispatch::SetTechniqueType(int32_t type) {
    Put(kTechniqueType, Long(type));
}
int32_t CTDatrixDispatch::GetFileType() {
    return Take(Get(kFileType), AsLong);
}
double CTDatrixDispatch::GetFirstPoint() {
    return Take(Get(kFirstPoint), AsDouble);
}
void CTDatrixDispatch::SetFirstPoint(double value) {
    Put(kFirstPoint, Double(value));
}
double CTDatrixDispatch::GetLastPoint() {
    return Take(Get(kLastPoint), AsDouble);
}
void CTDatrixDispatch::SetLastPoint(double value) {
    Put(kLastPoint, Double(value));
}
int32_t CTDatrixDispatch::GetNumPoints() {
    return Take(Get(kNumPoints), AsLong);
}
int32_t CTDatrixDispatch::GetNumSubfiles() {
    return Take(Get(kNumSubfiles), AsLong);
}
void CTDatrixDispatch::SetSubFileIndex(int32_t index) {
    Put(kSubFileIndex, Long(index));
}
float CTDatrixDispatch::GetZStart() {
    return Take(Get(kZStart), AsFloat);
}
float CTDatrixDispatch::GetZEnd() {
    return Take(Get(kZEnd), AsFloat);
}
std::string CTDatrixDispatch::GetSource() {
    return Take(Get(kSource), AsText);
}
void CTDatrixDispatch::SetSource(const std::string& text) {
    Put(kSource, Text(text));
}

// `expected` is an upper limit, not a promise: an array of 100 values gives 50 for expected = 50
// but only 100 for expected = 200. Callers must go by the size of the result, which is empty when
// the property holds no float array.
std::vector<float> CTDatrixDispatch::Floats(DISPID id, int expected) {
    Result r;
    r.v = Get(id);
    std::vector<float> out;
    if (r.v.vt != (VT_ARRAY | VT_R4) || !r.v.parray || expected <= 0) return out;
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(r.v.parray, 1, &lo);
    SafeArrayGetUBound(r.v.parray, 1, &hi);
    // Both bounds are inclusive, so 0 to 99 makes 100 values.
    const LONG have = hi - lo + 1;
    if (have <= 0) return out;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(r.v.parray, &data))) return out;
    const float* values = static_cast<const float*>(data);
    out.assign(values, values + std::min<LONG>(have, expected));
    SafeArrayUnaccessData(r.v.parray);
    return out;
}

std::vector<float> CTDatrixDispatch::GetXPoints(int expected) {
    return Floats(kXPoints, expected);
}
std::vector<float> CTDatrixDispatch::GetYPoints(int expected) {
    return Floats(kYPoints, expected);
}
int32_t CTDatrixDispatch::GetXType() {
    return Take(Get(kXType), AsLong);
}
void CTDatrixDispatch::SetXType(int32_t type) {
    Put(kXType, Long(type));
}
int32_t CTDatrixDispatch::GetYType() {
    return Take(Get(kYType), AsLong);
}
void CTDatrixDispatch::SetYType(int32_t type) {
    Put(kYType, Long(type));
}

void CTDatrixDispatch::AddPoints(const float* y, int count, const float* x) {
    // Returns before any array is built, which saves copying the points for nothing.
    if (!dispatch_) return;
    VARIANT xs;
    // Without x an empty variant holds the argument's place, so the number of arguments stays the
    // same.
    VariantInit(&xs);
    if (x) xs = FloatArray(x, count);
    Method(kAddPoints, {FloatArray(y, count), xs});
}

void CTDatrixDispatch::AddSubFile(const float* y, int count, const float* x, float zStart, float zEnd) {
    if (!dispatch_) return;
    VARIANT xs;
    VariantInit(&xs);
    if (x) xs = FloatArray(x, count);
    Method(kAddSubFile, {FloatArray(y, count), xs, Float(zStart), Float(zEnd)});
}

void CTDatrixDispatch::AppendLogKey(const std::string& key, const std::string& value) {
    Method(kAppendLogKey, {Text(key), Text(value)});
}
void CTDatrixDispatch::AppendLogLine(const std::string& line) {
    Method(kAppendLogLine, {Text(line)});
}
void CTDatrixDispatch::CreateSpc(int32_t fileType) {
    Method(kCreateSpc, {Long(fileType)});
}

// Returns -1 when there is no object, otherwise the object's own result as a number.
int32_t CTDatrixDispatch::GetLogLine(int32_t line, std::string& text) {
    text.clear();
    if (!dispatch_) return -1;
    BSTR out = nullptr;
    VARIANT ref;
    // The object writes its string through this pointer into out. Clearing a by-reference variant
    // does not free what it points to, so out is freed here on both the normal and the exception
    // path.
    ref.vt = VT_BYREF | VT_BSTR;
    ref.pbstrVal = &out;
    Result r;
    try {
        Method(kGetLogLine, {Long(line), ref}, &r.v);
    } catch (...) {
        SysFreeString(out);
        throw;
    }
    text = BstrToAnsi(out);
    SysFreeString(out);
    return AsLong(r.v);
}

void CTDatrixDispatch::OpenFile(const std::string& path) {
    Method(kOpenFile, {Text(path)});
}

// Gives an empty vector when there is no object or the result is not a byte array. The bytes are
// copied out before the result variant is released.
std::vector<uint8_t> CTDatrixDispatch::SaveBlob(int32_t subFileIndex) {
    Result r;
    Method(kSaveBlob, {Long(subFileIndex)}, &r.v);
    std::vector<uint8_t> out;
    if (r.v.vt != (VT_ARRAY | VT_UI1) || !r.v.parray) return out;
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(r.v.parray, 1, &lo);
    SafeArrayGetUBound(r.v.parray, 1, &hi);
    void* data = nullptr;
    if (hi < lo || FAILED(SafeArrayAccessData(r.v.parray, &data))) return out;
    out.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + (hi - lo + 1));
    SafeArrayUnaccessData(r.v.parray);
    return out;
}

void CTDatrixDispatch::SaveFile(const std::string& path, int32_t subFileIndex) {
    Method(kSaveFile, {Text(path), Long(subFileIndex)});
}

int32_t CTDatrixDispatch::OpenFileWithCheck(const std::string& path) {
    Result r;
    Method(kOpenFileWithCheck, {Text(path)}, &r.v);
    // Without an object the result variant stays empty and this gives 0.
    return AsLong(r.v);
}

void CTDatrixDispatch::SetIntegrityKeyEmpty() {
    VARIANT empty;
    VariantInit(&empty);
    Put(kIntegrityKey, empty);
}
