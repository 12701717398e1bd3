#pragma once
// Keys in the header blocks of the suite's text files, one "key<TAB>value" or "key: value" line each. A key
// is looked for in the key part of a line only: a comment, a folder name or any other value that happens to
// hold a key's name never counts as the key.
#include <string>

namespace plat {

// Where `key` next stands, from `from` on, with only key text before it on its line (no TAB and no colon
// between the line's start and the key); std::string::npos when nowhere.
inline size_t FindKeyInHeader(const std::string& text, const std::string& key, size_t from = 0) {
    if (key.empty()) return std::string::npos;
    for (size_t at = text.find(key, from); at != std::string::npos; at = text.find(key, at + 1)) {
        const size_t lineStart = text.find_last_of("\r\n", at == 0 ? 0 : at - 1);
        const size_t begin = at == 0 || lineStart == std::string::npos ? 0 : lineStart + 1;
        if (text.find_first_of("\t:\r\n", begin) >= at) return at;
    }
    return std::string::npos;
}

// FindKeyInHeader for a key that starts its line.
inline size_t FindKeyAtLineStart(const std::string& text, const std::string& key, size_t from = 0) {
    for (size_t at = FindKeyInHeader(text, key, from); at != std::string::npos;
         at = FindKeyInHeader(text, key, at + 1)) {
        if (at == 0 || text[at - 1] == '\n' || text[at - 1] == '\r') return at;
    }
    return std::string::npos;
}

}  // namespace plat
