// Reading SPC images: validation, the three header versions, Y-only and XYXY subfiles, the log block, the
// integrity check, and the repairs that keep a damaged file readable. Every read stays inside the image.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <new>

#include "BackingFile.h"
#include "DigestFollower.h"
#include "LargeBuffer.h"
#include "datrix/NumberText.h"
#include "datrix/Sha1.h"
#include "datrix/SpcEngine.h"

namespace datrix {
namespace {

constexpr uint64_t kStagingBytes = BackingFile::kTailBytes;
// A file is read in stretches of this size, for the digest to follow.
constexpr size_t kFileReadBytes = 256 << 10;

struct FieldSpan {
    size_t offset, width;
};
// Multi-byte fields of the main header that an 'L' image stores most significant byte first.
constexpr FieldSpan kMsbHeaderFields[] = {
    {hdr::fnpts, 4},   {hdr::ffirst, 8},   {hdr::flast, 8}, {hdr::fnsub, 4},   {hdr::fdate, 4},
    {hdr::fpeakpt, 2}, {hdr::flogoff, 4},  {hdr::fmods, 4}, {hdr::fsampin, 2}, {hdr::ffactor, 4},
    {hdr::fzinc, 4},   {hdr::fwplanes, 4}, {hdr::fwinc, 4},
};
constexpr FieldSpan kMsbSubfileFields[] = {
    {subhdr::subindx, 2}, {subhdr::subtime, 4}, {subhdr::subnext, 4},   {subhdr::subnois, 4},
    {subhdr::subnpts, 4}, {subhdr::subscan, 4}, {subhdr::subwlevel, 4},
};

void ReverseFields(uint8_t* record, const FieldSpan* fields, size_t count) {
    for (size_t i = 0; i < count; ++i) ReverseBytes(record + fields[i].offset, fields[i].width);
}

bool Fits(uint64_t size, uint64_t offset, uint64_t bytes) {
    return offset <= size && bytes <= size - offset;
}

// The first check of an image; needs its first four bytes only.
bool IsSpcImage(const uint8_t* bytes, uint64_t size) {
    if (size < 2) return false;
    const uint8_t version = bytes[1];
    if (version == kVersionLsbFirst || version == kVersionMsbFirst)
        return size >= kSpcHeaderBytes && LoadLE<uint32_t>(bytes) != kZipSignature;
    return version == kVersionOld && size >= 256 && bytes[0] != 'B';
}

// How the Y values of one image are encoded.
struct YEncoding {
    bool sixteenBit;
    uint8_t version;
    uint64_t PointBytes(uint64_t points) const { return (sixteenBit ? 2 : 4) * points; }
};

void DecodeY(const YEncoding& enc, uint8_t exponent, const uint8_t* src, uint32_t n, float* out) {
    const bool msb = enc.version == kVersionMsbFirst;
    const int e = static_cast<int8_t>(exponent);
    if (enc.sixteenBit) {
        const double scale = std::ldexp(1.0, e - 16);
        for (uint32_t i = 0; i < n; ++i) {
            uint16_t u = LoadLE<uint16_t>(src + 2 * i);
            if (msb) u = static_cast<uint16_t>(u << 8 | u >> 8);
            out[i] = static_cast<float>(static_cast<int16_t>(u) * scale);
        }
        return;
    }
    if (exponent == kFloatExponent) {
        std::memcpy(out, src, 4 * uint64_t(n));
        if (msb)
            for (uint32_t i = 0; i < n; ++i) ReverseBytes(reinterpret_cast<uint8_t*>(out + i), 4);
        return;
    }
    const double scale = std::ldexp(1.0, e - 32);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t u = LoadLE<uint32_t>(src + 4 * i);
        if (msb)
            u = __builtin_bswap32(u);  // a whole big-endian word
        else if (enc.version == kVersionOld)
            u = std::rotl(u, 16);  // old files store the high half first
        out[i] = static_cast<float>(static_cast<int32_t>(u) * scale);
    }
}

// Appends subfile values to the engine's store: staged into the backing file, or into the in-memory block.
class ValueSink {
  public:
    ValueSink(BackingFile* file, std::vector<uint8_t>* memory)
        : file_(file), memory_(memory), written_(file ? file->End() : 0) {}

    bool InMemory() const { return file_ == nullptr; }
    uint64_t Position() const { return InMemory() ? memory_->size() : written_ + staged_; }

    // Sizes the in-memory block, or the staging for the file, once when the total is known beforehand.
    void Expect(uint64_t bytes) {
        expected_ = bytes;
        if (!InMemory()) return;
        try {
            memory_->reserve(memory_->size() + bytes);
        } catch (const std::bad_alloc&) {
        }
    }

    // Room for `bytes` more bytes at Position(); null when memory or the file fails. A subfile of no points
    // takes no room, but is a subfile all the same.
    uint8_t* Reserve(uint64_t bytes) {
        static uint8_t none;
        if (bytes == 0) return &none;
        if (InMemory()) {
            try {
                const size_t at = memory_->size();
                memory_->resize(at + bytes);
                return memory_->data() + at;
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
        }
        if (staged_ + bytes > staging_.size()) {
            if (!Flush()) return nullptr;
            if (bytes > staging_.size()) {
                staging_ = LargeBuffer(std::max(bytes, std::min(kStagingBytes, expected_)));
                if (!staging_.data()) return nullptr;
            }
        }
        uint8_t* at = staging_.data() + staged_;
        staged_ += bytes;
        return at;
    }
    bool Flush() {
        if (InMemory() || staged_ == 0) return true;
        if (!file_->Write(written_, staging_.data(), staged_)) return false;
        written_ += staged_;
        staged_ = 0;
        return true;
    }

  private:
    BackingFile* file_;
    std::vector<uint8_t>* memory_;
    LargeBuffer staging_;
    uint64_t staged_ = 0;
    uint64_t written_;
    uint64_t expected_ = kStagingBytes;
};

}  // namespace

int SpcEngine::SpcReadImage(const uint8_t* bytes, size_t size, unsigned options) {
    const int rc = ReadImage(bytes, size, options, nullptr, ValueHome::Store);
    // The bytes are only lent: the integrity result lands before the read ends, however it ends.
    IntegrityResult();
    return rc;
}

int SpcEngine::ReadImage(const uint8_t* bytes, size_t size, unsigned options,
                         std::unique_ptr<DigestFollower> digest, ValueHome home) {
    if (bytes == nullptr || !IsSpcImage(bytes, size)) return kSpcNotSpc;
    const uint8_t version = bytes[1];
    const bool newFormat = version == kVersionLsbFirst || version == kVersionMsbFirst;
    const bool inStore = home == ValueHome::ImageInStore;
    // An image already in the backing file came there after the reset.
    if (!inStore) SpcReset();
    const bool loadValues = options & (kReadFirstSubfile | kReadAllSubfiles);
    uint64_t valuesAt;

    if (newFormat) {
        std::memcpy(header_.bytes.data(), bytes, kSpcHeaderBytes);
        if (version == kVersionMsbFirst) {
            ReverseFields(header_.bytes.data(), kMsbHeaderFields, std::size(kMsbHeaderFields));
            for (size_t i = 0; i < hdr::fspareCount; ++i)
                ReverseBytes(&header_.bytes[hdr::fspare + 4 * i], 4);
            header_.SetU8(hdr::versionMajor, 2);
            header_.SetU8(hdr::versionMinor, 0);
        } else if (CarriesDigest(bytes, size)) {
            header_.SetU8(hdr::versionMajor, std::max(header_.U8(hdr::versionMajor), kLibraryMajorVersion));
            // The digest covers the image with its own 20 bytes zeroed, then the key. It runs on beside the
            // rest of the read, which only reads the same bytes, and beside what the caller does next.
            try {
                auto check = std::make_unique<IntegrityCheck>();
                if (!digest) {
                    digest = std::make_unique<DigestFollower>(bytes, size);
                    digest->Complete(size);
                }
                check->digest = std::move(digest);
                std::memcpy(check->stored.data(), bytes + hdr::digest, kDigestBytes);
                check->key = key_;
                integrityCheck_ = std::move(check);
            } catch (const std::bad_alloc&) {
                // Without memory for the check the result stays "failed"; the read goes on.
            }
        } else {
            header_.SetU8(hdr::versionMajor, 3);
            header_.SetU8(hdr::versionMinor, 0);
        }
        const uint8_t flags = header_.U8(hdr::ftflgs);
        const uint32_t points = header_.U32(hdr::fnpts);
        if ((options & kReadFirstSubfile) && points != 0) {
            header_.SetU32(hdr::fnsub, 1);
        } else if (!(flags & kFlagXyxy) && points != 0) {
            const uint64_t logOffset = header_.U32(hdr::flogoff);
            const uint64_t end = logOffset != 0 ? std::min<uint64_t>(logOffset, size) : size;
            const uint64_t pointBytes = ((flags & kFlag16Bit) ? 2 : 4) * uint64_t(points);
            const uint64_t whole =
                end > kSpcHeaderBytes ? (end - kSpcHeaderBytes) / (kSubfileHeaderBytes + pointBytes) : 0;
            const uint32_t stored = header_.U32(hdr::fnsub);
            if (stored == 0 || stored > whole) {
                header_.SetU32(hdr::fnsub, static_cast<uint32_t>(whole));
                SpcPushWarning(spcWarningNSub);
                if (whole == 0) header_.SetU32(hdr::fnpts, 0);
            }
        }
        valuesAt = kSpcHeaderBytes;
    } else {
        // Old format: translate its 224-byte header into the new one.
        uint8_t flags = bytes[oldhdr::flags] & (kFlag16Bit | kFlagZOrdered | kFlagCustomLabels);
        header_.SetU8(hdr::fversn, kVersionOld);
        header_.SetU8(hdr::fexp, bytes[oldhdr::exponent]);
        const uint32_t points = SaturatingCount(LoadLE<float>(bytes + oldhdr::npts));
        header_.SetU32(hdr::fnpts, points);
        header_.SetF64(hdr::ffirst, LoadLE<float>(bytes + oldhdr::first));
        header_.SetF64(hdr::flast, LoadLE<float>(bytes + oldhdr::last));
        header_.SetU8(hdr::fxtype, bytes[oldhdr::xtype]);
        header_.SetU8(hdr::fytype, bytes[oldhdr::ytype]);
        const uint16_t yearAndZ = LoadLE<uint16_t>(bytes + oldhdr::yearAndZType);
        header_.SetU8(hdr::fztype, static_cast<uint8_t>(yearAndZ >> 12));
        if ((yearAndZ >> 12) == 15) flags |= kFlagCustomLabels;
        header_.SetU32(hdr::fdate, PackDate({yearAndZ & 0xFFFu, bytes[oldhdr::month], bytes[oldhdr::day],
                                             bytes[oldhdr::hour], bytes[oldhdr::minute]}));
        header_.SetU16(hdr::fpeakpt, LoadLE<uint16_t>(bytes + oldhdr::peakpt));
        header_.SetU8(hdr::versionMajor, 1);
        uint64_t count = 0;
        if (points != 0) {
            const uint64_t pointBytes = ((flags & kFlag16Bit) ? 2 : 4) * uint64_t(points);
            count = (size - kOldHeaderBytes) / (kSubfileHeaderBytes + pointBytes);
            std::memcpy(&header_.bytes[hdr::fres], bytes + oldhdr::res, oldhdr::resBytes);
            std::memcpy(&header_.bytes[hdr::fspare], bytes + oldhdr::spare, 4 * hdr::fspareCount);
            std::memcpy(&header_.bytes[hdr::fcmnt], bytes + oldhdr::cmnt, hdr::fcmntBytes);
            std::memcpy(&header_.bytes[hdr::fcatxt], bytes + oldhdr::catxt, hdr::fcatxtBytes);
        }
        if ((options & kReadFirstSubfile) && points != 0) {
            count = 1;
        } else if (count == 0) {
            SpcPushWarning(spcWarningNSub);
            header_.SetU32(hdr::fnpts, 0);
        }
        if (count > 1) flags |= kFlagMultifile;
        header_.SetU8(hdr::ftflgs, flags);
        header_.SetU32(hdr::fnsub, static_cast<uint32_t>(count));
        if (header_.U32(hdr::fnpts) == 0) return kSpcInconsistent;
        valuesAt = kOldHeaderBytes;
    }

    const uint32_t subfiles = header_.U32(hdr::fnsub);
    if (loadValues) {
        // Each subfile takes at least its header: a count the image cannot hold is not met.
        if (subfiles > (size - valuesAt) / kSubfileHeaderBytes) return kSpcInconsistent;
        try {
            table_.assign(subfiles, SubfileEntry{});
        } catch (const std::bad_alloc&) {
            return kSpcNoMemory;
        }
    }

    const uint8_t flags = header_.U8(hdr::ftflgs);
    bool xNotMonotonic = false;
    if (newFormat && (flags & kFlagXValues) && !(flags & kFlagXyxy)) {
        const uint32_t points = header_.U32(hdr::fnpts);
        if (points == 0 || !Fits(size, valuesAt, 4 * uint64_t(points))) {
            table_ = {};
            return kSpcInconsistent;
        }
        try {
            sharedX_.resize(points);
        } catch (const std::bad_alloc&) {
            table_ = {};
            return kSpcNoMemory;
        }
        DecodeY({false, version}, kFloatExponent, bytes + valuesAt, points, sharedX_.data());
        double lo, hi;
        if (SpcXRange(sharedX_.data(), points, &lo, &hi, 4)) {
            xNotMonotonic = true;
            SetHeaderXRange(lo, hi);
        }
        valuesAt += 4 * uint64_t(points);
    }

    if (!(options & kReadLog)) header_.SetU32(hdr::flogoff, 0);

    if (loadValues) {
        const YEncoding enc{(flags & kFlag16Bit) != 0, version};
        ValueSink sink(home == ValueHome::Memory ? nullptr : backing_.get(), &memoryBlock_);
        const bool multifile = flags & kFlagMultifile;
        uint32_t read = 0;
        bool failed = subfiles == 0;
        uint64_t sequential = valuesAt;
        uint64_t inPlaceEnd = 0;  // end of the values last left in place
        uint64_t directory = 0;
        if (flags & kFlagXyxy) {
            directory = header_.U32(hdr::fnpts);
            if (directory < kSpcHeaderBytes || directory > size ||
                size - directory < kDirectoryEntryBytes * uint64_t(subfiles)) {
                header_.SetU32(hdr::fnpts, 0);
                SpcPushWarning(spcWarningCatOff);
                directory = 0;
            }
        }
        const uint32_t points = header_.U32(hdr::fnpts);
        if (!(flags & kFlagXyxy) && points == 0) failed = true;
        if (!(flags & kFlagXyxy)) {
            largestPoints_ = points;
            // Only a count the image can hold: the first-subfile option forces the count without that check.
            if (uint64_t(subfiles) * (kSubfileHeaderBytes + enc.PointBytes(points)) <= size - valuesAt)
                sink.Expect(4 * uint64_t(points) * subfiles);
        }

        for (; !failed && read < subfiles; ++read) {
            uint64_t at = sequential;
            if (directory != 0) {
                uint8_t entry[kDirectoryEntryBytes];
                std::memcpy(entry, bytes + directory + kDirectoryEntryBytes * uint64_t(read), sizeof entry);
                if (version == kVersionMsbFirst) ReverseBytes(entry + dirent::ssfposn, 4);
                at = LoadLE<uint32_t>(entry + dirent::ssfposn);
                if (at < kSpcHeaderBytes || at >= size) break;
            }
            if (!Fits(size, at, kSubfileHeaderBytes)) break;
            uint8_t sub[kSubfileHeaderBytes];
            std::memcpy(sub, bytes + at, sizeof sub);
            if (version == kVersionMsbFirst)
                ReverseFields(sub, kMsbSubfileFields, std::size(kMsbSubfileFields));
            const bool xyxy = flags & kFlagXyxy;
            const uint32_t n = xyxy ? LoadLE<uint32_t>(sub + subhdr::subnpts) : points;
            const uint64_t xBytes = xyxy ? 4 * uint64_t(n) : 0;
            const uint64_t yBytes = enc.PointBytes(n);
            if (!Fits(size, at + kSubfileHeaderBytes, xBytes + yBytes)) break;

            SubfileEntry& e = table_[read];
            e.pointCount = n;
            e.size = e.slotCapacity = xBytes + 4 * uint64_t(n);
            e.zStart = LoadLE<float>(sub + subhdr::subtime);
            e.zEnd = LoadLE<float>(sub + subhdr::subnext);
            e.scanCount = LoadLE<uint32_t>(sub + subhdr::subscan);
            e.wLevel = LoadLE<float>(sub + subhdr::subwlevel);
            const uint8_t exponent = multifile ? sub[subhdr::subexp] : header_.U8(hdr::fexp);
            const uint8_t* src = bytes + at + kSubfileHeaderBytes;
            // Floats stored as the store holds them stay where the image has them in the backing file, unless
            // a directory lets them overlap another subfile's, which has to change on its own.
            const bool inPlace =
                inStore && version == kVersionLsbFirst && !enc.sixteenBit && exponent == kFloatExponent &&
                (at + kSubfileHeaderBytes) % alignof(float) == 0 && at + kSubfileHeaderBytes >= inPlaceEnd;
            uint8_t* dst = nullptr;
            if (inPlace) {
                e.position = at + kSubfileHeaderBytes;
                inPlaceEnd = e.position + xBytes + yBytes;
            } else {
                e.position = sink.Position();
                dst = sink.Reserve(e.size);
                if (dst == nullptr) {
                    table_ = {};
                    return kSpcNoMemory;
                }
                if (sink.InMemory()) e.flags |= kEntryInMemory;
            }
            if (xyxy) {
                const float* xs = reinterpret_cast<const float*>(src);
                if (!inPlace) {
                    DecodeY({false, version}, kFloatExponent, src, n, reinterpret_cast<float*>(dst));
                    xs = reinterpret_cast<const float*>(dst);
                }
                double lo, hi;
                if (SpcXRange(xs, n, &lo, &hi, 4)) {
                    e.flags |= kEntryXNotMonotonic;
                    e.firstX = NarrowToFloat(lo);
                    e.lastX = NarrowToFloat(hi);
                } else if (n > 0) {
                    e.firstX = xs[0];
                    e.lastX = xs[n - 1];
                }
                largestPoints_ = std::max(largestPoints_, n);
            } else {
                e.firstX = NarrowToFloat(header_.F64(hdr::ffirst));
                e.lastX = NarrowToFloat(header_.F64(hdr::flast));
                if (xNotMonotonic) e.flags |= kEntryXNotMonotonic;
            }
            if (!inPlace) DecodeY(enc, exponent, src + xBytes, n, reinterpret_cast<float*>(dst + xBytes));
            sequential = at + kSubfileHeaderBytes + xBytes + yBytes;
        }
        if (!sink.Flush()) failed = true;
        if (failed || read != subfiles) {
            table_ = {};
            return kSpcInconsistent;
        }
    }

    if (header_.U32(hdr::fwplanes) > subfiles) {
        header_.SetU32(hdr::fwplanes, subfiles);
        SpcPushWarning(spcWarningWPlane);
    }

    const uint64_t logOffset = header_.U32(hdr::flogoff);
    if (logOffset != 0 && !Fits(size, logOffset, kLogHeaderBytes)) {
        header_.SetU32(hdr::flogoff, 0);
        SpcPushWarning(spcWarningLogOff);
    } else if (logOffset != 0) {
        std::memcpy(logHeader_.bytes.data(), bytes + logOffset, kLogHeaderBytes);
        if (version == kVersionMsbFirst)
            for (size_t off = loghdr::logsizd; off <= loghdr::logdsks; off += 4)
                ReverseBytes(&logHeader_.bytes[off], 4);
        const uint64_t sizeOnDisk = logHeader_.U32(loghdr::logsizd);
        const uint64_t binaryAt = logOffset + kLogHeaderBytes;
        const uint64_t binaryBytes = logHeader_.U32(loghdr::logbins);
        const uint64_t diskAt = binaryAt + binaryBytes;
        auto copyArea = [&](uint64_t at, uint64_t n, size_t field, int warning, std::vector<uint8_t>* area) {
            if (n == 0) return;
            if (n > sizeOnDisk || !Fits(size, at, n)) {
                logHeader_.SetU32(field, 0);
                SpcPushWarning(warning);
                return;
            }
            try {
                area->assign(bytes + at, bytes + at + n);
            } catch (const std::bad_alloc&) {
                logHeader_.SetU32(field, 0);
            }
        };
        copyArea(binaryAt, binaryBytes, loghdr::logbins, spcWarningLogBinS, &logBinary_);
        copyArea(diskAt, logHeader_.U32(loghdr::logdsks), loghdr::logdsks, spcWarningLogDskS, &logDisk_);
        const uint64_t textOffset = logHeader_.U32(loghdr::logtxto);
        if (textOffset != 0) {
            const uint64_t textAt = logOffset + textOffset;
            int64_t textBytes = int64_t(sizeOnDisk) - int64_t(logHeader_.U32(loghdr::logdsks)) -
                                int64_t(logHeader_.U32(loghdr::logbins)) - int64_t(kLogHeaderBytes);
            if (textAt < size && textBytes > 0) {
                textBytes = std::min<int64_t>(textBytes, int64_t(size - textAt));
                try {
                    logText_.assign(bytes + textAt, bytes + textAt + textBytes);
                    if (logText_.back() != 0) logText_.push_back(0);
                } catch (const std::bad_alloc&) {
                    logText_ = {};
                }
                LogTextChanged();
            }
        }
    }
    return kSpcOk;
}

int SpcEngine::SpcReadFile(const char* path, unsigned options) {
    integrityCheck_.reset();
    integrity_ = spcIntegrityFail;
    if (path == nullptr) return kSpcNothing;
    // Non-blocking, so that a FIFO or device given as a file name cannot hang the open.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return kSpcNothing;
    struct FdCloser {
        int fd;
        ~FdCloser() { close(fd); }
    } closer{fd};
    struct stat st;
    if (fstat(fd, &st) != 0) return kSpcNothing;
    // Left as the reason the caller reports: a folder, or a FIFO or device, holds no file to read.
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
        return kSpcNothing;
    }
    uint8_t start[4] = {};
    const ssize_t startBytes = pread(fd, start, sizeof start, 0);
    if (startBytes < 2) return kSpcNotSpc;
    if (start[1] != kVersionLsbFirst && start[1] != kVersionMsbFirst && start[1] != kVersionOld)
        return kSpcNotSpc;
    const size_t size = static_cast<size_t>(st.st_size);
    // A file that is no image leaves the engine as it was.
    if (!IsSpcImage(start, size)) return kSpcNotSpc;

    // The image is read into memory in stretches, and, when there is a backing file, goes on into it in
    // large pieces: values stored as floats are then read where they lie there, with no copy of their own.
    // The memory holds the image only until the read and its digest end; the digest follows the stretches as
    // they arrive. Mapping the file instead costs a page fault per few pages, more than reading it.
    // Without a backing file, or when the temporary folder does not take the image, the values go into the
    // in-memory block.
    for (bool intoStore = backing_ != nullptr;; intoStore = false) {
        SpcReset();
        if (lseek(fd, 0, SEEK_SET) != 0) return kSpcNothing;
        std::shared_ptr<LargeBuffer> buffer;
        try {
            // Left uninitialised: the read fills what the image is taken from.
            buffer = std::make_shared<LargeBuffer>(std::max<size_t>(size, 1));
        } catch (const std::bad_alloc&) {
            return kSpcNoMemory;
        }
        if (!buffer->data()) return kSpcNoMemory;
        uint8_t* const image = buffer->data();
        // Once the header shows a digest to check, the digest follows the read.
        std::unique_ptr<DigestFollower> digest;
        size_t got = 0, stored = 0;
        bool storeFailed = false;
        while (got < size) {
            const ssize_t n = read(fd, image + got, std::min<size_t>(size - got, kFileReadBytes));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
            if (!digest && got >= kSpcHeaderBytes && CarriesDigest(image, size)) {
                // Without memory for it the digest is computed by the read from the whole image.
                digest.reset(new (std::nothrow) DigestFollower(image, size, buffer));
            }
            if (digest) digest->Ready(got);
            if (intoStore && got - stored >= kStagingBytes) {
                storeFailed = !backing_->Write(stored, image + stored, got - stored);
                if (storeFailed) break;
                stored = got;
            }
        }
        if (intoStore && !storeFailed && got > stored)
            storeFailed = !backing_->Write(stored, image + stored, got - stored);
        // A store that failed half-way would pass for a file cut short: the read starts over in memory.
        if (storeFailed) continue;
        // Subfiles asked for while the digest still holds the image are copied from there.
        if (intoStore) backing_->SetMemoryCopy(buffer, got);
        if (digest) {
            // A file cut short while being read ends the image there.
            if (got < kSpcHeaderBytes || !CarriesDigest(image, got))
                digest.reset();
            else
                digest->Complete(got);
        }
        // A digest that does not hold the buffer ends with the read, as for lent bytes.
        const bool lent = !digest;
        const int rc = ReadImage(image, got, options, std::move(digest),
                                 intoStore ? ValueHome::ImageInStore : ValueHome::Memory);
        if (lent) IntegrityResult();
        return rc;
    }
}

}  // namespace datrix
