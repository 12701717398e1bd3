#pragma once
// Byte layout of SPC images: the 512-byte main header, the old 224-byte header, subfile headers, directory
// entries and the log header, with little-endian field access. Images are never read or written as structs.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace datrix {

inline constexpr size_t kSpcHeaderBytes = 512;
inline constexpr size_t kOldHeaderBytes = 224;
inline constexpr size_t kSubfileHeaderBytes = 32;
inline constexpr size_t kDirectoryEntryBytes = 12;
inline constexpr size_t kLogHeaderBytes = 64;
inline constexpr size_t kDigestBytes = 20;

// Main header field offsets (new format).
namespace hdr {
inline constexpr size_t ftflgs = 0, fversn = 1, fexper = 2, fexp = 3, fnpts = 4, ffirst = 8, flast = 16,
                        fnsub = 24, fxtype = 28, fytype = 29, fztype = 30, fpost = 31, fdate = 32, fres = 36,
                        fsource = 45, fpeakpt = 54, fspare = 56, fcmnt = 88, fcatxt = 218, flogoff = 248,
                        fmods = 252, fprocs = 256, flevel = 257, fsampin = 258, ffactor = 260, fmethod = 264,
                        fzinc = 312, fwplanes = 316, fwinc = 320, fwtype = 324, versionMark = 325,
                        versionMajor = 330, versionMinor = 331, digest = 332;
inline constexpr size_t fresBytes = 9, fsourceBytes = 9, fcmntBytes = 130, fcatxtBytes = 30,
                        fmethodBytes = 48, fspareCount = 8;
}  // namespace hdr

// Old ('M') header offsets.
namespace oldhdr {
inline constexpr size_t flags = 0, version = 1, exponent = 2, npts = 4, first = 8, last = 12, xtype = 16,
                        ytype = 17, yearAndZType = 18, month = 20, day = 21, hour = 22, minute = 23, res = 24,
                        peakpt = 32, spare = 36, cmnt = 64, catxt = 194;
inline constexpr size_t resBytes = 8;
}  // namespace oldhdr

namespace subhdr {
inline constexpr size_t subflgs = 0, subexp = 1, subindx = 2, subtime = 4, subnext = 8, subnois = 12,
                        subnpts = 16, subscan = 20, subwlevel = 24;
}

namespace dirent {
inline constexpr size_t ssfposn = 0, ssfsize = 4, ssftime = 8;
}

namespace loghdr {
inline constexpr size_t logsizd = 0, logsizm = 4, logtxto = 8, logbins = 12, logdsks = 16, logspar = 20;
inline constexpr uint32_t kMemoryPage = 4096;
}  // namespace loghdr

// Flag bits of ftflgs.
inline constexpr uint8_t kFlag16Bit = 0x01, kFlagChromatogram = 0x02, kFlagMultifile = 0x04,
                         kFlagZRandom = 0x08, kFlagZOrdered = 0x10, kFlagCustomLabels = 0x20,
                         kFlagXyxy = 0x40, kFlagXValues = 0x80;
inline constexpr uint8_t kFloatExponent = 0x80;

inline constexpr uint8_t kVersionLsbFirst = 'K', kVersionMsbFirst = 'L', kVersionOld = 'M';
inline constexpr uint8_t kLibraryMajorVersion = 4;
inline constexpr uint32_t kZipSignature = 0x04034B50;

enum SpcFileType { spcFileTypeEven = 0, spcFileTypeXYY = 1, spcFileTypeXYXY = 2 };
enum SpcZIncType {
    spcZIncTypeNotMulti = -1,
    spcZIncTypeEven = 0,
    spcZIncTypeOrdered = 1,
    spcZIncTypeRandom = 2
};
enum SpcWarning {
    spcWarningNone = 0,
    spcWarningNSub = -1,
    spcWarningWPlane = -2,
    spcWarningLogOff = -3,
    spcWarningLogBinS = -4,
    spcWarningLogDskS = -5,
    spcWarningCatOff = -6
};
enum SpcIntegrity { spcIntegrityFail = 0, spcIntegrityKey = 1, spcIntegrityNull = 2 };

// Engine result codes.
inline constexpr int kSpcOk = 0, kSpcNothing = -1, kSpcNoMemory = -2, kSpcNotSpc = -3, kSpcInconsistent = -4,
                     kSpcWriteFailed = -5;

// Reader options.
inline constexpr unsigned kReadFirstSubfile = 1, kReadAllSubfiles = 2, kReadLog = 4;
inline constexpr unsigned kReadEverything = kReadAllSubfiles | kReadLog;

// Little-endian field access on raw bytes.
template <class T>
T LoadLE(const uint8_t* p) {
    std::array<uint8_t, sizeof(T)> b;
    std::memcpy(b.data(), p, sizeof(T));
    if constexpr (std::endian::native == std::endian::big) std::reverse(b.begin(), b.end());
    return std::bit_cast<T>(b);
}
template <class T>
void StoreLE(uint8_t* p, T value) {
    auto b = std::bit_cast<std::array<uint8_t, sizeof(T)>>(value);
    if constexpr (std::endian::native == std::endian::big) std::reverse(b.begin(), b.end());
    std::memcpy(p, b.data(), sizeof(T));
}
inline void ReverseBytes(uint8_t* p, size_t n) {
    for (size_t i = 0, j = n - 1; i < j; ++i, --j) std::swap(p[i], p[j]);
}

// A fixed-size record of an image (main header, log header) with typed field access.
template <size_t N>
struct ByteRecord {
    std::array<uint8_t, N> bytes{};

    uint8_t U8(size_t off) const { return bytes[off]; }
    uint16_t U16(size_t off) const { return LoadLE<uint16_t>(&bytes[off]); }
    uint32_t U32(size_t off) const { return LoadLE<uint32_t>(&bytes[off]); }
    float F32(size_t off) const { return LoadLE<float>(&bytes[off]); }
    double F64(size_t off) const { return LoadLE<double>(&bytes[off]); }
    void SetU8(size_t off, uint8_t v) { bytes[off] = v; }
    void SetU16(size_t off, uint16_t v) { StoreLE(&bytes[off], v); }
    void SetU32(size_t off, uint32_t v) { StoreLE(&bytes[off], v); }
    void SetF32(size_t off, float v) { StoreLE(&bytes[off], v); }
    void SetF64(size_t off, double v) { StoreLE(&bytes[off], v); }
    void Clear() { bytes.fill(0); }

    // Text of a NUL-terminated field of `width` bytes (unterminated text ends at the field's end).
    std::string Text(size_t off, size_t width) const {
        const auto* p = &bytes[off];
        return std::string(reinterpret_cast<const char*>(p),
                           strnlen(reinterpret_cast<const char*>(p), width));
    }
    // Copies at most `maxChars` characters and a NUL; the rest of the field is left as it was.
    void SetText(size_t off, size_t maxChars, const std::string& text) {
        size_t n = std::min(text.size(), maxChars);
        std::memcpy(&bytes[off], text.data(), n);
        bytes[off + n] = 0;
    }
};

using SpcHeader = ByteRecord<kSpcHeaderBytes>;
using LogHeader = ByteRecord<kLogHeaderBytes>;

// Packed date of fdate: minute bits 0-5, hour 6-10, day 11-15, month 16-19, year 20-31.
struct PackedDate {
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0;
    bool operator==(const PackedDate&) const = default;
};
uint32_t PackDate(const PackedDate& d);
PackedDate UnpackDate(uint32_t packed);

// Double to float as IEEE rounding gives it: out-of-range values become infinities instead of undefined
// results.
inline float NarrowToFloat(double v) {
    constexpr double kMax = 3.4028235677973366e38;  // largest double that rounds to a finite float
    if (v > kMax) return std::numeric_limits<float>::infinity();
    if (v < -kMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

// Float to unsigned count, truncating towards zero; NaN and negatives give 0, too large saturates.
uint32_t SaturatingCount(double value);

}  // namespace datrix
