/*
 * Reads and changes INI files through calls modelled on the Windows ones, and through edits that
 * gather changes to one file before it is written. ResolvePath comes first, since the native path
 * is the key of both the cache and the open edits. Readers get their thread's open edit of the
 * file if there is one, otherwise a cached ProfileDocument that is parsed again when the file's
 * stamp changes. Writers change the open edit, or else a copy of the cached document that is
 * written out at once. cacheMutex guards the cache; open edits belong to one thread.
 */
#include "plat/Profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "ProfileDocument.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"

namespace plat {

namespace {

// Enough for the files of a session (configuration, setups, documents); beyond it the cache starts over.
constexpr size_t kCachedFiles = 64;

// A cached document stands for the file as long as device, inode, size and modification time all
// match, so a size that stays the same is not enough.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    explicit FileStamp(const struct stat& st)
        : device(st.st_dev), inode(st.st_ino), size(st.st_size), modified(st.st_mtim) {}
    bool operator==(const FileStamp& o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

struct CachedFile {
    FileStamp stamp;
    std::shared_ptr<const ProfileDocument> document;
};

std::mutex cacheMutex;
std::unordered_map<std::string, CachedFile> cache;

enum class LoadResult { Loaded, Missing, Unreadable };

bool ReadWhole(int fd, std::string& text) {
    char chunk[65536];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.append(chunk, static_cast<size_t>(n));
    }
}

// Call with cacheMutex held. A 65th path empties the cache before it is stored, while a path
// already there is just replaced. Readers still holding a dropped document keep it alive through
// their shared_ptr.
void Remember(const std::string& path, const struct stat& st,
              std::shared_ptr<const ProfileDocument> document) {
    if (cache.size() >= kCachedFiles && !cache.count(path)) cache.clear();
    cache.insert_or_assign(path, CachedFile{FileStamp(st), std::move(document)});
}

// The parsed file, from the cache while the file is unchanged. Call with cacheMutex held.
LoadResult Load(const std::string& path, std::shared_ptr<const ProfileDocument>& document) {
    struct stat st;
    if (path.empty()) return LoadResult::Missing;
    if (stat(path.c_str(), &st) != 0) {
        // Missing and Unreadable are kept apart because writers start a new file for the first and
        // refuse the second.
        const bool missing = errno == ENOENT || errno == ENOTDIR;
        cache.erase(path);
        return missing ? LoadResult::Missing : LoadResult::Unreadable;
    }
    if (auto it = cache.find(path); it != cache.end() && it->second.stamp == FileStamp(st)) {
        document = it->second.document;
        return LoadResult::Loaded;
    }
    cache.erase(path);
    if (!S_ISREG(st.st_mode)) return LoadResult::Unreadable;
    // Non-blocking and checked again once open: a FIFO put in the file's place never holds the reader.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return LoadResult::Unreadable;
    std::string text;
    // The stamp is taken from the open file, so a file replaced while being read is not cached as the old
    // one.
    const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadWhole(fd, text);
    close(fd);
    if (!ok) return LoadResult::Unreadable;
    document = std::make_shared<const ProfileDocument>(text);
    Remember(path, st, document);
    return LoadResult::Loaded;
}

}  // namespace

// document is a private copy that takes the changes, changed tells whether it holds something not
// yet written or handed to a plan, and outer is the edit that was innermost on this thread when
// this one opened.
struct ProfileFileEdit::State {
    std::string path;
    std::shared_ptr<ProfileDocument> document;
    bool unreadable = false;
    bool changed = false;
    State* outer = nullptr;
};

namespace {

// The innermost open edit of this thread; outer leads on from it. Other threads do not see these
// changes before they are written.
thread_local ProfileFileEdit::State* t_edits = nullptr;

// The edit this thread gathers for the native path, if any.
ProfileFileEdit::State* EditOf(const std::string& path) {
    for (ProfileFileEdit::State* edit = t_edits; edit; edit = edit->outer)
        if (edit->path == path) return edit;
    return nullptr;
}

// An open edit comes before the cache, so its thread reads back changes not yet committed. The
// result is null for a missing or unreadable file. It may be used after the lock is released
// because cached documents are not altered.
std::shared_ptr<const ProfileDocument> LoadForReading(const char* fileName) {
    if (!fileName) return nullptr;
    const std::string path = ResolvePath(fileName);
    if (const ProfileFileEdit::State* edit = EditOf(path)) return edit->document;
    std::shared_ptr<const ProfileDocument> document;
    std::lock_guard<std::mutex> lock(cacheMutex);
    return Load(path, document) == LoadResult::Loaded ? document : nullptr;
}

std::string_view TrimName(const char* name) {
    std::string_view s(name);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// size must be at least 1, or size - 1 would wrap. "hello" fits a buffer of 6 and returns 5; a
// buffer of 4 gets "hel" and returns 3. The count leaves out the final zero.
DWORD CopyValue(const std::string& value, char* buffer, DWORD size) {
    if (value.size() < size) {
        std::memcpy(buffer, value.data(), value.size());
        buffer[value.size()] = '\0';
        return static_cast<DWORD>(value.size());
    }
    std::memcpy(buffer, value.data(), size - 1);
    buffer[size - 1] = '\0';
    return size - 1;
}

// Names, each zero-terminated, and a second zero after the last.
DWORD CopyList(const std::vector<std::string>& names, char* buffer, DWORD size) {
    std::string list;
    for (const std::string& name : names) {
        list += name;
        list += '\0';
    }
    if (list.empty()) {
        buffer[0] = '\0';
        if (size >= 2) buffer[1] = '\0';
        return 0;
    }
    if (list.size() < size) {
        std::memcpy(buffer, list.data(), list.size());
        buffer[list.size()] = '\0';
        return static_cast<DWORD>(list.size());
    }
    if (size < 2) {
        buffer[0] = '\0';
        return 0;
    }
    // The names "ab" and "c" make 5 bytes with their zeros. A buffer of 6 holds them and the
    // closing zero and returns 5; a buffer of 5 keeps the first 3 bytes, adds two zeros and
    // returns 3.
    std::memcpy(buffer, list.data(), size - 2);
    buffer[size - 2] = '\0';
    buffer[size - 1] = '\0';
    return size - 2;
}

// A name or value that would not read back as written (or would break other lines) is refused.
bool Writable(std::string_view section, const char* key, const char* value) {
    auto hasLineBreak = [](std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; };
    if (section.empty() || hasLineBreak(section) || section.find(']') != std::string_view::npos) return false;
    if (key) {
        std::string_view k = TrimName(key);
        // An entry is cut at its first "=", and a leading "[" or ";" would turn the line into a
        // section header or a comment.
        if (k.empty() || hasLineBreak(k) || k.find('=') != std::string_view::npos || k.front() == '[' ||
            k.front() == ';') {
            return false;
        }
    }
    return !value || !hasLineBreak(value);
}

// A null key removes the section, a null value the key; whether the text changed.
bool Edit(ProfileDocument& document, const char* section, const char* key, const char* value) {
    const std::string_view sectionName = TrimName(section);
    if (!key) return document.DeleteSection(sectionName);
    if (!value) return document.DeleteKey(sectionName, TrimName(key));
    return document.SetValue(sectionName, TrimName(key), value);
}

}  // namespace

// Takes a copy of the file's document, so changes stay with this edit until Commit or AddTo. A
// missing file starts as an empty document; an unreadable one does too, but is marked so that
// nothing is written. The lock covers only the load, not the life of the edit.
ProfileFileEdit::ProfileFileEdit(const char* fileName) : state_(std::make_unique<State>()) {
    state_->path = ResolvePath(fileName ? fileName : "");
    std::shared_ptr<const ProfileDocument> current;
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        // A file we could not read is never replaced: its contents would be lost.
        state_->unreadable = state_->path.empty() || Load(state_->path, current) == LoadResult::Unreadable;
    }
    state_->document = std::make_shared<ProfileDocument>(current ? *current : ProfileDocument());
    state_->outer = t_edits;
    t_edits = state_.get();
}

ProfileFileEdit::~ProfileFileEdit() {
    // Edits end in the order they began.
    if (t_edits == state_.get()) t_edits = state_->outer;
}

const std::string& ProfileFileEdit::Path() const {
    return state_->path;
}

bool ProfileFileEdit::Changed() const {
    return state_->changed;
}

// Nothing to write counts as success. The lock is held from the write to the cache update, so no
// other thread can load the file into the cache in between. After a failed write changed stays
// true, and a further Commit tries again.
bool ProfileFileEdit::Commit() {
    if (state_->unreadable) {
        errno = state_->path.empty() ? ENOENT : EACCES;
        return false;
    }
    if (!state_->changed) return true;
    std::lock_guard<std::mutex> lock(cacheMutex);
    if (!WriteFileAtomic(state_->path, state_->document->Text())) return false;
    struct stat st;
    if (stat(state_->path.c_str(), &st) == 0) {
        // The cache keeps a copy: this edit may go on.
        Remember(state_->path, st, std::make_shared<const ProfileDocument>(*state_->document));
    } else {
        cache.erase(state_->path);
    }
    state_->changed = false;
    return true;
}

void ProfileFileEdit::AddTo(SavePlan& plan, WhenThere there) {
    if (state_->unreadable) {
        plan.Refuse(state_->path, std::strerror(state_->path.empty() ? ENOENT : EACCES));
        return;
    }
    plan.Add(state_->path, state_->document->Text(), there);
    // The file is the plan's to write now; a later read parses what landed.
    state_->changed = false;
}

// A null section asks for all section names, a null key for the key names of the section. The
// default stands in only when no value is found; a key with an empty value gives an empty string.
DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultText, char* buffer,
                              DWORD size, const char* fileName) {
    if (!buffer || size == 0) return 0;
    const auto document = LoadForReading(fileName);
    if (!section)
        return CopyList(document ? document->SectionNames() : std::vector<std::string>{}, buffer, size);
    if (!key) {
        return CopyList(document ? document->KeyNames(TrimName(section)) : std::vector<std::string>{}, buffer,
                        size);
    }
    if (document) {
        if (auto value = document->Find(TrimName(section), TrimName(key)))
            return CopyValue(*value, buffer, size);
    }
    // Windows drops trailing blanks from the default.
    std::string_view fallback(defaultText ? defaultText : "");
    while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);
    return CopyValue(std::string(fallback), buffer, size);
}

// Here an empty value does give the default, unlike in GetPrivateProfileString. A negative number
// comes back in unsigned form, -1 as 4294967295.
UINT GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* fileName) {
    const auto document = LoadForReading(fileName);
    if (!document || !section || !key) return static_cast<UINT>(defaultValue);
    const auto value = document->Find(TrimName(section), TrimName(key));
    if (!value || value->empty()) return static_cast<UINT>(defaultValue);
    return static_cast<UINT>(AtoI(value->c_str()));
}

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* fileName) {
    if (!section || !fileName || !Writable(TrimName(section), key, value)) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        return 0;
    }
    const std::string path = ResolvePath(fileName);
    // While this thread has an edit open on the file, the change goes only into that edit and the
    // file itself is not written here.
    if (ProfileFileEdit::State* edit = EditOf(path)) {
        if (edit->unreadable) {
            errno = EACCES;
            SetLastError(static_cast<DWORD>(ERROR_ACCESS_DENIED));
            return 0;
        }
        edit->changed |= Edit(*edit->document, section, key, value);
        return 1;
    }
    // Held from load to cache update: two threads that each change a key would otherwise start
    // from the same text, and the later write would undo the earlier.
    std::lock_guard<std::mutex> lock(cacheMutex);
    std::shared_ptr<const ProfileDocument> current;
    LoadResult loaded = Load(path, current);
    if (loaded == LoadResult::Unreadable) {
        // Never replace a file we could not read: its contents would be lost.
        SetLastError(static_cast<DWORD>(ERROR_ACCESS_DENIED));
        return 0;
    }
    // Readers may still use the cached document without the lock, so the change is made in a copy.
    auto edited = std::make_shared<ProfileDocument>(current ? *current : ProfileDocument());
    if (!Edit(*edited, section, key, value)) return 1;
    if (!WriteFileAtomic(path, edited->Text(), /*durable=*/false)) {
        SetLastError(static_cast<DWORD>(ERROR_ACCESS_DENIED));
        return 0;
    }
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        Remember(path, st, std::move(edited));
    } else {
        cache.erase(path);
    }
    return 1;
}

// Unlike GetPrivateProfileString this tells a missing key, nullopt, from an empty value, and does
// not cut the text to a buffer.
std::optional<std::string> ReadProfileValue(const std::string& fileName, const std::string& section,
                                            const std::string& key) {
    const auto document = LoadForReading(fileName.c_str());
    if (!document) return std::nullopt;
    return document->Find(TrimName(section.c_str()), TrimName(key.c_str()));
}

std::vector<std::string> ProfileSectionNames(const std::string& fileName) {
    const auto document = LoadForReading(fileName.c_str());
    return document ? document->SectionNames() : std::vector<std::string>{};
}

std::vector<std::string> ProfileKeyNames(const std::string& fileName, const std::string& section) {
    const auto document = LoadForReading(fileName.c_str());
    return document ? document->KeyNames(TrimName(section.c_str())) : std::vector<std::string>{};
}

}  // namespace plat
