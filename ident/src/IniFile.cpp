#include "IniFile.h"

#include <strings.h>

#include "Basis.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Profile.h"
#include "plat/Prompt.h"

namespace rexid {

namespace {

constexpr char kReadError[] = "readerror";
constexpr int kRealDigits = 10;

std::string ProfileText(const std::string& file, const std::string& section, const std::string& key,
                        const char* defaultText) {
    char buffer[kTextSize] = {};
    plat::GetPrivateProfileString(section.c_str(), key.c_str(), defaultText, buffer, sizeof buffer,
                                  file.c_str());
    return buffer;
}

bool IsReadError(const std::string& text) { return strcasecmp(text.c_str(), kReadError) == 0; }

}  // namespace

void IniReader::AskMissing(const std::string& file, const std::string& section, const std::string& key,
                           const char* caption) {
    plat::MessageBeep(plat::MB_OK);
    std::string text =
        "File: " + plat::ResolvePath(file) + "\nSection: " + section + "\nEntry: " + key + "\nNot found\n Continue ?";
    int answer = plat::MessageBox(text, caption, plat::MB_YESNO | plat::MB_ICONQUESTION | plat::MB_TASKMODAL);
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
    if (value.empty()) value = ProfileText(fallbackFile_, section, key, "");
    if (value.empty()) AskMissing(file, section, key, caption);
    return value;
}

int IniReader::GetIntFromINI(const std::string& file, const std::string& section, const std::string& key) {
    if (stop_) return 0;
    return plat::AtoI(ReadNumberText(file, section, key, "GetIntFromINI").c_str());
}

float IniReader::GetFloatFromINI(const std::string& file, const std::string& section, const std::string& key) {
    if (stop_) return 0.0f;
    return static_cast<float>(plat::AtoF(ReadNumberText(file, section, key, "GetFloatFromINI").c_str()));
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
