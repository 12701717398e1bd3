/*
 * Implements OLE Automation's values without its runtime: counted strings, day-number dates,
 * arrays, variants and a per-thread error object. VariantChangeType joins most of them: it looks
 * through a by-reference source, brings the value to a double or parses its text, and builds the
 * result before it replaces the destination. Strings and array data live on the C heap and belong
 * to whoever holds the pointer, so VariantClear and VariantCopy decide from the type tag what to
 * free or duplicate. Error objects are reference counted; SetErrorInfo parks one in a thread-local
 * slot and GetErrorInfo takes it out again.
 */
#include "plat/Automation.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace plat {

// --- strings ---

namespace {

// The BSTR's length in bytes sits in the four bytes before the text, which ends in a NUL character.
constexpr size_t kPrefix = sizeof(uint32_t);

// Windows-1252 characters 0x80-0x9F; the five unassigned bytes keep their own code points so every byte
// survives a round trip.
constexpr char16_t kHighControls[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Outside 0x80-0x9F a Windows-1252 byte equals its code point, so the table covers just those 32
// bytes: 0x80 becomes 0x20AC, 0xE9 stays 0xE9.
char16_t AnsiToChar(unsigned char c) {
    return (c >= 0x80 && c < 0xA0) ? kHighControls[c - 0x80] : static_cast<char16_t>(c);
}

// Inverse of AnsiToChar, searching the table by value: 0x20AC sits at index 0 and gives 0x80. A
// character without a byte, such as 0x0100, becomes '?', so this direction can lose text.
char CharToAnsi(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    for (int i = 0; i < 32; ++i) {
        if (kHighControls[i] == c) return static_cast<char>(0x80 + i);
    }
    return '?';
}

}  // namespace

// The result points past the length prefix, not at the start of the heap block, so it must be
// released with SysFreeString. A non-null text must hold at least length characters; NULs among
// them are copied like the rest.
BSTR SysAllocStringLen(LPCOLESTR text, UINT length) {
    // Keeps the prefix, text and terminator within 32 bits. The largest length accepted is
    // 2147483644, whose 4294967288 text bytes still fit the prefix without wrapping.
    if (length > (std::numeric_limits<uint32_t>::max() - kPrefix) / 2 - 1) return nullptr;
    auto* block = static_cast<uint8_t*>(std::malloc(kPrefix + (size_t(length) + 1) * sizeof(OLECHAR)));
    if (!block) return nullptr;
    const uint32_t bytes = length * sizeof(OLECHAR);
    std::memcpy(block, &bytes, kPrefix);
    auto* chars = reinterpret_cast<OLECHAR*>(block + kPrefix);
    if (text) {
        std::memcpy(chars, text, bytes);
    } else {
        // A null text asks for a zero-filled string of the given length, which the caller can fill
        // in.
        std::memset(chars, 0, bytes);
    }
    // The terminator is not counted in the prefix; it lets the text also be read as an ordinary
    // NUL-ended string.
    chars[length] = 0;
    return chars;
}

BSTR SysAllocString(LPCOLESTR text) {
    // Null stays null, while an empty text gives an allocated string of length zero.
    if (!text) return nullptr;
    UINT n = 0;
    while (text[n]) ++n;
    return SysAllocStringLen(text, n);
}

void SysFreeString(BSTR text) {
    // Steps back over the prefix to the address malloc returned; free needs exactly that one.
    if (text) std::free(reinterpret_cast<uint8_t*>(text) - kPrefix);
}

// Reads the stored byte count instead of scanning, so embedded NULs count: a prefix of 12 gives 6.
// Null counts as an empty string.
UINT SysStringLen(BSTR text) {
    if (!text) return 0;
    uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<uint8_t*>(text) - kPrefix, kPrefix);
    return bytes / sizeof(OLECHAR);
}

std::u16string AnsiToWide(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char c : text) out.push_back(AnsiToChar(static_cast<unsigned char>(c)));
    return out;
}

std::string WideToAnsi(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        // Conversion ends at the first NUL, unlike AnsiToWide, which carries NULs through.
        if (c == 0) break;
        out.push_back(CharToAnsi(c));
    }
    return out;
}

BSTR AnsiToBstr(std::string_view text) {
    const std::u16string wide = AnsiToWide(text);
    // Passing the size keeps embedded NULs, and an empty text still yields an allocated string, so
    // null here means that the allocation failed.
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

// Measures up to the first NUL and ignores the prefix, so it also takes wide text that is not a
// BSTR.
std::string BstrToAnsi(const OLECHAR* text) {
    if (!text) return {};
    return WideToAnsi(std::u16string_view(text));
}

// --- dates ---

namespace {

constexpr double kSecondsPerDay = 86400.0;

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the very end: January and February
    // belong to the year before.
    y -= m <= 2;
    // Rounds toward minus infinity, so years before 0 land in the right 400-year era and yoe stays
    // within 0-399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year: (153 * month + 2) / 5 reproduces the 31, 30, 31, 30, 31 pattern
    // of month lengths. 1 March gives 0, 1 January 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 days separate 0000-03-01 from 1970-01-01. For 1970-01-01:
    // era 4, yoe 369, doe 135080, and 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil, running the same March-based steps backwards.
void CivilFromDays(int64_t z, int* year, unsigned* month, unsigned* day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days passed so far before dividing by 365; otherwise late days of an era
    // would be put in the following year. Day 135080 gives 134991 / 365 = 369.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month counted from March, 0 to 11. Values 10 and 11 are January and February, which is why
    // the year goes up by one for them below.
    const unsigned mp = (5 * doy + 2) / 153;
    *day = doy - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (*month <= 2));
}

bool IsLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month indexes the table, so callers must have checked that it is 1 to 12.
unsigned DaysInMonth(int y, unsigned m) {
    static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

const int64_t kEpochOffset = DaysFromCivil(1899, 12, 30);  // day 0 of DATE, counted from 1970
constexpr DATE kMinDate = -657434.0;                       // 0100-01-01
constexpr DATE kMaxDate = 2958465.99999;                   // 9999-12-31 23:59:59

}  // namespace

BOOL SystemTimeToVariantTime(const SYSTEMTIME* t, DATE* date) {
    // The month is tested before DaysInMonth uses it as an index, so the order of these tests
    // matters. A refused time leaves *date untouched; weekday and milliseconds are not looked at.
    if (!t || !date || t->wYear < 100 || t->wYear > 9999 || t->wMonth < 1 || t->wMonth > 12 || t->wDay < 1 ||
        t->wDay > DaysInMonth(t->wYear, t->wMonth) || t->wHour > 23 || t->wMinute > 59 || t->wSecond > 59) {
        return 0;
    }
    const double days = static_cast<double>(DaysFromCivil(t->wYear, t->wMonth, t->wDay) - kEpochOffset);
    // The time of day is a magnitude, so before day 0 it is subtracted: 18:00 on 1899-12-29 is
    // -1.75, not -0.25.
    const double fraction = (t->wHour * 3600.0 + t->wMinute * 60.0 + t->wSecond) / kSecondsPerDay;
    *date = days >= 0 ? days + fraction : days - fraction;
    return 1;
}

BOOL VariantTimeToSystemTime(DATE date, SYSTEMTIME* t) {
    // Written as a negated range test so that NaN is refused too. The upper limit leaves room for
    // a day past the last one; the year check below settles that case.
    if (!t || !(date >= kMinDate && date <= kMaxDate + 1)) return 0;
    double whole = std::trunc(date);
    // Takes the fraction's size whatever the sign, matching how SystemTimeToVariantTime stores it,
    // and rounds to the nearest second because most times have no exact binary fraction.
    int64_t seconds = std::llround(std::fabs(date - whole) * kSecondsPerDay);
    // Rounding can fill up the day: 1.999999 gives 86400 seconds, which becomes day 2 at 00:00:00
    // instead of an hour of 24.
    if (seconds >= 86400) {
        seconds -= 86400;
        whole += date < 0 ? -1 : 1;
    }
    int year;
    unsigned month, day;
    const int64_t days = static_cast<int64_t>(whole) + kEpochOffset;
    CivilFromDays(days, &year, &month, &day);
    if (year < 100 || year > 9999) return 0;
    t->wYear = static_cast<WORD>(year);
    t->wMonth = static_cast<WORD>(month);
    t->wDay = static_cast<WORD>(day);
    // The remainder goes down to -6 before 1970; adding 11, which is Thursday's 4 plus 7, keeps it
    // positive. Day 0 gives 11 % 7 = 4.
    t->wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    t->wHour = static_cast<WORD>(seconds / 3600);
    t->wMinute = static_cast<WORD>(seconds / 60 % 60);
    t->wSecond = static_cast<WORD>(seconds % 60);
    t->wMilliseconds = 0;
    return 1;
}

namespace {

// Reads up to maxDigits digits; false when there is none.
bool ReadNumber(const std::string& s, size_t* at, int maxDigits, int* value, int* digits) {
    // Moves *at past the digits it takes and leaves further ones for the caller, so a three-digit
    // month fails at the '/' test. The callers' limits of 2 and 4 digits keep the sum far from
    // overflow.
    int v = 0, n = 0;
    while (*at < s.size() && n < maxDigits && s[*at] >= '0' && s[*at] <= '9') {
        v = v * 10 + (s[*at] - '0');
        ++*at;
        ++n;
    }
    if (n == 0) return false;
    *value = v;
    if (digits) *digits = n;
    return true;
}

void SkipSpaces(const std::string& s, size_t* at) {
    while (*at < s.size() && (s[*at] == ' ' || s[*at] == '\t')) ++*at;
}

// Accepts month/day/year, optionally followed by h:mm or h:mm:ss and an AM or PM. It checks the
// form but hardly the ranges: a month of 13 passes here and is refused by SystemTimeToVariantTime.
bool ParseDateText(const std::string& s, SYSTEMTIME* t) {
    size_t at = 0;
    SkipSpaces(s, &at);
    int month, day, year, yearDigits;
    // The length test comes before s[at++], which both checks the separator and steps over it.
    if (!ReadNumber(s, &at, 2, &month, nullptr) || at >= s.size() || s[at++] != '/') return false;
    if (!ReadNumber(s, &at, 2, &day, nullptr) || at >= s.size() || s[at++] != '/') return false;
    if (!ReadNumber(s, &at, 4, &year, &yearDigits)) return false;
    // One or two digits mean a year from 1930 to 2029: 29 becomes 2029 and 30 becomes 1930. Longer
    // years are taken as written.
    if (yearDigits <= 2) year += year < 30 ? 2000 : 1900;
    int hour = 0, minute = 0, second = 0;
    SkipSpaces(s, &at);
    if (at < s.size()) {
        if (!ReadNumber(s, &at, 2, &hour, nullptr) || at >= s.size() || s[at++] != ':') return false;
        if (!ReadNumber(s, &at, 2, &minute, nullptr)) return false;
        if (at < s.size() && s[at] == ':') {
            ++at;
            if (!ReadNumber(s, &at, 2, &second, nullptr)) return false;
        }
        SkipSpaces(s, &at);
        if (at < s.size()) {
            // The suffix must be the whole rest of the text, in one of four spellings, so "Am" or
            // a blank after "PM" is refused.
            const std::string suffix = s.substr(at);
            const bool am = suffix == "AM" || suffix == "am", pm = suffix == "PM" || suffix == "pm";
            if ((!am && !pm) || hour < 1 || hour > 12) return false;
            // The remainder maps 12 to 0 first: 12 AM is hour 0, 12 PM is 12 and 1 PM is 13.
            hour = hour % 12 + (pm ? 12 : 0);
            at = s.size();
        }
    }
    t->wYear = static_cast<WORD>(year);
    t->wMonth = static_cast<WORD>(month);
    t->wDay = static_cast<WORD>(day);
    t->wHour = static_cast<WORD>(hour);
    t->wMinute = static_cast<WORD>(minute);
    t->wSecond = static_cast<WORD>(second);
    return true;
}

}  // namespace

// The locale is ignored and the month comes first in all cases. Bad form and an impossible date
// give the same error, and both leave *date as it was.
HRESULT VarDateFromStr(LPCOLESTR text, LCID /*locale*/, ULONG /*flags*/, DATE* date) {
    if (!text || !date) return E_INVALIDARG;
    SYSTEMTIME t;
    if (!ParseDateText(WideToAnsi(text), &t) || !SystemTimeToVariantTime(&t, date))
        return DISP_E_TYPEMISMATCH;
    return S_OK;
}

// --- arrays ---

struct SAFEARRAY {
    VARTYPE vt = VT_EMPTY;
    ULONG cbElements = 0;
    // Raised by SafeArrayAccessData and lowered by SafeArrayUnaccessData; while it is not 0,
    // SafeArrayDestroy refuses to free the array.
    ULONG cLocks = 0;
    std::vector<SAFEARRAYBOUND> bounds;  // dimension 1 first
    // Owned block from calloc, to be released with free. NewArray makes it non-null even for an
    // array without elements.
    uint8_t* data = nullptr;
    // Product of the element counts of the dimensions, so one empty dimension makes it 0.
    size_t count = 0;
};

namespace {

// Returns 0 for a type that cannot be an element. Strings, objects and variants are among these,
// so array data is plain bytes that can be copied and freed without visiting the elements.
ULONG ElementSize(VARTYPE vt) {
    switch (vt) {
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_R4:
        case VT_ERROR:
            return 4;
        case VT_R8:
        case VT_DATE:
            return 8;
        default:
            return 0;
    }
}

SAFEARRAY* NewArray(VARTYPE vt, std::vector<SAFEARRAYBOUND> bounds) {
    const ULONG size = ElementSize(vt);
    if (size == 0 || bounds.empty()) return nullptr;
    // The data's size in bytes must fit a signed 32-bit count, as the callers' byte counts are.
    constexpr size_t kMaxBytes = 0x7FFFFFFF;
    size_t count = 1;
    for (const auto& b : bounds) {
        // Divides instead of multiplying so the test itself cannot overflow. With 8-byte elements
        // and a dimension of 1000, the count so far may be at most 268435. An empty dimension
        // skips the test and the division by zero.
        if (b.cElements != 0 && count > kMaxBytes / size / b.cElements) return nullptr;
        count *= b.cElements;
    }
    auto* array = new (std::nothrow) SAFEARRAY;
    if (!array) return nullptr;
    // Elements start as zero. An empty array still gets room for one, so a null pointer can only
    // mean that memory ran out.
    array->data = static_cast<uint8_t*>(std::calloc(count ? count : 1, size));
    if (!array->data) {
        delete array;
        return nullptr;
    }
    array->vt = vt;
    array->cbElements = size;
    array->bounds = std::move(bounds);
    array->count = count;
    return array;
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds) {
    if (dims == 0 || !bounds) return nullptr;
    // Copying the bounds into a vector may throw; callers of this C-style function get null
    // instead.
    try {
        return NewArray(vt, std::vector<SAFEARRAYBOUND>(bounds, bounds + dims));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count) {
    const SAFEARRAYBOUND bound{count, lowerBound};
    return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
    if (!array) return S_OK;
    // A pointer from SafeArrayAccessData may still be in use, so the array stays intact and the
    // caller can retry after unlocking.
    if (array->cLocks) return DISP_E_ARRAYISLOCKED;
    std::free(array->data);
    delete array;
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* array) {
    return array ? static_cast<UINT>(array->bounds.size()) : 0;
}

UINT SafeArrayGetElemsize(SAFEARRAY* array) {
    return array ? array->cbElements : 0;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt) {
    if (!array || !vt) return E_INVALIDARG;
    *vt = array->vt;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound) {
    if (!array || !bound) return E_INVALIDARG;
    // Dimensions are numbered from 1, hence the dim - 1 below.
    if (dim < 1 || dim > array->bounds.size()) return DISP_E_BADINDEX;
    *bound = array->bounds[dim - 1].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound) {
    if (!array || !bound) return E_INVALIDARG;
    if (dim < 1 || dim > array->bounds.size()) return DISP_E_BADINDEX;
    // The bound is inclusive and worked out in 64 bits, as the count is unsigned: lower bound 0
    // with 5 elements gives 4, and an empty dimension gives one less than its lower bound.
    const auto& b = array->bounds[dim - 1];
    *bound = static_cast<LONG>(static_cast<int64_t>(b.lLbound) + b.cElements - 1);
    return S_OK;
}

// Each successful call needs a matching SafeArrayUnaccessData, or the array can no longer be
// destroyed.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
    if (!array || !data) return E_INVALIDARG;
    ++array->cLocks;
    *data = array->data;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
    if (!array) return E_INVALIDARG;
    if (array->cLocks == 0) return E_UNEXPECTED;
    --array->cLocks;
    return S_OK;
}

// The copy has its own data and starts unlocked, even when the source is locked. On failure *copy
// is null.
HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy) {
    if (!array || !copy) return E_INVALIDARG;
    *copy = nullptr;
    SAFEARRAY* out = nullptr;
    try {
        out = NewArray(array->vt, array->bounds);
    } catch (const std::bad_alloc&) {
    }
    if (!out) return E_OUTOFMEMORY;
    std::memcpy(out->data, array->data, array->count * array->cbElements);
    *copy = out;
    return S_OK;
}

// --- variants ---

void VariantInit(VARIANT* v) {
    // Overwrites the variant without releasing what it holds; a variant in use goes through
    // VariantClear.
    if (!v) return;
    v->vt = VT_EMPTY;
    v->reserved1 = v->reserved2 = v->reserved3 = 0;
    v->raw = 0;
}

HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    // A by-reference variant borrows what it points at, so there is nothing to release.
    if (!(v->vt & VT_BYREF)) {
        if (v->vt & VT_ARRAY) {
            // A locked array stops the clearing and leaves the variant as it was, still owning the
            // array.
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

// Builds a full duplicate in a local before touching dest, so running out of memory leaves dest
// unchanged.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
    if (!dest || !src) return E_INVALIDARG;
    if (dest == src) return S_OK;
    // This bitwise copy is enough for plain numbers and by-reference pointers; owned contents are
    // replaced or counted below.
    VARIANT copy = *src;
    if (!(src->vt & VT_BYREF)) {
        if (src->vt & VT_ARRAY) {
            if (src->parray) {
                if (const HRESULT hr = SafeArrayCopy(src->parray, &copy.parray); FAILED(hr)) return hr;
            }
        } else if (src->vt == VT_BSTR) {
            if (src->bstrVal) {
                // Copies by stored length, so text after an embedded NUL survives.
                copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
                if (!copy.bstrVal) return E_OUTOFMEMORY;
            }
        } else if ((src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) && src->punkVal) {
            // The reference is taken before dest is cleared, since dest may hold the last other
            // reference to the same object.
            src->punkVal->AddRef();
        }
    }
    // Clearing fails when dest holds a locked array; the duplicate is then released so that it
    // does not leak.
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
        // Follows a single level; a variant that points at another by-reference variant is
        // refused.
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

// Text, errors, objects and arrays give false, and the caller deals with them. True counts as -1
// whatever non-zero value is stored, and a date counts as its day number.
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

HRESULT NumberFromText(const std::string& text, double* out) {
    const char* begin = text.c_str();
    while (*begin == ' ' || *begin == '\t') ++begin;
    // Without this test blank text would pass as 0, because strtod consumes nothing and the end
    // check below finds the terminator.
    if (*begin == 0) return DISP_E_TYPEMISMATCH;
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    while (*end == ' ' || *end == '\t') ++end;
    // Nothing but blanks may follow the number, so "12x" fails. "1e999" parses as infinity and is
    // refused here.
    if (*end != 0 || !std::isfinite(v)) return DISP_E_TYPEMISMATCH;
    *out = v;
    return S_OK;
}

HRESULT RoundToInteger(double v, double lo, double hi, double* out) {
    // NaN compares false with both limits and would otherwise slip through the range test.
    if (std::isnan(v)) return DISP_E_OVERFLOW;
    // Rounding comes before the range test: for a limit of 255, 255.4 fits and 255.5 becomes 256
    // and overflows. 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(v);  // the default rounding mode rounds half to even
    if (r < lo || r > hi) return DISP_E_OVERFLOW;
    *out = r;
    return S_OK;
}

std::string NumberText(const VARIANT& v) {
    char buf[64];
    switch (v.vt) {
        case VT_R4:
            // Seven digits are what a float holds reliably: 0.1f prints as 0.1, where more digits
            // would show its binary error. The 15 digits for a double serve the same end.
            std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(v.fltVal));
            break;
        case VT_R8:
            std::snprintf(buf, sizeof buf, "%.15g", v.dblVal);
            break;
        default: {
            double d = 0;
            AsNumber(v, &d);
            // The remaining numeric types hold whole numbers, so no decimals are printed; True
            // comes out as -1.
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
    // Midnight prints the date alone. 1.5 prints as 12/31/1899 12:00:00 PM, a form ParseDateText
    // reads back.
    if (t.wHour || t.wMinute || t.wSecond) {
        std::snprintf(buf + n, sizeof buf - n, " %u:%02u:%02u %s", t.wHour % 12 == 0 ? 12 : t.wHour % 12,
                      t.wMinute, t.wSecond, t.wHour < 12 ? "AM" : "PM");
    }
    return buf;
}

}  // namespace

// The result is completed in a local before dest is cleared, so dest may be the same variant as
// src, and a failed conversion leaves it unchanged.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, uint16_t /*flags*/, VARTYPE vt) {
    if (!dest || !src) return E_INVALIDARG;
    VARIANT from;
    if (!ReadThrough(*src, &from)) return DISP_E_BADVARTYPE;
    VARIANT to;
    to.vt = vt;
    // With equal types the value is duplicated. Arrays, objects and error codes get through here
    // alone, as they have no numeric form.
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
        // Date text is tried first; text that is not a date, such as "45000", falls through and is
        // read as a day number.
        if (vt == VT_DATE && SUCCEEDED(VarDateFromStr(AnsiToWide(text).c_str(), 0, 0, &to.date))) {
            VariantClear(dest);
            *dest = to;
            return S_OK;
        }
        // Just these four spellings are words for a truth value; "TRUE" goes on to the number
        // parser and fails there.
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
            // A finite value too large for a float is an overflow, while an infinity is passed on
            // as a float infinity.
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
            if (!(number >= kMinDate && number <= kMaxDate + 1)) {
                hr = DISP_E_OVERFLOW;
            } else {
                to.date = number;
            }
            break;
        case VT_BSTR: {
            // Works from the source variant, not from number, because the type decides the form: a
            // date prints as a date and a float with its own precision.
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

// --- error information ---

namespace {

// One object behind two interfaces: the creator fills it in through ICreateErrorInfo, and readers
// get the texts through IErrorInfo. Both share a single reference count.
class ErrorObject final : public IErrorInfo, public ICreateErrorInfo {
  public:
    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (!object) return E_POINTER;
        // IUnknown is answered with the IErrorInfo pointer whichever interface was asked, so
        // comparing IUnknown pointers identifies the object. The casts matter, as the two bases
        // lie at different addresses.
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
        // The count is kept in a local because refs_ is gone once the object has deleted itself.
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
    // Hands out a fresh string that the caller must free. A text that was not set comes back as an
    // empty string, not null.
    static HRESULT Hand(const std::u16string& text, BSTR* out) {
        if (!out) return E_INVALIDARG;
        *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    static HRESULT Keep(LPCOLESTR text, std::u16string* into) {
        try {
            *into = text ? text : u"";
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    // Starts at 1, the reference that CreateErrorInfo gives its caller.
    std::atomic<ULONG> refs_{1};
    GUID guid_;
    std::u16string source_, description_;
};

// Released when the thread ends.
struct ErrorSlot {
    // The slot owns one reference to this object, or is null.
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
    // Takes the new reference before dropping the old one, so setting the object that is already
    // in the slot cannot destroy it. A null info just empties the slot.
    if (info) info->AddRef();
    IErrorInfo* old = errorSlot.info;
    errorSlot.info = info;
    if (old) old->Release();
    return S_OK;
}

HRESULT GetErrorInfo(ULONG /*reserved*/, IErrorInfo** info) {
    if (!info) return E_INVALIDARG;
    *info = errorSlot.info;
    // The slot's reference passes to the caller, so there is no AddRef. A second call finds the
    // slot empty and returns S_FALSE with a null pointer.
    errorSlot.info = nullptr;
    return *info ? S_OK : S_FALSE;
}

}  // namespace plat
