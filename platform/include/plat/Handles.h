#pragma once
// Kernel-object handles for channels that outside libraries open (USB pipes of the simulated units): a
// handle table with ReadFile / WriteFile / CloseHandle. A read never blocks longer than the object's time-out.
// Handles count up from 1 and are not handed out again. Transfers are synchronous: a non-null overlapped
// argument fails with ERROR_INVALID_PARAMETER. Reads and writes run outside the table's lock, so a handle
// may be closed from another thread while a read waits; the object then lives until that read returns.
#include <memory>

#include "plat/Types.h"

namespace plat {

using HANDLE = intptr_t;
constexpr HANDLE INVALID_HANDLE_VALUE = -1;

class HandleObject {
public:
    virtual ~HandleObject() = default;
    // Transfer semantics of the object (a bulk pipe reads whole transfers). false = failure, with the last
    // error set by the object.
    virtual bool Read(void* buffer, DWORD count, DWORD* done) = 0;
    virtual bool Write(const void* buffer, DWORD count, DWORD* done) = 0;
    // Called once, when the last handle to the object is closed.
    virtual void Close() {}
    // A device I/O control request (a service's device answers them); other objects refuse.
    virtual bool Control(DWORD /*code*/, const void* /*in*/, DWORD /*inSize*/, void* /*out*/, DWORD /*outSize*/,
                         DWORD* /*returned*/) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return false;
    }
};

// Registers an object and returns its handle (>= 1); INVALID_HANDLE_VALUE for a null object. One object may
// be registered under several handles.
HANDLE RegisterHandle(std::shared_ptr<HandleObject> object);
// The object behind a handle, or null when the handle is not open.
std::shared_ptr<HandleObject> LookupHandle(HANDLE handle);

BOOL ReadFile(HANDLE handle, void* buffer, DWORD count, DWORD* done, void* overlapped);
BOOL WriteFile(HANDLE handle, const void* buffer, DWORD count, DWORD* done, void* overlapped);
BOOL CloseHandle(HANDLE handle);
// Buffered device I/O control: synchronous, like ReadFile and WriteFile.
BOOL DeviceIoControl(HANDLE handle, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                     DWORD* returned, void* overlapped);

}  // namespace plat
