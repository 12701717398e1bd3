/*
 * Implements the automation object through which COM clients work with one SPC spectrum. Each
 * CTDatrix owns one SpcEngine; its methods turn BSTR, VARIANT and SAFEARRAY arguments into
 * standard C++ types, call the engine or the helpers in SpcProperties, and convert the answer
 * back. Between calls the object relies on the engine's contents, including its current subfile,
 * and on lastFileName_, which opening a file sets, opening a blob clears and SaveFile falls back
 * to. Failures with a message go through SpcReportError, while those without one use
 * FailWithoutText so that no older message is left for the client.
 */
#include "TDatrix.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "ErrorReport.h"
#include "SpcProperties.h"
#include "datrix/AxisLabels.h"
#include "plat/Clipboard.h"

namespace datrix {

using namespace plat;

// Shared with ServerModule.cpp, whose class factory also counts itself in liveObjects. Constructor
// and destructor keep the count paired, whichever way an object ends.
std::atomic<long> liveObjects{0};
std::atomic<long> serverLocks{0};

namespace {

constexpr DWORD kMaxNativeVersion = 0x9FFFF;
// Passed to GetEngine in place of a process or thread id to skip that comparison.
constexpr DWORD kAnyId = 0xFFFFFFFFu;
constexpr size_t kLogKeyLimit = 1024;
constexpr size_t kLogLineChars = 1023;
constexpr HRESULT kNotSpcResult = -3;  // the method result of a read that finds no SPC data

// The new string belongs to the client, which frees it. A null from the conversion is taken as a
// failed allocation, so texts that may be missing go through OutOrNull instead.
HRESULT Out(BSTR* out, const std::string& text) {
    if (!out) return E_POINTER;
    *out = AnsiToBstr(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Null for an empty text.
HRESULT OutOrNull(BSTR* out, const std::string& text) {
    if (!out) return E_POINTER;
    // Automation clients treat a null BSTR as an empty string, so this needs no allocation and is
    // no error.
    if (text.empty()) {
        *out = nullptr;
        return S_OK;
    }
    return Out(out, text);
}

// T is the client's type and V the engine's. The cast has no range check, so a value too large for
// T does not arrive unchanged.
template <class T, class V>
HRESULT OutValue(T* out, V value) {
    if (!out) return E_POINTER;
    *out = static_cast<T>(value);
    return S_OK;
}

// Built from the stored length rather than up to the first null, so embedded nulls survive; a null
// BSTR gives an empty text.
std::u16string WideOf(BSTR text) {
    return text ? std::u16string(text, SysStringLen(text)) : std::u16string();
}

// The one-dimensional array of `element` values a variant holds, read through one reference; null otherwise.
SAFEARRAY* ArrayOf(const VARIANT& v, VARTYPE element) {
    const VARIANT* p = &v;
    // Script clients often pass a variable as a reference to another variant. One such level is
    // followed; after that the array itself may again be held by value or by reference.
    if (p->vt == (VT_BYREF | VT_VARIANT) && p->pvarVal) p = p->pvarVal;
    SAFEARRAY* array = nullptr;
    if (p->vt == (VT_ARRAY | element)) {
        array = p->parray;
    } else if (p->vt == (VT_BYREF | VT_ARRAY | element) && p->pparray) {
        array = *p->pparray;
    }
    // The element type recorded in the array is compared as well as the variant's own tag, because
    // CopyArray reads the raw memory as that type. One dimension is required because CopyArray
    // takes its count from the first dimension alone.
    VARTYPE stored = VT_EMPTY;
    if (!array || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetVartype(array, &stored)) ||
        stored != element)
        return nullptr;
    return array;
}

// T must have the layout of the array's elements, which holds for arrays that ArrayOf has accepted
// with the matching VARTYPE.
template <class T>
bool CopyArray(SAFEARRAY* array, std::vector<T>* out) {
    LONG lo = 0, hi = -1;
    if (FAILED(SafeArrayGetLBound(array, 1, &lo)) || FAILED(SafeArrayGetUBound(array, 1, &hi))) return false;
    // Both bounds are inclusive: 1 to 5 gives 5 elements, and the bounds 0 to -1 of an empty array
    // give 0. The sum is done in 64 bits so that extreme bounds cannot overflow.
    const int64_t count = static_cast<int64_t>(hi) - lo + 1;
    void* data = nullptr;
    if (count < 0 || FAILED(SafeArrayAccessData(array, &data))) return false;
    try {
        out->assign(static_cast<const T*>(data), static_cast<const T*>(data) + count);
    } catch (const std::bad_alloc&) {
        // The access lock must be released on this path too, since a locked array cannot be
        // destroyed by its owner.
        SafeArrayUnaccessData(array);
        return false;
    }
    SafeArrayUnaccessData(array);
    return true;
}

// The size of T must equal that of the VARTYPE, as the values are copied byte for byte. The
// variant is written last, so a failed allocation leaves it as the caller initialised it; on
// success the client owns the array.
template <class T>
HRESULT MakeArray(VARTYPE element, const std::vector<T>& values, VARIANT* out) {
    SAFEARRAY* array = SafeArrayCreateVector(element, 0, static_cast<ULONG>(values.size()));
    if (!array) return E_OUTOFMEMORY;
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    if (!values.empty()) std::memcpy(data, values.data(), values.size() * sizeof(T));
    SafeArrayUnaccessData(array);
    out->vt = VT_ARRAY | element;
    out->parray = array;
    return S_OK;
}

// Bytes of a one-dimensional byte array; none for anything else.
std::optional<std::vector<uint8_t>> BytesOf(const VARIANT& v) {
    // An empty byte array yields an empty vector, not nullopt. OpenFromBlob and put_IntegrityKey
    // depend on this difference to tell no bytes from a wrong type.
    SAFEARRAY* array = ArrayOf(v, VT_UI1);
    std::vector<uint8_t> bytes;
    if (!array || !CopyArray(array, &bytes)) return std::nullopt;
    return bytes;
}

HRESULT OutBytes(const std::vector<uint8_t>& bytes, VARIANT* out) {
    if (!out) return E_POINTER;
    VariantInit(out);
    // No bytes reach the client as an Empty variant with S_OK, not as an array of length 0.
    if (bytes.empty()) return S_OK;
    return MakeArray(VT_UI1, bytes, out);
}

}  // namespace

// Relies on a new object counting one reference. QueryInterface adds the client's, and Release
// then gives up the first, which also deletes the object if the interface was refused.
HRESULT CTDatrix::Create(const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    std::unique_ptr<SpcEngine> engine;
    CTDatrix* created = nullptr;
    // Exceptions must not cross a COM boundary, so a failed allocation becomes a result code here.
    // If the engine was made but the object was not, the unique_ptr frees the engine.
    try {
        engine = std::make_unique<SpcEngine>();
        created = new CTDatrix(std::move(engine));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    const HRESULT hr = created->QueryInterface(iid, object);
    created->Release();
    return hr;
}

// A registered format name yields the same id in each program that registers it, so SPC data can
// pass between processes. Reading and writing the clipboard both use this id.
CTDatrix::CTDatrix(std::unique_ptr<SpcEngine> engine)
    : engine_(std::move(engine)), clipboardFormatSpc_(RegisterClipboardFormat("SPC")) {
    ++liveObjects;
}

CTDatrix::~CTDatrix() {
    --liveObjects;
}

HRESULT CTDatrix::QueryInterface(const IID& iid, void** object) {
    if (!object) return E_POINTER;
    // IUnknown and IDispatch are answered through the ITDatrix base, since COM demands the same
    // IUnknown pointer on each request. The casts matter: the object has several interface bases,
    // each with its own address.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_ITDatrix) {
        *object = static_cast<ITDatrix*>(this);
    } else if (iid == IID_ISupportErrorInfo) {
        *object = static_cast<ISupportErrorInfo*>(this);
    } else if (iid == IID_ITDatrixNative) {
        *object = static_cast<ITDatrixNative*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG CTDatrix::AddRef() {
    return ++refs_;
}

ULONG CTDatrix::Release() {
    // The local is returned because refs_ may no longer be read after the delete.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT CTDatrix::InterfaceSupportsErrorInfo(const IID& iid) {
    // Matches SpcReportError, which names ITDatrix as the source interface of its error objects.
    return iid == IID_ITDatrix ? S_OK : S_FALSE;
}

// Gives in-process callers the engine itself. The pointer stays owned by this object, so the
// caller must hold a reference for as long as it uses the engine.
HRESULT CTDatrix::GetEngine(DWORD version, DWORD processId, DWORD threadId, SpcEngine** engine) {
    if (!engine) return E_POINTER;
    *engine = nullptr;
    // A raw pointer means nothing in another process, so a given process id must be this one. The
    // thread id is compared with the thread running the call, so a call carried over from a
    // different thread is refused.
    if (version > kMaxNativeVersion || (processId != kAnyId && processId != static_cast<DWORD>(getpid())) ||
        (threadId != kAnyId && threadId != static_cast<DWORD>(gettid()))) {
        return E_UNEXPECTED;
    }
    *engine = engine_.get();
    return S_OK;
}

// --- header texts ---

HRESULT CTDatrix::get_Comment(BSTR* value) {
    return Out(value, GetComment(*engine_));
}
// As with the other text setters, a text over the field's limit is no error: the limit is applied
// further down and the client gets S_OK.
HRESULT CTDatrix::put_Comment(BSTR value) {
    PutComment(*engine_, BstrToAnsi(value));
    return S_OK;
}
HRESULT CTDatrix::get_Method(BSTR* value) {
    return Out(value, GetMethod(*engine_));
}
HRESULT CTDatrix::put_Method(BSTR value) {
    PutMethod(*engine_, BstrToAnsi(value));
    return S_OK;
}
HRESULT CTDatrix::get_Resolution(BSTR* value) {
    return Out(value, GetResolution(*engine_));
}
HRESULT CTDatrix::put_Resolution(BSTR value) {
    PutResolution(*engine_, BstrToAnsi(value));
    return S_OK;
}
HRESULT CTDatrix::get_Source(BSTR* value) {
    return Out(value, GetSource(*engine_));
}
HRESULT CTDatrix::put_Source(BSTR value) {
    PutSource(*engine_, BstrToAnsi(value));
    return S_OK;
}
HRESULT CTDatrix::get_TechniqueLabel(BSTR* value) {
    return Out(value, engine_->SpcTechniqueLabel());
}
HRESULT CTDatrix::get_SpcVersion(BSTR* value) {
    return Out(value, engine_->VersionText());
}

HRESULT CTDatrix::get_Date(VARIANT* value) {
    if (!value) return E_POINTER;
    VariantInit(value);
    const auto t = SpcGetDate(*engine_);
    // The type tag is set only once the conversion has succeeded. With no stored or valid date the
    // variant stays Empty and the result is still S_OK.
    if (t && SystemTimeToVariantTime(&*t, &value->date)) value->vt = VT_DATE;
    return S_OK;
}

HRESULT CTDatrix::put_Date(VARIANT value) {
    VARIANT date;
    SYSTEMTIME t;
    // Anything that is no date leaves the stored one.
    if (SUCCEEDED(VariantChangeType(&date, &value, 0, VT_DATE)) && VariantTimeToSystemTime(date.date, &t)) {
        // Seconds are dropped, as the packed date has no place for them.
        SpcSetDate(*engine_, t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute);
    }
    return S_OK;
}

// --- header numbers ---

HRESULT CTDatrix::get_TechniqueType(LONG* value) {
    return OutValue(value, engine_->Header().U8(hdr::fexper));
}
HRESULT CTDatrix::put_TechniqueType(LONG value) {
    // The header field is one byte, so just the low 8 bits are kept: 300 is stored as 44. The same
    // holds for the W, X, Y and Z types below.
    engine_->Header().SetU8(hdr::fexper, static_cast<uint8_t>(value));
    return S_OK;
}
HRESULT CTDatrix::get_FileType(LONG* value) {
    return OutValue(value, engine_->FileType());
}
HRESULT CTDatrix::get_FirstPoint(double* value) {
    return OutValue(value, engine_->SpcXFirst());
}
HRESULT CTDatrix::put_FirstPoint(double value) {
    engine_->Header().SetF64(hdr::ffirst, value);
    return S_OK;
}
HRESULT CTDatrix::get_LastPoint(double* value) {
    return OutValue(value, engine_->SpcXLast());
}
HRESULT CTDatrix::put_LastPoint(double value) {
    engine_->Header().SetF64(hdr::flast, value);
    return S_OK;
}
HRESULT CTDatrix::get_ModificationBitmask(LONG* value) {
    return OutValue(value, engine_->Header().U32(hdr::fmods));
}
HRESULT CTDatrix::put_ModificationBitmask(LONG value) {
    engine_->Header().SetU32(hdr::fmods, static_cast<uint32_t>(value));
    return S_OK;
}
HRESULT CTDatrix::get_NumPoints(LONG* value) {
    return OutValue(value, engine_->SpcPointCount());
}
HRESULT CTDatrix::get_NumSubfiles(LONG* value) {
    // This is the count written in the header, whereas SubFileIndex is limited by the engine's own
    // SubfileCount().
    return OutValue(value, engine_->Header().U32(hdr::fnsub));
}
HRESULT CTDatrix::get_PeakPoint(LONG* value) {
    return OutValue(value, PeakPoint(*engine_));
}
HRESULT CTDatrix::put_PeakPoint(LONG value) {
    SetPeakPoint(*engine_, value);
    return S_OK;
}
HRESULT CTDatrix::get_Spare(LONG index, float* value) {
    // The index comes from the client and is turned into a byte offset, so without this check it
    // could reach other header fields.
    if (index < 0 || index >= static_cast<LONG>(hdr::fspareCount)) return FailWithoutText(E_INVALIDARG);
    // The spare values are consecutive 4-byte floats: index 2 lies 8 bytes after fspare.
    return OutValue(value, engine_->Header().F32(hdr::fspare + 4 * static_cast<size_t>(index)));
}
HRESULT CTDatrix::put_Spare(LONG index, float value) {
    if (index < 0 || index >= static_cast<LONG>(hdr::fspareCount)) return FailWithoutText(E_INVALIDARG);
    engine_->Header().SetF32(hdr::fspare + 4 * static_cast<size_t>(index), value);
    return S_OK;
}
HRESULT CTDatrix::get_WIncrement(float* value) {
    return OutValue(value, engine_->Header().F32(hdr::fwinc));
}
HRESULT CTDatrix::put_WIncrement(float value) {
    engine_->SpcSetWIncrement(value);
    return S_OK;
}
HRESULT CTDatrix::get_WNumPlanes(LONG* value) {
    return OutValue(value, engine_->Header().U32(hdr::fwplanes));
}
HRESULT CTDatrix::put_WNumPlanes(LONG value) {
    engine_->Header().SetU32(hdr::fwplanes, static_cast<uint32_t>(value));
    return S_OK;
}
HRESULT CTDatrix::get_WType(LONG* value) {
    return OutValue(value, engine_->Header().U8(hdr::fwtype));
}
HRESULT CTDatrix::put_WType(LONG value) {
    engine_->Header().SetU8(hdr::fwtype, static_cast<uint8_t>(value));
    return S_OK;
}
HRESULT CTDatrix::get_XType(LONG* value) {
    return OutValue(value, engine_->Header().U8(hdr::fxtype));
}
HRESULT CTDatrix::put_XType(LONG value) {
    engine_->Header().SetU8(hdr::fxtype, static_cast<uint8_t>(value));
    return S_OK;
}
HRESULT CTDatrix::get_YType(LONG* value) {
    return OutValue(value, engine_->Header().U8(hdr::fytype));
}
HRESULT CTDatrix::put_YType(LONG value) {
    engine_->Header().SetU8(hdr::fytype, static_cast<uint8_t>(value));
    return S_OK;
}
HRESULT CTDatrix::get_ZType(LONG* value) {
    return OutValue(value, engine_->Header().U8(hdr::fztype));
}
HRESULT CTDatrix::put_ZType(LONG value) {
    engine_->Header().SetU8(hdr::fztype, static_cast<uint8_t>(value));
    return S_OK;
}
HRESULT CTDatrix::get_YPrecision(LONG* value) {
    return OutValue(value, YPrecision(*engine_));
}
HRESULT CTDatrix::get_ZIncrement(float* value) {
    return OutValue(value, engine_->SpcZIncrement());
}
HRESULT CTDatrix::put_ZIncrement(float value) {
    engine_->Header().SetF32(hdr::fzinc, value);
    return S_OK;
}
HRESULT CTDatrix::get_ZIncrementType(LONG* value) {
    return OutValue(value, engine_->SpcZIncrementType());
}
HRESULT CTDatrix::put_ZIncrementType(LONG value) {
    // The engine decides which orderings are valid; its refusal is passed on as an invalid
    // argument.
    return engine_->SpcSetZIncrementType(value) ? S_OK : FailWithoutText(E_INVALIDARG);
}
HRESULT CTDatrix::get_ZIncrementTypeDefault(LONG* value) {
    return OutValue(value, engine_->DefaultZOrdering());
}
HRESULT CTDatrix::put_ZIncrementTypeDefault(LONG value) {
    engine_->SetDefaultZOrdering(value);
    return S_OK;
}

// --- current subfile ---

HRESULT CTDatrix::get_NumScans(LONG* value) {
    return OutValue(value, NumScans(*engine_));
}
// This and the W and Z setters below work on the subfile chosen through put_SubFileIndex. They
// return S_OK even when there is no current subfile and nothing was stored.
HRESULT CTDatrix::put_NumScans(LONG value) {
    SetNumScans(*engine_, value);
    return S_OK;
}
HRESULT CTDatrix::get_SubFileIndex(LONG* value) {
    return OutValue(value, SubFileIndex(*engine_));
}
HRESULT CTDatrix::put_SubFileIndex(LONG value) {
    // Fails when the engine settles on an index other than the one asked for.
    return SetSubFileIndex(*engine_, value) ? S_OK : FailWithoutText(E_INVALIDARG);
}
HRESULT CTDatrix::get_WPlaneValue(float* value) {
    return OutValue(value, WPlaneValue(*engine_));
}
HRESULT CTDatrix::put_WPlaneValue(float value) {
    SetWPlaneValue(*engine_, value);
    return S_OK;
}
HRESULT CTDatrix::get_ZStart(float* value) {
    return OutValue(value, ZStart(*engine_));
}
HRESULT CTDatrix::put_ZStart(float value) {
    SetZStart(*engine_, value);
    return S_OK;
}
HRESULT CTDatrix::get_ZEnd(float* value) {
    return OutValue(value, ZEnd(*engine_));
}
HRESULT CTDatrix::put_ZEnd(float value) {
    SetZEnd(*engine_, value);
    return S_OK;
}

// Serves both point properties. Just the wanted axis is requested from the engine; the other
// pointer is null.
HRESULT CTDatrix::PointsOf(bool wantX, VARIANT* value) {
    if (!value) return E_POINTER;
    VariantInit(value);
    std::vector<float> x, y;
    try {
        // A spectrum without points is no error: the variant stays Empty. For an evenly spaced
        // spectrum the X vector filled here matters only for its size, which tells EvenX how many
        // points to compute.
        if (!engine_->SpcGetXYArrays(wantX ? &x : nullptr, wantX ? nullptr : &y)) return S_OK;
        // An even spectrum stores no X; callers take the axis from here, so it is computed.
        if (wantX && !(engine_->Header().U8(hdr::ftflgs) & kFlagXValues)) x = EvenX(*engine_, x.size());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return MakeArray(VT_R4, wantX ? x : y, value);
}
HRESULT CTDatrix::get_XPoints(VARIANT* value) {
    return PointsOf(true, value);
}
HRESULT CTDatrix::get_YPoints(VARIANT* value) {
    return PointsOf(false, value);
}

// --- labels ---

HRESULT CTDatrix::get_XLabel(BSTR* value) {
    // Axes are numbered 0 for X, 1 for Y, 2 for Z and 3 for W, and the second argument asks for
    // the custom label. The custom label setters use the same numbers.
    return Out(value, engine_->SpcAxisLabel(0, false));
}
HRESULT CTDatrix::get_YLabel(BSTR* value) {
    return Out(value, engine_->SpcAxisLabel(1, false));
}
HRESULT CTDatrix::get_ZLabel(BSTR* value) {
    return Out(value, engine_->SpcAxisLabel(2, false));
}
HRESULT CTDatrix::get_WLabel(BSTR* value) {
    return Out(value, engine_->SpcAxisLabel(3, false));
}
HRESULT CTDatrix::get_XCustomLabel(BSTR* value) {
    return Out(value, engine_->SpcAxisLabel(0, true));
}
HRESULT CTDatrix::get_YCustomLabel(BSTR* value) {
    return Out(value, engine_->SpcAxisLabel(1, true));
}
HRESULT CTDatrix::get_ZCustomLabel(BSTR* value) {
    return Out(value, engine_->SpcAxisLabel(2, true));
}
HRESULT CTDatrix::put_XCustomLabel(BSTR value) {
    engine_->SpcSetCustomLabels(0, BstrToAnsi(value));
    return S_OK;
}
HRESULT CTDatrix::put_YCustomLabel(BSTR value) {
    engine_->SpcSetCustomLabels(1, BstrToAnsi(value));
    return S_OK;
}
HRESULT CTDatrix::put_ZCustomLabel(BSTR value) {
    engine_->SpcSetCustomLabels(2, BstrToAnsi(value));
    return S_OK;
}

// --- log ---

HRESULT CTDatrix::get_LogBinary(VARIANT* value) {
    return OutBytes(engine_->LogBinary(), value);
}
HRESULT CTDatrix::put_LogBinary(VARIANT value) {
    // A value that is not a one-dimensional byte array counts as no bytes, so assigning Empty
    // replaces the block with an empty one. put_LogDisk works the same way.
    engine_->SetLogBinary(BytesOf(value).value_or(std::vector<uint8_t>{}));
    return S_OK;
}
HRESULT CTDatrix::get_LogBinarySize(LONG* value) {
    return OutValue(value, engine_->LogBinary().size());
}
HRESULT CTDatrix::get_LogDisk(VARIANT* value) {
    return OutBytes(engine_->LogDisk(), value);
}
HRESULT CTDatrix::put_LogDisk(VARIANT value) {
    engine_->SetLogDisk(BytesOf(value).value_or(std::vector<uint8_t>{}));
    return S_OK;
}
HRESULT CTDatrix::get_LogDiskSize(LONG* value) {
    return OutValue(value, engine_->LogDisk().size());
}
HRESULT CTDatrix::get_LogText(LONG bFixCrLf, BSTR* value) {
    if (!value) return E_POINTER;
    // Without a log the client gets a null string and S_OK; it must not reach Out, which may take
    // a missing string for a failed allocation.
    if (!engine_->HasLogText()) {
        *value = nullptr;
        return S_OK;
    }
    // Any nonzero value turns the line end conversion on, so both 1 and the automation True of -1
    // work.
    return Out(value, engine_->LogText(bFixCrLf != 0));
}
HRESULT CTDatrix::get_LogTextSize(LONG* value) {
    return OutValue(value, engine_->LogTextSize());
}

// A null key or line appends nothing, as the engine takes a missing key.
HRESULT CTDatrix::AppendLogKey(BSTR key, BSTR value) {
    if (!key) return S_OK;
    const std::string k = BstrToAnsi(key), v = BstrToAnsi(value);
    engine_->SpcAppendLog(k.c_str(), v.c_str());
    return S_OK;
}

HRESULT CTDatrix::AppendLogLine(BSTR lineText) {
    if (!lineText) return S_OK;
    const std::string line = BstrToAnsi(lineText);
    // The null second argument sets a plain line apart from the key and value pair that
    // AppendLogKey passes.
    engine_->SpcAppendLog(line.c_str(), nullptr);
    return S_OK;
}

HRESULT CTDatrix::GetLogKey(BSTR keyName, BSTR* keyValue) {
    if (!keyValue) return E_POINTER;
    const auto value = engine_->SpcGetLogKey(BstrToAnsi(keyName).c_str(), kLogKeyLimit);
    // A key that is not in the log is no error; the client sees a null string and S_OK.
    if (!value) {
        *keyValue = nullptr;
        return S_OK;
    }
    return Out(keyValue, *value);
}

HRESULT CTDatrix::GetLogLine(LONG lineNum, BSTR* lineText, LONG* lineLen) {
    if (!lineText || !lineLen) return E_POINTER;
    // The text parameter is in and out, so the string from the previous call is freed first. On
    // entry it must be null or a valid BSTR, never uninitialised.
    SysFreeString(*lineText);
    *lineText = nullptr;
    // A negative number is sorted out before the cast, which would turn -1 into 4294967295.
    const auto line =
        lineNum < 0 ? std::nullopt : engine_->SpcGetLogLine(static_cast<uint32_t>(lineNum), kLogLineChars);
    if (!line) {
        *lineLen = -1;
        // A length of -1 marks a line that does not exist, so a client can loop until it appears.
        // An empty line gives length 0 with a null string.
        return S_OK;
    }
    *lineLen = static_cast<LONG>(line->size());
    return OutOrNull(lineText, *line);
}

// --- building ---

HRESULT CTDatrix::CreateSpc(LONG fileType) {
    engine_->CreateSpc(fileType);
    return S_OK;
}

HRESULT CTDatrix::AddPoints(VARIANT yValues, VARIANT xValues) {
    std::vector<float> y, x;
    SAFEARRAY* ys = ArrayOf(yValues, VT_R4);
    // Y values are required and must be an array of 4-byte floats; an array of doubles is refused,
    // not converted.
    if (!ys || !CopyArray(ys, &y) || y.empty()) return FailWithoutText(E_INVALIDARG);
    SAFEARRAY* xs = ArrayOf(xValues, VT_R4);
    // X values of another type or length are dropped, and the engine is then asked to append Y
    // alone. Whether that will do depends on the spectrum, and a return of 0 means it was refused.
    const bool withX = xs && CopyArray(xs, &x) && x.size() == y.size();
    if (engine_->SpcAppendPoints(withX ? x.data() : nullptr, y.data(), static_cast<uint32_t>(y.size()), 4) ==
        0)
        return FailWithoutText(E_INVALIDARG);
    return S_OK;
}

HRESULT CTDatrix::AddSubFile(VARIANT yValues, VARIANT xValues, float zStart, float zEnd) {
    std::vector<float> y, x;
    SAFEARRAY* ys = ArrayOf(yValues, VT_R4);
    // Unreadable Y values are not refused here but passed on as null. AddSubfile then refuses
    // them, after it has moved the current index behind the last subfile.
    if (!ys || !CopyArray(ys, &y)) y.clear();
    SAFEARRAY* xs = ArrayOf(xValues, VT_R4);
    // X values that do not match Y in number are left out. This fails only if AddSubfile needs
    // them, as for an XYXY spectrum.
    const bool withX = xs && CopyArray(xs, &x) && x.size() == y.size();
    if (!AddSubfile(*engine_, y.empty() ? nullptr : y.data(), withX ? x.data() : nullptr,
                    static_cast<uint32_t>(y.size()), zStart, zEnd)) {
        return FailWithoutText(E_INVALIDARG);
    }
    return S_OK;
}

// --- technique, names, warnings ---

HRESULT CTDatrix::DetermineTechnique(BSTR* techLabel, LONG* techId) {
    // The id is required but the label is optional: a null techLabel skips the text. The label is
    // the short name, as GetTechniqueTypeString returns for VARIANT_TRUE.
    if (!techId) return E_POINTER;
    *techId = engine_->SpcDetermineTechnique();
    return techLabel ? Out(techLabel, SpcTechniqueName(*techId, true)) : S_OK;
}

HRESULT CTDatrix::GetTechniqueTypeString(LONG techType, VARIANT_BOOL shortName, BSTR* text) {
    // VARIANT_TRUE is -1, and no other value selects the short name; a plain 1 gives the long one.
    // A type without a name arrives as a null string.
    return OutOrNull(text, SpcTechniqueName(techType, shortName == VARIANT_TRUE));
}
HRESULT CTDatrix::GetXTypeString(LONG type, BSTR* text) {
    return OutOrNull(text, SpcXTypeName(type));
}
HRESULT CTDatrix::GetYTypeString(LONG type, BSTR* text) {
    return OutOrNull(text, SpcYTypeName(type));
}
HRESULT CTDatrix::GetWarningCount(int16_t* count) {
    return OutValue(count, engine_->WarningCount());
}
HRESULT CTDatrix::GetWarningCode(int16_t index, LONG* code) {
    return OutValue(code, engine_->WarningCode(index));
}
HRESULT CTDatrix::GetWarningString(LONG code, BSTR* text) {
    return OutOrNull(text, SpcEngine::SpcWarningText(code));
}

HRESULT CTDatrix::GetYMinMax(double beginX, double endX, float* minY, float* maxY) {
    // Both pointers are required because the engine writes through them directly.
    if (!minY || !maxY) return E_POINTER;
    engine_->SpcYMinMax(-1, beginX, endX, minY, maxY);
    return S_OK;
}

// --- integrity key ---

HRESULT CTDatrix::get_IntegrityKey(VARIANT* value) {
    if (!value) return E_POINTER;
    VariantInit(value);
    // S_FALSE with an Empty variant tells the client that no key is set, without raising an error
    // in script languages.
    if (engine_->IntegrityKey().empty()) return S_FALSE;
    return MakeArray(VT_UI1, engine_->IntegrityKey(), value);
}

HRESULT CTDatrix::put_IntegrityKey(VARIANT value) {
    const auto key = BytesOf(value);
    // A value that is not a byte array is handed on as a null key of length 0, and S_FALSE reports
    // this to the client. An empty byte array still counts as a key given and returns S_OK.
    engine_->SetIntegrityKey(key ? key->data() : nullptr, key ? key->size() : 0);
    return key ? S_OK : S_FALSE;
}

// --- opening ---

HRESULT CTDatrix::OpenFromFile(BSTR spcFile, LONG* result) {
    // Set before the first step that can fail, so a client that ignores the result code does not
    // read a pass.
    if (result) *result = spcIntegrityFail;
    engine_->SpcReset();
    // Kept as the client wrote it, before Windows paths are mapped, because it appears in messages
    // and is reused by SaveFile.
    lastFileName_ = WideOf(spcFile);
    const int rc = OpenSpcFile(*engine_, BstrToAnsi(spcFile));
    // Copied at once, since the string building and library calls below may change errno.
    const int reason = errno;
    // The file's name and why: a user who picked several files is told which one was refused.
    if (rc == kSpcNotSpc || rc == kSpcInconsistent) {
        // This call is made for its message alone. Its own result is dropped for kNotSpcResult, so
        // a client can tell wrong data from a file that could not be opened.
        SpcReportError(u"Not valid spc data format.\r\n'" + *lastFileName_ +
                           (rc == kSpcNotSpc ? u"' is not an SPC file."
                                             : u"' holds fewer points or subfiles than its header counts."),
                       0);
        return kNotSpcResult;
    }
    if (rc < 0)
        return SpcReportError(u"Can not open file: '" + *lastFileName_ + u"'", Win32ErrorFromErrno(reason));
    if (result) *result = engine_->IntegrityResult();
    return S_OK;
}

namespace {

// Gives blobs and clipboard data the same split as OpenFromFile, but without a file name or system
// reason, as neither exists here.
HRESULT ReadResult(int rc) {
    if (rc == kSpcNotSpc || rc == kSpcInconsistent) {
        SpcReportError(u"Not valid spc data format.", 0);
        return kNotSpcResult;
    }
    return rc < 0 ? SpcReportError(u"Can not read SPC Data.", 0) : S_OK;
}

}  // namespace

HRESULT CTDatrix::OpenFromBlob(const VARIANT& blob, LONG* result) {
    if (result) *result = spcIntegrityFail;
    engine_->SpcReset();
    // Data from a blob has no file, so a later SaveFile without a name reports this instead of
    // overwriting the file opened before.
    lastFileName_.reset();
    const auto bytes = BytesOf(blob);
    // The engine has already been reset, so a value of the wrong type also discards the spectrum
    // that was loaded.
    if (!bytes) return FailWithoutText(E_INVALIDARG);
    const HRESULT hr = ReadResult(engine_->SpcReadImage(bytes->data(), bytes->size(), kOpenOptions));
    if (SUCCEEDED(hr) && result) *result = engine_->IntegrityResult();
    return hr;
}

// The engine is not touched until data is in hand, so a busy or empty clipboard leaves the loaded
// spectrum as it was.
HRESULT CTDatrix::OpenFromClipboardData(LONG* result) {
    if (result) *result = spcIntegrityFail;
    if (!OpenClipboard(nullptr)) return FailWithoutText(E_FAIL);
    bool binary = true;
    auto data = GetClipboardData(clipboardFormatSpc_);
    // The binary SPC format is preferred because it carries the whole spectrum; plain text is
    // imported only when that format is absent.
    if (!data) {
        data = GetClipboardData(CF_TEXT);
        binary = false;
    }
    // Closed before parsing, so that other programs are not kept from the clipboard while the
    // engine works.
    CloseClipboard();
    if (!data || data->empty()) return FailWithoutText(E_FAIL);
    const int rc = binary ? engine_->SpcReadImage(data->data(), data->size(), kOpenOptions)
                          : engine_->SpcImportText(reinterpret_cast<const char*>(data->data()), data->size());
    const HRESULT hr = ReadResult(rc);
    // Imported text has no integrity result, so the value stays spcIntegrityFail even though the
    // import itself succeeded.
    if (SUCCEEDED(hr) && binary && result) *result = engine_->IntegrityResult();
    return hr;
}

HRESULT CTDatrix::OpenFile(BSTR spcFile) {
    return OpenFromFile(spcFile, nullptr);
}
// S_OK says just that the data was read; the client must look at the result value for the
// integrity outcome. The variants without a check pass null and so never learn it.
HRESULT CTDatrix::OpenFileWithCheck(BSTR spcFile, LONG* result) {
    return OpenFromFile(spcFile, result);
}
HRESULT CTDatrix::OpenBlob(VARIANT blob) {
    return OpenFromBlob(blob, nullptr);
}
HRESULT CTDatrix::OpenBlobWithCheck(VARIANT blob, LONG* result) {
    return OpenFromBlob(blob, result);
}
HRESULT CTDatrix::OpenFromClipboard() {
    return OpenFromClipboardData(nullptr);
}
HRESULT CTDatrix::OpenFromClipboardWithCheck(LONG* result) {
    return OpenFromClipboardData(result);
}

// --- saving ---

HRESULT CTDatrix::SaveBlob(LONG subFileIndex, VARIANT* blob) {
    if (!blob) return E_POINTER;
    VariantInit(blob);
    const std::vector<uint8_t> image = engine_->SpcMakeBlob(subFileIndex);
    // An empty image is the engine's sign of failure. The variant has been initialised by then, so
    // the client receives Empty and not stale contents.
    if (image.empty()) return SpcReportError(u"Conversion to blob failed.", 0);
    return MakeArray(VT_UI1, image, blob);
}

HRESULT CTDatrix::SaveFile(BSTR spcFile, LONG subFileIndex) {
    std::u16string path = WideOf(spcFile);
    // An empty name means saving back to the file last opened. Saving under a new name does not
    // change lastFileName_, so the fallback remains the opened file.
    if (path.empty() && lastFileName_) path = *lastFileName_;
    if (path.empty()) return SpcReportError(u"Missing output file name.", 0);
    // The mapped path is used for writing alone; the message below shows the name as the client
    // knows it.
    const std::string native = NativePath(WideToAnsi(path));
    // Cleared so that a failure without a system reason does not report an older error.
    errno = 0;
    if (engine_->SpcWriteFile(native.c_str(), subFileIndex) == 0) {
        return SpcReportError(u"Can not save file: '" + path + u"'", Win32ErrorFromErrno(errno));
    }
    return S_OK;
}

HRESULT CTDatrix::SaveToClipboard(LONG subFileIndex, VARIANT_BOOL append) {
    if (!OpenClipboard(nullptr)) return FailWithoutText(E_FAIL);
    // Closes the clipboard on each return below; left open, it would stay blocked for other
    // programs.
    struct Closer {
        ~Closer() { CloseClipboard(); }
    } closer;
    // With append off, the old contents are removed first. With it on, they stay and the formats
    // set below are added to them.
    if ((append & 0xFFFF) == 0 && !EmptyClipboard()) return FailWithoutText(E_FAIL);
    std::vector<uint8_t> image = engine_->SpcMakeBlob(subFileIndex);
    if (image.empty() || !SetClipboardData(clipboardFormatSpc_, std::move(image)))
        return FailWithoutText(E_FAIL);
    // The text form is an extra for programs that do not know the SPC format. It may be missing,
    // and a failure to set it does not change the result.
    if (auto text = engine_->SpcMakeClipboardText()) {
        std::vector<uint8_t> block(text->begin(), text->end());
        // CF_TEXT data must end with a null, which the vector built from the string does not
        // contain.
        block.push_back(0);
        SetClipboardData(CF_TEXT, std::move(block));
    }
    return S_OK;
}

}  // namespace datrix
