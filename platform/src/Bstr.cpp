// BSTR strings and their conversion to and from the ANSI code page.
#include "plat/Automation.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace plat {

namespace {

// The BSTR's length in bytes sits in the four bytes before the text, which ends in a NUL character.
constexpr size_t kPrefix = sizeof(uint32_t);

// Windows-1252 characters 0x80-0x9F; the five unassigned bytes keep their own code points so every byte
// survives a round trip.
constexpr char16_t kHighControls[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t AnsiToChar(unsigned char c) {
    return (c >= 0x80 && c < 0xA0) ? kHighControls[c - 0x80] : static_cast<char16_t>(c);
}

// Bytes that stand for themselves return at once; the others are found by their place in the
// table, so 0x0178 at index 31 gives 0x9F. Characters outside the code page turn into '?'.
char CharToAnsi(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    for (int i = 0; i < 32; ++i) {
        if (kHighControls[i] == c) return static_cast<char>(0x80 + i);
    }
    return '?';
}

}  // namespace

BSTR SysAllocStringLen(LPCOLESTR text, UINT length) {
    // Bounds the length so that the byte count, with prefix and terminator added, still fits 32
    // bits.
    if (length > (std::numeric_limits<uint32_t>::max() - kPrefix) / 2 - 1) return nullptr;
    auto* block = static_cast<uint8_t*>(std::malloc(kPrefix + (size_t(length) + 1) * sizeof(OLECHAR)));
    if (!block) return nullptr;
    const uint32_t bytes = length * sizeof(OLECHAR);
    std::memcpy(block, &bytes, kPrefix);
    // Callers get the address of the text, four bytes into the block; SysFreeString and
    // SysStringLen rely on that distance.
    auto* chars = reinterpret_cast<OLECHAR*>(block + kPrefix);
    if (text) {
        std::memcpy(chars, text, bytes);
    } else {
        // Without a source text the characters are zeroed, so no uninitialised memory is handed
        // out.
        std::memset(chars, 0, bytes);
    }
    chars[length] = 0;
    return chars;
}

BSTR SysAllocString(LPCOLESTR text) {
    if (!text) return nullptr;
    UINT n = 0;
    while (text[n]) ++n;
    return SysAllocStringLen(text, n);
}

void SysFreeString(BSTR text) {
    if (text) std::free(reinterpret_cast<uint8_t*>(text) - kPrefix);
}

UINT SysStringLen(BSTR text) {
    if (!text) return 0;
    uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<uint8_t*>(text) - kPrefix, kPrefix);
    // The prefix holds bytes, and a character takes two: 10 bytes are 5 characters.
    return bytes / sizeof(OLECHAR);
}

std::u16string AnsiToWide(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char c : text) out.push_back(AnsiToChar(static_cast<unsigned char>(c)));
    return out;
}

std::string WideToAnsi(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        // A NUL ends the result, so what follows it in the view is dropped.
        if (c == 0) break;
        out.push_back(CharToAnsi(c));
    }
    return out;
}

BSTR AnsiToBstr(std::string_view text) {
    const std::u16string wide = AnsiToWide(text);
    // The explicit length carries embedded NULs into the string.
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

std::string BstrToAnsi(const OLECHAR* text) {
    // A null string reads as empty text, the same as one of length zero.
    if (!text) return {};
    return WideToAnsi(std::u16string_view(text));
}

}  // namespace plat
