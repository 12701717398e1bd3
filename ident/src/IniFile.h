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

private:
    // The non-empty value from the file or the fallback file; asks when neither has it.
    std::string ReadNumberText(const std::string& file, const std::string& section, const std::string& key,
                               const char* caption);
    void AskMissing(const std::string& file, const std::string& section, const std::string& key,
                    const char* caption);

    std::string fallbackFile_;
    bool stop_ = false;
};

// The writers: false when the entry could not be written. The save that uses them says so, naming the file
// ("Unable to save [section] (key) to INI file" and the file with the reason).
bool WriteToIniFile(const std::string& section, const std::string& key, const std::string& value,
                    const std::string& file);
bool WriteToIniFile(const std::string& section, const std::string& key, int value, const std::string& file);
// Ten significant digits, as the 32-bit value widened to double.
bool WriteToIniFile(const std::string& section, const std::string& key, float value, const std::string& file);

}  // namespace rexid
