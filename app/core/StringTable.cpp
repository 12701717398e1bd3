/*
 * Looks up program texts by numeric id in a map built once, on first use.
 */
#include "StringTable.h"

#include <map>

#include "Resource.h"

std::string LoadStringResource(unsigned id) {
    static const std::map<unsigned, std::string> strings = {
        {IDS_PROGRESS_CAPTION, "Processing"},
    };
    auto it = strings.find(id);
    return it == strings.end() ? std::string() : it->second;
}
