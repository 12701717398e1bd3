#pragma once
// Keys in the header blocks of the suite's text files, one "key<TAB>value" or "key: value" line each. Every
// header reader looks a key up by this one rule: the key starts its line and is whole (what follows it cannot
// continue a key name), so a comment, a folder name or a longer key ("WaveUnits" for "Units") that happens to
// hold a key's name never counts as the key. The comment line of a peak or colorimetry section ("**Header3",
// "**Header2"), which stands on a line of its own, holds the user's words and is never read as a key.
#include <cctype>
#include <cstring>
#include <string>

namespace plat {

namespace headerkeys {

inline bool ContinuesKey(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

inline size_t LineStart(const std::string& text, size_t at) {
    if (at == 0) return 0;
    const size_t before = text.find_last_of("\r\n", at - 1);
    return before == std::string::npos ? 0 : before + 1;
}

// Whether the line starting at `begin` is the comment line that follows a "**Header2"/"**Header3" line:
// the section's first line, unless it is a "Comment" key line (the colorimetry section of the trace writer
// puts its comment under that key).
inline bool IsSectionComment(const std::string& text, size_t begin) {
    if (begin == 0) return false;
    size_t previousEnd = begin - 1;
    // A CR LF pair ends the previous line as one.
    if (text[previousEnd] == '\n' && previousEnd > 0 && text[previousEnd - 1] == '\r') --previousEnd;
    const size_t previous = LineStart(text, previousEnd);
    const bool afterSection = text.compare(previous, 9, "**Header2") == 0 || text.compare(previous, 9, "**Header3") == 0;
    return afterSection && text.compare(begin, 8, "Comment\t") != 0;
}

}  // namespace headerkeys

// Where `key` next stands as a key, from `from` on; std::string::npos when nowhere.
inline size_t FindKeyInHeader(const std::string& text, const std::string& key, size_t from = 0) {
    if (key.empty()) return std::string::npos;
    for (size_t at = text.find(key, from); at != std::string::npos; at = text.find(key, at + 1)) {
        const size_t after = at + key.size();
        if (after >= text.size() || headerkeys::ContinuesKey(text[after])) continue;
        if (headerkeys::LineStart(text, at) != at) continue;
        if (headerkeys::IsSectionComment(text, at)) continue;
        return at;
    }
    return std::string::npos;
}

}  // namespace plat
