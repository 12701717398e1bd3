/*
 * Gets and sets single SPC values inside a SpcEngine and keeps no state of its own. Texts, peak
 * point and date live in the engine's header, while scan count, W value and Z range belong to the
 * subfile at the engine's current index. The subfile setters therefore act on whatever
 * SetSubFileIndex or AddSubfile selected last. Dates are checked and widened by the automation
 * text conversion, which OpenSpcFile also applies to the date of a file it has just read.
 */
#include "SpcProperties.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "plat/Paths.h"

namespace datrix {

namespace {

// Limits for writing; the getters read by the field sizes in hdr instead. The last one serves both
// resolution and source.
constexpr size_t kCommentWithLabels = 129, kCommentRunningOn = 159, kMethodChars = 47, kShortTextChars = 8;

bool HasCustomLabels(const SpcEngine& e) {
    return e.Header().U8(hdr::ftflgs) & kFlagCustomLabels;
}

// May be null when the current index has no subfile; the setters below test for that and then do
// nothing.
SubfileEntry* Current(SpcEngine& e) {
    return e.MutableSubfile(e.CurrentSubfile());
}

}  // namespace

// Without custom labels the comment may continue into the catalog area, so both are read as one
// text. The flag test must match the one in PutComment, or long comments are cut short or label
// bytes show up as comment text.
std::string GetComment(const SpcEngine& e) {
    return e.Header().Text(hdr::fcmnt,
                           HasCustomLabels(e) ? hdr::fcmntBytes : hdr::fcmntBytes + hdr::fcatxtBytes);
}

void PutComment(SpcEngine& e, const std::string& text) {
    e.Header().SetText(hdr::fcmnt, HasCustomLabels(e) ? kCommentWithLabels : kCommentRunningOn, text);
}

std::string GetMethod(const SpcEngine& e) {
    return e.Header().Text(hdr::fmethod, hdr::fmethodBytes);
}
void PutMethod(SpcEngine& e, const std::string& text) {
    e.Header().SetText(hdr::fmethod, kMethodChars, text);
}
std::string GetResolution(const SpcEngine& e) {
    return e.Header().Text(hdr::fres, hdr::fresBytes);
}
void PutResolution(SpcEngine& e, const std::string& text) {
    e.Header().SetText(hdr::fres, kShortTextChars, text);
}
std::string GetSource(const SpcEngine& e) {
    return e.Header().Text(hdr::fsource, hdr::fsourceBytes);
}
void PutSource(SpcEngine& e, const std::string& text) {
    e.Header().SetText(hdr::fsource, kShortTextChars, text);
}

// The 16-bit flag is tested first and wins over whatever exponent is stored.
int YPrecision(const SpcEngine& e) {
    if (e.Header().U8(hdr::ftflgs) & kFlag16Bit) return 0;
    return e.Header().U8(hdr::fexp) == kFloatExponent ? 2 : 1;
}

int16_t PeakPoint(const SpcEngine& e) {
    return static_cast<int16_t>(e.Header().U16(hdr::fpeakpt));
}
// 70000 is stored as 4464. Since PeakPoint reads the field as signed, 40000 comes back as -25536.
void SetPeakPoint(SpcEngine& e, int32_t value) {
    e.Header().SetU16(hdr::fpeakpt, static_cast<uint16_t>(value & 0xFFFF));
}

// A result equal to the count means the place after the last subfile, where there are no current
// values.
uint32_t SubFileIndex(const SpcEngine& e) {
    return std::min(e.CurrentSubfile(), e.SubfileCount());
}

// Compared in 64 bits, so a negative index cannot match a large unsigned one.
bool SetSubFileIndex(SpcEngine& e, int32_t index) {
    return static_cast<int64_t>(e.SpcSetSubfileIndex(index, 0)) == index;
}

int32_t NumScans(const SpcEngine& e) {
    const SubfileEntry* s = e.Subfile(e.CurrentSubfile());
    return s ? static_cast<int32_t>(s->scanCount) : 0;
}
void SetNumScans(SpcEngine& e, int32_t value) {
    if (SubfileEntry* s = Current(e)) s->scanCount = static_cast<uint32_t>(value);
}
float WPlaneValue(const SpcEngine& e) {
    return e.SpcWLevel(e.CurrentSubfile());
}
void SetWPlaneValue(SpcEngine& e, float value) {
    if (SubfileEntry* s = Current(e)) s->wLevel = value;
}
float ZStart(const SpcEngine& e) {
    return e.SpcSubfileZStart(e.CurrentSubfile());
}
void SetZStart(SpcEngine& e, float value) {
    if (SubfileEntry* s = Current(e)) s->zStart = value;
}
float ZEnd(const SpcEngine& e) {
    return e.SpcSubfileZEnd(e.CurrentSubfile());
}
void SetZEnd(SpcEngine& e, float value) {
    if (SubfileEntry* s = Current(e)) s->zEnd = value;
}

std::vector<float> EvenX(const SpcEngine& e, uint32_t n) {
    const double first = e.Header().F64(hdr::ffirst), last = e.Header().F64(hdr::flast);
    // n points span n - 1 steps: 5 points from 400 to 800 are 100 apart. A single point gets step
    // 0 and lies at the first X.
    const double step = n > 1 ? (last - first) / (n - 1) : 0;
    std::vector<float> x(n);
    // Each value is worked out from the first in double and narrowed last, so rounding errors do
    // not add up along the axis.
    for (uint32_t i = 0; i < n; ++i) x[i] = NarrowToFloat(first + i * step);
    return x;
}

bool AddSubfile(SpcEngine& e, const float* y, const float* x, uint32_t count, float zStart, float zEnd) {
    // Moves behind the last subfile before the arguments are checked, so a refusal also changes
    // the current index.
    e.SpcSetSubfileIndex(0, 2);
    const uint8_t flags = e.Header().U8(hdr::ftflgs);
    // In an X-valued spectrum that is not XYXY, only the first subfile has to bring X values.
    const bool needsX = (flags & kFlagXyxy) || ((flags & kFlagXValues) && e.SubfileCount() == 0);
    if (!y || count == 0 || (needsX && !x)) return false;
    return e.SpcPutSubfile(&zStart, &zEnd, x, y, count, 4);
}

namespace {

// Year, month and day through the text form "month/day/year" of the automation date conversion.
std::optional<plat::SYSTEMTIME> ConvertDate(int year, int month, int day) {
    // Three ints of up to 11 characters, two slashes and the null take 36 bytes at most.
    char text[48];
    std::snprintf(text, sizeof text, "%d/%d/%d", month, day, year);
    plat::DATE date = 0;
    plat::SYSTEMTIME t;
    if (plat::FAILED(plat::VarDateFromStr(plat::AnsiToWide(text).c_str(), 0, 0, &date)) ||
        !plat::VariantTimeToSystemTime(date, &t)) {
        return std::nullopt;
    }
    return t;
}

}  // namespace

std::optional<plat::SYSTEMTIME> SpcGetDate(const SpcEngine& e) {
    const uint32_t packed = e.Header().U32(hdr::fdate);
    if (packed == 0) return std::nullopt;
    const PackedDate d = UnpackDate(packed);
    auto t = ConvertDate(static_cast<int>(d.year), static_cast<int>(d.month), static_cast<int>(d.day));
    // The conversion sees only the calendar part, so hour and minute need their own range check.
    if (!t || d.hour > 23 || d.minute > 59) return std::nullopt;
    t->wHour = static_cast<plat::WORD>(d.hour);
    t->wMinute = static_cast<plat::WORD>(d.minute);
    t->wSecond = 0;
    return t;
}

// A year from 0 to 99 goes through the conversion, so 24 becomes 2024 and 95 becomes 1995; other
// years go to PackDate as given.
void SpcSetDate(SpcEngine& e, int year, int month, int day, int hour, int minute) {
    if (year >= 0 && year < 100) {
        // Widened as the text conversion reads the whole date; a date it cannot read keeps its year.
        if (const auto t = ConvertDate(year, month, day)) year = t->wYear;
    }
    const PackedDate d{static_cast<unsigned>(year), static_cast<unsigned>(month), static_cast<unsigned>(day),
                       static_cast<unsigned>(hour), static_cast<unsigned>(minute)};
    e.Header().SetU32(hdr::fdate, PackDate(d));
}

std::string NativePath(const std::string& path) {
    return path.empty() ? path : plat::ResolvePath(path);
}

int OpenSpcFile(SpcEngine& e, const std::string& path) {
    e.SpcReset();
    const std::string native = NativePath(path);
    errno = 0;  // mapping the path may leave one behind; only the read's own reason counts
    const int rc = e.SpcReadFile(native.empty() ? nullptr : native.c_str(), kOpenOptions);
    // Leaves before the date step, so errno still holds the read's reason for the caller.
    if (rc < 0) return rc;
    // A date that cannot be converted keeps its stored bytes.
    if (const auto t = SpcGetDate(e)) SpcSetDate(e, t->wYear, t->wMonth, t->wDay, t->wHour, t->wMinute);
    return rc;
}

}  // namespace datrix
