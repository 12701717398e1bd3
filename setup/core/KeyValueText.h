#pragma once
// Values of key=value lines separated by CR LF, as the units' information blocks and the network modules'
// device texts hold them.
#include <optional>
#include <string>

// The value of `key`: found after CR LF (or at the very start of the text when `mayStartText`), followed by
// '=', running to the next CR or the end of the text.
std::optional<std::string> FindLineValue(const std::string& text, const std::string& key, bool mayStartText);
