/*
 * Serves a Windows-style registry API from one text file per root. A handle points to a
 * RegKeyObject, which holds a path and no stored data, so a key deleted elsewhere is noticed at
 * the next use of its handle. Calls that touch the store take StoreMutex, check the handle, then
 * open a HiveSession, which locks the root's file and parses it; changes are made on that parsed
 * copy and reach the disk through Save(). The mutex is taken before the file lock throughout.
 * Creating a key and setting a value first ask a fault hook, with no lock held.
 */
#include "plat/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "RegistryHive.h"
#include "plat/Home.h"

namespace plat {

enum class RegistryRoot { LocalMachine, CurrentUser };

// What an HKEY points to. It names a key by root and path only, so it stays usable across sessions
// while the hive itself is reloaded for each operation.
struct RegKeyObject {
    RegistryRoot root;
    std::string folded;   // key path below the root, folded
    std::string display;  // the same path as stored when the key was opened
    // Recorded when the handle is made and tested by later calls, such as KEY_QUERY_VALUE in
    // RegQueryValueEx; opening a key does not check it against anything.
    DWORD access;
    // True only for the two static root objects, which are never listed in OpenKeys() and never
    // deleted.
    bool predefined;
};

namespace {

// The addresses of these two objects are the public root handles. Their empty path matches the
// entry with the empty name that ParseHive puts in every hive.
RegKeyObject localMachineKey{RegistryRoot::LocalMachine, "", "", KEY_ALL_ACCESS, true};
RegKeyObject currentUserKey{RegistryRoot::CurrentUser, "", "", KEY_ALL_ACCESS, true};

using registry::Fold;
using registry::Hive;
using registry::StoredKey;
using registry::StoredValue;

// One process-wide lock beside the file lock: flock is per open file, so threads of one process must not
// share a held lock.
std::mutex& StoreMutex() {
    static std::mutex m;
    return m;
}

// Handles given out by NewHandle and not yet closed. Read and change it only with StoreMutex held.
std::unordered_set<const RegKeyObject*>& OpenKeys() {
    static std::unordered_set<const RegKeyObject*> keys;
    return keys;
}

std::mutex& HookMutex() {
    static std::mutex m;
    return m;
}

RegistryFaultHook& Hook() {
    static RegistryFaultHook hook;
    return hook;
}

// The hook is copied under its mutex and called after the mutex is released, so a hook may itself
// call SetRegistryFaultHook without deadlock. An empty hook means no fault.
bool FaultInjected(const std::string& keyPath, const std::string& valueName) {
    RegistryFaultHook hook;
    {
        std::lock_guard lock(HookMutex());
        hook = Hook();
    }
    return hook && hook(keyPath, valueName);
}

// The stem names both the lock file and the store file, so work on one root does not wait for
// another process that holds the other root.
const char* RootFileStem(RegistryRoot root) {
    return root == RegistryRoot::LocalMachine ? "HKLM" : "HKCU";
}
const char* RootName(RegistryRoot root) {
    return root == RegistryRoot::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

// Holds the file lock of one root for the length of one operation; the hive is read anew under it so a
// change made by another process is never overwritten.
class HiveSession {
  public:
    HiveSession(RegistryRoot root, bool exclusive) : root_(root) {
        folder_ = HomePath("registry");
        // The result is ignored because the folder normally exists already; if it could not be
        // made, opening the lock file below fails and reports it.
        mkdir(folder_.c_str(), 0755);
        // The lock sits on a file of its own because Save() renames a new file over the store: a
        // lock on the store would stay with the replaced file, and the next process would lock a
        // different one.
        std::string lockPath = folder_ + "/" + RootFileStem(root) + ".lock";
        // O_CLOEXEC matters for more than tidiness: flock belongs to the open file, so a child
        // program that inherited the descriptor would keep the lock after this process closed its
        // own.
        lockFd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lockFd_ < 0) {
            // A store on a read-only data root is still read: a shared lock needs no write access, and
            // without a lock file the read still sees one whole store, since a write renames a new one in.
            const bool readOnly = errno == EROFS || errno == EACCES || errno == EPERM;
            // Returning here leaves loaded_ false, which callers see through ok(). A writer never
            // goes on without its lock.
            if (exclusive || !readOnly) return;
            lockFd_ = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
            if (lockFd_ < 0) {
                loaded_ = Load();
                return;
            }
        }
        int rc;
        do {
            // Waits until the lock is free; a signal that interrupts the wait only starts it
            // again.
            rc = flock(lockFd_, exclusive ? LOCK_EX : LOCK_SH);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) return;
        loaded_ = Load();
    }
    ~HiveSession() {
        if (lockFd_ >= 0) close(lockFd_);  // releases the lock
    }
    HiveSession(const HiveSession&) = delete;
    HiveSession& operator=(const HiveSession&) = delete;

    // Must be checked before hive() is used: after a failed lock or read the hive is empty,
    // lacking even its root entry, and saving it would drop the stored keys.
    bool ok() const { return loaded_; }
    Hive& hive() { return hive_; }

    // Durable write: temporary file, data synced, renamed over the store. A crash keeps either the old
    // file or the new one whole; the folder is not synced, which only risks the last change.
    bool Save() {
        std::string text = registry::FormatHive(hive_, RootName(root_));
        // The temporary file is made in the store's own folder, since rename replaces a file in
        // one step only within one file system.
        std::string tempPath = FilePath() + ".XXXXXX";
        int fd = mkstemp(tempPath.data());
        if (fd < 0) return false;
        // mkstemp creates the file readable by its owner alone; the mode is widened so that the
        // renamed store can be read by other users as before.
        bool ok = fchmod(fd, 0644) == 0;
        size_t done = 0;
        while (ok && done < text.size()) {
            // write may take fewer bytes than asked, so the loop goes on from done until the whole
            // text is out.
            ssize_t n = write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                ok = false;
            else
                done += static_cast<size_t>(n);
        }
        ok = ok && fdatasync(fd) == 0;
        // close stands on the left of && so that the descriptor is closed even when an earlier
        // step failed.
        ok = close(fd) == 0 && ok;
        ok = ok && rename(tempPath.c_str(), FilePath().c_str()) == 0;
        if (!ok) {
            unlink(tempPath.c_str());
            return false;
        }
        return true;
    }

  private:
    std::string FilePath() const { return folder_ + "/" + RootFileStem(root_) + ".txt"; }

    bool Load() {
        int fd = open(FilePath().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno != ENOENT) return false;  // unreadable: never treat as empty, a write would wipe it
            // No store yet counts as an empty registry. Parsing empty text still yields the root
            // entry, which RegCreateKeyEx needs as the parent of the first key.
            hive_ = registry::ParseHive("");
            return true;
        }
        std::string text;
        char buffer[65536];
        while (true) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                close(fd);
                return false;
            }
            if (n == 0) break;
            text.append(buffer, static_cast<size_t>(n));
        }
        close(fd);
        hive_ = registry::ParseHive(text);
        return true;
    }

    RegistryRoot root_;
    std::string folder_;
    int lockFd_ = -1;
    bool loaded_ = false;
    Hive hive_;
};

bool IsPredefined(HKEY key) {
    return key == &localMachineKey || key == &currentUserKey;
}

// Checked by address only, so a stale or foreign handle is refused without being touched.
bool IsValid(HKEY key) {
    return IsPredefined(key) || OpenKeys().count(key) != 0;
}

std::string JoinFolded(const std::string& base, const std::vector<std::string>& components) {
    std::string out = base;
    for (const std::string& c : components) {
        if (!out.empty()) out += '\\';
        out += Fold(c);
    }
    return out;
}

std::string JoinDisplay(const std::string& base, const std::vector<std::string>& components) {
    std::string out = base;
    for (const std::string& c : components) {
        if (!out.empty()) out += '\\';
        out += c;
    }
    return out;
}

// Needs StoreMutex held. Only the root is taken from the parent; the path comes from the stored
// key, so display shows the spelling in the store and not the one the caller typed. The handle
// lives until RegCloseKey.
HKEY NewHandle(const RegKeyObject& parent, const StoredKey& key, DWORD access) {
    auto* handle = new RegKeyObject{parent.root, Fold(key.path), key.path, access, false};
    OpenKeys().insert(handle);
    return handle;
}

// A value name or nothing: the default value has the empty name.
std::string_view NameOf(const char* valueName) {
    return valueName ? valueName : "";
}

bool IsDescendant(const std::string& folded, const std::string& ancestor) {
    if (ancestor.empty()) return !folded.empty();
    return folded.size() > ancestor.size() && folded.compare(0, ancestor.size(), ancestor) == 0 &&
           folded[ancestor.size()] == '\\';
}

// Immediate subkeys of a key, in the order the store keeps them (sorted by folded name).
std::vector<const StoredKey*> Children(const Hive& hive, const std::string& folded) {
    std::vector<const StoredKey*> out;
    std::string prefix = folded.empty() ? "" : folded + "\\";
    for (auto it = hive.lower_bound(prefix); it != hive.end(); ++it) {
        if (it->first.compare(0, prefix.size(), prefix) != 0) break;
        if (it->first.size() == prefix.size()) continue;  // the root itself when prefix is empty
        if (it->first.find('\\', prefix.size()) == std::string::npos) out.push_back(&it->second);
    }
    return out;
}

void EraseTree(Hive& hive, const std::string& folded, bool keepTop) {
    // The whole hive is scanned because a key and its descendants need not be adjacent: "soft1"
    // sorts between "soft" and "soft\app", as '1' comes before the backslash.
    for (auto it = hive.begin(); it != hive.end();) {
        if (IsDescendant(it->first, folded) || (!keepTop && it->first == folded)) {
            it = hive.erase(it);
        } else {
            ++it;
        }
    }
}

// Copies a value's bytes out with the query's buffer rules.
LONG CopyData(const StoredValue& value, DWORD* type, void* data, DWORD* size) {
    // The type is reported even when the buffer turns out too small.
    if (type) *type = value.type;
    DWORD needed = static_cast<DWORD>(value.data.size());
    // A null data pointer asks for the size alone. Only in that case may size be null, and the
    // callers check this before they get here.
    if (!data) {
        if (size) *size = needed;
        return ERROR_SUCCESS;
    }
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (needed) std::memcpy(data, value.data.data(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

// Copies a name into a caller buffer of nameSize characters (terminator included).
LONG CopyName(const std::string& name, char* buffer, DWORD* nameSize) {
    if (!buffer || !nameSize) return ERROR_INVALID_PARAMETER;
    // On input the size counts the terminator, on output it does not: "Mode" needs a size of at
    // least 5 and returns 4. When the buffer is too small the size is left as it was.
    if (name.size() + 1 > *nameSize) return ERROR_MORE_DATA;
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    *nameSize = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

}  // namespace

HKEY const HKEY_LOCAL_MACHINE = &localMachineKey;
HKEY const HKEY_CURRENT_USER = &currentUserKey;

LONG RegOpenKeyEx(HKEY root, const char* subKey, DWORD /*options*/, DWORD access, HKEY* result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(StoreMutex());
    if (!IsValid(root)) return ERROR_INVALID_HANDLE;
    std::vector<std::string> components;
    // A null or empty subkey gives no components, so the lookup finds the parent key again and the
    // caller gets a second, independent handle to it.
    if (!registry::SplitKeyPath(NameOf(subKey), &components)) return ERROR_FILE_NOT_FOUND;
    HiveSession session(root->root, false);
    if (!session.ok()) return ERROR_ACCESS_DENIED;
    auto it = session.hive().find(JoinFolded(root->folded, components));
    if (it == session.hive().end()) return ERROR_FILE_NOT_FOUND;
    *result = NewHandle(*root, it->second, access);
    return ERROR_SUCCESS;
}

LONG RegCreateKeyEx(HKEY root, const char* subKey, DWORD /*options*/, DWORD access, HKEY* result,
                    DWORD* disposition) {
    if (!result || !subKey) return ERROR_INVALID_PARAMETER;
    std::vector<std::string> components;
    if (!registry::SplitKeyPath(subKey, &components)) return ERROR_INVALID_PARAMETER;
    std::string display;
    {
        std::lock_guard lock(StoreMutex());
        if (!IsValid(root)) return ERROR_INVALID_HANDLE;
        display = JoinDisplay(root->display, components);
    }
    // The hook is test code and may use the registry itself, so it runs outside the lock.
    if (FaultInjected(display, "")) return ERROR_WRITE_FAULT;

    std::lock_guard lock(StoreMutex());
    // The lock was released for the hook, so the handle may have been closed meanwhile and has to
    // be checked again.
    if (!IsValid(root)) return ERROR_INVALID_HANDLE;
    HiveSession session(root->root, true);
    if (!session.ok()) return ERROR_ACCESS_DENIED;
    Hive& hive = session.hive();
    auto parentIt = hive.find(root->folded);
    if (parentIt == hive.end()) return ERROR_KEY_DELETED;
    StoredKey* key = &parentIt->second;
    std::string folded = root->folded;
    bool created = false;
    for (const std::string& component : components) {
        if (!folded.empty()) folded += '\\';
        folded += Fold(component);
        auto it = hive.find(folded);
        if (it == hive.end()) {
            // The right to create subkeys is tested at the first missing level only, so opening an
            // existing path does not need it. Root handles are exempt.
            if (!created && !root->predefined && !(root->access & KEY_CREATE_SUB_KEY))
                return ERROR_ACCESS_DENIED;
            // The stored spelling of the parent is kept; only the new component takes the caller's
            // spelling.
            std::string path = key->path.empty() ? component : key->path + "\\" + component;
            it = hive.emplace(folded, StoredKey{path, {}}).first;
            created = true;
        }
        key = &it->second;
    }
    // Saving comes before the handle is made, so a failed write leaves no handle behind. If the
    // whole path existed, nothing is written.
    if (created && !session.Save()) return ERROR_WRITE_FAULT;
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = NewHandle(*root, *key, access);
    return ERROR_SUCCESS;
}

LONG RegQueryValueEx(HKEY key, const char* valueName, DWORD* type, void* data, DWORD* size) {
    if (data && !size) return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(StoreMutex());
    if (!IsValid(key)) return ERROR_INVALID_HANDLE;
    if (!(key->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    HiveSession session(key->root, false);
    if (!session.ok()) return ERROR_ACCESS_DENIED;
    auto it = session.hive().find(key->folded);
    // The handle is still good but its key has gone from the store, perhaps through another
    // process.
    if (it == session.hive().end()) return ERROR_KEY_DELETED;
    const StoredValue* value = it->second.FindValue(NameOf(valueName));
    if (!value) return ERROR_FILE_NOT_FOUND;
    return CopyData(*value, type, data, size);
}

LONG RegSetValueEx(HKEY key, const char* valueName, DWORD type, const void* data, DWORD size) {
    if (!data && size) return ERROR_INVALID_PARAMETER;
    std::string display;
    {
        std::lock_guard lock(StoreMutex());
        if (!IsValid(key)) return ERROR_INVALID_HANDLE;
        if (!(key->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
        display = key->display;
    }
    if (FaultInjected(display, std::string(NameOf(valueName)))) return ERROR_WRITE_FAULT;

    std::lock_guard lock(StoreMutex());
    if (!IsValid(key)) return ERROR_INVALID_HANDLE;
    HiveSession session(key->root, true);
    if (!session.ok()) return ERROR_ACCESS_DENIED;
    auto it = session.hive().find(key->folded);
    if (it == session.hive().end()) return ERROR_KEY_DELETED;
    std::string bytes(static_cast<const char*>(data), size);
    if (StoredValue* existing = it->second.FindValue(NameOf(valueName))) {
        // Setting what is already stored skips the write altogether.
        if (existing->type == type && existing->data == bytes) return ERROR_SUCCESS;
        // Only type and data change; the name keeps the spelling it was first stored with.
        existing->type = type;
        existing->data = std::move(bytes);
    } else {
        it->second.values.push_back(StoredValue{std::string(NameOf(valueName)), type, std::move(bytes)});
    }
    return session.Save() ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

LONG RegDeleteValue(HKEY key, const char* valueName) {
    std::lock_guard lock(StoreMutex());
    if (!IsValid(key)) return ERROR_INVALID_HANDLE;
    if (!(key->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    HiveSession session(key->root, true);
    if (!session.ok()) return ERROR_ACCESS_DENIED;
    auto it = session.hive().find(key->folded);
    if (it == session.hive().end()) return ERROR_KEY_DELETED;
    auto& values = it->second.values;
    std::string folded = Fold(NameOf(valueName));
    for (auto v = values.begin(); v != values.end(); ++v) {
        if (Fold(v->name) == folded) {
            values.erase(v);
            return session.Save() ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
        }
    }
    return ERROR_FILE_NOT_FOUND;
}

LONG RegDeleteKey(HKEY key, const char* subKey) {
    if (!subKey) return ERROR_INVALID_PARAMETER;
    std::vector<std::string> components;
    if (!registry::SplitKeyPath(subKey, &components)) return ERROR_FILE_NOT_FOUND;
    std::lock_guard lock(StoreMutex());
    if (!IsValid(key)) return ERROR_INVALID_HANDLE;
    std::string target = JoinFolded(key->folded, components);
    if (target.empty()) return ERROR_ACCESS_DENIED;  // a root cannot be deleted
    HiveSession session(key->root, true);
    if (!session.ok()) return ERROR_ACCESS_DENIED;
    Hive& hive = session.hive();
    if (hive.find(target) == hive.end()) return ERROR_FILE_NOT_FOUND;
    // A key that has subkeys is refused; RegDeleteTree removes those. The key's own values go with
    // it.
    if (!Children(hive, target).empty()) return ERROR_ACCESS_DENIED;
    hive.erase(target);
    return session.Save() ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

LONG RegDeleteTree(HKEY key, const char* subKey) {
    std::vector<std::string> components;
    if (!registry::SplitKeyPath(NameOf(subKey), &components)) return ERROR_FILE_NOT_FOUND;
    std::lock_guard lock(StoreMutex());
    if (!IsValid(key)) return ERROR_INVALID_HANDLE;
    std::string target = JoinFolded(key->folded, components);
    HiveSession session(key->root, true);
    if (!session.ok()) return ERROR_ACCESS_DENIED;
    Hive& hive = session.hive();
    auto it = hive.find(target);
    if (it == hive.end()) return ERROR_FILE_NOT_FOUND;
    // Without a subkey the key itself stays and loses its values and subkeys; a root always stays.
    bool keepTop = components.empty();
    // EraseTree spares the top entry in this case, so its values have to be cleared separately.
    if (keepTop) it->second.values.clear();
    EraseTree(hive, target, keepTop);
    return session.Save() ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameSize) {
    std::lock_guard lock(StoreMutex());
    if (!IsValid(key)) return ERROR_INVALID_HANDLE;
    if (!(key->access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
    HiveSession session(key->root, false);
    if (!session.ok()) return ERROR_ACCESS_DENIED;
    if (session.hive().find(key->folded) == session.hive().end()) return ERROR_KEY_DELETED;
    // The index counts within a hive read anew for this call, so deleting subkeys shifts it: once
    // subkey 0 is gone, the former subkey 1 answers to 0.
    std::vector<const StoredKey*> children = Children(session.hive(), key->folded);
    if (index >= children.size()) return ERROR_NO_MORE_ITEMS;
    const std::string& path = children[index]->path;
    size_t slash = path.rfind('\\');
    return CopyName(slash == std::string::npos ? path : path.substr(slash + 1), name, nameSize);
}

LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* type, void* data,
                  DWORD* dataSize) {
    if (data && !dataSize) return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(StoreMutex());
    if (!IsValid(key)) return ERROR_INVALID_HANDLE;
    if (!(key->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    HiveSession session(key->root, false);
    if (!session.ok()) return ERROR_ACCESS_DENIED;
    auto it = session.hive().find(key->folded);
    if (it == session.hive().end()) return ERROR_KEY_DELETED;
    if (index >= it->second.values.size()) return ERROR_NO_MORE_ITEMS;
    const StoredValue& value = it->second.values[index];
    // The name is copied before the data, so a data buffer that is too small is reported after
    // *nameSize has been overwritten. A caller that retries must set it again: a 16-character
    // buffer that received "Mode" now has a size of 4, and 5 are needed.
    if (LONG rc = CopyName(value.name, name, nameSize); rc != ERROR_SUCCESS) return rc;
    return CopyData(value, type, data, dataSize);
}

LONG RegFlushKey(HKEY key) {
    std::lock_guard lock(StoreMutex());
    // Every change is already on disk when its call returns.
    return IsValid(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegCloseKey(HKEY key) {
    std::lock_guard lock(StoreMutex());
    if (IsPredefined(key)) return ERROR_SUCCESS;
    // The handle is removed from the set before it is freed, so closing it twice yields
    // ERROR_INVALID_HANDLE and no second delete.
    if (OpenKeys().erase(key) == 0) return ERROR_INVALID_HANDLE;
    delete key;
    return ERROR_SUCCESS;
}

// Passing an empty hook turns fault injection off.
void SetRegistryFaultHook(RegistryFaultHook hook) {
    std::lock_guard lock(HookMutex());
    Hook() = std::move(hook);
}

}  // namespace plat
