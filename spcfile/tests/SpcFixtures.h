/*
 * Builds SPC images in memory and reads values back out of an engine. Bytes is the growing buffer:
 * the image builders write the header fields first, then append subfiles at its end, and AppendLog
 * adds a log block to a finished image. The builders take their Y values from YValue, so a test
 * can work out what any point must read as. Read hands the image to the engine, and SubfileX and
 * SubfileY then fetch one subfile's values.
 */
#pragma once
// Hand-made SPC images for the reader tests, laid out byte by byte.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "datrix/SpcEngine.h"

namespace datrix::testing {

struct Bytes {
    std::vector<uint8_t> b;
    bool msb = false;  // write multi-byte values most significant byte first ('L' images)

    template <class T>
    void Put(size_t off, T v) {
        // Writing past the end grows the buffer with zeros, so fields that are skipped read as
        // zero.
        if (b.size() < off + sizeof(T)) b.resize(off + sizeof(T));
        auto a = std::bit_cast<std::array<uint8_t, sizeof(T)>>(v);
        // The reversal gives most significant byte first on a little-endian host; one-byte fields
        // are the same either way.
        if (msb) std::reverse(a.begin(), a.end());
        std::memcpy(b.data() + off, a.data(), sizeof(T));
    }
    template <class T>
    void Append(T v) {
        Put(b.size(), v);
    }
    void PutText(size_t off, const std::string& s) {
        if (b.size() < off + s.size()) b.resize(off + s.size());
        std::memcpy(b.data() + off, s.data(), s.size());
    }
    void AppendZeros(size_t n) { b.resize(b.size() + n); }
};

// Each point's value tells where it came from while a subfile has at most 100 points: subfile 2,
// point 3 gives 203.5. The half shows up any loss of the fraction.
inline float YValue(uint32_t subfile, uint32_t point) {
    return 100.0f * subfile + point + 0.5f;
}

// A new-format Y-only image of float values YValue(s, p); X from 400 to 500.
inline Bytes EvenImage(uint32_t points, uint32_t subfiles, uint32_t storedSubfiles, uint8_t version = 'K') {
    Bytes img;
    // Must be set before the first Put, as fields already written are not turned round.
    img.msb = version == 'L';
    img.b.resize(512);
    img.Put<uint8_t>(hdr::ftflgs, subfiles > 1 ? kFlagMultifile : 0);
    img.Put<uint8_t>(hdr::fversn, version);
    img.Put<uint8_t>(hdr::fexp, kFloatExponent);
    img.Put<uint32_t>(hdr::fnpts, points);
    img.Put<double>(hdr::ffirst, 400.0);
    img.Put<double>(hdr::flast, 500.0);
    // The stored count is separate from the subfiles laid out below, so a test can make the header
    // disagree with the data.
    img.Put<uint32_t>(hdr::fnsub, storedSubfiles);
    img.Put<uint8_t>(hdr::fxtype, 3);
    for (uint32_t s = 0; s < subfiles; ++s) {
        const size_t at = img.b.size();
        img.AppendZeros(32);
        img.Put<uint8_t>(at + subhdr::subexp, kFloatExponent);
        img.Put<uint16_t>(at + subhdr::subindx, static_cast<uint16_t>(s));
        img.Put<float>(at + subhdr::subtime, 10.0f * s);
        img.Put<float>(at + subhdr::subnext, 10.0f * s + 10.0f);
        for (uint32_t p = 0; p < points; ++p) img.Append<float>(YValue(s, p));
    }
    return img;
}

// A new-format XYXY image with a directory: subfile s holds points[s] points, X = 400 + p and Y = YValue(s, p),
// the Y values as floats, or as 32-bit integers with exponent 16 (Y = integer / 65536).
inline Bytes XyxyWithPoints(const std::vector<uint32_t>& points, bool integerY = false) {
    Bytes img;
    img.b.resize(512);
    const auto subfiles = static_cast<uint32_t>(points.size());
    const uint8_t exponent = integerY ? 16 : kFloatExponent;
    img.Put<uint8_t>(hdr::ftflgs, kFlagXyxy | kFlagXValues | (subfiles > 1 ? kFlagMultifile : 0));
    img.Put<uint8_t>(hdr::fversn, 'K');
    img.Put<uint8_t>(hdr::fexp, exponent);
    img.Put<double>(hdr::ffirst, 400.0);
    img.Put<double>(hdr::flast, 500.0);
    img.Put<uint32_t>(hdr::fnsub, subfiles);
    std::vector<uint32_t> at;
    for (uint32_t s = 0; s < subfiles; ++s) {
        at.push_back(static_cast<uint32_t>(img.b.size()));
        img.AppendZeros(32);
        img.Put<uint8_t>(at[s] + subhdr::subexp, exponent);
        img.Put<uint16_t>(at[s] + subhdr::subindx, static_cast<uint16_t>(s));
        img.Put<float>(at[s] + subhdr::subtime, 10.0f * s);
        img.Put<uint32_t>(at[s] + subhdr::subnpts, points[s]);
        for (uint32_t p = 0; p < points[s]; ++p) img.Append<float>(400.0f + p);
        for (uint32_t p = 0; p < points[s]; ++p) {
            // The product must fit 32 bits, so YValue has to stay below 32768: 203.5 becomes
            // 13336576.
            if (integerY)
                img.Append<int32_t>(static_cast<int32_t>(YValue(s, p) * 65536.0f));
            else
                img.Append<float>(YValue(s, p));
        }
    }
    // In an XYXY image this field holds the directory's offset, not a point count, so it is set
    // after the last subfile and before the first directory entry.
    img.Put<uint32_t>(hdr::fnpts, static_cast<uint32_t>(img.b.size()));
    for (uint32_t s = 0; s < subfiles; ++s) {
        img.Append<uint32_t>(at[s]);
        // A 32-byte subheader plus 4 bytes of X and 4 of Y per point: 3 points make 56, for float
        // and integer Y alike.
        img.Append<uint32_t>(32 + 8 * points[s]);
        img.Append<float>(10.0f * s);
    }
    return img;
}

// Appends a log block (binary, disk, text areas) and points flogoff at it.
inline void AppendLog(Bytes& img, const std::vector<uint8_t>& binary, const std::vector<uint8_t>& disk,
                      const std::string& text, uint32_t binsOverride = 0) {
    // The block starts at the present end of the image, so subfiles and directory must already be
    // in place.
    const size_t at = img.b.size();
    img.Put<uint32_t>(hdr::flogoff, static_cast<uint32_t>(at));
    const uint32_t sizd = static_cast<uint32_t>(64 + binary.size() + disk.size() + text.size());
    img.AppendZeros(64);
    img.Put<uint32_t>(at + loghdr::logsizd, sizd);
    img.Put<uint32_t>(at + loghdr::logsizm, 4096);
    // The text comes last: with 5 binary, 3 disk and 10 text bytes the block is 82 long and the
    // text starts at 72.
    img.Put<uint32_t>(at + loghdr::logtxto, static_cast<uint32_t>(sizd - text.size()));
    // A nonzero override stores a binary length that differs from the bytes present; 0 means the
    // real size.
    img.Put<uint32_t>(at + loghdr::logbins,
                      binsOverride ? binsOverride : static_cast<uint32_t>(binary.size()));
    img.Put<uint32_t>(at + loghdr::logdsks, static_cast<uint32_t>(disk.size()));
    img.b.insert(img.b.end(), binary.begin(), binary.end());
    img.b.insert(img.b.end(), disk.begin(), disk.end());
    img.b.insert(img.b.end(), text.begin(), text.end());
}

// Moves the engine's current subfile to i, which later calls that work on the current one will
// see.
inline std::vector<float> SubfileY(SpcEngine& e, uint32_t i) {
    e.SpcSetSubfileIndex(i, 0);
    std::vector<float> y;
    e.SpcGetXYArrays(nullptr, &y);
    return y;
}

inline std::vector<float> SubfileX(SpcEngine& e, uint32_t i) {
    e.SpcSetSubfileIndex(i, 0);
    std::vector<float> x;
    e.SpcGetXYArrays(&x, nullptr);
    return x;
}

inline int Read(SpcEngine& e, const Bytes& img, unsigned options = kReadEverything) {
    return e.SpcReadImage(img.b.data(), img.b.size(), options);
}

}  // namespace datrix::testing
