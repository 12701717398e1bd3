/*
 * Maps integer handles to shared objects and passes reads, writes and control calls on to them. A
 * handle enters the table in RegisterHandle, is resolved to a shared pointer for the length of one
 * call, and leaves in CloseHandle. Several handles may name one object, whose Close runs when the
 * last of them goes. The table mutex covers just the lookup or the change, so the object's own
 * methods run without it and a slow transfer holds up no other lookup.
 */
#include "plat/Handles.h"

#include <map>
#include <mutex>

namespace plat {

namespace {

struct HandleTable {
    std::mutex mutex;
    std::map<HANDLE, std::shared_ptr<HandleObject>> objects;
    std::map<const HandleObject*, int> handleCounts;  // Close() comes with the last handle of an object
    HANDLE next = 1;  // counts up only, so a stale handle never hits a new object
};

HandleTable& Table() {
    static auto* table = new HandleTable;  // handles may still be closed from static destructors
    return *table;
}

}  // namespace

HANDLE RegisterHandle(std::shared_ptr<HandleObject> object) {
    if (!object) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    const HANDLE handle = table.next++;
    // Counted by the object's address, so registering one object twice gives two handles and a
    // count of 2. This has to come before the move below, which empties `object`.
    ++table.handleCounts[object.get()];
    table.objects.emplace(handle, std::move(object));
    return handle;
}

std::shared_ptr<HandleObject> LookupHandle(HANDLE handle) {
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.objects.find(handle);
    // The copied pointer keeps the object alive for the caller even if another thread closes the
    // handle meanwhile.
    return it == table.objects.end() ? nullptr : it->second;
}

namespace {

// One transfer through a handle's object: the checks and the count reported are the same both ways.
template <class Buffer, class Move>
BOOL Transfer(HANDLE handle, Buffer buffer, DWORD count, DWORD* done, void* overlapped, Move move) {
    DWORD ignored = 0;
    DWORD& result = done ? *done : ignored;
    // Cleared ahead of the checks, so a refused call reports 0 bytes.
    result = 0;
    std::shared_ptr<HandleObject> object = LookupHandle(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // A null buffer passes when the count is 0.
    if (overlapped || (!buffer && count > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DWORD moved = 0;
    const bool ok = move(*object, buffer, count, &moved);
    // An object that reports 12 bytes for a count of 8 is taken at 8; the count is passed on after
    // a failed move too.
    result = moved <= count ? moved : count;
    return ok ? 1 : 0;
}

}  // namespace

BOOL ReadFile(HANDLE handle, void* buffer, DWORD count, DWORD* done, void* overlapped) {
    return Transfer(handle, buffer, count, done, overlapped,
                    [](HandleObject& o, void* b, DWORD n, DWORD* m) { return o.Read(b, n, m); });
}

BOOL WriteFile(HANDLE handle, const void* buffer, DWORD count, DWORD* done, void* overlapped) {
    return Transfer(handle, buffer, count, done, overlapped,
                    [](HandleObject& o, const void* b, DWORD n, DWORD* m) { return o.Write(b, n, m); });
}

BOOL DeviceIoControl(HANDLE handle, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                     DWORD* returned, void* overlapped) {
    DWORD ignored = 0;
    DWORD& result = returned ? *returned : ignored;
    result = 0;
    std::shared_ptr<HandleObject> object = LookupHandle(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (overlapped || (!in && inSize > 0) || (!out && outSize > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DWORD moved = 0;
    const bool ok = object->Control(code, in, inSize, out, outSize, &moved);
    result = moved <= outSize ? moved : outSize;
    return ok ? 1 : 0;
}

BOOL CloseHandle(HANDLE handle) {
    // Declared outside the locked block: it holds the final reference, so erasing the table entry
    // destroys no object under the lock.
    std::shared_ptr<HandleObject> last;
    {
        HandleTable& table = Table();
        std::lock_guard lock(table.mutex);
        auto it = table.objects.find(handle);
        if (it == table.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        auto count = table.handleCounts.find(it->second.get());
        if (--count->second == 0) {
            table.handleCounts.erase(count);
            last = it->second;
        }
        table.objects.erase(it);
    }
    // Outside the lock: closing may wake a reader that then touches the table.
    if (last) last->Close();
    return 1;
}

}  // namespace plat
