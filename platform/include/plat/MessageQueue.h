#pragma once
// Per-thread message queues with hidden windows and timers, as Win32 user32 provides them to libraries that
// acquire on a window timer. A window belongs to the thread that created it; its messages are dispatched to
// the procedure of its class on that thread. Timers keep Windows semantics: setting an id again replaces the
// timer, intervals below 10 ms become 10 ms, a due timer is reported once however many intervals passed, and
// WM_TIMER comes only when no posted message waits. Timer time is the clock in force (Clock.h): on a
// ManualClock a waiting GetMessage or pump advances the clock to the next due timer instead of sleeping.
//
// A host event loop (the Qt programs) watches MessageQueueFd() for posted messages and NextTimerDelay() for
// timers, and drains with PeekMessage / DispatchMessage; headless code uses GetMessage or PumpMessages.
#include <cstdint>

#include "plat/Module.h"
#include "plat/Types.h"

namespace plat {

struct WindowObject;
using HWND = WindowObject*;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using UINT_PTR = uintptr_t;
using ATOM = WORD;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

constexpr UINT USER_TIMER_MINIMUM = 10;
constexpr UINT USER_TIMER_MAXIMUM = 0x7FFFFFFF;
constexpr DWORD INFINITE = 0xFFFFFFFF;

constexpr LONG ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr LONG ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr LONG ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr LONG ERROR_CLASS_HAS_WINDOWS = 1412;
constexpr LONG ERROR_WINDOW_OF_OTHER_THREAD = 1408;

struct WNDCLASS {
    WNDPROC lpfnWndProc = nullptr;
    HMODULE hInstance = nullptr;
    const char* lpszClassName = nullptr;
};

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
};

// Classes are named per module (names compare case-insensitively, as Windows does). 0 on failure.
ATOM RegisterClass(const WNDCLASS* windowClass);
// Fails while a window of the class exists.
BOOL UnregisterClass(const char* className, HMODULE instance);

// Creates a hidden window of a registered class on the calling thread and sends it WM_CREATE (a result of -1
// fails the creation). A null instance finds the class whatever module registered it. Null on failure.
HWND CreateWindow(const char* className, const char* windowName, HMODULE instance);
// Sends WM_DESTROY, then kills the window's timers and drops its posted messages. Only the owner thread may.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window's procedure directly on the calling thread.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Timers of a window of the calling thread. Returns the id (non-zero) on success, 0 on failure.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapseMs);
BOOL KillTimer(HWND window, UINT_PTR id);

// Queues a message for the window's owner thread (any thread may post).
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// Blocks until a message for the calling thread is there. 0 on WM_QUIT, -1 on a bad argument, else 1.
// The filter window and range work as in Win32 (null / 0, 0: everything).
BOOL GetMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax);
BOOL PeekMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
LRESULT DispatchMessage(const MSG* msg);

// Readable while posted messages wait for the calling thread (an eventfd); the queue owns it.
int MessageQueueFd();
// Milliseconds until the calling thread's next timer is due (0 when one is due now), INFINITE with none.
DWORD NextTimerDelay();

// Headless pump for the calling thread: dispatches messages and timers until `boundMs` of clock time have
// passed or WM_QUIT arrives. Returns the number of messages dispatched, or -1 when WM_QUIT ended it.
int PumpMessages(DWORD boundMs);

}  // namespace plat
