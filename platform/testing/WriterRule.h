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

#include "ScriptedPrompt.h"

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

// A writer with no result of its own (an export, a command): it succeeded when it said no failure, and every
// message it shows must name the file the user gave it. A question about the file (Yes/No) is answered Yes.
WriterUnderTest SaidInAMessage(std::function<void(const std::string& nativePath)> write);
// The same for a command that asks for its file in a file dialog, which is answered with the path.
WriterUnderTest ChosenThenSaidInAMessage(std::function<void()> command);
// The same for a command whose dialogs the caller scripts on `prompts` (every message is answered Yes).
WriterUnderTest ScriptedThenSaidInAMessage(
    std::function<void(const std::string& nativePath, ScriptedPrompt& prompts)> command);

// A command that ends with a message of its own however it went (a summary, a question about the set): it
// succeeded when a message holds `done` (with `done` empty: when it said nothing but questions, which are
// answered Yes); when it did not, a message must name the file the user gave it.
WriterUnderTest ScriptedThenNamedIfFailed(
    std::function<void(const std::string& nativePath, ScriptedPrompt& prompts)> command,
    std::string done = "");

// What a writer does with a file that exists at the name it is given.
enum class ExistingFile {
    Replaced,  // written over, after the user was asked where the writer asks
    Kept,      // never written over: the writer refuses the name, says so and names it
};

// Walks the writer through every case of the rule, every name ending in `extension` (a writer that names its
// file after another gives it its own); each failure is a test failure naming the case.
void ExpectWriterRule(const std::string& writerName, const WriterUnderTest& write,
                      const std::string& extension = ".dat", ExistingFile existing = ExistingFile::Replaced);

// The same for a writer that adds its content at the end of the file (made when missing): in every case a
// written file holds what it held, then the new content; a refused one is as it was.
void ExpectAppenderRule(const std::string& writerName, const WriterUnderTest& append,
                        const std::string& extension);

// The same for a writer that rewrites the file it is given from what that file holds (a resampling in place):
// in every case that has a file at the name, the file holds `userFile` first; a case without one is given one
// where its folder takes it.
void ExpectRewriterRule(const std::string& writerName, const WriterUnderTest& rewrite,
                        const std::string& userFile, const std::string& extension);

// A writer whose message names every file it could not write: it succeeded at the path when no message
// named it. For a command that writes several files at once, of which the path is one.
WriterUnderTest NamedIfNotWritten(std::function<void(const std::string& nativePath)> write);
// The same for a command whose dialogs the caller scripts on `prompts` (every message is answered OK).
WriterUnderTest NamedIfNotWritten(
    std::function<void(const std::string& nativePath, ScriptedPrompt& prompts)> write);

// Puts `bytes` at `path` whatever the mode of its folder (which is kept): an input a writer names its file
// after, or a file it writes with the one under test, made beside the file of a case.
void PutInCaseFolder(const std::string& path, const std::string& bytes);

}  // namespace plat::testing
