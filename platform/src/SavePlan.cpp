#include "plat/SavePlan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "plat/FileReplacement.h"
#include "plat/NumberText.h"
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
    files_.push_back({nativePath, LandsAt(nativePath), std::move(contents), there});
}

void SavePlan::Append(const std::string& nativePath, const std::string& text, const std::string& header) {
    std::optional<std::string> old;
    if (IsThere(nativePath)) {
        old = ReadUserFile(nativePath);
        if (!old) {
            Refuse(nativePath, Reason(errno));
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
    bool allReady = true;
    for (const File& f : files_) {
        auto file = std::make_unique<FileReplacement>();
        if (!file->Open(f.path)) {
            unwritten_.push_back({f.path, Reason(file->Error())});
            allReady = false;
        } else if (!WriteAll(file->Descriptor(), f.contents)) {
            unwritten_.push_back({f.path, Reason(errno)});
            allReady = false;
        }
        ready.push_back(std::move(file));
    }
    if (!allReady) {
        refused_ = true;
        return false;
    }
    bool all = true;
    for (size_t i = 0; i < ready.size(); ++i) {
        if (ready[i]->Commit(durable)) continue;
        unwritten_.push_back({files_[i].path, Reason(ready[i]->Error())});
        all = false;
    }
    return all && unwritten_.empty();
}

bool SavePlan::WriteQuietly(bool durable) {
    return Carry(durable);
}

bool SavePlan::Write(bool durable) {
    const bool written = Carry(durable);
    SayFailures();
    return written;
}

std::string SavePlan::FailureText() const {
    std::string text;
    for (const Unwritten& u : unwritten_) {
        if (!text.empty()) text += "\r\n";
        text += CrtFormat("Unable to save %s: %s.", u.path.c_str(), u.reason.c_str());
    }
    // A set refused as a whole left each of its files as it was.
    if (refused_ && files_.size() > 1) text += "\r\nNo file of this save was changed.";
    return text;
}

void SavePlan::SayFailures() const {
    if (unwritten_.empty()) return;
    MessageBeep(0);
    MessageBox(FailureText(), caption_, MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL);
}

}  // namespace plat
