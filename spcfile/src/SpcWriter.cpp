// Writing SPC images: size, the image laid out in pieces, the digest beside the file write or the fill of an
// image in memory, files and blobs.
#include <fcntl.h>
#include <limits.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "BackingFile.h"
#include "DigestFollower.h"
#include "ImageLayout.h"
#include "LargeBuffer.h"
#include "ReplacedFile.h"
#include "SharedWrite.h"
#include "SideTask.h"
#include "datrix/Sha1.h"
#include "datrix/SpcEngine.h"
#include "plat/SavePlan.h"

namespace datrix {
namespace {

constexpr char kVersionMark[5] = {'V', 'E', 'R', '.', 0};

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

// Writes bytes at offset `at`, as many at once as the system takes.
bool WriteAt(int fd, const uint8_t* bytes, uint64_t count, uint64_t at) {
    while (count > 0) {
        const ssize_t n = pwrite(fd, bytes, count, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<uint64_t>(n);
        at += static_cast<uint64_t>(n);
    }
    return true;
}

// Writes the pieces one after another from offset `at`, as many at once as the system takes.
bool WritePieces(int fd, KeptVector<iovec> pieces, uint64_t at) {
    size_t i = 0;
    while (i < pieces.size()) {
        const int count = static_cast<int>(std::min<size_t>(pieces.size() - i, IOV_MAX));
        const ssize_t n = pwritev(fd, pieces.data() + i, count, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += static_cast<uint64_t>(n);
        size_t left = static_cast<size_t>(n);
        for (; i < pieces.size() && left >= pieces[i].iov_len; ++i) left -= pieces[i].iov_len;
        if (left > 0) {
            pieces[i].iov_base = static_cast<uint8_t*>(pieces[i].iov_base) + left;
            pieces[i].iov_len -= left;
        }
    }
    return true;
}

}  // namespace

// The file an image is written to, from the thread that writes it.
class ImageFile {
  public:
    // `replaced`: the file the new one is renamed over, empty when the content is copied over it instead.
    ImageFile(int fd, uint64_t imageSize, std::string replaced)
        : fd_(fd), size_(imageSize), large_(imageSize >= DigestFollower::kThreadBytes),
          replaced_(std::move(replaced)) {}

    // Before the first byte. The file a save replaces leaves with the rename. Its cached pages, as many as the
    // image takes, given back now, are the ones the write then takes: fresh pages cost the write several times
    // what reused ones do. They are clean copies of what the disk holds (dirty ones are only started on their
    // way), so a reader of the old file meanwhile reads it from the disk again and misses nothing.
    void Begin() const {
        if (!large_ || replaced_.empty()) return;
        const int fd = open(replaced_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        posix_fadvise(fd, 0, static_cast<off_t>(size_), POSIX_FADV_DONTNEED);
        close(fd);
    }

    bool Write(const uint8_t* bytes, uint64_t count, uint64_t at) {
        return WriteAt(fd_, bytes, count, at) && Written(at + count);
    }
    // Pieces following each other from `at`.
    bool Write(KeptVector<iovec> pieces, uint64_t at) {
        const uint64_t end = at + Bytes(pieces);
        return WritePieces(fd_, std::move(pieces), at) && Written(end);
    }
    // The same from a second thread, which leaves the write-back to the first.
    bool WriteOnly(KeptVector<iovec> pieces, uint64_t at) const {
        return WritePieces(fd_, std::move(pieces), at);
    }

  private:
    static uint64_t Bytes(const KeptVector<iovec>& pieces) {
        uint64_t bytes = 0;
        for (const iovec& piece : pieces) bytes += piece.iov_len;
        return bytes;
    }
    // A file renamed over another is written out by the file system at the rename, on the caller's thread.
    // Started here as the bytes arrive, the rename finds the pages of a large image on their way. Only whole
    // pages, which no later write touches; the first waits for the header. Only a start: no waiting for the
    // disk, which the rename never did either.
    bool Written(uint64_t end) {
        constexpr uint64_t kPage = 4096;
        const uint64_t to = end / kPage * kPage;
        if (large_ && !replaced_.empty() && to > writtenBack_) {
            sync_file_range(fd_, static_cast<off_t>(writtenBack_), static_cast<off_t>(to - writtenBack_),
                            SYNC_FILE_RANGE_WRITE);
            writtenBack_ = to;
        }
        return true;
    }

    int fd_;
    uint64_t size_;
    bool large_;
    std::string replaced_;
    uint64_t writtenBack_ = 4096;
};

namespace {

// The image is filled in stretches this large, for the digest and the file write to follow.
constexpr uint64_t kFillStretch = 512 << 10;

// The stretches of an image written from memory: large, for the file's write-back to be started seldom; small
// against the image, for the caller, done with the digest, to find some left to write.
constexpr uint64_t kWriteStretch = 2 << 20;

// An image whose pieces are all in memory goes to the file from where they are, everything after the header,
// on a thread beside the caller when the image is large enough to be worth one, while the caller computes
// its digest from the same pieces: the digest takes longest, and the caller's is the thread sure to run. What
// the thread has not written when the digest is done, the caller writes itself. The hash state of the image,
// or none when the write fails.
std::optional<Sha1> WriteFromMemory(ImageFile& file, const ImageLayout& layout) {
    std::optional<SharedWrite> shared;
    try {
        KeptVector<iovec> pieces;
        pieces.reserve(layout.pieces.size());
        for (size_t i = 1; i < layout.pieces.size(); ++i)
            pieces.push_back({const_cast<uint8_t*>(layout.pieces[i].bytes), layout.pieces[i].size});
        shared.emplace(pieces, kSpcHeaderBytes, kWriteStretch);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return std::nullopt;
    }
    // Only the thread beside the caller starts the file's write-back as the stretches arrive.
    auto beside = [&] {
        file.Begin();
        shared->Run([&](KeptVector<iovec> pieces, uint64_t at) { return file.Write(std::move(pieces), at); });
    };
    auto here = [&] {
        shared->Run(
            [&](KeptVector<iovec> pieces, uint64_t at) { return file.WriteOnly(std::move(pieces), at); });
    };
    // Without a thread to be had, or one worth its start, the caller writes first.
    SideTask writer;
    const bool besideStarted = layout.size >= DigestFollower::kThreadBytes && writer.Start(beside);
    if (!besideStarted) beside();
    Sha1 sha;
    for (const ImageLayout::Piece& piece : layout.pieces) sha.Update(piece.bytes, piece.size);
    if (besideStarted) {
        here();
        // A thread that has not begun by now is not needed.
        if (!writer.Withdraw()) writer.Wait();
    }
    if (shared->Failed()) {
        errno = shared->Error();
        return std::nullopt;
    }
    return sha;
}

// Copies the image's pieces into dst front to back; after each stretch `filled` learns how many bytes from
// the start dst holds, and may stop the fill by returning false. Values in the backing file that follow each
// other are read with one system call. False when a piece cannot be had.
bool FillImage(const ImageLayout& layout, const BackingFile* store, uint8_t* dst,
               const std::function<bool(uint64_t)>& filled) {
    std::vector<BackingFile::Piece> stored;
    uint64_t at = 0, reported = 0;
    auto complete = [&] {
        if (!stored.empty() && (!store || !store->ReadMany(stored))) return false;
        stored.clear();
        reported = at;
        return filled(at);
    };
    try {
        for (const ImageLayout::Piece& piece : layout.pieces) {
            if (piece.bytes)
                std::memcpy(dst + at, piece.bytes, piece.size);
            else
                stored.push_back({piece.position, dst + at, piece.size});
            at += piece.size;
            if (at - reported >= kFillStretch && !complete()) return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return complete();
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
    ImageLayout layout;
    if (buffer == nullptr || !LayOutImage(index, &layout) || size < layout.size || logSize != layout.logSize)
        return 0;
    DigestFollower digest(buffer, layout.size);
    if (!FillImage(layout, backing_.get(), buffer, [&](uint64_t filled) {
            digest.Ready(filled);
            return true;
        }))
        return 0;
    digest.Complete(layout.size);
    const Sha1Value value = DigestWithKey(digest.Finish());
    std::memcpy(buffer + hdr::digest, value.data(), value.size());
    return 1;
}

Sha1Value SpcEngine::DigestWithKey(Sha1 image) const {
    if (!key_.empty()) image.Update(key_.data(), key_.size());
    return image.Final();
}

bool SpcEngine::LayOutImage(int64_t index, ImageLayout* out) const {
    const ImageSizes sizes = SpcImageSize(index);
    Selection s;
    if (sizes.image == 0 || !Select(index, SubfileCount(), &s)) return false;
    const bool xyxy = IsXyxy();
    out->size = sizes.image;
    out->logSize = sizes.log;

    SpcHeader& h = out->header;
    h = header_;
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
    // The log closes the image and the XYXY directory stands before it.
    const uint32_t count = s.end - s.first;
    const uint64_t logAt = sizes.image - sizes.log;
    const uint64_t directoryAt = logAt - (xyxy ? kDirectoryEntryBytes * uint64_t(count) : 0);
    if (xyxy) h.SetU32(hdr::fnpts, static_cast<uint32_t>(directoryAt));
    if (sizes.log != 0) h.SetU32(hdr::flogoff, static_cast<uint32_t>(logAt));

    try {
        // Sized once: the pieces point into them.
        out->subfileHeaders.assign(kSubfileHeaderBytes * uint64_t(count), 0);
        out->directory.assign(xyxy ? kDirectoryEntryBytes * uint64_t(count) : 0, 0);
        out->pieces.reserve(2 * uint64_t(count) + 5);
        out->Add(h.bytes.data(), kSpcHeaderBytes);
        uint64_t off = kSpcHeaderBytes;
        out->Add(sharedX_.data(), 4 * uint64_t(sharedX_.size()));
        off += 4 * uint64_t(sharedX_.size());
        for (uint32_t i = s.first; i < s.end; ++i) {
            const SubfileEntry& e = table_[i];
            const uint32_t order = i - s.first;
            uint8_t* sub = out->subfileHeaders.data() + kSubfileHeaderBytes * uint64_t(order);
            sub[subhdr::subexp] = kFloatExponent;
            StoreLE<uint16_t>(sub + subhdr::subindx, static_cast<uint16_t>(order));
            StoreLE<float>(sub + subhdr::subtime, SpcSubfileZStart(i));
            StoreLE<float>(sub + subhdr::subnext, SpcSubfileZEnd(i));
            StoreLE<uint32_t>(sub + subhdr::subnpts, xyxy ? e.pointCount : 0);
            StoreLE<uint32_t>(sub + subhdr::subscan, e.scanCount);
            StoreLE<float>(sub + subhdr::subwlevel, SpcWLevel(i));
            if (xyxy) {
                uint8_t* entry = out->directory.data() + kDirectoryEntryBytes * uint64_t(order);
                StoreLE<uint32_t>(entry + dirent::ssfposn, static_cast<uint32_t>(off));
                StoreLE<uint32_t>(entry + dirent::ssfsize,
                                  static_cast<uint32_t>(e.size + kSubfileHeaderBytes));
                StoreLE<float>(entry + dirent::ssftime, e.zStart);
            }
            out->Add(sub, kSubfileHeaderBytes);
            if (e.flags & kEntryInMemory) {
                if (e.position > memoryBlock_.size() || e.size > memoryBlock_.size() - e.position)
                    return false;
                out->Add(memoryBlock_.data() + e.position, e.size);
            } else {
                if (!backing_ || e.position > backing_->End() || e.size > backing_->End() - e.position)
                    return false;
                // Values still in the store's memory are written from there.
                if (const uint8_t* held = backing_->View(e.position, e.size))
                    out->Add(held, e.size);
                else
                    out->AddStored(e.position, e.size);
            }
            off += kSubfileHeaderBytes + e.size;
        }
        out->Add(out->directory.data(), out->directory.size());
        if (sizes.log != 0) {
            LogHeader lh = logHeader_;
            lh.SetU32(loghdr::logbins, static_cast<uint32_t>(logBinary_.size()));
            lh.SetU32(loghdr::logdsks, static_cast<uint32_t>(logDisk_.size()));
            if (!logText_.empty())
                lh.SetU32(loghdr::logtxto, static_cast<uint32_t>(sizes.log - logText_.size()));
            lh.SetU32(loghdr::logsizd, static_cast<uint32_t>(sizes.log));
            lh.SetU32(loghdr::logsizm,
                      static_cast<uint32_t>((sizes.log / loghdr::kMemoryPage + 1) * loghdr::kMemoryPage));
            std::vector<uint8_t>& log = out->log;
            log.reserve(sizes.log);
            log.insert(log.end(), lh.bytes.begin(), lh.bytes.end());
            for (const auto* area : {&logBinary_, &logDisk_, &logText_})
                log.insert(log.end(), area->begin(), area->end());
            out->Add(log.data(), log.size());
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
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

std::optional<Sha1> SpcEngine::WriteThroughMemory(ImageFile& file, const ImageLayout& layout) const {
    // Values in the backing file are read into an image in memory stretch by stretch on the caller's thread,
    // which hashes each stretch while it is fresh in the cache: the digest takes longest, and the caller's is
    // the thread sure to run, so it never waits for another. A thread beside it writes each stretch to the
    // file once it is there.
    LargeBuffer image(layout.size);
    if (!image.data()) return std::nullopt;
    constexpr uint64_t kAbandoned = 1ull << 63;
    std::atomic<uint64_t> filled{kSpcHeaderBytes};  // the bytes the write may take, or kAbandoned
    bool written = false;
    int error = 0;  // errno of a failed write, which may be another thread's
    auto store = [&] {
        file.Begin();
        for (uint64_t at = kSpcHeaderBytes; at < layout.size;) {
            const uint64_t ready = filled.load(std::memory_order_acquire);
            if (ready & kAbandoned) return;
            if (ready == at) {
                filled.wait(ready, std::memory_order_acquire);
                continue;
            }
            if (!file.Write(image.data() + at, ready - at, at)) {
                error = errno != 0 ? errno : EIO;
                return;
            }
            at = ready;
        }
        written = true;
    };
    // Without a thread to be had, or one worth its start, the caller writes once the image is complete.
    SideTask writer;
    const bool beside = layout.size >= DigestFollower::kThreadBytes && writer.Start(store);
    Sha1 sha;
    uint64_t hashed = 0;
    const bool complete = FillImage(layout, backing_.get(), image.data(), [&](uint64_t bytes) {
        sha.Update(image.data() + hashed, bytes - hashed);
        hashed = bytes;
        if (beside) {
            filled.store(bytes, std::memory_order_release);
            filled.notify_one();
        }
        return true;
    });
    if (!complete) {
        filled.store(kAbandoned, std::memory_order_release);
        filled.notify_one();
        return std::nullopt;
    }
    if (beside) {
        writer.Wait();
    } else {
        filled.store(layout.size, std::memory_order_relaxed);
        store();
    }
    if (!written) {
        errno = error;
        return std::nullopt;
    }
    return sha;
}

uint64_t SpcEngine::SpcWriteFile(const char* path, int64_t index) const {
    if (path == nullptr || *path == 0) {
        errno = ENOENT;
        return 0;
    }
    ImageLayout layout;
    if (!LayOutImage(index, &layout)) {
        errno = EINVAL;
        return 0;
    }
    // The file is replaced by the rule of every writer of a user's files: a file the user may not write is
    // refused, a link is written through, the mode and owner stay. The commands that save asked already.
    std::optional<ReplacedFile> replaced;
    plat::SavePlan plan("");
    plan.AddStreamed(path, [&](const plat::SavePlan::Stream& file) {
        ImageFile image(file.descriptor, layout.size, file.renamedOver);
        // The header, which carries the digest, goes last, so that every byte is written once.
        errno = 0;
        const std::optional<Sha1> sha =
            layout.InMemory() ? WriteFromMemory(image, layout) : WriteThroughMemory(image, layout);
        if (!sha) return false;
        const Sha1Value value = DigestWithKey(*sha);
        std::memcpy(&layout.header.bytes[hdr::digest], value.data(), value.size());
        if (!WriteAt(file.descriptor, layout.header.bytes.data(), kSpcHeaderBytes, 0)) return false;
        if (!file.renamedOver.empty()) replaced.emplace(file.renamedOver.c_str());
        return true;
    });
    if (!plan.WriteQuietly(false)) {
        errno = plan.Error() != 0 ? plan.Error() : EIO;
        return 0;
    }
    if (replaced) replaced->ReleaseAside();
    return layout.size;
}

}  // namespace datrix
