#pragma once
// Names of the unit codes of the four axes and of the technique codes.
#include <optional>
#include <string>

namespace datrix {

// Table texts; empty for codes outside the tables. The Z and W axes use the X table.
std::string SpcXTypeName(int code);
std::string SpcYTypeName(int code);
std::string SpcTechniqueName(int code, bool shortName);

// Code whose name equals the text without regard to letter case; none for an empty or unknown text.
std::optional<int> SpcXTypeFromName(const std::string& text);
std::optional<int> SpcYTypeFromName(const std::string& text);

}  // namespace datrix
