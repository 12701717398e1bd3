/*
 * Fetches single INI entries through the platform's profile calls, trying a fallback file and then
 * asking the user, and writes entries back as text. The getters share two fields: stop_, set by a
 * No answer and tested before any read, and notANumber_, which keeps the first complaint about a
 * number. A number is fetched as text, checked for its form and converted whatever the check
 * found, so a caller has to look at Stopped() and NotANumber() once its reads are done. The int
 * and float writers format their value and end in the string writer.
 */
#include "IniFile.h"

#include <strings.h>

#include <cmath>

#include "Basis.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Profile.h"
#include "plat/Prompt.h"

namespace rexid {

namespace {

// Passed as the default text, so it comes back for an absent entry. An entry present but empty
// comes back empty, which the string getter accepts.
constexpr char kReadError[] = "readerror";
// One digit more than the nine that tell any two floats apart, so a setting survives a save and a
// load.
constexpr int kRealDigits = 10;

std::string ProfileText(const std::string& file, const std::string& section, const std::string& key,
                        const char* defaultText) {
    char buffer[kTextSize] = {};
    plat::GetPrivateProfileString(section.c_str(), key.c_str(), defaultText, buffer, sizeof buffer,
                                  file.c_str());
    return buffer;
}

bool IsReadError(const std::string& text) { return strcasecmp(text.c_str(), kReadError) == 0; }

// Whether the text is one decimal number as the writers write it ("12", "-0.5", "4.125e+002"), spaces around
// allowed; an integer takes no fraction or exponent.
bool IsNumberText(const std::string& text, bool integer) {
    size_t i = text.find_first_not_of(" \t");
    // For blank text the search gives npos and the sum wraps to 0; the next line returns before
    // that is used.
    const size_t end = text.find_last_not_of(" \t") + 1;
    if (i == std::string::npos) return false;
    const auto digits = [&] {
        const size_t from = i;
        while (i < end && text[i] >= '0' && text[i] <= '9') ++i;
        return i - from;
    };
    if (text[i] == '+' || text[i] == '-') ++i;
    size_t mantissa = digits();
    if (!integer && i < end && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    // Digits on both sides of the point count together: "50." and ".5" pass, "-" and "." do not.
    if (mantissa == 0) return false;
    if (!integer && i < end && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < end && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    // Anything left over refuses the text: "12 5" stops at the space, and "4.5" read as an integer
    // stops at the point.
    return i == end;
}

}  // namespace

void IniReader::AskMissing(const std::string& file, const std::string& section, const std::string& key,
                           const char* caption) {
    plat::MessageBeep(plat::MB_OK);
    std::string text =
        "File: " + plat::ResolvePath(file) + "\nSection: " + section + "\nEntry: " + key + "\nNot found\n Continue ?";
    int answer = plat::MessageBox(text, caption, plat::MB_YESNO | plat::MB_ICONQUESTION | plat::MB_TASKMODAL);
    // Only No stops the load. After Yes the getter still has no value and returns an empty text or
    // a converted empty one.
    if (answer == plat::IDNO) stop_ = true;
}

std::string IniReader::GetStringFromINI(const std::string& file, const std::string& section,
                                        const std::string& key) {
    if (stop_) return {};
    std::string value = ProfileText(file, section, key, kReadError);
    if (IsReadError(value)) value = ProfileText(fallbackFile_, section, key, kReadError);
    if (IsReadError(value)) {
        AskMissing(file, section, key, "GetStringFromINI");
        return {};
    }
    return value;
}

std::string IniReader::ReadNumberText(const std::string& file, const std::string& section,
                                      const std::string& key, const char* caption) {
    std::string value = ProfileText(file, section, key, "");
    // Unlike a string entry, an empty number entry ("Gain=") counts as missing and goes on to the
    // fallback and the question.
    if (value.empty()) value = ProfileText(fallbackFile_, section, key, "");
    if (value.empty()) AskMissing(file, section, key, caption);
    return value;
}

void IniReader::NoteNotANumber(const std::string& file, const std::string& section, const std::string& key,
                               const std::string& value, bool integer) {
    // An empty value has already been asked about, and a later bad entry must not replace the
    // first one noted.
    if (value.empty() || IsNumberText(value, integer) || !notANumber_.empty()) return;
    notANumber_ = plat::ResolvePath(file) + ": [" + section + "] " + key + " holds \"" + value +
                  "\", which is no " + (integer ? "whole number" : "number");
}

int IniReader::GetIntFromINI(const std::string& file, const std::string& section, const std::string& key) {
    if (stop_) return 0;
    const std::string value = ReadNumberText(file, section, key, "GetIntFromINI");
    NoteNotANumber(file, section, key, value, true);
    return plat::AtoI(value.c_str());
}

float IniReader::GetFloatFromINI(const std::string& file, const std::string& section, const std::string& key) {
    if (stop_) return 0.0f;
    const std::string value = ReadNumberText(file, section, key, "GetFloatFromINI");
    NoteNotANumber(file, section, key, value, false);
    // "1e39" has the form of a number and fits a double but becomes infinite as a float, so the
    // range needs its own check.
    const float number = static_cast<float>(plat::AtoF(value.c_str()));
    // A value beyond the float range is no setting either.
    if (!std::isfinite(number) && notANumber_.empty())
        notANumber_ = plat::ResolvePath(file) + ": [" + section + "] " + key + " holds \"" + value +
                      "\", which is beyond the range of a setting";
    return number;
}

bool WriteToIniFile(const std::string& section, const std::string& key, const std::string& value,
                    const std::string& file) {
    std::string text = BoundedText(value);
    return plat::WritePrivateProfileString(section.c_str(), key.c_str(), text.c_str(), file.c_str()) != 0;
}

bool WriteToIniFile(const std::string& section, const std::string& key, int value, const std::string& file) {
    return WriteToIniFile(section, key, std::to_string(value), file);
}

bool WriteToIniFile(const std::string& section, const std::string& key, float value,
                    const std::string& file) {
    return WriteToIniFile(section, key, plat::GcvtText(static_cast<double>(value), kRealDigits), file);
}

}  // namespace rexid
