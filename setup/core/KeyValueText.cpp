/*
 * Looks a key up by plain text search; matching the line break and the '=' as well keeps Port1
 * from being found inside XPort1 or Port10.
 */
#include "KeyValueText.h"

std::optional<std::string> FindLineValue(const std::string& text, const std::string& key, bool mayStartText) {
    const std::string wanted = key + "=";
    size_t at = std::string::npos;
    if (mayStartText && text.compare(0, wanted.size(), wanted) == 0) {
        at = 0;
    } else if (const size_t line = text.find("\r\n" + wanted); line != std::string::npos) {
        // Steps past the CR LF, so `at` is the key's first character either way.
        at = line + 2;
    }
    if (at == std::string::npos) return std::nullopt;
    const size_t begin = at + wanted.size();
    const size_t end = text.find('\r', begin);
    return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}
