/*
 * Converts between the text of a registry store and a Hive, a sorted container from folded key
 * path to key. ParseHive reads line by line: a bracketed line selects the current key, creating
 * missing ancestors, and the value lines after it go to that key. FormatHive writes the hive back
 * in sorted order under a fixed header. Lines that ParseHive skips, comments included, are not
 * kept, so they vanish at the next save. Lookups compare names through Fold, while the names as
 * written are stored beside them.
 */
#include "RegistryHive.h"

#include <cctype>
#include <cstdio>

#include "plat/Registry.h"

// Text form, one item a line:
//   [SYSTEM\CurrentControlSet\Services\VarnelDrv]
//   "DeviceCount"=dword:00000003
//   "SerialNo"=sz:"A1234\x00"
//   "ImagePath"=expand_sz:"\\??\\C:\\vrn32\\VarnelDrv.sys\x00"
//   "Table"=hex:01,02,ff            (REG_BINARY)   "Odd"=hex(7):41,00   (any other type or size)
// Quoted texts escape '\' and '"' with a backslash and every byte outside 0x20..0x7e as \xHH, so the bytes
// given are the bytes stored, terminator or not.

namespace plat::registry {

namespace {

// Applies to one component of a path, not to the whole path.
constexpr size_t kMaxKeyNameLength = 255;
constexpr char kHexDigits[] = "0123456789abcdef";

// Line breaks become \x0a, so a value cannot spill over its line, which ParseHive relies on when
// it splits the text at '\n'.
void AppendQuoted(std::string& out, std::string_view bytes) {
    out += '"';
    for (unsigned char c : bytes) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c <= 0x7e) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 15];
        }
    }
    out += '"';
}

void AppendHexBytes(std::string& out, std::string_view bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ',';
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        out += kHexDigits[c >> 4];
        out += kHexDigits[c & 15];
    }
}

// Returns -1 for anything that is not a hex digit; callers test for it before they use the result.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a quoted text at pos; on success pos is just past the closing quote.
bool ReadQuoted(std::string_view line, size_t& pos, std::string* out) {
    if (pos >= line.size() || line[pos] != '"') return false;
    ++pos;
    out->clear();
    while (pos < line.size()) {
        char c = line[pos++];
        if (c == '"') return true;
        if (c != '\\') {
            out->push_back(c);
            continue;
        }
        if (pos >= line.size()) return false;
        char e = line[pos++];
        if (e == '\\' || e == '"') {
            out->push_back(e);
        } else if (e == 'x' && pos + 1 < line.size() && HexValue(line[pos]) >= 0 &&
                   HexValue(line[pos + 1]) >= 0) {
            out->push_back(static_cast<char>(HexValue(line[pos]) * 16 + HexValue(line[pos + 1])));
            pos += 2;
        } else {
            return false;
        }
    }
    return false;
}

bool ReadHexBytes(std::string_view text, std::string* out) {
    out->clear();
    // Empty text is a value of zero bytes, not an error.
    if (text.empty()) return true;
    size_t pos = 0;
    while (true) {
        if (pos + 2 > text.size()) return false;
        int hi = HexValue(text[pos]);
        int lo = HexValue(text[pos + 1]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(static_cast<char>(hi * 16 + lo));
        pos += 2;
        // The text may end only after a full pair, so "01,02" is read as two bytes while "01,"
        // fails: the comma promises another pair.
        if (pos == text.size()) return true;
        if (text[pos] != ',') return false;
        ++pos;
    }
}

// A trailing '\r' is removed as well, so a store with Windows line ends reads the same.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool ParseValueLine(std::string_view line, StoredValue* value) {
    size_t pos = 0;
    if (!ReadQuoted(line, pos, &value->name)) return false;
    if (pos >= line.size() || line[pos] != '=') return false;
    ++pos;
    // The search starts after the quoted name and stops at the first colon, so colons in the name
    // or in the data, as in a drive path, do no harm.
    size_t colon = line.find(':', pos);
    if (colon == std::string_view::npos) return false;
    std::string_view kind = line.substr(pos, colon - pos);
    std::string_view payload = line.substr(colon + 1);
    if (kind == "dword") {
        // At most eight digits, so the sum below cannot overflow 32 bits.
        if (payload.empty() || payload.size() > 8) return false;
        uint32_t v = 0;
        for (char c : payload) {
            int h = HexValue(c);
            if (h < 0) return false;
            v = v * 16 + static_cast<uint32_t>(h);
        }
        value->type = REG_DWORD;
        value->data.assign(4, '\0');
        // Stored low byte first whatever the machine: dword:00000003 becomes the bytes 03 00 00
        // 00.
        for (int i = 0; i < 4; ++i) value->data[i] = static_cast<char>((v >> (8 * i)) & 0xff);
        return true;
    }
    if (kind == "sz" || kind == "expand_sz") {
        size_t p = 0;
        // Anything after the closing quote makes the line invalid.
        if (!ReadQuoted(payload, p, &value->data) || p != payload.size()) return false;
        value->type = kind == "sz" ? REG_SZ : REG_EXPAND_SZ;
        return true;
    }
    DWORD type = REG_BINARY;
    if (kind.starts_with("hex(") && kind.size() > 5 && kind.back() == ')') {
        // Drops the four characters "hex(" and the final ")": "hex(7)" has 6 characters, so one is
        // left, "7".
        std::string_view digits = kind.substr(4, kind.size() - 5);
        uint64_t t = 0;
        for (char c : digits) {
            // The type is decimal. Ten digits are enough for the largest 32-bit number, and with
            // that limit t cannot overflow before the range check below.
            if (c < '0' || c > '9' || digits.size() > 10) return false;
            t = t * 10 + static_cast<uint64_t>(c - '0');
        }
        if (t > 0xffffffffu) return false;
        type = static_cast<DWORD>(t);
    } else if (kind != "hex") {
        return false;
    }
    if (!ReadHexBytes(payload, &value->data)) return false;
    value->type = type;
    return true;
}

// Adds the key and every missing ancestor; returns the key.
StoredKey* AddKeyPath(Hive& hive, const std::vector<std::string>& components) {
    StoredKey* key = &hive[""];
    std::string folded;
    for (const std::string& component : components) {
        std::string parentPath = key->path;
        if (!folded.empty()) folded += '\\';
        folded += Fold(component);
        // An entry that exists already is left alone, so the first spelling of a key stays in
        // force.
        auto [it, inserted] = hive.try_emplace(folded);
        if (inserted) it->second.path = parentPath.empty() ? component : parentPath + "\\" + component;
        key = &it->second;
    }
    return key;
}

}  // namespace

StoredValue* StoredKey::FindValue(std::string_view name) {
    // The default value has the empty name and is found like the others.
    std::string folded = Fold(name);
    for (StoredValue& v : values) {
        if (Fold(v.name) == folded) return &v;
    }
    return nullptr;
}

std::string Fold(std::string_view text) {
    std::string out(text);
    // Works byte by byte and keeps the length. The cast to unsigned char is needed because
    // std::tolower is undefined for negative values other than EOF.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool SplitKeyPath(std::string_view path, std::vector<std::string>* components) {
    components->clear();
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        // Empty parts are skipped, so leading, trailing and doubled backslashes do not count:
        // "\A\\B\" gives "A" and "B". An empty path succeeds with no components and means the key
        // itself.
        if (!part.empty()) {
            if (part.size() > kMaxKeyNameLength) return false;
            for (unsigned char c : part) {
                // Control characters are refused because key paths are written without escapes,
                // and a line break in one would split its header line.
                if (c < 0x20 || c == 0x7f) return false;
            }
            components->emplace_back(part);
        }
        start = end + 1;
    }
    return true;
}

Hive ParseHive(std::string_view text) {
    Hive hive;
    // Creates the root entry, so it is present even for empty text.
    hive[""];
    StoredKey* current = nullptr;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = Trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            // Cleared first, so that after a malformed header the values below it are skipped and
            // not added to the previous key.
            current = nullptr;
            std::vector<std::string> components;
            if (line.back() == ']' && line.size() >= 2 &&
                SplitKeyPath(line.substr(1, line.size() - 2), &components)) {
                current = AddKeyPath(hive, components);
            }
            continue;
        }
        StoredValue value;
        if (!current || !ParseValueLine(line, &value)) continue;
        // When a name is repeated within a key the last line wins, in the place of the first.
        if (StoredValue* existing = current->FindValue(value.name)) {
            *existing = std::move(value);
        } else {
            current->values.push_back(std::move(value));
        }
    }
    return hive;
}

std::string FormatHive(const Hive& hive, std::string_view rootName) {
    std::string out = "; Lumo registry store: ";
    out += rootName;
    out += "\n; [key path], then one value a line: \"name\"=dword:|sz:|expand_sz:|hex:|hex(type):data\n";
    // The root comes first, as its folded path is empty, and is written as "[]", which parses back
    // to the root.
    for (const auto& [folded, key] : hive) {
        out += "\n[";
        out += key.path;
        out += "]\n";
        for (const StoredValue& v : key.values) {
            AppendQuoted(out, v.name);
            out += '=';
            // A REG_DWORD of another length cannot be written as a number and falls through to the
            // hex(type) form, which keeps its bytes exactly.
            if (v.type == REG_DWORD && v.data.size() == 4) {
                uint32_t d = 0;
                // Takes the highest byte first, the reverse of ParseValueLine: 03 00 00 00 becomes
                // dword:00000003.
                for (int i = 3; i >= 0; --i) d = d << 8 | static_cast<unsigned char>(v.data[i]);
                char buf[16];
                std::snprintf(buf, sizeof buf, "dword:%08x", d);
                out += buf;
            } else if (v.type == REG_SZ || v.type == REG_EXPAND_SZ) {
                out += v.type == REG_SZ ? "sz:" : "expand_sz:";
                AppendQuoted(out, v.data);
            } else {
                if (v.type == REG_BINARY) {
                    out += "hex:";
                } else {
                    out += "hex(" + std::to_string(v.type) + "):";
                }
                AppendHexBytes(out, v.data);
            }
            out += '\n';
        }
    }
    return out;
}

}  // namespace plat::registry
