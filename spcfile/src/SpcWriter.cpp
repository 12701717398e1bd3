// Writing SPC images: size, one-pass build into a buffer sized beforehand, digest, files and blobs.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "BackingFile.h"
#include "DigestFollower.h"
#include "LargeBuffer.h"
#include "datrix/Sha1.h"
#include "datrix/SpcEngine.h"

namespace datrix {
namespace {

constexpr char kVersionMark[5] = {'V', 'E', 'R', '.', 0};
// The build hands on what it has finished in stretches of this size; the file is written in larger ones.
constexpr uint64_t kHandOnBytes = 256 << 10, kFileWriteBytes = 1 << 20;

struct Selection {
    uint32_t first = 0, end = 0;
    bool single = false;
};

bool Select(int64_t index, uint32_t count, Selection* s) {
    if (index == -1) {
        *s = {0, count, false};
        return true;
    }
    if (index < 0 || index >= int64_t(count)) return false;
    *s = {static_cast<uint32_t>(index), static_cast<uint32_t>(index) + 1, true};
    return true;
}

bool WriteAll(int fd, const uint8_t* p, uint64_t bytes) {
    while (bytes > 0) {
        ssize_t n = write(fd, p, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        bytes -= n;
    }
    return true;
}

}  // namespace

ImageSizes SpcEngine::SpcImageSize(int64_t index) const {
    Selection s;
    if (table_.empty() || !Select(index, SubfileCount(), &s)) return {};
    // The shared X array is written with the header's point count, so the two have to agree.
    if (!sharedX_.empty() && sharedX_.size() != header_.U32(hdr::fnpts)) return {};
    uint64_t image = kSpcHeaderBytes + 4 * uint64_t(sharedX_.size());
    uint64_t points = 0;
    const uint64_t valuesPerPoint = IsXyxy() ? 2 : 1;
    for (uint32_t i = s.first; i < s.end; ++i) {
        // Each subfile's values have to be laid out as its flags say (X and Y for XYXY).
        if (table_[i].size != 4 * valuesPerPoint * table_[i].pointCount) return {};
        image += kSubfileHeaderBytes + table_[i].size;
        points += table_[i].pointCount;
    }
    if (points == 0) return {};
    if (IsXyxy()) image += kDirectoryEntryBytes * uint64_t(s.end - s.first);
    uint64_t log = 0;
    if (!logText_.empty() || !logDisk_.empty() || !logBinary_.empty())
        log = kLogHeaderBytes + logBinary_.size() + logDisk_.size() + logText_.size();
    image += log;
    // Offsets in the image are 32-bit.
    if (image > std::numeric_limits<uint32_t>::max()) return {};
    return {image, log};
}

int SpcEngine::SpcBuildImage(uint8_t* buffer, uint64_t size, uint64_t logSize, int64_t index) const {
    const ImageSizes sizes = SpcImageSize(index);
    DigestFollower digest(buffer, sizes.image);
    if (!BuildImageBody(buffer, size, logSize, index, [&digest](uint64_t upTo) {
            digest.Ready(upTo);
            return true;
        }))
        return 0;
    digest.Complete(sizes.image);
    const Sha1Value value = DigestWithKey(digest.Finish());
    std::memcpy(buffer + hdr::digest, value.data(), value.size());
    return 1;
}

Sha1Value SpcEngine::DigestWithKey(Sha1 image) const {
    if (!key_.empty()) image.Update(key_.data(), key_.size());
    return image.Final();
}

bool SpcEngine::BuildImageBody(uint8_t* buffer, uint64_t size, uint64_t logSize, int64_t index,
                               const std::function<bool(uint64_t)>& ready) const {
    const ImageSizes sizes = SpcImageSize(index);
    Selection s;
    if (buffer == nullptr || sizes.image == 0 || size < sizes.image || logSize != sizes.log ||
        !Select(index, SubfileCount(), &s))
        return false;
    const bool xyxy = IsXyxy();

    SpcHeader h = header_;
    uint8_t flags = h.U8(hdr::ftflgs) & ~kFlag16Bit;
    h.SetU8(hdr::fversn, kVersionLsbFirst);
    std::memcpy(&h.bytes[hdr::versionMark], kVersionMark, sizeof kVersionMark);
    h.SetU8(hdr::versionMajor, kLibraryMajorVersion);
    h.SetU8(hdr::versionMinor, 0);
    std::memset(&h.bytes[hdr::digest], 0, kDigestBytes);
    if (!sharedX_.empty())
        flags |= kFlagXValues;
    else if (!xyxy)
        flags &= ~kFlagXValues;
    flags = SubfileCount() >= 2 ? (flags | kFlagMultifile) : (flags & ~kFlagMultifile);
    h.SetU8(hdr::fexp, kFloatExponent);
    h.SetU32(hdr::flogoff, 0);
    if (s.single) {
        flags &= ~kFlagMultifile;
        h.SetU32(hdr::fnsub, 1);
        if (h.U32(hdr::fwplanes) != 0) h.SetU32(hdr::fwplanes, 1);
        if (xyxy) {
            h.SetF64(hdr::ffirst, table_[s.first].firstX);
            h.SetF64(hdr::flast, table_[s.first].lastX);
        }
    }
    h.SetU8(hdr::ftflgs, flags);
    // The log closes the image and the XYXY directory stands before it; the header, complete before the
    // values, lets the digest start at once.
    const uint64_t logAt = sizes.image - logSize;
    const uint64_t directoryAt = logAt - (xyxy ? kDirectoryEntryBytes * uint64_t(s.end - s.first) : 0);
    if (xyxy) h.SetU32(hdr::fnpts, static_cast<uint32_t>(directoryAt));
    if (logSize != 0) h.SetU32(hdr::flogoff, static_cast<uint32_t>(logAt));
    std::memcpy(buffer, h.bytes.data(), kSpcHeaderBytes);

    uint64_t off = kSpcHeaderBytes;
    if (!sharedX_.empty()) {
        std::memcpy(buffer + off, sharedX_.data(), 4 * sharedX_.size());
        off += 4 * sharedX_.size();
    }
    // Values held in the backing file are fetched a stretch at a time, and each finished stretch is handed
    // on.
    std::vector<BackingFile::Piece> filePieces;
    uint64_t handedOn = 0;
    auto handOn = [&] {
        if (!filePieces.empty() && !(backing_ && backing_->ReadMany(filePieces))) return false;
        filePieces.clear();
        handedOn = off;
        return !ready || ready(off);
    };
    for (uint32_t i = s.first; i < s.end; ++i) {
        const SubfileEntry& e = table_[i];
        const uint32_t order = i - s.first;
        uint8_t* sub = buffer + off;
        std::memset(sub, 0, kSubfileHeaderBytes);
        sub[subhdr::subexp] = kFloatExponent;
        StoreLE<uint16_t>(sub + subhdr::subindx, static_cast<uint16_t>(order));
        StoreLE<float>(sub + subhdr::subtime, SpcSubfileZStart(i));
        StoreLE<float>(sub + subhdr::subnext, SpcSubfileZEnd(i));
        StoreLE<uint32_t>(sub + subhdr::subnpts, xyxy ? e.pointCount : 0);
        StoreLE<uint32_t>(sub + subhdr::subscan, e.scanCount);
        StoreLE<float>(sub + subhdr::subwlevel, SpcWLevel(i));
        if (xyxy) {
            uint8_t* entry = buffer + directoryAt + kDirectoryEntryBytes * uint64_t(order);
            std::memset(entry, 0, kDirectoryEntryBytes);
            StoreLE<uint32_t>(entry + dirent::ssfposn, static_cast<uint32_t>(off));
            StoreLE<uint32_t>(entry + dirent::ssfsize, static_cast<uint32_t>(e.size + kSubfileHeaderBytes));
            StoreLE<float>(entry + dirent::ssftime, e.zStart);
        }
        off += kSubfileHeaderBytes;
        if (e.flags & kEntryInMemory) {
            if (!ReadValues(e, 0, buffer + off, e.size)) return false;
        } else {
            filePieces.push_back({e.position, buffer + off, e.size});
        }
        off += e.size;
        if (off - handedOn >= kHandOnBytes && !handOn()) return false;
    }
    off = logAt;
    if (logSize != 0) {
        LogHeader lh = logHeader_;
        lh.SetU32(loghdr::logbins, static_cast<uint32_t>(logBinary_.size()));
        lh.SetU32(loghdr::logdsks, static_cast<uint32_t>(logDisk_.size()));
        if (!logText_.empty()) lh.SetU32(loghdr::logtxto, static_cast<uint32_t>(logSize - logText_.size()));
        lh.SetU32(loghdr::logsizd, static_cast<uint32_t>(logSize));
        lh.SetU32(loghdr::logsizm,
                  static_cast<uint32_t>((logSize / loghdr::kMemoryPage + 1) * loghdr::kMemoryPage));
        std::memcpy(buffer + off, lh.bytes.data(), kLogHeaderBytes);
        off += kLogHeaderBytes;
        for (const auto* area : {&logBinary_, &logDisk_, &logText_}) {
            if (!area->empty()) std::memcpy(buffer + off, area->data(), area->size());
            off += area->size();
        }
    }
    return handOn();
}

std::vector<uint8_t> SpcEngine::SpcMakeBlob(int64_t index) const {
    const ImageSizes sizes = SpcImageSize(index);
    if (sizes.image == 0) return {};
    std::vector<uint8_t> blob;
    try {
        blob.resize(sizes.image);
    } catch (const std::bad_alloc&) {
        return {};
    }
    if (!SpcBuildImage(blob.data(), blob.size(), sizes.log, index)) return {};
    return blob;
}

uint64_t SpcEngine::SpcWriteFile(const char* path, int64_t index) const {
    if (path == nullptr || *path == 0) return 0;
    const ImageSizes sizes = SpcImageSize(index);
    if (sizes.image == 0) return 0;
    // Left uninitialised: the build writes every byte of the image.
    LargeBuffer image(sizes.image);
    if (!image.data()) return 0;
    // A temporary file beside the target, renamed over it once complete.
    static std::atomic<unsigned> counter{0};
    const std::string temp =
        std::string(path) + ".~spc" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return 0;
    // The digest follows the build on its own thread and the file takes the image as it fills; the digest's
    // 20 bytes, zero in the image, go in once it is done.
    DigestFollower digest(image.data(), sizes.image);
    uint64_t written = 0;
    bool ok = BuildImageBody(image.data(), sizes.image, sizes.log, index, [&](uint64_t upTo) {
        digest.Ready(upTo);
        if (upTo - written < kFileWriteBytes && upTo != sizes.image) return true;
        const bool done = WriteAll(fd, image.data() + written, upTo - written);
        written = upTo;
        return done;
    });
    if (ok) {
        digest.Complete(sizes.image);
        const Sha1Value value = DigestWithKey(digest.Finish());
        ok = pwrite(fd, value.data(), value.size(), hdr::digest) == static_cast<ssize_t>(value.size());
    }
    if (close(fd) != 0 || !ok || std::rename(temp.c_str(), path) != 0) {
        unlink(temp.c_str());
        return 0;
    }
    return sizes.image;
}

}  // namespace datrix
