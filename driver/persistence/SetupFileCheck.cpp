#include "vrn32/SetupFileCheck.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "plat/NumberText.h"
#include "plat/Profile.h"
#include "vrn32/IniHelpers.h"

namespace vrn32 {

namespace {

// Entries the message names before it only counts the rest.
constexpr size_t kNamedEntries = 6;

// Present as the readers take it: a number needs text, a text only its line.
bool Holds(const char* file, const char* section, const char* key, bool number) {
    if (!file || !*file) return false;
    char value[kIniValueChars + 1];
    plat::GetPrivateProfileString(section, key, kReadErrorMarker, value, sizeof value, file);
    if (std::strcmp(value, kReadErrorMarker) == 0) return false;
    return !number || value[0] != '\0';
}

struct Entry {
    const char* section;
    const char* key;
    bool number;
};

// The entries the file read asks for, in its order.
std::vector<Entry> ReadEntries(SetupKeyTable keys) {
    std::vector<Entry> read = {{"Document", "Title", false}, {"Page", "Page0", false}};
    for (const SetupKey* k : SetupFileReadOrder(keys)) {
        if (k->flags & (kFileWriteOnly | kQuiet | kQuietOwnSectionOnly | kForcedOnRead)) continue;
        read.push_back({k->section, k->key, k->value != SetupValue::Text});
    }
    return read;
}

size_t CountSections(SetupKeyTable keys) {
    std::vector<std::string> sections;
    for (const Entry& e : ReadEntries(keys))
        if (std::find(sections.begin(), sections.end(), e.section) == sections.end()) sections.push_back(e.section);
    return sections.size();
}

std::string Named(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size() && i < kNamedEntries; ++i) text += (i ? ", " : "") + names[i];
    if (names.size() > kNamedEntries) text += plat::CrtFormat(" and %zu more", names.size() - kNamedEntries);
    return text;
}

}  // namespace

std::vector<std::string> MissingSetupEntries(const char* path, const char* defaultsPath, SetupKeyTable keys) {
    std::vector<std::string> missing;
    for (const Entry& e : ReadEntries(keys)) {
        if (Holds(path, e.section, e.key, e.number) || Holds(defaultsPath, e.section, e.key, e.number))
            continue;
        missing.push_back(plat::CrtFormat("[%s] %s", e.section, e.key));
    }
    return missing;
}

std::optional<std::string> SetupFileGaps(const char* path, const char* defaultsPath, SetupKeyTable keys) {
    // A setup of any version holds every section the read takes entries from: one without some was cut short
    // or is of another kind, and the default setup must not stand in for what it lost.
    const std::vector<std::string> present = plat::ProfileSectionNames(path ? path : "");
    std::vector<std::string> absent;
    std::vector<std::string> notInFile;
    for (const Entry& e : ReadEntries(keys)) {
        const std::string section = plat::CrtFormat("[%s]", e.section);
        const bool there = std::any_of(present.begin(), present.end(), [&](const std::string& name) {
            return strcasecmp(name.c_str(), e.section) == 0;
        });
        if (!there && std::find(absent.begin(), absent.end(), section) == absent.end())
            absent.push_back(section);
        if (!Holds(path, e.section, e.key, e.number)) notInFile.push_back(section + " " + e.key);
    }
    // A file with none of them is no setup at all: the reader refuses it in its own words.
    if (absent.size() == CountSections(keys)) return std::nullopt;
    if (!absent.empty())
        return plat::CrtFormat("lacks the sections %s: %zu of the entries a setup holds are not in it (%s)",
                               Named(absent).c_str(), notInFile.size(), Named(notInFile).c_str());
    const std::vector<std::string> missing = MissingSetupEntries(path, defaultsPath, keys);
    if (missing.empty()) return std::nullopt;
    return plat::CrtFormat("lacks %zu of the entries a setup holds: %s", missing.size(),
                           Named(missing).c_str());
}

}  // namespace vrn32
