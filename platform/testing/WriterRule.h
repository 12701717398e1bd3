#pragma once
// The rule every writer of a user's file keeps, as one table of cases any writer is walked through: a file the
// user may not write is refused and stays as it was; a replaced file keeps its mode (and its owner); a
// symbolic link is written through and stays a link; a writable file in a folder the user may not change is
// still written, whole; the longest valid name is written; a name that differs from an existing file's only in
// case makes a file of its own; nothing is left beside the target.
//
// Run as root, the cases that need a file or folder the user may not write lower the test thread's file
// permission overrides for the write, so that root meets the checks an ordinary user meets; a case checks
// first, with the effective credentials, that the file really is not writable.
#include <functional>
#include <string>

namespace plat::testing {

// Lowers, for the calling thread, the capabilities that let root write any file and change any folder; does
// nothing for another user. Restored when it ends.
class WithoutFileOverride {
  public:
    WithoutFileOverride();
    ~WithoutFileOverride();
    WithoutFileOverride(const WithoutFileOverride&) = delete;
    WithoutFileOverride& operator=(const WithoutFileOverride&) = delete;
    // False when the process held such capabilities and could not lower them.
    bool Lowered() const { return lowered_; }

  private:
    bool restore_ = false;
    bool lowered_ = true;
    unsigned effective_[2] = {};
};

// A writer under test: writes its content to the native path and says whether it reports success. It must
// write the same bytes every time.
using WriterUnderTest = std::function<bool(const std::string& nativePath)>;

// A writer with no result of its own (an export, a command): it succeeded when it showed no message, and a
// message it shows must name the file the user gave it.
WriterUnderTest SaidInAMessage(std::function<void(const std::string& nativePath)> write);

// Walks the writer through every case of the rule; each failure is a test failure naming the case.
void ExpectWriterRule(const std::string& writerName, const WriterUnderTest& write);

}  // namespace plat::testing
