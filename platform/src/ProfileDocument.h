#pragma once
// One private-profile file as lines: every line is kept with its own line end, so an edit rewrites only the
// lines it touches. Lookups follow the Windows rules: names compare case-insensitively and only the first
// section of a name, and the first key of a name within it, count.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace plat {

class ProfileDocument {
  public:
    ProfileDocument() = default;
    explicit ProfileDocument(std::string_view text);

    std::string Text() const;

    // The value with white space trimmed and one pair of surrounding quotes removed.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    std::vector<std::string> SectionNames() const;
    std::vector<std::string> KeyNames(std::string_view section) const;

    // Each returns whether the text changed.
    bool SetValue(std::string_view section, std::string_view key, std::string_view value);
    bool DeleteKey(std::string_view section, std::string_view key);
    bool DeleteSection(std::string_view section);

  private:
    enum class Kind { Other, Section, Entry };
    struct Line {
        std::string text;  // without the line end
        std::string end;   // "\r\n", "\n", or "" for a last line without one
        Kind kind = Kind::Other;
        std::string name;   // section or key name as written, trimmed
        std::string value;  // entry value, trimmed, quotes kept
    };

    static Line Classify(std::string text, std::string end);
    void Reindex();
    std::optional<size_t> FirstSection(std::string_view section) const;
    size_t SectionEnd(size_t header) const;
    void Insert(size_t at, std::string text);

    std::vector<Line> lines_;
    std::unordered_map<std::string, size_t> sectionIndex_;  // lower-case name -> first header line
    std::unordered_map<std::string, size_t> entryIndex_;    // lower-case section '\n' key -> first entry line
};

}  // namespace plat
