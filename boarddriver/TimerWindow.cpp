/*
 * Runs a self-renewing timer on hidden windows that copies finished spectra into document 0's
 * first trace and counts them for the caller. The device window is made by CreateDeviceWindow, the
 * timer window by the first VRN_TimerEnable that turns the timer on; both use one window
 * procedure, which passes the timer message to TimerTick. The board's timer state holds the
 * windows, the class registration and the caller's counter, and DestroyDeviceWindow clears them.
 */
#include "TimerWindow.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "BoardExports.h"
#include "BoardState.h"
#include "plat/Prompt.h"

namespace vrn32nt {

namespace {

constexpr plat::UINT_PTR kTimerId = 1;
constexpr const char* kTimerClass = "VRN32DLL";
constexpr int kStatusChars = 257;

// Seconds become whole milliseconds, the fraction dropped: 0.5 gives 500. A cycle of zero or less
// takes the platform's minimum.
plat::UINT CycleMs() {
    const float cycle = LockedUnit()->CycleTime;
    return cycle > 0 ? static_cast<plat::UINT>(cycle * 1000.0f) : plat::USER_TIMER_MINIMUM;
}

plat::LRESULT DeviceWindowProc(plat::HWND window, plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam) {
    switch (message) {
        case plat::WM_CREATE:
            return 1;
        case plat::WM_DESTROY:
            plat::KillTimer(window, kTimerId);
            return 1;
        case plat::WM_TIMER:
            if (wParam == kTimerId) TimerTick(window);
            return 1;
        default:
            return plat::DefWindowProc(window, message, wParam, lParam);
    }
}

bool RegisterWindowClass(plat::HMODULE module, const char* name) {
    plat::WNDCLASS windowClass;
    windowClass.lpfnWndProc = DeviceWindowProc;
    windowClass.hInstance = module;
    windowClass.lpszClassName = name;
    return plat::RegisterClass(&windowClass) != 0;
}

}  // namespace

bool CreateDeviceWindow(plat::HMODULE module, int device) {
    TimerState& t = Board().timers;
    char name[64];
    std::snprintf(name, sizeof name, "Vrn32DllDevice%d", device);
    t.deviceClass = name;
    if (!RegisterWindowClass(module, name)) return false;
    t.deviceWindow = plat::CreateWindow(name, name, module);
    return t.deviceWindow != nullptr;
}

// Windows go before their classes, since a class with a window still open cannot be unregistered.
// The fields are cleared on the way, so a second call finds nothing to undo.
void DestroyDeviceWindow(plat::HMODULE module) {
    TimerState& t = Board().timers;
    if (t.timerWindow) plat::DestroyWindow(t.timerWindow);
    t.timerWindow = nullptr;
    if (t.timerClassRegistered) plat::UnregisterClass(kTimerClass, module);
    t.timerClassRegistered = false;
    if (t.deviceWindow) plat::DestroyWindow(t.deviceWindow);
    t.deviceWindow = nullptr;
    if (!t.deviceClass.empty()) plat::UnregisterClass(t.deviceClass.c_str(), module);
    t.deviceClass.clear();
    t.counter = nullptr;
}

// The timer is stopped for the length of the tick, so a slow conversion cannot pile up further
// ticks; the next interval starts once this one is done.
void TimerTick(plat::HWND window) {
    plat::KillTimer(window, kTimerId);
    {
        LockedUnit unit;
        const vrn32::TraceData& trace = unit->Documents[0]->Traces[0];
        char status[kStatusChars] = {};
        float cycle = 0.0f;
        int ready = 0, points = 0;
        if (trace.x && trace.y) {
            VRN_Convert(trace.y.get(), nullptr, status, &cycle, &ready, trace.x.get(), &points, 0);
            // Loaded once into a local, so that a VRN_TimerEnable in between cannot swap the
            // pointer between the null test and the increment.
            int16_t* counter = Board().timers.counter.load();
            if (ready && counter) ++*counter;
        }
    }
    plat::SetTimer(window, kTimerId, CycleMs());
}

}  // namespace vrn32nt

void VRN_TimerEnable(int16_t enable, int16_t* counter, plat::HWND /*parent*/) {
    using namespace vrn32nt;
    TimerState& t = Board().timers;
    // Taken on disabling too: a null pointer ends the counting, any other is set to zero. The
    // counter stays the caller's memory and must outlive its use by the ticks.
    t.counter = counter;
    if (counter) *counter = 0;
    if (enable <= 0) {
        if (t.timerWindow) {
            plat::KillTimer(t.timerWindow, kTimerId);
            plat::DestroyWindow(t.timerWindow);
        }
        t.timerWindow = nullptr;
        return;
    }
    // Its own window class, registered at the first enable (hidden windows have no parent here).
    if (!t.timerWindow) {
        plat::HMODULE module = LockedUnit()->ModuleInstance;
        if (!t.timerClassRegistered) t.timerClassRegistered = RegisterWindowClass(module, kTimerClass);
        t.timerWindow = plat::CreateWindow(kTimerClass, kTimerClass, module);
    }
    // Enabling again while the window exists sets the same timer id, which replaces the running
    // timer instead of adding a second.
    if (!t.timerWindow || plat::SetTimer(t.timerWindow, kTimerId, CycleMs()) == 0)
        plat::MessageBox("Too many clocks or timers!", "ProcessCommands", plat::MB_TASKMODAL | plat::MB_ICONWARNING);
}

void VRN_GetBoardAddr(int16_t* address) {
    if (address) *address = vrn32nt::Board().boardAddress;
}
