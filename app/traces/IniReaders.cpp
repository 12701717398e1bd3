/*
 * Reads and writes settings in INI files, loads plain text files and checks that a file is a setup
 * file. One family of readers falls back to a default INI file and asks the user about a missing
 * entry; its calls share a stop flag, so one No turns the remaining reads of a run into empty or
 * zero results. The other family asks nothing and reports through a found flag whether the
 * caller's default was used. Writers turn numbers into text and go through one string writer, and
 * a group of writes can be applied as one edit of the file.
 */
#include "IniReaders.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Profile.h"
#include "plat/Prompt.h"
#include "plat/SavePlan.h"
#include "plat/UserFileOpen.h"

namespace lumo32ini {

namespace {

// Includes the terminating null, so at most 255 characters of a value are read.
constexpr plat::DWORD kIniBufferChars = 256;
constexpr int kMaxTextLines = 16384;
constexpr int kTextLineChars = 2048;

std::string ProfileText(const std::string& path, const std::string& section, const std::string& entry,
                        const char* defaultText) {
    char buffer[kIniBufferChars] = {};
    plat::GetPrivateProfileString(section.c_str(), entry.c_str(), defaultText, buffer, kIniBufferChars,
                                  path.c_str());
    return buffer;
}

// The string reader marks a missing entry with "readerror"; the number readers with an empty value.
std::optional<std::string> ReadWithFallback(const std::string& path, const std::string& section,
                                            const std::string& entry, bool stringReader) {
    // The given file is tried first, then the default file. For numbers an entry that is present
    // but empty counts as missing and moves on to the default file; for strings an empty value is
    // a valid result, while the text "readerror" in any case counts as missing.
    for (const std::string& file : {path, std::string(kDefaultIniFile)}) {
        std::string value = ProfileText(file, section, entry, stringReader ? "readerror" : "");
        bool missing = stringReader ? strcasecmp(value.c_str(), "readerror") == 0 : value.empty();
        if (!missing) return value;
    }
    return std::nullopt;
}

// The flag is only ever raised here. After Yes the caller carries on with its empty or zero
// result, and the next missing entry asks again.
void AskAboutMissing(bool& stop, const std::string& path, const std::string& section,
                     const std::string& entry, const char* caption) {
    std::string text =
        "File: " + plat::ResolvePath(path) + "\nSection: " + section + "\nEntry: " + entry + "\nNot found\n Continue ?";
    plat::MessageBeep(plat::MB_OK);
    int answer = plat::MessageBox(text, caption, plat::MB_YESNO | plat::MB_ICONQUESTION | plat::MB_TASKMODAL);
    if (answer == plat::IDNO) stop = true;
}

std::optional<std::string> ReadNumberText(bool& stop, const std::string& path, const std::string& section,
                                          const std::string& entry, const char* caption) {
    // Once the user has answered No, later reads neither touch a file nor ask again.
    if (stop) return std::nullopt;
    std::optional<std::string> value = ReadWithFallback(path, section, entry, false);
    if (!value) AskAboutMissing(stop, path, section, entry, caption);
    return value;
}

// Any other character counts as 0 instead of ending the number.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

}  // namespace

std::string GetStringFromINI(bool& stop, const std::string& path, const std::string& section,
                             const std::string& entry) {
    if (stop) return {};
    std::optional<std::string> value = ReadWithFallback(path, section, entry, true);
    if (!value) {
        AskAboutMissing(stop, path, section, entry, "GetStringFromINI");
        return {};
    }
    return value->substr(0, kIniValueChars);
}

// A missing entry gives 0, the same as a stored 0; only a No to the question shows, through the
// stop flag.
int GetIntFromINI(bool& stop, const std::string& path, const std::string& section, const std::string& entry) {
    std::optional<std::string> text = ReadNumberText(stop, path, section, entry, "GetIntFromINI");
    return text ? plat::AtoI(text->c_str()) : 0;
}

int GetHexFromINI(bool& stop, const std::string& path, const std::string& section, const std::string& entry) {
    std::optional<std::string> text = ReadNumberText(stop, path, section, entry, "GetIntFromINI");
    return text ? ParseHexText(*text, 8) : 0;
}

double GetDoubleFromINI(bool& stop, const std::string& path, const std::string& section,
                        const std::string& entry) {
    std::optional<std::string> text = ReadNumberText(stop, path, section, entry, "GetDoubleFromINI");
    return text ? plat::AtoF(text->c_str()) : 0.0;
}

float GetFloatFromINI(bool& stop, const std::string& path, const std::string& section,
                      const std::string& entry) {
    std::optional<std::string> text = ReadNumberText(stop, path, section, entry, "GetFloatFromINI");
    return text ? static_cast<float>(plat::AtoF(text->c_str())) : 0.0f;
}

// Takes the digits from the right end of the text, lowest first. "0x1F" with maxChars 8 uses two
// digits: 15 + (1 << 4) = 31. Empty text has no digits and gives 0. A result of -1 means the
// number does not fit 32 bits, but "FFFFFFFF" gives -1 as well.
int ParseHexText(const std::string& text, int maxChars) {
    size_t start = 0;
    int m = maxChars;
    // A prefix counts against maxChars: with 8, "0x" leaves room for six digits.
    if (text.compare(0, 1, "$") == 0) {
        start = 1;
        m -= 1;
    } else if (text.compare(0, 2, "0x") == 0) {
        start = 2;
        m -= 2;
    }
    int digits = static_cast<int>(text.size() - start);
    // From here m is the index of the highest digit used, not a count. Limiting it to digits - 1
    // keeps the loop from reading into the prefix or before the start of the text; with no digits
    // it becomes -1 and the loop does not run.
    m = m < 9 ? m - 1 : 8;
    m = std::min(m, digits - 1);
    int used = m + 1;
    uint64_t value = 0;
    for (int k = 0; k < used; ++k) {
        value += static_cast<uint64_t>(HexDigit(text[text.size() - 1 - k])) << (4 * k);
    }
    // Eight digits fill 32 bits: a non-zero digit before them does not fit.
    if (m == 7) {
        // With maxChars 8, "012345678" passes because the extra digit is 0, while "123456789"
        // gives -1.
        for (int i = 0; i < digits - used; ++i) {
            if (HexDigit(text[start + i]) != 0) return -1;
        }
    }
    return static_cast<int>(static_cast<uint32_t>(value));
}

// Reads only the file given, without the default file or a question. An entry that is present but
// empty counts as not found, and the default is cut to the same length as a stored value.
std::string ReadConfigString(int& found, const std::string& path, const std::string& section,
                             const std::string& key, const std::string& defaultValue) {
    std::string value = ProfileText(path, section, key, "");
    found = value.empty() ? 0 : 1;
    return (found ? value : defaultValue).substr(0, kIniValueChars);
}

int ReadConfigInt(int& found, const std::string& path, const std::string& section, const std::string& key,
                  int defaultValue) {
    std::string value = ProfileText(path, section, key, "");
    found = value.empty() ? 0 : 1;
    return found ? plat::AtoI(value.c_str()) : defaultValue;
}

float ReadConfigDouble(int& found, const std::string& path, const std::string& section,
                       const std::string& key, float defaultValue) {
    std::string value = ProfileText(path, section, key, "");
    found = value.empty() ? 0 : 1;
    return found ? static_cast<float>(plat::AtoF(value.c_str())) : defaultValue;
}

int WriteConfigString(const std::string& path, const std::string& section, const std::string& key,
                      const std::string& text) {
    std::string cut = text.substr(0, kIniValueChars);
    return plat::WritePrivateProfileString(section.c_str(), key.c_str(), cut.c_str(), path.c_str()) ? 1 : 0;
}

int WriteConfigInt(const std::string& path, const std::string& section, const std::string& key, int value) {
    return WriteConfigString(path, section, key, std::to_string(value));
}

int WriteConfigDouble(const std::string& path, const std::string& section, const std::string& key,
                      float value) {
    // Nine significant digits are enough to tell any two floats apart, so ten lose nothing: 0.1f
    // is written as 0.1000000015.
    return WriteConfigString(path, section, key, plat::CrtFormat("%.10g", static_cast<double>(value)));
}

// Runs the caller's writes inside one edit of the file, then hands the outcome to a save plan.
// Nothing returned means that the file was written or needed no change; otherwise the text says
// why it failed. The edit's scope closes before the plan writes.
std::optional<std::string> EditConfigFile(const std::string& path, const std::string& caption,
                                          const std::function<bool()>& write) {
    plat::SavePlan plan(caption);
    {
        plat::ProfileFileEdit edit(path.c_str());
        const bool written = write();
        // Keys that were there already leave the file as it is, even one the user may not write.
        if (written && !edit.Changed()) return std::nullopt;
        // A file that could not be read is refused here, with the reason; a key the file cannot hold (a line
        // break in its value) fails the whole.
        edit.AddTo(plan);
        // Added only when the plan has no failure yet, so a more exact reason is not joined by
        // this general one.
        if (!written && plan.Failures().empty())
            plan.Refuse(edit.Path(), "an entry could not be written into it");
    }
    if (plan.WriteQuietly()) return std::nullopt;
    return plan.FailureText();
}

// Counts pieces of at most 2047 characters, not true lines: a line of 5000 characters adds three
// to lineCount, though the text is joined unbroken. Reading stops after 16384 pieces and still
// returns 1. After a read error the result is 0, but text and lineCount keep what was read.
int ReadTextLines(const std::string& path, int& lineCount, std::string& text) {
    lineCount = 0;
    text.clear();
    // Ownership is given up so that the file can be closed by hand below, where a failing close
    // also makes the result 0.
    FILE* file = plat::OpenUserFile(plat::ResolvePath(path)).release();
    if (!file) return 0;
    std::vector<char> line(kTextLineChars);
    while (lineCount < kMaxTextLines && std::fgets(line.data(), kTextLineChars, file)) {
        text += line.data();
        ++lineCount;
    }
    bool failed = std::ferror(file) != 0;
    if (std::fclose(file) != 0) failed = true;
    return failed ? 0 : 1;
}

std::optional<std::string> NotASetupFile(const std::string& path) {
    std::error_code ec;
    const std::string resolved = plat::ResolvePath(path);
    // The error code overloads keep a missing or unreachable path from throwing.
    if (!std::filesystem::is_regular_file(resolved, ec)) return std::string("cannot be found");
    if (std::filesystem::file_size(resolved, ec) == 0 && !ec) return std::string("is empty");
    // Either section is enough, and case is ignored.
    for (const std::string& section : plat::ProfileSectionNames(path))
        if (strcasecmp(section.c_str(), "Setup") == 0 || strcasecmp(section.c_str(), "Board") == 0)
            return std::nullopt;
    return std::string("holds no [Setup] or [Board] section");
}

std::optional<std::string> NotAWholeSetupFile(const std::string& path) {
    // The looser test goes first, so a missing or empty file gets its own reason instead of a list
    // of absent sections.
    if (auto fault = NotASetupFile(path)) return fault;
    // The sections a setup of either driver writes.
    static constexpr const char* kSetupSections[] = {"Document", "Board", "Page", "Setup", "ReadOnly"};
    const std::vector<std::string> present = plat::ProfileSectionNames(path);
    std::string absent;
    for (const char* section : kSetupSections) {
        const bool there = std::any_of(present.begin(), present.end(), [section](const std::string& name) {
            return strcasecmp(name.c_str(), section) == 0;
        });
        // Builds a list such as "[Page], [ReadOnly]", so that the user sees every absent section
        // at once.
        if (!there) absent += std::string(absent.empty() ? "[" : ", [") + section + "]";
    }
    if (absent.empty()) return std::nullopt;
    return "lacks the sections " + absent;
}

// The fault must be a phrase that follows the file's name, as the two checks above return it; the
// consequence is a sentence of its own.
void RefuseAsSetupFile(const std::string& path, const std::string& fault, const char* consequence) {
    plat::MessageBox(plat::CrtFormat("%s %s: it is not a setup file. %s", plat::ResolvePath(path).c_str(),
                                     fault.c_str(), consequence),
                     "Setup File Error", plat::MB_OK);
}

}  // namespace lumo32ini
