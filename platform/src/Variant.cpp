// VARIANT ownership and type conversion.
#include "plat/Automation.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace plat {

// Resets the fields without releasing anything, so a variant that owns something must go through
// VariantClear instead.
void VariantInit(VARIANT* v) {
    if (!v) return;
    v->vt = VT_EMPTY;
    v->reserved1 = v->reserved2 = v->reserved3 = 0;
    v->raw = 0;
}

HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    // A by-reference variant owns nothing it points at, so it is only reset.
    if (!(v->vt & VT_BYREF)) {
        // VT_ARRAY is a flag joined to the element type, so it is tested before the plain types;
        // an array of strings would not equal VT_BSTR. When the array cannot be destroyed, v keeps
        // it.
        if (v->vt & VT_ARRAY) {
            if (const HRESULT hr = SafeArrayDestroy(v->parray); FAILED(hr)) return hr;
        } else if (v->vt == VT_BSTR) {
            SysFreeString(v->bstrVal);
        } else if ((v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) && v->punkVal) {
            v->punkVal->Release();
        }
    }
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
    if (!dest || !src) return E_INVALIDARG;
    if (dest == src) return S_OK;
    // The duplicate is complete before dest is cleared, so a failed allocation leaves dest as it
    // was, and an object held by both sides gains its new reference before the old one is
    // released.
    VARIANT copy = *src;
    if (!(src->vt & VT_BYREF)) {
        if (src->vt & VT_ARRAY) {
            if (src->parray) {
                if (const HRESULT hr = SafeArrayCopy(src->parray, &copy.parray); FAILED(hr)) return hr;
            }
        } else if (src->vt == VT_BSTR) {
            if (src->bstrVal) {
                copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
                if (!copy.bstrVal) return E_OUTOFMEMORY;
            }
        } else if ((src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) && src->punkVal) {
            src->punkVal->AddRef();
        }
    }
    if (const HRESULT hr = VariantClear(dest); FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    *dest = copy;
    return S_OK;
}

namespace {

// The value a by-reference variant points at, as a plain variant (not owning).
bool ReadThrough(const VARIANT& v, VARIANT* out) {
    if (!(v.vt & VT_BYREF)) {
        *out = v;
        return true;
    }
    const VARTYPE base = v.vt & ~VT_BYREF;
    // The pointer members share storage, so this one test covers every by-reference type.
    if (!v.pbVal) return false;
    if (base == VT_VARIANT) {
        // One level is followed; a reference to a variant that is itself by reference is refused.
        if (v.pvarVal->vt & VT_BYREF) return false;
        *out = *v.pvarVal;
        return true;
    }
    VARIANT r;
    r.vt = base;
    if (base & VT_ARRAY) {
        r.parray = *v.pparray;
        *out = r;
        return true;
    }
    switch (base) {
        case VT_UI1:
            r.bVal = *v.pbVal;
            break;
        case VT_I2:
            r.iVal = *v.piVal;
            break;
        case VT_BOOL:
            r.boolVal = *v.pboolVal;
            break;
        case VT_I4:
            r.lVal = *v.plVal;
            break;
        case VT_ERROR:
            r.scode = *v.pscode;
            break;
        case VT_R4:
            r.fltVal = *v.pfltVal;
            break;
        case VT_R8:
            r.dblVal = *v.pdblVal;
            break;
        case VT_DATE:
            r.date = *v.pdate;
            break;
        case VT_BSTR:
            r.bstrVal = *v.pbstrVal;
            break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            r.punkVal = *v.ppunkVal;
            break;
        default:
            return false;
    }
    *out = r;
    return true;
}

// Returns false with out unset for strings, objects, arrays and VT_ERROR, which lets
// VariantChangeType try text next.
bool AsNumber(const VARIANT& v, double* out) {
    switch (v.vt) {
        case VT_EMPTY:
            *out = 0;
            return true;
        case VT_UI1:
            *out = v.bVal;
            return true;
        case VT_I2:
            *out = v.iVal;
            return true;
        case VT_BOOL:
            *out = v.boolVal ? -1 : 0;
            return true;
        case VT_I4:
            *out = v.lVal;
            return true;
        case VT_R4:
            *out = v.fltVal;
            return true;
        case VT_R8:
            *out = v.dblVal;
            return true;
        case VT_DATE:
            *out = v.date;
            return true;
        default:
            return false;
    }
}

// Accepts one number with blanks around it: " 12 " gives 12, while "12x" stops at the x and is a
// mismatch, as is text with no number, where strtod leaves end at the start. Values too large for
// a double, such as 1e999, come back infinite and are refused as well.
HRESULT NumberFromText(const std::string& text, double* out) {
    const char* begin = text.c_str();
    while (*begin == ' ' || *begin == '\t') ++begin;
    if (*begin == 0) return DISP_E_TYPEMISMATCH;
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != 0 || !std::isfinite(v)) return DISP_E_TYPEMISMATCH;
    *out = v;
    return S_OK;
}

HRESULT RoundToInteger(double v, double lo, double hi, double* out) {
    // NaN makes both range comparisons below false and would slip through, so it needs its own
    // test.
    if (std::isnan(v)) return DISP_E_OVERFLOW;
    const double r = std::nearbyint(v);  // the default rounding mode rounds half to even
    // Checked after rounding: for a limit of 255, 255.4 becomes 255 and passes, while 255.5
    // becomes 256 and overflows. Infinities are refused here too.
    if (r < lo || r > hi) return DISP_E_OVERFLOW;
    *out = r;
    return S_OK;
}

// Expects a type that AsNumber accepts. The digit counts hide binary noise: 0.1 as a double prints
// as 0.1 with 15 digits but as 0.10000000000000001 with 17. Integer types go through AsNumber, as
// does VT_BOOL, so true gives -1.
std::string NumberText(const VARIANT& v) {
    char buf[64];
    switch (v.vt) {
        case VT_R4:
            std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(v.fltVal));
            break;
        case VT_R8:
            std::snprintf(buf, sizeof buf, "%.15g", v.dblVal);
            break;
        default: {
            double d = 0;
            AsNumber(v, &d);
            std::snprintf(buf, sizeof buf, "%.0f", d);
        }
    }
    return buf;
}

std::string DateText(DATE date) {
    SYSTEMTIME t;
    if (!VariantTimeToSystemTime(date, &t)) return {};
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%u/%u/%u", t.wMonth, t.wDay, t.wYear);
    if (t.wHour || t.wMinute || t.wSecond) {
        // Hours 0 and 12 both show as 12, so 0:05 is 12:05:00 AM and 13:05 is 1:05:00 PM; exact
        // midnight shows the date alone.
        std::snprintf(buf + n, sizeof buf - n, " %u:%02u:%02u %s", t.wHour % 12 == 0 ? 12 : t.wHour % 12,
                      t.wMinute, t.wSecond, t.wHour < 12 ? "AM" : "PM");
    }
    return buf;
}

}  // namespace

// Works out the result in a local and clears dest only on success, so dest keeps its value on
// error and may be the same variant as src. Same-type requests, the one route for objects and
// arrays, are copied; other conversions need a numeric value or text that parses.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, uint16_t /*flags*/, VARTYPE vt) {
    if (!dest || !src) return E_INVALIDARG;
    VARIANT from;
    // from borrows what src holds and must not be cleared.
    if (!ReadThrough(*src, &from)) return DISP_E_BADVARTYPE;
    VARIANT to;
    to.vt = vt;
    if (from.vt == vt && !(vt & VT_BYREF)) {
        VARIANT copy;
        if (const HRESULT hr = VariantCopy(&copy, &from); FAILED(hr)) return hr;
        VariantClear(dest);
        *dest = copy;
        return S_OK;
    }
    double number = 0;
    bool isNumber = AsNumber(from, &number);
    if (!isNumber && from.vt == VT_BSTR && vt != VT_BSTR) {
        const std::string text = BstrToAnsi(from.bstrVal);
        // Text that is no date, such as 2.5, falls through and is read as a day number.
        if (vt == VT_DATE && SUCCEEDED(VarDateFromStr(AnsiToWide(text).c_str(), 0, 0, &to.date))) {
            VariantClear(dest);
            *dest = to;
            return S_OK;
        }
        if (vt == VT_BOOL && (text == "True" || text == "true" || text == "False" || text == "false")) {
            number = (text[0] == 'T' || text[0] == 't') ? -1 : 0;
        } else if (const HRESULT hr = NumberFromText(text, &number); FAILED(hr)) {
            return hr;
        }
        isNumber = true;
    }
    if (!isNumber) return DISP_E_TYPEMISMATCH;
    double r = 0;
    HRESULT hr = S_OK;
    switch (vt) {
        case VT_UI1:
            if (SUCCEEDED(hr = RoundToInteger(number, 0, 255, &r))) to.bVal = static_cast<BYTE>(r);
            break;
        case VT_I2:
            if (SUCCEEDED(hr = RoundToInteger(number, -32768, 32767, &r))) to.iVal = static_cast<int16_t>(r);
            break;
        case VT_I4:
            if (SUCCEEDED(hr = RoundToInteger(number, -2147483648.0, 2147483647.0, &r)))
                to.lVal = static_cast<LONG>(r);
            break;
        case VT_BOOL:
            to.boolVal = number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        case VT_R4:
            // Finite values beyond the range of float are an overflow; an infinity in the source
            // passes through as one.
            if (std::fabs(number) > std::numeric_limits<float>::max() && std::isfinite(number)) {
                hr = DISP_E_OVERFLOW;
            } else {
                to.fltVal = static_cast<float>(number);
            }
            break;
        case VT_R8:
            to.dblVal = number;
            break;
        case VT_DATE:
            // Used only as a range check; the result keeps its full fraction instead of being
            // rounded to whole seconds.
            if (SYSTEMTIME t; !VariantTimeToSystemTime(number, &t)) {
                hr = DISP_E_OVERFLOW;
            } else {
                to.date = number;
            }
            break;
        case VT_BSTR: {
            // An empty variant becomes an empty string, though NumberText would give 0.
            const std::string text = from.vt == VT_DATE    ? DateText(from.date)
                                     : from.vt == VT_EMPTY ? std::string()
                                                           : NumberText(from);
            to.bstrVal = AnsiToBstr(text);
            if (!to.bstrVal) hr = E_OUTOFMEMORY;
            break;
        }
        default:
            hr = DISP_E_TYPEMISMATCH;
    }
    if (FAILED(hr)) return hr;
    VariantClear(dest);
    *dest = to;
    return S_OK;
}

}  // namespace plat
