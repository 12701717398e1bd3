#pragma once
// A digest as the lower-case hex text the published test vectors use.
#include <cstdint>
#include <string>

#include "datrix/Sha1.h"

namespace datrix {

inline std::string Hex(const Sha1Value& v) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t b : v) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

}  // namespace datrix
