#pragma once
// The delete-on-close temporary file that holds subfile values out of memory.
#include <cstdint>
#include <memory>
#include <vector>

#include "LargeBuffer.h"

namespace datrix {

class BackingFile {
  public:
    // A file in the temporary folder, already unlinked: a new one, or the one an ended engine left; null when
    // it cannot be created.
    static std::unique_ptr<BackingFile> Create();
    ~BackingFile();
    BackingFile(const BackingFile&) = delete;
    BackingFile& operator=(const BackingFile&) = delete;

    // Fails for bytes past End().
    bool Read(uint64_t position, void* dst, uint64_t bytes) const;
    // Many reads at once: runs of pieces that follow each other in the file take one system call.
    struct Piece {
        uint64_t position;
        void* dst;
        uint64_t bytes;
    };
    bool ReadMany(const std::vector<Piece>& pieces) const;
    // Appends at End() gather in memory and go to the file in large pieces. A write that cannot be stored
    // fails and leaves everything written before it readable.
    bool Write(uint64_t position, const void* src, uint64_t bytes);
    bool Truncate();
    uint64_t End() const { return end_; }

    // The file's first `size` bytes lie also in `copy` for as long as its owner keeps it there (a read image
    // while its digest runs): reads take them from memory until a write or truncation reaches them.
    void SetMemoryCopy(std::weak_ptr<const LargeBuffer> copy, uint64_t size);

    // Where bytes [position, position + bytes) can be read in place: in the tail, not across its start; null
    // otherwise. Valid until the next write or truncation.
    const uint8_t* View(uint64_t position, uint64_t bytes) const;

    // The values of a large spectrum live in the file, not in memory: only the last appends, up to
    // kHeldBytes per file, are gathered in memory. A spectrum built subfile by subfile and saved then goes
    // from memory to the new file with no round trip through this one; a larger one goes to this file in
    // few large writes, and its save takes the last values from memory. The tail grows in steps, so that a
    // small spectrum takes no megabyte: kFirstTailBytes, kTailBytes, then kHeldBytes. A single write of
    // kTailBytes or more (a read image's values) goes straight to the file.
    static constexpr uint64_t kTailBytes = 1 << 20, kFirstTailBytes = 64 << 10, kHeldBytes = 16 << 20;
    // Reads that follow each other fetch this much at once.
    static constexpr uint64_t kWindowBytes = 2 << 20;
    // A file holding at most this many bytes keeps them when emptied and serves the next engine when its own
    // ends, its pages to be written over.
    static constexpr uint64_t kKeptBytes = 64 << 20;
    // A forward read that skips at most this many bytes still follows the last.
    static constexpr uint64_t kReadGapBytes = 4 << 10;

  private:
    explicit BackingFile(int fd) : fd_(fd) {}
    uint64_t FileEnd() const { return end_ - tailSize_; }
    bool FileRead(uint64_t position, void* dst, uint64_t bytes) const;
    bool FileWrite(uint64_t position, const void* src, uint64_t bytes);
    bool FlushTail();
    void DropMemoryCopy();

    int fd_;
    uint64_t end_ = 0;        // bytes held, the tail included
    uint64_t fileBytes_ = 0;  // the file's own size, which may exceed what it holds
    LargeBuffer tail_;        // the last bytes, not yet in the file
    uint64_t tailSize_ = 0;
    // A copy of file bytes from windowAt_, filled when reads follow each other.
    mutable LargeBuffer window_;
    mutable uint64_t windowAt_ = 0, windowSize_ = 0;
    mutable uint64_t lastReadEnd_ = UINT64_MAX;
    std::weak_ptr<const LargeBuffer> memoryCopy_;
    uint64_t memoryCopySize_ = 0;
};

}  // namespace datrix
