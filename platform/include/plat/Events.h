#pragma once
// Event objects as Win32 kernel32 provides them: manual- or auto-reset, set, reset and waited on with a
// time-out. A named event lives in shared memory under the data root, so another process (or another loaded
// library copy) opens the same event by name; it exists while any handle to it is open, in any process.
// Handles are closed with CloseHandle. Waits run on real time: they wait for other threads and processes.
#include <functional>
#include <string>

#include "plat/Handles.h"
#include "plat/Types.h"

namespace plat {

constexpr DWORD EVENT_ALL_ACCESS = 0x1F0003;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr LONG ERROR_ALREADY_EXISTS = 183;
constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;

// A new event, or the existing one of that name (its state is kept; GetLastError() is then
// ERROR_ALREADY_EXISTS). A null or empty name makes an unnamed event. 0 on failure.
HANDLE CreateEvent(void* security, BOOL manualReset, BOOL initialState, const char* name);
// The existing event of that name; 0 with ERROR_FILE_NOT_FOUND when there is none.
HANDLE OpenEvent(DWORD access, BOOL inheritHandle, const char* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// WAIT_OBJECT_0 when the event was or became signalled (an auto-reset event is then reset), WAIT_TIMEOUT,
// or WAIT_FAILED for a handle that is no event. A time-out of INFINITE (0xFFFFFFFF) waits without end.
DWORD WaitForSingleObject(HANDLE event, DWORD timeoutMs);

// Test hook: called by every CreateEvent with the event's name (empty for an unnamed event); returning true
// makes that creation fail as an exhausted system would (0, ERROR_NOT_ENOUGH_MEMORY). Pass nullptr to clear.
using EventFaultHook = std::function<bool(const std::string& name)>;
void SetEventFaultHook(EventFaultHook hook);

}  // namespace plat
