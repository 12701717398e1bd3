#include "plat/SavePlan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "plat/FileReplacement.h"
#include "plat/Home.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/UserFileOpen.h"

namespace plat {

namespace {

bool WriteAll(int fd, const std::string& contents) {
    const char* bytes = contents.data();
    size_t left = contents.size();
    while (left > 0) {
        const ssize_t n = write(fd, bytes, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        bytes += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

std::string Reason(int error) {
    return std::strerror(error != 0 ? error : EIO);
}

// A Windows path (typed, or stored in a file: "c:\vrn32\log\") is mapped below the data root, into the folder
// of its drive or share there; its folders stand for ones a Windows machine has, which the data root has not
// made yet: those are made. Any other path - a native one, even below the data root - is written only into a
// folder that is there: a save makes no folder the user did not name, and the write then fails naming the
// file.
void MakeMappedFolder(const std::string& target) {
    const std::string home = LumoHome();
    if (home.empty() || target.size() <= home.size() + 1 || target.compare(0, home.size(), home) != 0 ||
        target[home.size()] != '/')
        return;
    // The Windows form of the path names a drive ("c:\") or a share ("\\server\") only where the path lies in
    // such a folder of the data root.
    const std::string windows = ToWindowsPath(target);
    const bool mapped = (windows.size() > 2 && windows[1] == ':') || windows.rfind("\\\\", 0) == 0;
    if (!mapped) return;
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(target).parent_path(), ignored);
}

bool IsThere(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

bool AskToReplace(const std::string& nativePath, const std::string& caption) {
    return MessageBox(nativePath + " already exists.\nDo you want to replace it?", caption,
                      MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
}

SavePlan::SavePlan(std::string caption) : caption_(std::move(caption)) {}

std::string SavePlan::LandsAt(const std::string& nativePath) {
    const std::string target = WrittenTarget(nativePath);
    return target.empty() ? nativePath : target;
}

void SavePlan::Add(const std::string& nativePath, std::string contents, WhenThere there) {
    files_.push_back({nativePath, LandsAt(nativePath), std::move(contents), there, {}});
}

void SavePlan::AddStreamed(const std::string& nativePath, std::function<bool(const Stream&)> write,
                           WhenThere there) {
    files_.push_back({nativePath, LandsAt(nativePath), {}, there, std::move(write)});
}

void SavePlan::Append(const std::string& nativePath, const std::string& text, const std::string& header) {
    std::optional<std::string> old;
    if (IsThere(nativePath)) {
        old = ReadUserFile(nativePath);
        if (!old) {
            const int error = errno;
            Refuse(nativePath, Reason(error));
            unwritten_.back().error = error;
            return;
        }
    }
    Add(nativePath, (old && !old->empty() ? *old : header) + text);
}

void SavePlan::Refuse(const std::string& nativePath, std::string reason) {
    unwritten_.push_back({nativePath, std::move(reason)});
    refused_ = true;
}

void SavePlan::Skip(const std::string& nativePath, std::string reason) {
    unwritten_.push_back({nativePath, std::move(reason)});
}

bool SavePlan::Ask() {
    std::vector<const File*> asked;
    for (const File& f : files_)
        if (f.there == WhenThere::Ask && IsThere(f.target)) asked.push_back(&f);
    if (asked.empty()) return true;
    if (asked.size() == 1) return AskToReplace(asked.front()->path, caption_);
    std::string names;
    for (const File* f : asked) names += f->path + "\n";
    return MessageBox(names + "already exist.\nDo you want to replace them?", caption_,
                      MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
}

bool SavePlan::Carry(bool durable) {
    // Two files of one set at one place would leave only the last: the set is refused.
    for (size_t i = 0; i < files_.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (files_[i].target == files_[j].target) {
                Refuse(files_[i].path, "it is also the name of another file of the same save");
                break;
            }
    if (refused_) return false;
    if (!Ask()) {
        declined_ = true;
        return false;
    }
    // Every file is made ready before any is put in place: one that may not be written keeps the others.
    std::vector<std::unique_ptr<FileReplacement>> ready;
    std::vector<const File*> readyFiles;
    bool allReady = true;
    for (const File& f : files_) {
        MakeMappedFolder(f.target);
        auto file = std::make_unique<FileReplacement>();
        if (!file->Open(f.path)) {
            const int error = file->Error();
            unwritten_.push_back({f.path, Reason(error), error});
            const bool shutFolder = error == EACCES || error == EPERM || error == EROFS;
            if (!(skipShutFolders_ && shutFolder && !IsThere(f.target))) allReady = false;
            continue;
        }
        if (f.stream) {
            errno = 0;
            if (!f.stream({file->Descriptor(), file->InPlace() ? std::string() : file->Target()})) {
                const int error = errno != 0 ? errno : EIO;
                unwritten_.push_back({f.path, Reason(error), error});
                allReady = false;
            }
        } else if (!WriteAll(file->Descriptor(), f.contents)) {
            unwritten_.push_back({f.path, Reason(errno), errno});
            allReady = false;
        }
        ready.push_back(std::move(file));
        readyFiles.push_back(&f);
    }
    if (!allReady) {
        refused_ = true;
        return false;
    }
    if (ready.size() == 1) {
        if (ready[0]->Commit(durable)) return unwritten_.empty();
        unwritten_.push_back({readyFiles[0]->path, Reason(ready[0]->Error()), ready[0]->Error()});
        return false;
    }
    // A set is put in place file by file, each keeping what it replaced until all are in: when one fails,
    // those before it are put back, and the set is as it was.
    size_t placed = 0;
    while (placed < ready.size() && ready[placed]->CommitKeepingOld(durable)) ++placed;
    if (placed == ready.size()) {
        for (auto& file : ready) file->Release();
        return unwritten_.empty();
    }
    unwritten_.push_back({readyFiles[placed]->path, Reason(ready[placed]->Error()), ready[placed]->Error()});
    refused_ = true;
    for (size_t i = placed; i-- > 0;) {
        if (ready[i]->PutBack()) continue;
        notPutBack_.push_back({readyFiles[i]->path, Reason(ready[i]->Error()), ready[i]->Error()});
        refused_ = false;
    }
    return false;
}

bool SavePlan::WriteQuietly(bool durable) {
    return Carry(durable);
}

bool SavePlan::Write(bool durable) {
    const bool written = Carry(durable);
    SayFailures();
    return written;
}

int SavePlan::Error() const {
    for (const Unwritten& u : unwritten_)
        if (u.error != 0) return u.error;
    return 0;
}

bool SavePlan::WriteOne(const std::string& nativePath, const std::string& contents) {
    SavePlan plan("");
    plan.Add(nativePath, contents);
    if (plan.WriteQuietly()) return true;
    errno = plan.Error() != 0 ? plan.Error() : EINVAL;
    return false;
}

bool SavePlan::WriteOneInParts(const std::string& nativePath, const std::vector<std::string>& parts,
                               size_t* failedPart) {
    *failedPart = 0;
    MakeMappedFolder(LandsAt(nativePath));
    FileReplacement file;
    if (!file.Open(nativePath)) {
        errno = file.Error();
        return false;
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        *failedPart = i;
        if (!WriteAll(file.Descriptor(), parts[i])) return false;
    }
    if (file.Commit(true)) return true;
    errno = file.Error();
    return false;
}

bool SavePlan::AppendOne(const std::string& nativePath, const std::string& text) {
    SavePlan plan("");
    plan.Append(nativePath, text);
    if (plan.WriteQuietly()) return true;
    errno = plan.Error() != 0 ? plan.Error() : EINVAL;
    return false;
}

std::vector<SavePlan::Unwritten> SavePlan::MayNotBeWritten(const std::vector<std::string>& nativePaths) {
    std::vector<Unwritten> refused;
    for (const std::string& path : nativePaths) {
        // Opened as the writer opens it, then given up: the temporary file goes, the target stays as it was.
        FileReplacement file;
        if (!file.Open(path)) refused.push_back({path, Reason(file.Error()), file.Error()});
    }
    return refused;
}

std::string SavePlan::FailureText() const {
    std::string text;
    for (const Unwritten& u : unwritten_) {
        if (!text.empty()) text += "\r\n";
        text += CrtFormat("Unable to save %s: %s.", u.path.c_str(), u.reason.c_str());
    }
    // A set refused as a whole left each of its files as it was.
    if (refused_ && files_.size() > 1) text += "\r\nNo file of this save was changed.";
    for (const Unwritten& u : notPutBack_)
        text += CrtFormat("\r\nUnable to put %s back as it was: %s. It holds this save's new content.",
                          u.path.c_str(), u.reason.c_str());
    return text;
}

void SavePlan::SayFailures() const {
    if (unwritten_.empty()) return;
    MessageBeep(0);
    MessageBox(FailureText(), caption_, MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL);
}

}  // namespace plat
