#pragma once
// Private-profile (INI) files with the Windows semantics stored files rely on: sections and keys compare
// case-insensitively, the first match wins, white space around keys and values is trimmed, one pair of
// surrounding quotes is stripped, results are cut to the caller's buffer. File names may be Windows paths;
// they are resolved with ResolvePath (Paths.h). Files are read whether they end lines in CR LF or LF;
// writes keep every other line as it was, replace a key in place or append it to its section, create the
// section or the file when needed, and write CR LF line ends. Parsed files are cached by path and
// modification time.
#include <optional>
#include <string>
#include <vector>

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

// C++ forms of the same engine.
std::optional<std::string> ReadProfileValue(const std::string& fileName, const std::string& section,
                                            const std::string& key);
std::vector<std::string> ProfileSectionNames(const std::string& fileName);
std::vector<std::string> ProfileKeyNames(const std::string& fileName, const std::string& section);

}  // namespace plat
