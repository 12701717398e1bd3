/*
 * Runs acquisition polling from the messages of a window that exists to receive timer ticks.
 * EnableAcquisitionTimer starts the timer, and TimerWindowProc stops it on each tick, calls
 * VRN_Convert and starts it again with the current PollInterval. TimerEnableCount decides whether
 * that cycle goes on. CreateTimerWindow has to run first, since the timer is tied to
 * unit.TimerWindow.
 */
#include "vrn32/TimerWindow.h"

#include "plat/Prompt.h"
#include "vrn32/VrnExports.h"

namespace vrn32 {

namespace {
constexpr size_t kStatusBytes = 256;
}  // namespace

plat::UINT PollIntervalMs(float pollInterval) {
    // In float, as the interval always was: 0.03 s gives 30 ms, not the 29 a double product truncates to.
    const float ms = pollInterval * 1000.0f;
    // The queue raises anything below its 10 ms minimum, so a zero interval never makes the timer spin.
    if (!(ms > 0.0f)) return 0;
    // 4294967040 is the largest float below 2 to the power 32 and equals 0xFFFFFF00; converting a
    // larger float to the 32-bit result would be undefined.
    if (ms >= 4294967040.0f) return 0xFFFFFF00u;
    return static_cast<plat::UINT>(ms);
}

void CreateTimerWindow(UnitState& unit) {
    plat::WNDCLASS wc;
    wc.lpfnWndProc = TimerWindowProc;
    wc.hInstance = unit.ModuleInstance;
    wc.lpszClassName = unit.TimerWindowClass.data();
    plat::RegisterClass(&wc);
    unit.TimerWindow = plat::CreateWindow(unit.TimerWindowClass.data(), unit.TimerWindowClass.data(), nullptr);
}

void DestroyTimerWindow(UnitState& unit) {
    auto* window = static_cast<plat::HWND>(unit.TimerWindow);
    if (unit.TimerEnableCount > 0) plat::KillTimer(window, kAcquisitionTimerId);
    if (window) plat::DestroyWindow(window);
    unit.TimerWindow = nullptr;
    plat::UnregisterClass(unit.TimerWindowClass.data(), unit.ModuleInstance);
}

plat::LRESULT TimerWindowProc(plat::HWND window, plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam) {
    switch (message) {
        case plat::WM_CREATE:
            return 1;
        case plat::WM_DESTROY:
            plat::KillTimer(window, kAcquisitionTimerId);
            return 1;
        case plat::WM_TIMER: {
            if (wParam != kAcquisitionTimerId) return 1;
            // Stopping the timer before the conversion keeps ticks from piling up when VRN_Convert
            // takes longer than the interval.
            plat::KillTimer(window, kAcquisitionTimerId);
            UnitState& unit = Unit();
            // A tick already in the queue can arrive after the timer was disabled; the count stops
            // it from converting and from restarting the timer.
            if (unit.TimerEnableCount > 0) {
                float* x = nullptr;
                float* y = nullptr;
                if (const auto& doc = unit.Documents[0]) {
                    x = doc->Traces[0].x.get();
                    y = doc->Traces[0].y.get();
                }
                char status[kStatusBytes] = {};
                int ready = 0;
                int count = 0;
                // PollInterval is passed by address, so the next line uses whatever interval the
                // call left there. Without a first document both trace pointers stay null.
                VRN_Convert(y, nullptr, status, &unit.PollInterval, &ready, x, &count, 0);
                plat::SetTimer(window, kAcquisitionTimerId, PollIntervalMs(unit.PollInterval));
            }
            return 1;
        }
        default:
            return plat::DefWindowProc(window, message, wParam, lParam);
    }
}

int EnableAcquisitionTimer(UnitState& unit, int16_t enable) {
    auto* window = static_cast<plat::HWND>(unit.TimerWindow);
    unit.TimerEnableCount = enable;
    if (enable < 1) return plat::KillTimer(window, kAcquisitionTimerId);
    const auto result = plat::SetTimer(window, kAcquisitionTimerId, PollIntervalMs(unit.PollInterval));
    if (!result && unit.ShowMessages) plat::MessageBox("Too many clocks or timers!", "ProcessCommands", plat::MB_OK);
    return static_cast<int>(result);
}

}  // namespace vrn32
