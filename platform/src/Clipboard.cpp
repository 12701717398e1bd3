/*
 * Keeps one process-wide clipboard of byte blocks keyed by format number, mirrored to a backend
 * when one is installed. Opening makes the calling thread the holder and fetches the backend's
 * blocks; emptying, setting and getting then work for that thread alone, and closing publishes the
 * blocks if they were changed. One mutex guards the store, and the backend is called outside it.
 */
#include "plat/Clipboard.h"

#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace plat {

namespace {

// Ids are handed out in order of registration: the first name gets 0xC000, the second 0xC001.
constexpr UINT kFirstRegisteredFormat = 0xC000;

struct ClipboardStore {
    std::mutex mutex;
    std::map<std::string, UINT> formatIds;  // by folded name
    std::map<UINT, std::vector<uint8_t>> blocks;
    bool open = false;
    // Cleared on opening and set by emptying or storing; closing publishes only when it is set.
    bool changed = false;
    // Has a meaning only while open is true.
    std::thread::id holder;
    ClipboardBackend* backend = nullptr;
};

ClipboardStore& Store() {
    static ClipboardStore store;
    return store;
}

// Folds ASCII letters only, whatever the locale, so names that differ just in case share an id.
std::string Folded(const char* name) {
    std::string s = name;
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

bool HeldHere(const ClipboardStore& s) {
    return s.open && s.holder == std::this_thread::get_id();
}

}  // namespace

UINT RegisterClipboardFormat(const char* name) {
    if (!name || !*name) return 0;
    ClipboardStore& s = Store();
    std::lock_guard lock(s.mutex);
    // emplace leaves an existing entry alone, so a known name keeps its id. Names are not removed,
    // so the map's size is the next free offset.
    auto [it, added] =
        s.formatIds.emplace(Folded(name), kFirstRegisteredFormat + static_cast<UINT>(s.formatIds.size()));
    return it->second;
}

ClipboardBackend* SetClipboardBackend(ClipboardBackend* backend) {
    ClipboardStore& s = Store();
    std::lock_guard lock(s.mutex);
    ClipboardBackend* previous = s.backend;
    s.backend = backend;
    return previous;
}

BOOL OpenClipboard(void* /*owner*/) {
    ClipboardStore& s = Store();
    ClipboardBackend* backend = nullptr;
    {
        std::lock_guard lock(s.mutex);
        // Opens do not nest: a second one fails even on the holding thread.
        if (s.open) return 0;
        s.open = true;
        s.changed = false;
        s.holder = std::this_thread::get_id();
        backend = s.backend;
    }
    // The system's blocks replace the store's: another program may have copied since.
    if (backend) {
        // When the backend returns nothing, the blocks already in the store stay.
        if (std::optional<std::vector<ClipboardBlock>> fetched = backend->Fetch()) {
            std::lock_guard lock(s.mutex);
            s.blocks.clear();
            for (ClipboardBlock& block : *fetched) {
                UINT format = block.format;
                // A name outranks the number that came with the block: it is mapped to this
                // store's own id, and registered if new.
                if (!block.name.empty()) {
                    auto [it, added] = s.formatIds.emplace(
                        Folded(block.name.c_str()), kFirstRegisteredFormat + static_cast<UINT>(s.formatIds.size()));
                    format = it->second;
                }
                if (format != 0) s.blocks[format] = std::move(block.data);
            }
        }
    }
    return 1;
}

BOOL CloseClipboard() {
    ClipboardStore& s = Store();
    std::vector<ClipboardBlock> blocks;
    ClipboardBackend* backend = nullptr;
    {
        std::lock_guard lock(s.mutex);
        if (!HeldHere(s)) return 0;
        s.open = false;
        // A holder that only read publishes nothing.
        if (!s.changed || !s.backend) return 1;
        backend = s.backend;
        for (const auto& [format, data] : s.blocks) {
            ClipboardBlock block{format, {}, data};
            // The name found is the folded one; a format without a registered name goes out with
            // an empty name.
            for (const auto& [name, id] : s.formatIds)
                if (id == format) block.name = name;
            blocks.push_back(std::move(block));
        }
    }
    backend->Publish(blocks);
    return 1;
}

BOOL EmptyClipboard() {
    ClipboardStore& s = Store();
    std::lock_guard lock(s.mutex);
    if (!HeldHere(s)) return 0;
    s.blocks.clear();
    s.changed = true;
    return 1;
}

BOOL SetClipboardData(UINT format, std::vector<uint8_t> data) {
    ClipboardStore& s = Store();
    std::lock_guard lock(s.mutex);
    if (!HeldHere(s) || format == 0) return 0;
    s.blocks[format] = std::move(data);
    s.changed = true;
    return 1;
}

std::optional<std::vector<uint8_t>> GetClipboardData(UINT format) {
    ClipboardStore& s = Store();
    std::lock_guard lock(s.mutex);
    if (!HeldHere(s)) return std::nullopt;
    auto it = s.blocks.find(format);
    if (it == s.blocks.end()) return std::nullopt;
    // The caller gets a copy, which stays valid after the clipboard is closed.
    return it->second;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    ClipboardStore& s = Store();
    std::lock_guard lock(s.mutex);
    // Needs no open clipboard, and reports what the store has held since the last fetch or change.
    return s.blocks.count(format) != 0;
}

}  // namespace plat
