#pragma once
// Automation types of the object model: BSTR strings, VARIANTs, one- or more-dimensional SAFEARRAYs of plain
// values, dates, IDispatch with its parameter blocks, and per-thread error information. Conversions between
// BSTR and 8-bit text use the ANSI code page (Windows-1252).
#include <string>
#include <string_view>

#include "plat/Clock.h"
#include "plat/Com.h"

namespace plat {

// --- strings ---
// Length-prefixed UTF-16 text; a null BSTR is the empty string.
using BSTR = OLECHAR*;
BSTR SysAllocString(LPCOLESTR text);
BSTR SysAllocStringLen(LPCOLESTR text, UINT length);  // null text: that many zero characters
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);

std::u16string AnsiToWide(std::string_view text);
// Characters outside the code page become '?'; stops at an embedded NUL, as a C string would.
std::string WideToAnsi(std::u16string_view text);
BSTR AnsiToBstr(std::string_view text);       // null when memory runs out
std::string BstrToAnsi(const OLECHAR* text);  // null gives ""

// --- dates: days since 1899-12-30, the fraction the time of day (its magnitude for dates before) ---
using DATE = double;
// Years 100-9999; FALSE for a field out of range.
BOOL SystemTimeToVariantTime(const SYSTEMTIME* time, DATE* date);
// Rounded to the second.
BOOL VariantTimeToSystemTime(DATE date, SYSTEMTIME* time);
// "month/day/year" with an optional time "h:mm[:ss] [AM|PM]"; a year of one or two digits is widened to
// 2000-2029 or 1930-1999. The locale is ignored: every locale reads as the US form.
using LCID = DWORD;
HRESULT VarDateFromStr(LPCOLESTR text, LCID locale, ULONG flags, DATE* date);

// --- arrays ---
using VARTYPE = uint16_t;
struct SAFEARRAYBOUND {
    ULONG cElements = 0;
    LONG lLbound = 0;
};
struct SAFEARRAY;  // created and destroyed only by the calls below
// Element types: VT_UI1, VT_I2, VT_I4, VT_R4, VT_R8, VT_DATE, VT_BOOL, VT_ERROR; null for others and for data of
// 2 GiB or more.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count);
HRESULT SafeArrayDestroy(SAFEARRAY* array);  // DISP_E_ARRAYISLOCKED while its data is accessed
UINT SafeArrayGetDim(SAFEARRAY* array);
UINT SafeArrayGetElemsize(SAFEARRAY* array);
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
// Dimension numbers count from 1.
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy);

// --- variants ---
enum : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_UI1 = 17,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};
using VARIANT_BOOL = int16_t;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

struct IDispatch;
struct VARIANT {
    VARTYPE vt = VT_EMPTY;
    uint16_t reserved1 = 0, reserved2 = 0, reserved3 = 0;
    union {
        LONG lVal;
        BYTE bVal;
        int16_t iVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        BYTE* pbVal;
        int16_t* piVal;
        LONG* plVal;
        float* pfltVal;
        double* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        int64_t raw = 0;
    };
};
using VARIANTARG = VARIANT;

void VariantInit(VARIANT* v);
// Frees what the variant owns (string, array, interface reference) and leaves it VT_EMPTY.
HRESULT VariantClear(VARIANT* v);
// Deep copy; a by-reference variant is copied as the reference.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Converts among VT_EMPTY (source only), VT_I2, VT_I4, VT_UI1, VT_R4, VT_R8, VT_BOOL, VT_DATE and VT_BSTR;
// a by-reference source is read through. Numbers to integers round half to even; DISP_E_OVERFLOW out of
// range, DISP_E_TYPEMISMATCH for text that is no number or date and for every other pair. dest may be src.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, uint16_t flags, VARTYPE vt);

constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeFailure(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeFailure(0x80020003);
constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeFailure(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH = MakeFailure(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = MakeFailure(0x80020006);
constexpr HRESULT DISP_E_NONAMEDARGS = MakeFailure(0x80020007);
constexpr HRESULT DISP_E_BADVARTYPE = MakeFailure(0x80020008);
constexpr HRESULT DISP_E_EXCEPTION = MakeFailure(0x80020009);
constexpr HRESULT DISP_E_OVERFLOW = MakeFailure(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX = MakeFailure(0x8002000B);
constexpr HRESULT DISP_E_ARRAYISLOCKED = MakeFailure(0x8002000D);
constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeFailure(0x8002000E);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = MakeFailure(0x8002000F);

// --- dispatch ---
using DISPID = LONG;
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr uint16_t DISPATCH_METHOD = 1, DISPATCH_PROPERTYGET = 2, DISPATCH_PROPERTYPUT = 4,
                   DISPATCH_PROPERTYPUTREF = 8;

struct DISPPARAMS {
    VARIANTARG* rgvarg = nullptr;  // arguments in reverse order: the last one first
    DISPID* rgdispidNamedArgs = nullptr;
    UINT cArgs = 0;
    UINT cNamedArgs = 0;
};

struct EXCEPINFO {
    uint16_t wCode = 0;
    uint16_t wReserved = 0;
    BSTR bstrSource = nullptr;
    BSTR bstrDescription = nullptr;
    BSTR bstrHelpFile = nullptr;
    DWORD dwHelpContext = 0;
    void* pvReserved = nullptr;
    void* pfnDeferredFillIn = nullptr;
    SCODE scode = 0;
};

struct ITypeInfo;  // no type information is served; GetTypeInfoCount answers 0

inline constexpr IID IID_IDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct IDispatch : IUnknown {
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) = 0;
    virtual HRESULT GetIDsOfNames(const IID& iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) = 0;
    // A member that fails gives DISP_E_EXCEPTION, with its result and the error object's texts in excepInfo.
    virtual HRESULT Invoke(DISPID id, const IID& iid, LCID locale, uint16_t flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* excepInfo, UINT* argError) = 0;

  protected:
    ~IDispatch() = default;
};

// --- error information (one slot per thread) ---
inline constexpr IID IID_ISupportErrorInfo{
    0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
inline constexpr IID IID_IErrorInfo{
    0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
inline constexpr IID IID_ICreateErrorInfo{
    0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

struct ISupportErrorInfo : IUnknown {
    virtual HRESULT InterfaceSupportsErrorInfo(const IID& iid) = 0;

  protected:
    ~ISupportErrorInfo() = default;
};

struct IErrorInfo : IUnknown {
    virtual HRESULT GetGUID(GUID* guid) = 0;
    virtual HRESULT GetSource(BSTR* source) = 0;
    virtual HRESULT GetDescription(BSTR* description) = 0;

  protected:
    ~IErrorInfo() = default;
};

struct ICreateErrorInfo : IUnknown {
    virtual HRESULT SetGUID(const GUID& guid) = 0;
    virtual HRESULT SetSource(LPCOLESTR source) = 0;
    virtual HRESULT SetDescription(LPCOLESTR description) = 0;

  protected:
    ~ICreateErrorInfo() = default;
};

HRESULT CreateErrorInfo(ICreateErrorInfo** info);
// Replaces the thread's error object (null clears it).
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
// Hands over the thread's error object and clears the slot; S_FALSE and null when there is none.
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);

}  // namespace plat
