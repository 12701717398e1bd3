// The log text with its key lines, and the binary and disk areas of the log block.
#include <cstring>

#include "datrix/SpcEngine.h"

namespace datrix {
namespace {

// Folds only a to z. Other bytes, among them those above 127, come back unchanged whatever the
// locale.
inline unsigned char Upper(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
}

}  // namespace

// Appends "key=value", or the key alone when value is null, as a line ending in CR LF. Earlier
// lines with the same key stay in the text; since SpcFindLogKey reports the last match, the newest
// line wins.
void SpcEngine::SpcAppendLog(const char* key, const char* value) {
    if (key == nullptr) return;
    std::string line = key;
    if (value != nullptr) {
        line += '=';
        line += value;
    }
    line += "\r\n";
    LogTextChanged();
    try {
        if (!logText_.empty()) logText_.pop_back();  // the new text goes over the terminating NUL
        logText_.insert(logText_.end(), line.begin(), line.end());
        logText_.push_back(0);
    } catch (const std::bad_alloc&) {
        // The terminating NUL may already have been removed when the allocation failed. It is put
        // back because LogText drops the last byte without looking at it.
        if (logText_.empty() || logText_.back() != 0) logText_.push_back(0);
    }
}

// A match must begin at the start of a line and be followed by optional spaces and then '=' or CR.
// For the line "Key =1" and the key "KEY" the result holds 0 for the line and 4 for the '='.
std::optional<SpcEngine::LogKeyPosition> SpcEngine::SpcFindLogKey(const char* key) const {
    if (key == nullptr || *key == 0 || logText_.empty()) return std::nullopt;
    const char* text = reinterpret_cast<const char*>(logText_.data());
    const size_t end = strnlen(text, logText_.size());
    const size_t keyLength = std::strlen(key);
    std::optional<LogKeyPosition> found;
    size_t pos = 0;
    while (pos < end) {
        const size_t lineStart = pos;
        if (end - pos >= keyLength) {
            size_t i = 0;
            while (i < keyLength && Upper(text[pos + i]) == Upper(key[i])) ++i;
            if (i == keyLength) {
                size_t after = pos + keyLength;
                while (after < end && text[after] == ' ') ++after;
                // Keeps a key from matching a longer one that begins with it: for "Rev", the line
                // "Revision=2" has an 'i' here. The scan goes on after a match, so a later line
                // replaces it.
                if (after < end && (text[after] == '=' || text[after] == '\r'))
                    found = LogKeyPosition{lineStart, after};
            }
        }
        while (pos < end && text[pos] != '\r') ++pos;
        if (pos < end) ++pos;
        if (pos < end && text[pos] == '\n') ++pos;
    }
    return found;
}

// The limit counts a terminator, so 10 allows nine characters. A key line without '=' gives an
// empty string, a missing key gives nullopt. A tab ends the value, unlike in SpcGetLogLine.
std::optional<std::string> SpcEngine::SpcGetLogKey(const char* key, size_t limit) const {
    const auto found = SpcFindLogKey(key);
    if (!found) return std::nullopt;
    std::string value;
    const char* text = reinterpret_cast<const char*>(logText_.data());
    if (text[found->afterKey] == '=') {
        for (size_t p = found->afterKey + 1; p < logText_.size() && value.size() + 1 < limit; ++p) {
            const unsigned char c = text[p];
            if (c < ' ') break;
            value += static_cast<char>(c);
        }
    }
    return value;
}

std::optional<std::string> SpcEngine::SpcGetLogLine(uint32_t number, size_t maxChars) const {
    if (logText_.empty()) return std::nullopt;
    const char* text = reinterpret_cast<const char*>(logText_.data());
    // Lines read in order go on from the last one instead of counting from the start every time.
    if (logCursor_.version != logVersion_)
        logCursor_ = LogLineCursor{logVersion_, 0, 0, strnlen(text, logText_.size())};
    const size_t end = logCursor_.end;
    uint32_t at = 0;
    size_t pos = 0;
    // Lines count from zero. Asking for a line before the remembered one starts again from the
    // top, as the cursor only moves forward.
    if (logCursor_.number <= number) {
        at = logCursor_.number;
        pos = logCursor_.position;
    }
    for (; at < number && pos < end; ++at) {
        const void* cr = std::memchr(text + pos, '\r', end - pos);
        pos = cr ? static_cast<size_t>(static_cast<const char*>(cr) - text) + 1 : end;
        if (pos < end && text[pos] == '\n') ++pos;
    }
    // Nothing after the last line end counts as a line, and the cursor keeps its last good place.
    if (pos >= end) return std::nullopt;
    logCursor_.number = number;
    logCursor_.position = pos;
    std::string line;
    for (; pos < end && line.size() < maxChars; ++pos) {
        const unsigned char c = text[pos];
        if (c < ' ' && c != '\t') break;
        line += static_cast<char>(c);
    }
    return line;
}

std::string SpcEngine::LogText(bool fixCrLf) const {
    if (logText_.empty()) return "";
    std::string text(reinterpret_cast<const char*>(logText_.data()), logText_.size() - 1);
    if (fixCrLf)
        for (size_t i = 0; i + 1 < text.size(); ++i)
            if (text[i] == '\n' && text[i + 1] == '\r') {
                text[i] = '\r';
                text[i + 1] = '\n';
                ++i;
            }
    return text;
}

void SpcEngine::SetLogBinary(std::vector<uint8_t> area) {
    logBinary_ = std::move(area);
    // The size is read from the member because area has been moved from.
    logHeader_.SetU32(loghdr::logbins, static_cast<uint32_t>(logBinary_.size()));
}

void SpcEngine::SetLogDisk(std::vector<uint8_t> area) {
    logDisk_ = std::move(area);
    logHeader_.SetU32(loghdr::logdsks, static_cast<uint32_t>(logDisk_.size()));
}

}  // namespace datrix
