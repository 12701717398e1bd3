#pragma once
// A configuration file as it is saved: the whole file made in memory, section by section and key by key in
// the order they are set, then written in one piece. A file saved over another one is the configuration
// saved and nothing of the old one; a save that fails leaves the old file as it was and says why, once.
#include <optional>
#include <string>
#include <utility>
#include <vector>

class ConfigurationText {
  public:
    // A key set again keeps its place and takes the new value. Values are cut as the configuration readers
    // cut them.
    void Set(const std::string& section, const std::string& key, const std::string& value);
    void SetInt(const std::string& section, const std::string& key, int value);
    // The shortest form with up to 10 significant digits.
    void SetFloat(const std::string& section, const std::string& key, float value);
    // A file name: one below the data root is kept relative to it.
    void SetFileName(const std::string& section, const std::string& key, const std::string& path);
    // The file's text, CR LF line ends, a blank line after each section.
    std::string Text() const;

  private:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> keys;
    };
    std::vector<Section> sections_;
};

// Writes `text` as the file `path` whole; nothing when it was written, else why it could not be.
std::optional<std::string> WriteConfigurationText(const std::string& path, const ConfigurationText& text);

// The message of a configuration that could not be saved, naming the file and the reason.
std::string ConfigurationNotSavedMessage(const std::string& path, const std::string& reason);

// Why a write failed, from the error the system gave (errno; 0 when it gave none).
std::string WriteFailureReason(int error);

// The file a configuration names: a name kept relative to the data root lies below it.
std::string ConfiguredFileName(const std::string& stored);
