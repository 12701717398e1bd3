/*
 * Holds an INI file as a list of lines, each with its original text and line end, so Text gives
 * back untouched lines byte for byte. The constructor splits and classifies the text, and Reindex
 * builds two maps from lower-case names to line numbers for Find and the section lookups.
 * Inserting or erasing a line shifts those numbers, so SetValue, DeleteKey and DeleteSection
 * rebuild the maps once their changes are done. Where a section name occurs more than once, values
 * are read from the first.
 */
#include "ProfileDocument.h"

#include <unordered_set>

namespace plat {

namespace {

constexpr const char* kLineEnd = "\r\n";

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// A line never contains "\n", so the separator keeps section "ab" with key "c" apart from section
// "a" with key "bc".
std::string EntryKey(std::string_view section, std::string_view key) {
    return Lower(section) + '\n' + Lower(key);
}

std::string StripQuotes(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
}

}  // namespace

ProfileDocument::ProfileDocument(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) {
            lines_.push_back(Classify(std::string(text.substr(pos)), ""));
            break;
        }
        // "a=1\r\nb=2" gives "a=1" ending in CRLF and "b=2" with no line end. nl > pos keeps the
        // look back inside the current line.
        const bool crlf = nl > pos && text[nl - 1] == '\r';
        const size_t textEnd = crlf ? nl - 1 : nl;
        lines_.push_back(Classify(std::string(text.substr(pos, textEnd - pos)), crlf ? "\r\n" : "\n"));
        pos = nl + 1;
    }
    Reindex();
}

ProfileDocument::Line ProfileDocument::Classify(std::string text, std::string end) {
    Line line;
    line.text = std::move(text);
    line.end = std::move(end);
    std::string_view t = Trim(line.text);
    if (!t.empty() && t.front() == '[') {
        t.remove_prefix(1);
        line.kind = Kind::Section;
        line.name = Trim(t.substr(0, t.find(']')));
    } else if (!t.empty() && t.front() != ';') {
        // Only the first "=" splits, so "k = a=b" has the name "k" and the value "a=b". A line
        // with no name before it is not an entry, but its text is still kept.
        size_t eq = t.find('=');
        if (eq != std::string_view::npos && !Trim(t.substr(0, eq)).empty()) {
            line.kind = Kind::Entry;
            line.name = Trim(t.substr(0, eq));
            line.value = Trim(t.substr(eq + 1));
        }
    }
    return line;
}

void ProfileDocument::Reindex() {
    sectionIndex_.clear();
    entryIndex_.clear();
    // Entries above the first header or under a repeated one are not indexed: with "[a]", "x=1",
    // "[A]", "x=2", x is 1. emplace leaves an existing item alone, so the first of two equal keys
    // in a section wins too.
    bool inFirstOfName = false;
    std::string section;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        if (line.kind == Kind::Section) {
            section = line.name;
            inFirstOfName = sectionIndex_.emplace(Lower(section), i).second;
        } else if (line.kind == Kind::Entry && inFirstOfName) {
            entryIndex_.emplace(EntryKey(section, line.name), i);
        }
    }
}

std::string ProfileDocument::Text() const {
    std::string text;
    for (const Line& line : lines_) text += line.text + line.end;
    return text;
}

std::optional<std::string> ProfileDocument::Find(std::string_view section, std::string_view key) const {
    auto it = entryIndex_.find(EntryKey(section, key));
    if (it == entryIndex_.end()) return std::nullopt;
    return StripQuotes(lines_[it->second].value);
}

std::vector<std::string> ProfileDocument::SectionNames() const {
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    for (const Line& line : lines_) {
        if (line.kind == Kind::Section && !line.name.empty() && seen.insert(Lower(line.name)).second) {
            names.push_back(line.name);
        }
    }
    return names;
}

std::vector<std::string> ProfileDocument::KeyNames(std::string_view section) const {
    std::vector<std::string> names;
    auto header = FirstSection(section);
    if (!header) return names;
    std::unordered_set<std::string> seen;
    for (size_t i = *header + 1; i < SectionEnd(*header); ++i) {
        if (lines_[i].kind == Kind::Entry && seen.insert(Lower(lines_[i].name)).second) {
            names.push_back(lines_[i].name);
        }
    }
    return names;
}

std::optional<size_t> ProfileDocument::FirstSection(std::string_view section) const {
    auto it = sectionIndex_.find(Lower(section));
    if (it == sectionIndex_.end()) return std::nullopt;
    return it->second;
}

size_t ProfileDocument::SectionEnd(size_t header) const {
    size_t i = header + 1;
    while (i < lines_.size() && lines_[i].kind != Kind::Section) ++i;
    return i;
}

// Leaves the maps out of date, so the caller must run Reindex after its last Insert.
void ProfileDocument::Insert(size_t at, std::string text) {
    // The line before gets a line end if it was the last line of a file without one.
    if (at > 0 && lines_[at - 1].end.empty()) lines_[at - 1].end = kLineEnd;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), Classify(std::move(text), kLineEnd));
}

bool ProfileDocument::SetValue(std::string_view section, std::string_view key, std::string_view value) {
    if (auto it = entryIndex_.find(EntryKey(section, key)); it != entryIndex_.end()) {
        Line& line = lines_[it->second];
        // Compared with the text as stored, quotes included, so x in place of "x" counts as a
        // change.
        if (line.value == value) return false;
        // The key keeps the spelling the file gave it.
        line = Classify(line.name + "=" + std::string(value), kLineEnd);
    } else if (auto header = FirstSection(section)) {
        size_t at = *header + 1;
        // The new line goes after the last line with text, which leaves the blank lines before the
        // next header where they belong. With the header at 0, an entry at 1 and a blank line at
        // 2, it goes in at 2.
        for (size_t i = at; i < SectionEnd(*header); ++i) {
            if (!Trim(lines_[i].text).empty()) at = i + 1;
        }
        Insert(at, std::string(key) + "=" + std::string(value));
    } else {
        if (!lines_.empty() && !Trim(lines_.back().text).empty()) Insert(lines_.size(), "");
        Insert(lines_.size(), "[" + std::string(section) + "]");
        Insert(lines_.size(), std::string(key) + "=" + std::string(value));
    }
    Reindex();
    return true;
}

bool ProfileDocument::DeleteKey(std::string_view section, std::string_view key) {
    auto header = FirstSection(section);
    if (!header) return false;
    const std::string wanted = Lower(key);
    bool changed = false;
    // Going backwards, an erase moves only lines already visited. Repeated keys go as well, or the
    // next one would be found in place of the deleted.
    for (size_t i = SectionEnd(*header); i-- > *header + 1;) {
        if (lines_[i].kind == Kind::Entry && Lower(lines_[i].name) == wanted) {
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
            changed = true;
        }
    }
    if (changed) Reindex();
    return changed;
}

bool ProfileDocument::DeleteSection(std::string_view section) {
    const std::string wanted = Lower(section);
    bool changed = false;
    // Each section of the name goes, or a later one would become the first and be read. After an
    // erase the next line stands at i, so i stays.
    for (size_t i = 0; i < lines_.size();) {
        if (lines_[i].kind == Kind::Section && Lower(lines_[i].name) == wanted) {
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i),
                         lines_.begin() + static_cast<std::ptrdiff_t>(SectionEnd(i)));
            changed = true;
        } else {
            ++i;
        }
    }
    if (changed) Reindex();
    return changed;
}

}  // namespace plat
