#pragma once
// Private-profile (INI) files with the Windows semantics stored files rely on: sections and keys compare
// case-insensitively, the first match wins, white space around keys and values is trimmed, one pair of
// surrounding quotes is stripped, results are cut to the caller's buffer. File names may be Windows paths;
// they are resolved with ResolvePath (Paths.h). Files are read whether they end lines in CR LF or LF;
// writes keep every other line as it was, replace a key in place or append it to its section, create the
// section or the file when needed, and write CR LF line ends. Parsed files are cached by path and
// modification time.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/SavePlan.h"
#include "plat/Types.h"

namespace plat {

// Win32 results: number of characters copied, without the terminator; size-1 when the value was cut.
// A null section lists the section names, a null key the keys of the section (each zero-terminated, the list
// ended by a second zero; size-2 when cut). A null default means "".
DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultText, char* buffer,
                              DWORD size, const char* fileName);
// Decimal integer with optional sign; the default when the key is missing, 0 when the text is not a number.
UINT GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* fileName);
// A null key removes the section, a null value removes the key. Returns 0 when the file cannot be written.
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* fileName);

// A whole file's entries gathered and written once: while one lives, the writes of this thread to its file
// edit a copy in memory (and its reads see them); Commit puts the file in place by the rule of
// FileReplacement. A file that is never committed stays as it was.
class ProfileFileEdit {
  public:
    explicit ProfileFileEdit(const char* fileName);
    ~ProfileFileEdit();
    ProfileFileEdit(const ProfileFileEdit&) = delete;
    ProfileFileEdit& operator=(const ProfileFileEdit&) = delete;
    // False with errno set when the file could not be read before or written now; the file is then unchanged.
    bool Commit();
    // States the gathered file as one of a save's set instead; a file that could not be read before is
    // refused in the plan.
    void AddTo(SavePlan& plan, WhenThere there = WhenThere::Replace);
    // The native file the entries go to.
    const std::string& Path() const;
    // Whether the entries written since the edit began (or since it was committed or stated in a plan)
    // changed the file's text.
    bool Changed() const;

    struct State;

  private:
    std::unique_ptr<State> state_;
};

// C++ forms of the same engine.
std::optional<std::string> ReadProfileValue(const std::string& fileName, const std::string& section,
                                            const std::string& key);
std::vector<std::string> ProfileSectionNames(const std::string& fileName);
std::vector<std::string> ProfileKeyNames(const std::string& fileName, const std::string& section);

}  // namespace plat
