#pragma once
// The file that a save replaces. Its last release can take milliseconds (the file system frees and discards
// its blocks, waiting for the disk), so it is held across the rename and released on a thread of its own: the
// save returns once the new file is in place, not once the old one is gone.
namespace datrix {

class ReplacedFile {
  public:
    // Holds whatever lies at `path` now (a symbolic link itself, not its target); nothing when there is none
    // or when it lies on a network file system.
    explicit ReplacedFile(const char* path);
    // Releases it on the caller's thread unless it was handed over.
    ~ReplacedFile();
    ReplacedFile(const ReplacedFile&) = delete;
    ReplacedFile& operator=(const ReplacedFile&) = delete;

    // Once the new file has taken the name: released beside the caller.
    void ReleaseAside();

  private:
    int fd_ = -1;
};

}  // namespace datrix
