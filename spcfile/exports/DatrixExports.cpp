// The DATRIX_* functions: argument checks, then the engine and the properties shared with the COM class.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "SpcProperties.h"
#include "datrix/AxisLabels.h"
#include "datrix/DatrixApi.h"

using namespace datrix;

namespace {

// Failures are negative, which leaves zero and up for success. Getters for text and bytes return a
// count there, so an empty text gives 0, the same number as kOk.
constexpr int kOk = 0, kBadArgument = -2, kNullHandle = -3, kShortRead = -4, kWriteFailed = -5;
constexpr size_t kLabelBuffer = 256, kLogLineBuffer = 1024, kWarningBuffer = 512;

// The cast checks nothing at run time: h must be a live handle from DATRIX_Create. Callers that go
// on to use the engine test for null first.
SpcEngine* E(DATRIX_HANDLE h) {
    return static_cast<SpcEngine*>(h);
}

// The text getter pattern: cut to length - 1 characters, always terminated; the count copied.
int CopyText(const std::string& text, char* buffer, int length) {
    // Length 0 leaves no room for the terminator, and the subtraction below would wrap around to a
    // huge size.
    if (!buffer || length < 1) return kBadArgument;
    // For example, "Absorbance" with length 5 becomes "Abso" and returns 4. A result of length - 1
    // can therefore mean that the text was cut.
    const size_t n = std::min(text.size(), static_cast<size_t>(length) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

// A label as the work buffer holds it.
std::string Label(std::string text) {
    // Applied before the caller's own length, so a larger buffer still receives no more than 255
    // characters.
    if (text.size() > kLabelBuffer - 1) text.resize(kLabelBuffer - 1);
    return text;
}

// Makes a null text mean an empty one; building a std::string from a null pointer is undefined.
std::string TextOf(const char* text) {
    return text ? text : "";
}

// Converts to whatever type the caller's pointer has, so an unsigned header field can arrive as a
// negative int. The value is worked out before this call, which means the engine is queried even
// when the pointer turns out to be null.
template <class T, class V>
int GetValue(T* out, V value) {
    if (!out) return kBadArgument;
    *out = static_cast<T>(value);
    return kOk;
}

int GetBytes(const std::vector<uint8_t>& area, void* buffer, int size) {
    // All or nothing, unlike CopyText: a 10-byte area is refused for an 8-byte buffer, and a
    // 16-byte buffer gets 10 bytes and the result 10. The sign test comes first because a negative
    // size would turn into a huge one when cast.
    if (!buffer || size < 0 || static_cast<size_t>(size) < area.size()) return kBadArgument;
    // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!area.empty()) std::memcpy(buffer, area.data(), area.size());
    return static_cast<int>(area.size());
}

// A private copy of the bytes, or nothing; false when memory runs out.
bool CopyBytes(const void* data, int size, std::vector<uint8_t>* out) {
    // Catches the exception here because it must not escape through the C interface to callers
    // that cannot handle it.
    try {
        // Null data or a size of zero or less is no error: the output stays empty and the caller
        // of this helper goes on with an empty area.
        if (data && size > 0)
            out->assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Serves both point getters. X values come from the file when the header flag says they are stored
// and are computed otherwise; Y values are read in either case.
int GetPoints(SpcEngine& e, bool wantX, float* buffer, int count) {
    const uint32_t n = e.SpcPointCount();
    // The count must match the current point number exactly, so a larger buffer is refused too.
    // Testing the sign first keeps -1 from being compared as 4294967295.
    if (!buffer || count < 0 || static_cast<uint32_t>(count) != n) return kBadArgument;
    const bool xValued = e.Header().U8(hdr::ftflgs) & kFlagXValues;
    if (wantX && !xValued) {
        // Even spectra: the X values are computed, and reading moves to the next subfile all the same.
        std::vector<float> values;
        // Computed before the read, while the current subfile is still the one asked for. Running
        // out of memory here leaves the position where it was.
        try {
            values = EvenX(e, n);
        } catch (const std::bad_alloc&) {
            return kBadArgument;
        }
        // All output pointers are null, so this read serves to move on and to confirm that the
        // points exist. On a short read the caller's buffer has not been touched.
        if (e.SpcReadPoints(nullptr, nullptr, nullptr, nullptr, 4) < n) return kShortRead;
        std::copy(values.begin(), values.end(), buffer);
        return kOk;
    }
    // One of the two output pointers is null, so a single call fills X or Y but not both. Here the
    // engine writes straight into the caller's buffer, so its content should not be used after
    // kShortRead.
    const uint32_t read = e.SpcReadPoints(nullptr, nullptr, wantX ? buffer : nullptr, wantX ? nullptr : buffer, 4);
    return read < n ? kShortRead : kOk;
}

}  // namespace

// Returns from the function it is used in, which must therefore return int and name its handle h.
// The semicolon is left to the place of use.
#define CHECK_HANDLE \
    if (!h) return kNullHandle

extern "C" {

DATRIX_API DATRIX_HANDLE DATRIX_Create(void) {
    try {
        // Running out of memory gives a null handle instead of an exception, and the other calls
        // answer a null handle with kNullHandle. The caller owns the engine until DATRIX_Destroy.
        return new SpcEngine();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Deleting null does nothing, so no check is needed, and the void result could not carry an error
// code anyway. The handle must not be used afterwards.
DATRIX_API void DATRIX_Destroy(DATRIX_HANDLE h) {
    delete E(h);
}

// --- numeric properties ---

DATRIX_API int DATRIX_GetTechniqueType(DATRIX_HANDLE h, int* value) {
    CHECK_HANDLE;
    return GetValue(value, E(h)->Header().U8(hdr::fexper));
}
// Keeps the low eight bits and reports no range error: 256 is stored as 0 and -1 as 255. The W, X,
// Y and Z type setters narrow the same way.
DATRIX_API int DATRIX_SetTechniqueType(DATRIX_HANDLE h, int value) {
    CHECK_HANDLE;
    E(h)->Header().SetU8(hdr::fexper, static_cast<uint8_t>(value));
    return kOk;
}
DATRIX_API int DATRIX_GetFileType(DATRIX_HANDLE h, int* value) {
    CHECK_HANDLE;
    return GetValue(value, E(h)->FileType());
}
DATRIX_API int DATRIX_GetFirstPoint(DATRIX_HANDLE h, double* value) {
    CHECK_HANDLE;
    return GetValue(value, E(h)->SpcXFirst());
}
// Writes the header field directly, while the getter asks the engine for its first X value;
// DATRIX_SetLastPoint and its getter are split in the same way.
DATRIX_API int DATRIX_SetFirstPoint(DATRIX_HANDLE h, double value) {
    CHECK_HANDLE;
    E(h)->Header().SetF64(hdr::ffirst, value);
    return kOk;
}
DATRIX_API int DATRIX_GetLastPoint(DATRIX_HANDLE h, double* value) {
    CHECK_HANDLE;
    return GetValue(value, E(h)->SpcXLast());
}
DATRIX_API int DATRIX_SetLastPoint(DATRIX_HANDLE h, double value) {
    CHECK_HANDLE;
    E(h)->Header().SetF64(hdr::flast, value);
    return kOk;
}
// Call this before DATRIX_GetLogBinary to size the buffer, since that call refuses one that is too
// small. DATRIX_GetLogDiskSize serves the disk area likewise.
DATRIX_API int DATRIX_GetLogBinarySize(DATRIX_HANDLE h, int* value) {
    CHECK_HANDLE;
    return GetValue(value, E(h)->LogBinary().size());
}
DATRIX_API int DATRIX_GetLogDiskSize(DATRIX_HANDLE h, int* value) {
    CHECK_HANDLE;
    return GetValue(value, E(h)->LogDisk().size());
}
DATRIX_API int DATRIX_GetLogTextSize(DATRIX_HANDLE h, int* value) {
    CHECK_HANDLE;
    return GetValue(value, E(h)->LogTextSize());
}
DATRIX_API int DATRIX_GetModificationBitmask(DATRIX_HANDLE h, int* value) {
    CHECK_HANDLE;
    // The mask is 32 unsigned bits, so a set top bit makes the result negative. Test single bits,
    // not the sign; the setter casts back and keeps the same pattern.
    return GetValue(value, E(h)->Header().U32(hdr::fmods));
}
DATRIX_API int DATRIX_SetModificationBitmask(DATRIX_HANDLE h, int value) {
    CHECK_HANDLE;
    E(h)->Header().SetU32(hdr::fmods, static_cast<uint32_t>(value));
    return kOk;
}
DATRIX_API int DATRIX_GetNumPoints(DATRIX_HANDLE h, int* value) {
    CHECK_HANDLE;
    return GetValue(value, E(h)->SpcPointCount());
}
DATRIX_API int DATRIX_GetNumScans(DATRIX_HANDLE h, int* value) {
    CHECK_HANDLE;
    return GetValue(value, NumScans(*E(h)));
}
DATRIX_API int DATRIX_SetNumScans(DATRIX_HANDLE h, int value) {
    CHECK_HANDLE;
    SetNumScans(*E(h), value);
    return kOk;
}
DATRIX_API int DATRIX_GetNumSubfiles(DATRIX_HANDLE h, int* value) {
    CHECK_HANDLE;
    return GetValue(value, E(h)->Header().U32(hdr::fnsub));
}
DATRIX_API int DATRIX_GetPeakPoint(DATRIX_HANDLE h, short* value) {
    CHECK_HANDLE;
    return GetValue(value, PeakPoint(*E(h)));
}
// Takes an int although the getter delivers a short, so a caller should not expect values beyond
// the short range to come back.
DATRIX_API int DATRIX_SetPeakPoint(DATRIX_HANDLE h, int value) {
    CHECK_HANDLE;
    SetPeakPoint(*E(h), value);
    return kOk;
}
DATRIX_API int DATRIX_GetSpare(DATRIX_HANDLE h, int index, float* value) {
    CHECK_HANDLE;
    // Checked while index is still signed, before it takes part in an offset. Accepted values run
    // from 0 to fspareCount - 1.
    if (index < 0 || index >= static_cast<int>(hdr::fspareCount)) return kBadArgument;
    // The spare fields are consecutive four-byte floats, so index 2 is read at fspare + 8.
    return GetValue(value, E(h)->Header().F32(hdr::fspare + 4 * static_cast<size_t>(index)));
}
DATRIX_API int DATRIX_SetSpare(DATRIX_HANDLE h, int index, float value) {
    CHECK_HANDLE;
    if (index < 0 || index >= static_cast<int>(hdr::fspareCount)) return kBadArgument;
    E(h)->Header().SetF32(hdr::fspare + 4 * static_cast<size_t>(index), value);
    return kOk;
}
DATRIX_API int DATRIX_GetSubFileIndex(DATRIX_HANDLE h, int* value) {
    CHECK_HANDLE;
    return GetValue(value, SubFileIndex(*E(h)));
}
DATRIX_API int DATRIX_SetSubFileIndex(DATRIX_HANDLE h, int value) {
    CHECK_HANDLE;
    // A refused index is reported as kBadArgument, in contrast to the setters that return kOk
    // whatever the value.
    return SetSubFileIndex(*E(h), value) ? kOk : kBadArgument;
}
DATRIX_API int DATRIX_GetWIncrement(DATRIX_HANDLE h, float* value) {
    CHECK_HANDLE;
    return GetValue(value, E(h)->Header().F32(hdr::fwinc));
}
DATRIX_API int DATRIX_SetWIncrement(DATRIX_HANDLE h, float value) {
    CHECK_HANDLE;
    // Goes through the engine, not straight to the header as the getter does; keep it that way so
    // that the engine learns of the change.
    E(h)->SpcSetWIncrement(value);
    return kOk;
}
DATRIX_API int DATRIX_GetWNumPlanes(DATRIX_HANDLE h, int* value) {
    CHECK_HANDLE;
    return GetValue(value, E(h)->Header().U32(hdr::fwplanes));
}
DATRIX_API int DATRIX_SetWNumPlanes(DATRIX_HANDLE h, int value) {
    CHECK_HANDLE;
    // A negative count is stored as a large unsigned number: -1 becomes 4294967295, and the
    // getter's cast turns it back into -1.
    E(h)->Header().SetU32(hdr::fwplanes, static_cast<uint32_t>(value));
    return kOk;
}
DATRIX_API int DATRIX_GetWPlaneValue(DATRIX_HANDLE h, float* value) {
    CHECK_HANDLE;
    return GetValue(value, WPlaneValue(*E(h)));
}
DATRIX_API int DATRIX_SetWPlaneValue(DATRIX_HANDLE h, float value) {
    CHECK_HANDLE;
    SetWPlaneValue(*E(h), value);
    return kOk;
}
DATRIX_API int DATRIX_GetWType(DATRIX_HANDLE h, int* value) {
    CHECK_HANDLE;
    return GetValue(value, E(h)->Header().U8(hdr::fwtype));
}
DATRIX_API int DATRIX_SetWType(DATRIX_HANDLE h, int value) {
    CHECK_HANDLE;
    E(h)->Header().SetU8(hdr::fwtype, static_cast<uint8_t>(value));
    return kOk;
}
DATRIX_API int DATRIX_GetXType(DATRIX_HANDLE h, int* value) {
    CHECK_HANDLE;
    return GetValue(value, E(h)->Header().U8(hdr::fxtype));
}
DATRIX_API int DATRIX_SetXType(DATRIX_HANDLE h, int value) {
    CHECK_HANDLE;
    E(h)->Header().SetU8(hdr::fxtype, static_cast<uint8_t>(value));
    return kOk;
}
DATRIX_API int DATRIX_GetYPrecision(DATRIX_HANDLE h, int* value) {
    CHECK_HANDLE;
    return GetValue(value, YPrecision(*E(h)));
}
DATRIX_API int DATRIX_GetYType(DATRIX_HANDLE h, int* value) {
    CHECK_HANDLE;
    return GetValue(value, E(h)->Header().U8(hdr::fytype));
}
DATRIX_API int DATRIX_SetYType(DATRIX_HANDLE h, int value) {
    CHECK_HANDLE;
    E(h)->Header().SetU8(hdr::fytype, static_cast<uint8_t>(value));
    return kOk;
}
DATRIX_API int DATRIX_GetZEnd(DATRIX_HANDLE h, float* value) {
    CHECK_HANDLE;
    return GetValue(value, ZEnd(*E(h)));
}
DATRIX_API int DATRIX_SetZEnd(DATRIX_HANDLE h, float value) {
    CHECK_HANDLE;
    SetZEnd(*E(h), value);
    return kOk;
}
DATRIX_API int DATRIX_GetZIncrement(DATRIX_HANDLE h, float* value) {
    CHECK_HANDLE;
    return GetValue(value, E(h)->SpcZIncrement());
}
// Sets the raw header field, whereas the getter returns the increment as the engine works it out.
DATRIX_API int DATRIX_SetZIncrement(DATRIX_HANDLE h, float value) {
    CHECK_HANDLE;
    E(h)->Header().SetF32(hdr::fzinc, value);
    return kOk;
}
DATRIX_API int DATRIX_GetZIncrementType(DATRIX_HANDLE h, int* value) {
    CHECK_HANDLE;
    return GetValue(value, E(h)->SpcZIncrementType());
}
// The result cannot tell whether the value was accepted; read it back with
// DATRIX_GetZIncrementType to find out.
DATRIX_API int DATRIX_SetZIncrementType(DATRIX_HANDLE h, int value) {
    CHECK_HANDLE;
    E(h)->SpcSetZIncrementType(value);  // a refused value is no error here
    return kOk;
}
DATRIX_API int DATRIX_GetZIncrementTypeDefault(DATRIX_HANDLE h, int* value) {
    CHECK_HANDLE;
    return GetValue(value, E(h)->DefaultZOrdering());
}
DATRIX_API int DATRIX_SetZIncrementTypeDefault(DATRIX_HANDLE h, int value) {
    CHECK_HANDLE;
    E(h)->SetDefaultZOrdering(value);
    return kOk;
}
DATRIX_API int DATRIX_GetZStart(DATRIX_HANDLE h, float* value) {
    CHECK_HANDLE;
    return GetValue(value, ZStart(*E(h)));
}
DATRIX_API int DATRIX_SetZStart(DATRIX_HANDLE h, float value) {
    CHECK_HANDLE;
    SetZStart(*E(h), value);
    return kOk;
}
DATRIX_API int DATRIX_GetZType(DATRIX_HANDLE h, int* value) {
    CHECK_HANDLE;
    return GetValue(value, E(h)->Header().U8(hdr::fztype));
}
DATRIX_API int DATRIX_SetZType(DATRIX_HANDLE h, int value) {
    CHECK_HANDLE;
    E(h)->Header().SetU8(hdr::fztype, static_cast<uint8_t>(value));
    return kOk;
}

// --- text properties ---

DATRIX_API int DATRIX_GetComment(DATRIX_HANDLE h, char* buffer, int length) {
    CHECK_HANDLE;
    return CopyText(GetComment(*E(h)), buffer, length);
}
DATRIX_API int DATRIX_SetComment(DATRIX_HANDLE h, const char* text) {
    CHECK_HANDLE;
    // A null text reaches the engine as an empty comment. The method, resolution, source and
    // custom label setters treat null the same way.
    PutComment(*E(h), TextOf(text));
    return kOk;
}
DATRIX_API int DATRIX_GetTechniqueLabel(DATRIX_HANDLE h, char* buffer, int length) {
    CHECK_HANDLE;
    return CopyText(E(h)->SpcTechniqueLabel(), buffer, length);
}
DATRIX_API int DATRIX_GetMethod(DATRIX_HANDLE h, char* buffer, int length) {
    CHECK_HANDLE;
    return CopyText(GetMethod(*E(h)), buffer, length);
}
DATRIX_API int DATRIX_SetMethod(DATRIX_HANDLE h, const char* text) {
    CHECK_HANDLE;
    PutMethod(*E(h), TextOf(text));
    return kOk;
}
DATRIX_API int DATRIX_GetResolution(DATRIX_HANDLE h, char* buffer, int length) {
    CHECK_HANDLE;
    return CopyText(GetResolution(*E(h)), buffer, length);
}
DATRIX_API int DATRIX_SetResolution(DATRIX_HANDLE h, const char* text) {
    CHECK_HANDLE;
    PutResolution(*E(h), TextOf(text));
    return kOk;
}
DATRIX_API int DATRIX_GetSource(DATRIX_HANDLE h, char* buffer, int length) {
    CHECK_HANDLE;
    return CopyText(GetSource(*E(h)), buffer, length);
}
DATRIX_API int DATRIX_SetSource(DATRIX_HANDLE h, const char* text) {
    CHECK_HANDLE;
    PutSource(*E(h), TextOf(text));
    return kOk;
}
DATRIX_API int DATRIX_GetWLabel(DATRIX_HANDLE h, char* buffer, int length) {
    CHECK_HANDLE;
    // Axis numbers are 0 for X, 1 for Y, 2 for Z and 3 for W. The text passes two limits, first
    // the 255 characters of Label and then the caller's length.
    return CopyText(Label(E(h)->SpcAxisLabel(3, false)), buffer, length);
}
DATRIX_API int DATRIX_GetXLabel(DATRIX_HANDLE h, char* buffer, int length) {
    CHECK_HANDLE;
    return CopyText(Label(E(h)->SpcAxisLabel(0, false)), buffer, length);
}
DATRIX_API int DATRIX_GetYLabel(DATRIX_HANDLE h, char* buffer, int length) {
    CHECK_HANDLE;
    return CopyText(Label(E(h)->SpcAxisLabel(1, false)), buffer, length);
}
DATRIX_API int DATRIX_GetZLabel(DATRIX_HANDLE h, char* buffer, int length) {
    CHECK_HANDLE;
    return CopyText(Label(E(h)->SpcAxisLabel(2, false)), buffer, length);
}
DATRIX_API int DATRIX_GetXCustomLabel(DATRIX_HANDLE h, char* buffer, int length) {
    CHECK_HANDLE;
    // The true flag asks for the custom label, where the plain label getters pass false.
    return CopyText(Label(E(h)->SpcAxisLabel(0, true)), buffer, length);
}
DATRIX_API int DATRIX_SetXCustomLabel(DATRIX_HANDLE h, const char* text) {
    CHECK_HANDLE;
    E(h)->SpcSetCustomLabels(0, TextOf(text));
    return kOk;
}
DATRIX_API int DATRIX_GetYCustomLabel(DATRIX_HANDLE h, char* buffer, int length) {
    CHECK_HANDLE;
    return CopyText(Label(E(h)->SpcAxisLabel(1, true)), buffer, length);
}
DATRIX_API int DATRIX_SetYCustomLabel(DATRIX_HANDLE h, const char* text) {
    CHECK_HANDLE;
    E(h)->SpcSetCustomLabels(1, TextOf(text));
    return kOk;
}
DATRIX_API int DATRIX_GetZCustomLabel(DATRIX_HANDLE h, char* buffer, int length) {
    CHECK_HANDLE;
    return CopyText(Label(E(h)->SpcAxisLabel(2, true)), buffer, length);
}
DATRIX_API int DATRIX_SetZCustomLabel(DATRIX_HANDLE h, const char* text) {
    CHECK_HANDLE;
    E(h)->SpcSetCustomLabels(2, TextOf(text));
    return kOk;
}

// --- date ---

DATRIX_API int DATRIX_GetDate(DATRIX_HANDLE h, short* year, short* month, short* day, short* hour,
                              short* minute) {
    CHECK_HANDLE;
    // All five pointers are tested before anything is written, so a refused call leaves the
    // caller's values alone.
    if (!year || !month || !day || !hour || !minute) return kBadArgument;
    const uint32_t packed = E(h)->Header().U32(hdr::fdate);
    // Zero means that no date is set. Hour and minute become -1 because 0 would be a valid
    // midnight, while 0 is no valid month or day.
    if (packed == 0) {
        *year = *month = *day = 0;
        *hour = *minute = -1;
        return kOk;
    }
    const PackedDate d = UnpackDate(packed);
    *year = static_cast<short>(d.year);
    *month = static_cast<short>(d.month);
    *day = static_cast<short>(d.day);
    // When the engine can supply a full date, its year, month and day replace the unpacked ones.
    // Hour and minute still come from the packed field in both cases.
    if (const auto t = SpcGetDate(*E(h))) {
        *year = static_cast<short>(t->wYear);
        *month = static_cast<short>(t->wMonth);
        *day = static_cast<short>(t->wDay);
    }
    *hour = static_cast<short>(d.hour);
    *minute = static_cast<short>(d.minute);
    return kOk;
}
DATRIX_API int DATRIX_SetDate(DATRIX_HANDLE h, int year, int month, int day, int hour, int minute) {
    CHECK_HANDLE;
    SpcSetDate(*E(h), year, month, day, hour, minute);
    return kOk;
}

// --- log ---

DATRIX_API int DATRIX_GetLogBinary(DATRIX_HANDLE h, void* buffer, int size) {
    CHECK_HANDLE;
    return GetBytes(E(h)->LogBinary(), buffer, size);
}
DATRIX_API int DATRIX_SetLogBinary(DATRIX_HANDLE h, const void* data, int size) {
    CHECK_HANDLE;
    std::vector<uint8_t> area;
    if (!CopyBytes(data, size, &area)) return kBadArgument;
    // The engine receives its own copy, moved in without copying again, so the caller may free or
    // reuse data after the call.
    E(h)->SetLogBinary(std::move(area));
    return kOk;
}
DATRIX_API int DATRIX_GetLogDisk(DATRIX_HANDLE h, void* buffer, int size) {
    CHECK_HANDLE;
    return GetBytes(E(h)->LogDisk(), buffer, size);
}
DATRIX_API int DATRIX_SetLogDisk(DATRIX_HANDLE h, const void* data, int size) {
    CHECK_HANDLE;
    std::vector<uint8_t> area;
    if (!CopyBytes(data, size, &area)) return kBadArgument;
    E(h)->SetLogDisk(std::move(area));
    return kOk;
}
DATRIX_API int DATRIX_GetLogText(DATRIX_HANDLE h, char* buffer, int length) {
    CHECK_HANDLE;
    const std::string text = E(h)->LogText(false);
    // A stored log needs room for its terminator: 10 characters require a length of 11. Without a
    // log nothing is required beyond the single byte for an empty text.
    const size_t stored = E(h)->HasLogText() ? text.size() + 1 : 0;
    // Refuses a short buffer outright, so the CopyText call below does not cut the log, unlike the
    // other text getters.
    if (!buffer || length < 1 || static_cast<size_t>(length) < stored) return kBadArgument;
    return CopyText(text, buffer, length);
}
DATRIX_API int DATRIX_AppendLogKey(DATRIX_HANDLE h, const char* key, const char* value) {
    CHECK_HANDLE;
    // A null value becomes an empty text, because a null second argument is what
    // DATRIX_AppendLogLine passes for a plain line. Without this, a key with no value would be
    // logged as a line.
    E(h)->SpcAppendLog(key, value ? value : "");
    return kOk;
}
DATRIX_API int DATRIX_AppendLogLine(DATRIX_HANDLE h, const char* line) {
    CHECK_HANDLE;
    E(h)->SpcAppendLog(line, nullptr);
    return kOk;
}
DATRIX_API int DATRIX_GetLogKey(DATRIX_HANDLE h, const char* key, char* buffer, int length) {
    CHECK_HANDLE;
    // Tested before the lookup because length is cast to an unsigned size there.
    if (!buffer || length < 1) return kBadArgument;
    // A null or unknown key yields an empty text and 0, so the caller cannot tell a missing key
    // from an empty value by the result.
    const auto value = key ? E(h)->SpcGetLogKey(key, static_cast<size_t>(length)) : std::nullopt;
    return CopyText(value.value_or(""), buffer, length);
}
DATRIX_API int DATRIX_GetLogLine(DATRIX_HANDLE h, int line, char* buffer, int length) {
    CHECK_HANDLE;
    if (!buffer || length < 1) return kBadArgument;
    // A negative line number skips the lookup, since the unsigned cast would turn it into a very
    // large one. Lines are limited to 1023 characters before the caller's length applies.
    const auto text =
        line < 0 ? std::nullopt : E(h)->SpcGetLogLine(static_cast<uint32_t>(line), kLogLineBuffer - 1);
    // A missing line is an error here, which lets a caller count upwards from 0 until this code
    // appears.
    if (!text) return kShortRead;
    return CopyText(*text, buffer, length);
}

// --- points and subfiles ---

DATRIX_API int DATRIX_GetXPoints(DATRIX_HANDLE h, float* buffer, int count) {
    CHECK_HANDLE;
    // Reading moves on to the next subfile, so to get X and Y of the same subfile in a multifile,
    // set the index again between the two calls.
    return GetPoints(*E(h), true, buffer, count);
}
DATRIX_API int DATRIX_GetYPoints(DATRIX_HANDLE h, float* buffer, int count) {
    CHECK_HANDLE;
    return GetPoints(*E(h), false, buffer, count);
}
DATRIX_API int DATRIX_AddPoints(DATRIX_HANDLE h, const float* y, const float* x, int count) {
    CHECK_HANDLE;
    if (!y || count < 1) return kBadArgument;
    // The engine takes x before y, the reverse of this function's parameters. Only y is required;
    // a null x is passed on as it is.
    return E(h)->SpcAppendPoints(x, y, static_cast<uint32_t>(count), 4) ? kOk : kBadArgument;
}
DATRIX_API int DATRIX_AddSubFile(DATRIX_HANDLE h, const float* y, const float* x, int count, float zStart,
                                 float zEnd) {
    CHECK_HANDLE;
    if (!y || count < 1) return kBadArgument;
    // AddSubfile takes y before x, unlike SpcAppendPoints above. Both are float pointers, so the
    // compiler would not notice a swap.
    return AddSubfile(*E(h), y, x, static_cast<uint32_t>(count), zStart, zEnd) ? kOk : kBadArgument;
}
DATRIX_API int DATRIX_GetYMinMax(DATRIX_HANDLE h, double beginX, double endX, float* minY, float* maxY) {
    CHECK_HANDLE;
    if (!minY || !maxY) return kBadArgument;
    E(h)->SpcYMinMax(-1, beginX, endX, minY, maxY);
    return kOk;
}

// --- files ---

DATRIX_API int DATRIX_CreateSpc(DATRIX_HANDLE h, int fileType) {
    CHECK_HANDLE;
    E(h)->CreateSpc(fileType);
    return kOk;
}
DATRIX_API int DATRIX_OpenFile(DATRIX_HANDLE h, const char* path) {
    CHECK_HANDLE;
    // The result is the code OpenSpcFile returns, handed on without translation. A null path is
    // passed as an empty one.
    return OpenSpcFile(*E(h), TextOf(path));
}
DATRIX_API int DATRIX_SaveFile(DATRIX_HANDLE h, const char* path, int subFileIndex) {
    CHECK_HANDLE;
    // A null or empty path counts as a failed write, not as a bad argument.
    if (!path || !*path) return kWriteFailed;
    const uint64_t written = E(h)->SpcWriteFile(NativePath(path).c_str(), subFileIndex);
    // The byte count has to fit the int result, so anything above 2147483647 is reported as
    // kWriteFailed, just like 0. Success is therefore always positive.
    if (written == 0 || written > static_cast<uint64_t>(INT32_MAX)) return kWriteFailed;
    return static_cast<int>(written);
}
DATRIX_API int DATRIX_SetIntegrityKey(DATRIX_HANDLE h, const void* key, int length) {
    CHECK_HANDLE;
    // A negative length would become a huge size in the cast below.
    if (length < 0) return kBadArgument;
    E(h)->SetIntegrityKey(key, static_cast<size_t>(length));
    return kOk;
}

// --- names, techniques and warnings ---

DATRIX_API int DATRIX_DetermineTechnique(DATRIX_HANDLE h, int* code, char* buffer, int length) {
    CHECK_HANDLE;
    if (!code) return kBadArgument;
    *code = E(h)->SpcDetermineTechnique();
    // The name is optional: without a usable buffer the code alone is delivered and the result is
    // kOk. With one, the result is the number of characters copied, so test for a negative value,
    // not for kOk.
    return buffer && length >= 1 ? CopyText(SpcTechniqueName(*code, true), buffer, length) : kOk;
}
// The handle must be valid, but the name depends on code and shortName alone. The X and Y type
// names below ignore the engine's state in the same way.
DATRIX_API int DATRIX_GetTechniqueTypeString(DATRIX_HANDLE h, int code, int shortName, char* buffer,
                                             int length) {
    CHECK_HANDLE;
    return CopyText(SpcTechniqueName(code, shortName != 0), buffer, length);
}
DATRIX_API int DATRIX_GetXTypeString(DATRIX_HANDLE h, int code, char* buffer, int length) {
    CHECK_HANDLE;
    return CopyText(SpcXTypeName(code), buffer, length);
}
DATRIX_API int DATRIX_GetYTypeString(DATRIX_HANDLE h, int code, char* buffer, int length) {
    CHECK_HANDLE;
    return CopyText(SpcYTypeName(code), buffer, length);
}
DATRIX_API int DATRIX_GetWarningCount(DATRIX_HANDLE h, short* count) {
    CHECK_HANDLE;
    return GetValue(count, E(h)->WarningCount());
}
DATRIX_API int DATRIX_GetWarningCode(DATRIX_HANDLE h, int index, int* code) {
    CHECK_HANDLE;
    // The index is narrowed to 16 bits, in step with the short that DATRIX_GetWarningCount
    // delivers.
    return GetValue(code, E(h)->WarningCode(static_cast<int16_t>(index)));
}
DATRIX_API int DATRIX_GetWarningString(DATRIX_HANDLE h, int code, char* buffer, int length) {
    CHECK_HANDLE;
    // Looks the text up by warning code, not by index, so pass what DATRIX_GetWarningCode
    // returned. No engine state is used.
    std::string text = SpcEngine::SpcWarningText(code);
    if (text.size() > kWarningBuffer - 1) text.resize(kWarningBuffer - 1);
    return CopyText(text, buffer, length);
}

}  // extern "C"
