#pragma once
// The delete-on-close temporary file that holds subfile values out of memory.
#include <cstdint>
#include <memory>
#include <vector>

namespace datrix {

class BackingFile {
  public:
    // A new file in the temporary folder, already unlinked; null when it cannot be created.
    static std::unique_ptr<BackingFile> Create();
    ~BackingFile();
    BackingFile(const BackingFile&) = delete;
    BackingFile& operator=(const BackingFile&) = delete;

    bool Read(uint64_t position, void* dst, uint64_t bytes) const;
    // Many reads at once: runs of pieces that follow each other in the file take one system call.
    struct Piece {
        uint64_t position;
        void* dst;
        uint64_t bytes;
    };
    bool ReadMany(const std::vector<Piece>& pieces) const;
    bool Write(uint64_t position, const void* src, uint64_t bytes);
    bool Truncate();
    uint64_t End() const { return end_; }

  private:
    explicit BackingFile(int fd) : fd_(fd) {}
    int fd_;
    uint64_t end_ = 0;
};

}  // namespace datrix
