#pragma once
// The one way a writer puts new content where a user's file is: whole or not at all, and only where the user
// may write. The target is what opening it for writing would reach: a symbolic link is followed and the file
// it names is written; a file this process may not open for writing is refused, never replaced by the folder's
// leave. A replaced file keeps its mode and, where this process may give it, its owner.
//
// The content goes to a temporary file beside the target (a short name of its own, so that a target of the
// longest valid name still has one) and is renamed over it. Where a rename cannot keep the file the user has
// - a folder this process may not create files in, an owner this process cannot give the new file - the
// complete content is first written to a temporary file in the temporary folder, room for it is taken in the
// target, and only then is it copied over the target's bytes: a failure while the content is made leaves the
// target as it was.
#include <cstdint>
#include <functional>
#include <string>

namespace plat {

class FileReplacement {
  public:
    FileReplacement() = default;
    // Abandons the content unless it was committed: the temporary file goes, the target stays as it was.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Prepares new content for `nativePath`, whose folder must exist. False, with Error(), when the target
    // may not be written (EACCES, EROFS, EISDIR, ...) or no temporary file can be had.
    bool Open(const std::string& nativePath);
    // Where the content is written, from offset 0.
    int Descriptor() const { return fd_; }
    // The file that is written: a symbolic link's final target.
    const std::string& Target() const { return target_; }
    // Whether the target is to be overwritten in place (the content then waits in the temporary folder).
    bool InPlace() const { return inPlace_; }
    // Puts the content in place; `durable` also flushes it (and a new name's folder) to the disk first.
    bool Commit(bool durable);
    // The same, keeping what the content replaced (nothing, when the file was new) until Release, so that
    // PutBack can return it: a set of files is put in place one by one and stays whole when one fails.
    bool CommitKeepingOld(bool durable);
    // After CommitKeepingOld: the file as it was before goes back in place (a file that was new goes
    // again). False, with Error(), when it cannot: the target then holds the new content.
    bool PutBack();
    // After CommitKeepingOld: what the content replaced goes (so does it at the end of this object).
    void Release();
    // errno of the failure of Open or Commit.
    int Error() const { return error_; }

  private:
    bool Fail(int error);
    bool OpenInTemporaryFolder();
    bool CopyOverTarget(bool durable);
    bool KeepOldAside();

    enum class Kept { Nothing, NewFile, Renamed, Copied };

    std::string target_, folder_, name_, temporary_;
    int folderFd_ = -1;
    int existing_ = -1;  // the target, open for writing, when it exists
    int fd_ = -1;
    bool inPlace_ = false;
    bool committed_ = false;
    bool existed_ = false;
    bool durable_ = false;
    Kept kept_ = Kept::Nothing;
    std::string aside_;  // the replaced file, beside the target, while it is kept
    int asideFd_ = -1;   // the replaced content, in the temporary folder, while it is kept (in place)
    int error_ = 0;
};

// For tests: asked before a content is put in place (PutInPlace) and before a replaced file is put back
// (PutBack), with the target; true makes that step fail with EIO and change nothing. Pass nullptr to clear.
enum class ReplacementStep { PutInPlace, PutBack };
using ReplacementFaultHook = std::function<bool(const std::string& target, ReplacementStep step)>;
void SetReplacementFaultHook(ReplacementFaultHook hook);

// The file a writer of `nativePath` reaches: the final target of a chain of symbolic links, whether or not it
// exists yet; the name itself when it is no link; empty (errno set) when the chain cannot be followed.
std::string WrittenTarget(const std::string& nativePath);

}  // namespace plat
