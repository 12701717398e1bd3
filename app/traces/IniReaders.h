#pragma once
// Small routines for INI-style files (configuration, setup and hardware descriptor files) and for reading a
// whole text file. The "FromINI" readers fall back to the default file and ask the user about a missing
// entry; the configuration-value readers report whether the entry was found and otherwise give the default.
#include <functional>
#include <optional>
#include <string>

// The program's own family, apart from the driver's readers of the same names: a longer value, the fixed
// default file and a plain bool stop flag.
namespace lumo32ini {

// Values longer than this are cut when read or written.
constexpr size_t kIniValueChars = 255;
// The file the "FromINI" readers try when an entry is missing.
inline constexpr const char* kDefaultIniFile = "c:\\vrn32\\default.s$$";

// `stop` is the caller's flag: set by answering No, it makes every later read return at once.
std::string GetStringFromINI(bool& stop, const std::string& path, const std::string& section,
                             const std::string& entry);
int GetIntFromINI(bool& stop, const std::string& path, const std::string& section, const std::string& entry);
int GetHexFromINI(bool& stop, const std::string& path, const std::string& section, const std::string& entry);
double GetDoubleFromINI(bool& stop, const std::string& path, const std::string& section,
                        const std::string& entry);
float GetFloatFromINI(bool& stop, const std::string& path, const std::string& section,
                      const std::string& entry);

// Hexadecimal text ("12AB", "$1234567", "0x00FF") as a 32-bit value, using at most `maxChars` characters
// counted with the prefix; a ninth non-zero digit before eight unprefixed ones gives -1.
int ParseHexText(const std::string& text, int maxChars);

// An entry that is absent or empty is not found: the default is returned and `found` is 0.
std::string ReadConfigString(int& found, const std::string& path, const std::string& section,
                             const std::string& key, const std::string& defaultValue);
int ReadConfigInt(int& found, const std::string& path, const std::string& section, const std::string& key,
                  int defaultValue);
float ReadConfigDouble(int& found, const std::string& path, const std::string& section,
                       const std::string& key, float defaultValue);
// 1 written, 0 not. A key is written into the file at once unless an edit of the file gathers it
// (EditConfigFile): a command that changes a user's file writes its keys there.
int WriteConfigString(const std::string& path, const std::string& section, const std::string& key,
                      const std::string& text);
int WriteConfigInt(const std::string& path, const std::string& section, const std::string& key, int value);
// Ten significant digits, the shorter of fixed and exponent form.
int WriteConfigDouble(const std::string& path, const std::string& section, const std::string& key,
                      float value);

// The keys `write` sets into the file `path`, put in place as one by the rule of a save plan titled
// `caption`: every key, or none when one cannot be written. A link is written through, a file the user may
// not write is refused; keys that change nothing leave the file untouched. Nothing when written, else the
// message naming the file ("Unable to save <file>: <reason>.").
std::optional<std::string> EditConfigFile(const std::string& path, const std::string& caption,
                                          const std::function<bool()>& write);

// What keeps a chosen file from being a setup file ("is empty", "holds no [Setup] or [Board] section"), or
// nothing: a file of another kind would otherwise ask for each entry it lacks, and a patch would write into
// it.
std::optional<std::string> NotASetupFile(const std::string& path);
// As NotASetupFile, and also a setup cut short: one without a section every setup holds ("lacks the sections
// [Page], [ReadOnly]"). The load refuses such a file, so a patch must not ask about what it lost nor write
// values into it.
std::optional<std::string> NotAWholeSetupFile(const std::string& path);
// "<file> <fault>: it is not a setup file. <consequence>", in a box captioned "Setup File Error".
void RefuseAsSetupFile(const std::string& path, const std::string& fault, const char* consequence);

// The whole file as one string, at most 16384 lines; 1 when the file was read and closed without error.
int ReadTextLines(const std::string& path, int& lineCount, std::string& text);

}  // namespace lumo32ini
