/*
 * Maps Windows-style path names onto files below the folder LumoHome returns, and replaces files
 * whole. ResolvePath picks a root from the form of the name, splits and folds it, then ResolveCase
 * matches the components against what is on disk; ToWindowsPath turns the drive and unc folders
 * back into Windows form. SplitPath and MakePath work on the text alone. The writing functions
 * take paths that are already native and share WritePartsAtomic, which fills a FileReplacement and
 * commits it only after the last part is written. They report failure by returning false with
 * errno set.
 */
#include "plat/Paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <vector>

#include "plat/FileReplacement.h"
#include "plat/Home.h"

namespace plat {

namespace {

bool IsSep(char c) {
    return c == '\\' || c == '/';
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

bool IsDriveLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::vector<std::string> SplitComponents(std::string_view s) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && IsSep(s[i])) ++i;
        size_t start = i;
        while (i < s.size() && !IsSep(s[i])) ++i;
        if (i > start) parts.emplace_back(s.substr(start, i - start));
    }
    return parts;
}

// Windows folds "." and ".." and never climbs above the root (the drive, or \\server\share),
// so a stored path cannot reach outside its mapped folder.
std::vector<std::string> FoldDots(const std::vector<std::string>& parts, size_t rootDepth) {
    // With rootDepth 1, {"c", "a", "..", "..", "b"} becomes {"c", "b"}: the first ".." removes
    // "a", the second finds only the root and is dropped.
    std::vector<std::string> out;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& p = parts[i];
        if (i >= rootDepth && p == ".") continue;
        if (i >= rootDepth && p == "..") {
            if (out.size() > rootDepth) out.pop_back();
            continue;
        }
        out.push_back(p);
    }
    return out;
}

std::string Join(const std::string& base, const std::string& part) {
    // An empty base means the current directory; adding a slash here would make a relative path
    // absolute.
    if (base.empty()) return part;
    if (base.back() == '/') return base + part;
    return base + "/" + part;
}

// The existing entry of `dir` whose name equals `name` but for case; the smallest such name when
// several exist, so the choice does not depend on directory order.
std::string FindNoCase(const std::string& dir, const std::string& name) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return {};
    std::string best;
    while (const dirent* e = readdir(d)) {
        std::string_view entry(e->d_name);
        if (EqualNoCase(entry, name) && (best.empty() || entry < best)) best = entry;
    }
    closedir(d);
    return best;
}

// Walks down from path, keeping an exact name where one exists and otherwise taking the entry that
// differs only in case. With a folder "Data" on disk and no "DATA", the parts "DATA" and "new.txt"
// give "Data/new.txt".
std::string ResolveCase(std::string path, const std::vector<std::string>& parts) {
    bool parentExists = true;
    for (const std::string& part : parts) {
        std::string next = Join(path, part);
        if (parentExists && part != "." && part != "..") {
            struct stat st;
            // lstat sees a link itself, so a link whose target is gone still counts as an existing
            // name.
            if (lstat(next.c_str(), &st) != 0) {
                std::string found = FindNoCase(path, part);
                if (found.empty()) {
                    // Nothing below a missing folder can exist, so the remaining parts are joined
                    // as spelled, without further lookups.
                    parentExists = false;
                } else {
                    next = Join(path, found);
                }
            }
        }
        path = std::move(next);
    }
    return path;
}

std::string JoinAll(std::string path, const std::vector<std::string>& parts) {
    for (const std::string& part : parts) path = Join(path, part);
    return path;
}

bool WriteAll(int fd, const std::string& contents) {
    size_t done = 0;
    while (done < contents.size()) {
        // write may accept fewer bytes than asked, so the loop goes on from done. A signal that
        // interrupts it before anything is written is no failure.
        ssize_t n = write(fd, contents.data() + done, contents.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// Cuts the text without looking at the disk: "C:\dir\a.b.txt" gives "C:", "\dir\", "a.b" and
// ".txt". The folder is removed before the last dot is sought, so a dot in a folder name is not
// taken for the start of an extension.
PathParts SplitPath(const std::string& path) {
    PathParts parts;
    std::string_view rest(path);
    if (rest.size() >= 2 && rest[1] == ':') {
        parts.drive = std::string(rest.substr(0, 2));
        rest.remove_prefix(2);
    }
    size_t lastSep = rest.find_last_of("\\/");
    if (lastSep != std::string_view::npos) {
        parts.dir = std::string(rest.substr(0, lastSep + 1));
        rest.remove_prefix(lastSep + 1);
    }
    size_t dot = rest.rfind('.');
    if (dot != std::string_view::npos) {
        parts.ext = std::string(rest.substr(dot));
        rest = rest.substr(0, dot);
    }
    parts.fname = std::string(rest);
    return parts;
}

// Puts back what SplitPath cut. Only the first character of drive counts, and ext may come with or
// without its dot, so "C" or "C:", and "txt" or ".txt", give the same path.
std::string MakePath(const std::string& drive, const std::string& dir, const std::string& fname,
                     const std::string& ext) {
    std::string path;
    if (!drive.empty()) {
        path += drive[0];
        path += ':';
    }
    if (!dir.empty()) {
        path += dir;
        if (!IsSep(dir.back())) {
            // Keep the separator the folder already uses, so native folders stay native.
            size_t last = dir.find_last_of("\\/");
            path += (last != std::string::npos) ? dir[last] : '\\';
        }
    }
    path += fname;
    if (!ext.empty()) {
        if (ext[0] != '.') path += '.';
        path += ext;
    }
    return path;
}

// Gives the native path for a Windows or native name. "C:\Data\x" lies under c in the home folder,
// "\\srv\share\x" under unc/srv/share and "\x" under c, while a name without a root stays
// relative.
std::string ResolvePath(const std::string& path) {
    if (path.empty()) return {};
    std::string base;
    std::vector<std::string> parts;
    if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':') {
        parts.push_back(std::string(1, LowerAscii(path[0])));
        for (auto& p : SplitComponents(std::string_view(path).substr(2))) parts.push_back(std::move(p));
        parts = FoldDots(parts, 1);
        base = LumoHome();
    } else if (path.size() >= 2 && path[0] == '\\' && IsSep(path[1])) {
        parts.push_back("unc");
        for (auto& p : SplitComponents(path)) parts.push_back(std::move(p));
        // The root is unc, server and share; a name that stops at the server has only two parts,
        // so the depth is capped.
        parts = FoldDots(parts, std::min<size_t>(parts.size(), 3));
        base = LumoHome();
    } else if (path[0] == '\\') {
        parts.push_back("c");
        for (auto& p : SplitComponents(path)) parts.push_back(std::move(p));
        parts = FoldDots(parts, 1);
        base = LumoHome();
    } else if (path[0] == '/') {
        parts = SplitComponents(path);
        base = "/";
    } else {
        parts = SplitComponents(path);
    }
    // Case is folded only where a Windows form names the file; a native path, typed or chosen, names the one
    // file of its exact name (folding "run.spc" onto "RUN.SPC" would write over another file).
    const bool windowsForm = path[0] != '/' && path.find('\\') != std::string::npos;
    const bool drive = path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':';
    std::string resolved = windowsForm || drive ? ResolveCase(base, parts) : JoinAll(base, parts);
    // Splitting lost the trailing separator, which marks the path as a folder; WritePartsAtomic
    // refuses such a path.
    if (IsSep(path.back()) && !resolved.empty() && resolved.back() != '/') resolved += '/';
    return resolved;
}

// Undoes the home mapping: with home "/h", "/h/c/Data/x" becomes "c:\Data\x" and "/h/unc/srv/s"
// becomes "\\srv\s". Other paths only have their slashes turned.
std::string ToWindowsPath(const std::string& nativePath) {
    std::string windows;
    const std::string home = LumoHome();
    std::string_view rest(nativePath);
    // The slash after home must be there, or "/h2/c" would pass as a path inside "/h".
    if (rest.size() > home.size() && rest.substr(0, home.size()) == home && rest[home.size()] == '/') {
        rest.remove_prefix(home.size() + 1);
        std::string_view first = rest.substr(0, rest.find('/'));
        if (first.size() == 1 && IsDriveLetter(first[0])) {
            windows = std::string(first) + ":\\";
            rest.remove_prefix(std::min(rest.size(), size_t{2}));
        } else if (EqualNoCase(first, "unc")) {
            windows = "\\\\";
            rest.remove_prefix(std::min(rest.size(), size_t{4}));
        } else {
            rest = nativePath;
        }
    }
    for (char c : rest) windows += (c == '/') ? '\\' : c;
    return windows;
}

bool FileExists(const std::string& path) {
    const std::string native = ResolvePath(path);
    struct stat st;
    return !native.empty() && stat(native.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

namespace {

// Creates missing folders, then writes the parts one after another into a single replacement, so
// callers need not join them first. failedPart gets the index of the part whose write failed, 0
// for an earlier failure, and the last index when the commit fails.
bool WritePartsAtomic(const std::string& nativePath, const std::string* const* parts, size_t count,
                      size_t* failedPart, bool durable) {
    if (failedPart) *failedPart = 0;
    if (nativePath.empty() || nativePath.back() == '/') {
        errno = nativePath.empty() ? ENOENT : EISDIR;
        return false;
    }
    const std::filesystem::path target(nativePath);
    std::error_code ec;
    std::filesystem::create_directories(target.has_parent_path() ? target.parent_path() : ".", ec);
    if (ec) {
        errno = ec.value();
        return false;
    }
    FileReplacement file;
    if (!file.Open(nativePath)) {
        errno = file.Error();
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        if (!WriteAll(file.Descriptor(), *parts[i])) {
            const int error = errno;
            if (failedPart) *failedPart = i;
            errno = error;
            return false;
        }
    }
    if (failedPart) *failedPart = count == 0 ? 0 : count - 1;
    if (!file.Commit(durable)) {
        errno = file.Error();
        return false;
    }
    return true;
}

}  // namespace

bool WriteFileAtomic(const std::string& nativePath, const std::string& contents, bool durable) {
    const std::string* part = &contents;
    return WritePartsAtomic(nativePath, &part, 1, nullptr, durable);
}

// Reads the whole file and writes it back with text added, as a new replacement. A file that does
// not exist counts as empty; any other failure to read stops before anything is written, so the
// old contents are not lost.
bool AppendFileAtomic(const std::string& nativePath, const std::string& text, bool durable) {
    std::string old;
    const int fd = open(nativePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT) return false;
    if (fd >= 0) {
        struct stat st;
        bool read = fstat(fd, &st) == 0;
        if (read && !S_ISREG(st.st_mode)) {
            errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            read = false;
        }
        for (char chunk[65536]; read;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                read = n == 0;
                break;
            }
            old.append(chunk, static_cast<size_t>(n));
        }
        // close may change errno, so the cause of a failed read is kept across it.
        const int error = errno;
        close(fd);
        if (!read) {
            errno = error;
            return false;
        }
    }
    const std::string* parts[] = {&old, &text};
    return WritePartsAtomic(nativePath, parts, 2, nullptr, durable);
}

bool WriteFileAtomic(const std::string& nativePath, const std::vector<std::string>& parts, size_t* failedPart,
                     bool durable) {
    std::vector<const std::string*> each;
    for (const std::string& p : parts) each.push_back(&p);
    return WritePartsAtomic(nativePath, each.data(), each.size(), failedPart, durable);
}

}  // namespace plat
