#pragma once
// One registry root (a hive) in memory, and its text form in the store file.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "plat/Types.h"

namespace plat::registry {

struct StoredValue {
    std::string name;  // case as first written
    DWORD type = 0;
    std::string data;  // the bytes exactly as given
};

struct StoredKey {
    std::string path;  // below the root, components joined by '\', case as first written; "" is the root
    std::vector<StoredValue> values;  // in the order first written

    StoredValue* FindValue(std::string_view name);
};

// Keys by folded path. The root key "" is always present.
using Hive = std::map<std::string, StoredKey>;

std::string Fold(std::string_view text);

// Splits a key path on '\', dropping empty components. False when a component is longer than 255
// characters or holds a control character.
bool SplitKeyPath(std::string_view path, std::vector<std::string>* components);

// Reads the text form; lines that cannot be understood are skipped, so a damaged file loses only them.
Hive ParseHive(std::string_view text);
std::string FormatHive(const Hive& hive, std::string_view rootName);

}  // namespace plat::registry
