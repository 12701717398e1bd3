#pragma once
// The one owner of what a save decides around its writes. A command states its plan - the files it writes as
// one set, with their content, and what to do with each that is already there - and the plan carries it out
// by the rule of FileReplacement: it asks one question about the files the user did not name himself, refuses
// the set when one of them may not be written (none is then touched), puts every file in place only when all
// are ready - and puts back those already in place when one of them fails there - and says in one message
// every file that could not be written. A command does not write files.
#include <functional>
#include <string>
#include <vector>

namespace plat {

// What a file of the set is when it is already there.
enum class WhenThere {
    Replace,  // the user chose it (a file dialog asked already), or it is the command's own file
    Ask,      // the user typed it, or a set replaces an earlier one: asked once for the whole set
};

class SavePlan {
  public:
    // `caption` titles the question and the message.
    explicit SavePlan(std::string caption);

    // Where a file written at `nativePath` lands: a symbolic link's final target, else the name itself. The
    // files written beside a file are named beside this.
    static std::string LandsAt(const std::string& nativePath);

    // A file of the set, written whole with `contents`. Its folder must exist: a save makes no folder the user
    // did not name (only a Windows path's folders, which the data root stands for, are made).
    void Add(const std::string& nativePath, std::string contents, WhenThere there = WhenThere::Replace);
    // Where a file written as it is made goes: the descriptor its content is written to, from offset 0, and
    // the file the content is renamed over once the set is ready (empty when it is copied over it in place).
    struct Stream {
        int descriptor;
        std::string renamedOver;
    };
    // A file of the set whose content is written as it is made - too large to hold, or made as it is read:
    // `write` writes it whole and says so; false (errno set) fails the file, which then keeps the set.
    void AddStreamed(const std::string& nativePath, std::function<bool(const Stream&)> write,
                     WhenThere there = WhenThere::Replace);
    // A file of the set that keeps what it holds and gets `text` at its end; a file that is missing or empty
    // begins with `header`. One that cannot be read is refused: its content would be lost.
    void Append(const std::string& nativePath, const std::string& text, const std::string& header = "");
    // A file of the set that could not even be made (`reason` says why): the set is not written.
    void Refuse(const std::string& nativePath, std::string reason);
    // A file of the set not written because of the whole (a full series, say): said like a failure, but the
    // rest of the set is written.
    void Skip(const std::string& nativePath, std::string reason);

    // A set whose files each go where their folder takes them: a new file in a folder that takes no new file
    // (a read-only folder) is said like a failure and the rest of the set is written, as a writable file in
    // such a folder still is. A file that is there and may not be written still keeps the whole set as it
    // was.
    void SkipNewFilesOfShutFolders() { skipShutFolders_ = true; }

    // Carries the plan out: true when every file is in place. False when the user declined (nothing said,
    // nothing written) or a file failed: then no file of the set was touched and the message names each (a
    // file that could not be put back as it was is named as such).
    bool Write(bool durable = true);
    // Write without the message (the caller says it with its own words, from FailureText).
    bool WriteQuietly(bool durable = true);

    bool Declined() const { return declined_; }
    bool Empty() const { return files_.empty() && unwritten_.empty(); }

    struct Unwritten {
        std::string path;
        std::string reason;
        int error = 0;  // errno of a failed write, 0 for a refusal of the plan's own
    };
    // Every file that could not be written, and why.
    const std::vector<Unwritten>& Failures() const { return unwritten_; }
    // Every file of a set that failed while it was put in place which holds its new content all the same:
    // what it replaced could not be put back.
    const std::vector<Unwritten>& NotPutBack() const { return notPutBack_; }
    // errno of the first file that could not be written (0 when none, or none by the system's word).
    int Error() const;
    // One line per file not written: "Unable to save <file>: <reason>.", then what a failed set left.
    std::string FailureText() const;
    // Shows FailureText (nothing when every file was written).
    void SayFailures() const;

    // A plan of one file whose question, if any, was asked already (a file dialog's, or the file is the
    // command's own) and whose failure the caller says in its own words: true when written; false, with errno
    // set, when the file is as it was.
    static bool WriteOne(const std::string& nativePath, const std::string& contents);
    // The same for a file written in parts: on failure `failedPart` is the part whose write failed (0 also when
    // the file could not be made, the last when it could not be put in place).
    static bool WriteOneInParts(const std::string& nativePath, const std::vector<std::string>& parts,
                                size_t* failedPart);
    // The same for text added at the end of the file (see Append).
    static bool AppendOne(const std::string& nativePath, const std::string& text);
    // Which of `nativePaths` may not be written now - a file the user protected, a new one in a folder that
    // takes no new file - with why, judged by the writer's own checks; nothing is written. For a set made file
    // by file over a long run (by another writer, as they come), and for a command that asks questions of its
    // own before it states its plan: a set refused anyway is refused before the user is asked anything.
    static std::vector<Unwritten> MayNotBeWritten(const std::vector<std::string>& nativePaths);

  private:
    struct File {
        std::string path;    // as given
        std::string target;  // where it lands
        std::string contents;
        WhenThere there;
        std::function<bool(const Stream&)> stream;  // writes the content instead, when set
    };
    bool Ask();
    bool Carry(bool durable);

    std::string caption_;
    std::vector<File> files_;
    std::vector<Unwritten> unwritten_;
    std::vector<Unwritten> notPutBack_;
    bool refused_ = false;
    bool declined_ = false;
    bool skipShutFolders_ = false;
};

// The question a save asks before it replaces a file the user did not choose in a file dialog:
// "<file> already exists.\nDo you want to replace it?" - true for Yes.
bool AskToReplace(const std::string& nativePath, const std::string& caption);

}  // namespace plat
