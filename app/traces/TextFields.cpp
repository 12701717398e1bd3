/*
 * Turns numbers and lists of texts into strings and lower-cases text; the functions share no state
 * and return new strings, leaving the caller's arguments as they were.
 */
#include "TextFields.h"

#include <cctype>

#include "plat/NumberText.h"

std::string G(double value) {
    return plat::CrtFormat("%g", value);
}

std::string Joined(const std::vector<std::string>& texts, const std::string& separator) {
    std::string s;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i) s += separator;
        s += texts[i];
    }
    return s;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
