#pragma once
// The library's INI helpers: readers that fall back to an installation file and ask about an entry missing
// from both, and writers that tell a failed write.
#include <string>
#include <utility>

namespace rexid {

// One reader per load: once the user answers No to a missing entry, every further read of the load returns
// an empty text or 0 without reading or asking.
class IniReader {
public:
    explicit IniReader(std::string fallbackFile) : fallbackFile_(std::move(fallbackFile)) {}

    // A value equal to "readerror" (any case) counts as missing.
    std::string GetStringFromINI(const std::string& file, const std::string& section, const std::string& key);
    int GetIntFromINI(const std::string& file, const std::string& section, const std::string& key);
    float GetFloatFromINI(const std::string& file, const std::string& section, const std::string& key);

    bool Stopped() const { return stop_; }
    // The first number entry read that holds no number ("nan", a word), naming the file, section and key;
    // empty when every one did. Its value reads as 0, which the load must not take as the file's.
    const std::string& NotANumber() const { return notANumber_; }

private:
    // The non-empty value from the file or the fallback file; asks when neither has it.
    std::string ReadNumberText(const std::string& file, const std::string& section, const std::string& key,
                               const char* caption);
    void AskMissing(const std::string& file, const std::string& section, const std::string& key,
                    const char* caption);

    void NoteNotANumber(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value, bool integer);

    std::string fallbackFile_;
    bool stop_ = false;
    std::string notANumber_;
};

// The writers: false when the entry could not be written. The save that uses them says so, naming the file
// ("Unable to save [section] (key) to INI file" and the file with the reason).
bool WriteToIniFile(const std::string& section, const std::string& key, const std::string& value,
                    const std::string& file);
bool WriteToIniFile(const std::string& section, const std::string& key, int value, const std::string& file);
// Ten significant digits, as the 32-bit value widened to double.
bool WriteToIniFile(const std::string& section, const std::string& key, float value, const std::string& file);

}  // namespace rexid
