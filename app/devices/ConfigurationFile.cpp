/*
 * Builds a configuration in memory as ordered sections of key and value, then hands the whole text
 * to one write. The typed setters turn their value into text and go through Set, so the cut to the
 * readers' length and the replacing of repeated keys happen in one place. A failed write comes
 * back as a reason that fits into the not-saved message.
 */
#include "ConfigurationFile.h"

#include <strings.h>

#include <cerrno>
#include <cstring>

#include "IniReaders.h"
#include "plat/Home.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/SavePlan.h"

void ConfigurationText::Set(const std::string& section, const std::string& key, const std::string& value) {
    const std::string cut = value.substr(0, lumo32ini::kIniValueChars);
    // Names match without regard to case and keep their first spelling: setting Xmin to 1 and then
    // XMIN to 2 leaves the single line Xmin=2.
    for (Section& s : sections_) {
        if (strcasecmp(s.name.c_str(), section.c_str()) != 0) continue;
        for (auto& entry : s.keys) {
            if (strcasecmp(entry.first.c_str(), key.c_str()) == 0) {
                entry.second = cut;
                return;
            }
        }
        // A new key joins its existing section even when other sections were started since, so no
        // section appears twice.
        s.keys.emplace_back(key, cut);
        return;
    }
    sections_.push_back(Section{section, {{key, cut}}});
}

void ConfigurationText::SetInt(const std::string& section, const std::string& key, int value) {
    Set(section, key, std::to_string(value));
}

void ConfigurationText::SetFloat(const std::string& section, const std::string& key, float value) {
    // 0.1f is written as 0.1000000015.
    Set(section, key, plat::CrtFormat("%.10g", static_cast<double>(value)));
}

void ConfigurationText::SetFileName(const std::string& section, const std::string& key,
                                    const std::string& path) {
    Set(section, key, plat::HomeRelativeName(path));
}

std::string ConfigurationText::Text() const {
    std::string text;
    for (const Section& s : sections_) {
        text += "[" + s.name + "]\r\n";
        for (const auto& [key, value] : s.keys) text += key + "=" + value + "\r\n";
        text += "\r\n";
    }
    return text;
}

std::optional<std::string> WriteConfigurationText(const std::string& path, const ConfigurationText& text) {
    // Cleared first, so a failure that sets no error is not explained by an older one;
    // WriteFailureReason then gives its general wording.
    errno = 0;
    if (plat::SavePlan::WriteOne(plat::ResolvePath(path), text.Text())) return std::nullopt;
    return WriteFailureReason(errno);
}

std::string ConfigurationNotSavedMessage(const std::string& path, const std::string& reason) {
    return "The configuration could not be saved to " + plat::ResolvePath(path) + ": " + reason + ".";
}

std::string WriteFailureReason(int error) {
    return error ? std::strerror(error) : std::string("the file could not be written");
}

std::string ConfiguredFileName(const std::string& stored) {
    return plat::FromHomeRelativeName(stored);
}
