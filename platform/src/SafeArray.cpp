// SAFEARRAYs of plain values.
#include "plat/Automation.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace plat {

// The array owns data, a calloc block freed by SafeArrayDestroy. count is the product of all
// cElements, so the block's payload is count * cbElements bytes. cLocks counts accesses still
// open.
struct SAFEARRAY {
    VARTYPE vt = VT_EMPTY;
    ULONG cbElements = 0;
    ULONG cLocks = 0;
    std::vector<SAFEARRAYBOUND> bounds;  // dimension 1 first
    uint8_t* data = nullptr;
    size_t count = 0;
};

namespace {

// 0 marks a type that is not supported, which NewArray turns into a null array. The accepted types
// hold no pointers, and SafeArrayCopy relies on that.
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
        // Dividing keeps the test itself from overflowing. For 8-byte elements the limit is
        // 268435455: with bounds 20000 by 20000, the second step compares 20000 with 268435455 /
        // 20000 = 13421 and refuses. A zero dimension skips the division and makes count 0.
        if (b.cElements != 0 && count > kMaxBytes / size / b.cElements) return nullptr;
        count *= b.cElements;
    }
    auto* array = new (std::nothrow) SAFEARRAY;
    if (!array) return nullptr;
    // Elements start zeroed. An empty array still gets room for one, so a null pointer here means
    // only that the allocation failed.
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
    try {
        // Copying the bounds into a vector can throw; callers get null instead, as for an
        // unsupported type.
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
    // A locked array is left whole, because a caller may still hold the pointer from
    // SafeArrayAccessData.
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
    if (dim < 1 || dim > array->bounds.size()) return DISP_E_BADINDEX;
    *bound = array->bounds[dim - 1].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound) {
    if (!array || !bound) return E_INVALIDARG;
    if (dim < 1 || dim > array->bounds.size()) return DISP_E_BADINDEX;
    // The upper bound is inclusive and worked out in 64 bits: lower bound 1 with 10 elements gives
    // 1 + 10 - 1 = 10, and no elements gives one below the lower bound.
    const auto& b = array->bounds[dim - 1];
    *bound = static_cast<LONG>(static_cast<int64_t>(b.lLbound) + b.cElements - 1);
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
    if (!array || !data) return E_INVALIDARG;
    // Locks nest: each successful access needs its own SafeArrayUnaccessData before the array can
    // be destroyed.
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

HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy) {
    if (!array || !copy) return E_INVALIDARG;
    *copy = nullptr;
    SAFEARRAY* out = nullptr;
    try {
        out = NewArray(array->vt, array->bounds);
    } catch (const std::bad_alloc&) {
    }
    if (!out) return E_OUTOFMEMORY;
    // A bytewise copy is enough for these pointer-free types. The copy has its own block and
    // starts with no locks, even when the source is locked.
    std::memcpy(out->data, array->data, array->count * array->cbElements);
    *copy = out;
    return S_OK;
}

}  // namespace plat
