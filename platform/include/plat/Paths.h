#pragma once
// Windows-style path handling. Stored files carry Windows paths ("c:\vrn32\default.s$$"); they are mapped
// below $LUMO_HOME ("<home>/c/vrn32/default.s$$") and existing files are found case-insensitively.
#include <string>
#include <vector>

namespace plat {

// _splitpath: drive "c:", dir "\vrn32\" (with its trailing separator), fname "default", ext ".s$$".
// Accepts '\' and '/' as separators.
struct PathParts {
    std::string drive;
    std::string dir;
    std::string fname;
    std::string ext;
};
PathParts SplitPath(const std::string& path);
// _makepath: joins the parts, adding the separator after dir and the '.' before ext when they are missing.
std::string MakePath(const std::string& drive, const std::string& dir, const std::string& fname,
                     const std::string& ext);

// Native path for a stored or typed path:
//   "X:\a\b" or "X:/a/b"  -> <home>/x/a/b        "\a\b" (rooted, no drive) -> <home>/c/a/b
//   "\\server\share\a"     -> <home>/unc/server/share/a
//   "/abs/native"          -> unchanged          "rel\a" -> "rel/a" (relative to the working folder)
// In a Windows form (a drive, or a '\' anywhere), each component that exists with another case is replaced by
// the existing name; the rest is kept as written. A native path is used as written.
std::string ResolvePath(const std::string& path);

// The Windows form of a native path below $LUMO_HOME ("<home>/c/vrn32/x" -> "c:\vrn32\x"); other native paths
// are returned with '/' replaced by '\'.
std::string ToWindowsPath(const std::string& nativePath);

bool FileExists(const std::string& path);  // resolves first

// Writes a whole file atomically by the rule of FileReplacement (a temporary file renamed over the target; a
// target the user may not write is refused; a link is written through; mode and owner are kept), creating
// missing folders first. Returns false with errno set, and leaves any previous file untouched, on failure.
// `durable` also flushes the file and its folder to disk before returning; INI writes skip that, since a setup
// save rewrites its file once per key (the rename alone keeps readers from ever seeing half a file).
bool WriteFileAtomic(const std::string& nativePath, const std::string& contents, bool durable = true);
// The same for a file written in parts, one after another. On failure `failedPart` (when given) is the part
// whose write failed: 0 also when the file could not be created, the last when it could not be put in place.
bool WriteFileAtomic(const std::string& nativePath, const std::vector<std::string>& parts, size_t* failedPart,
                     bool durable = true);
// Adds `text` at the end of the file (made when missing) by the same rule: the old content and the new are put
// in place whole, so a failed append leaves the file as it was. False, with errno set, also when the old file
// cannot be read.
bool AppendFileAtomic(const std::string& nativePath, const std::string& text, bool durable = true);

}  // namespace plat
