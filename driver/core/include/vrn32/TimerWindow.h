#pragma once
// The hidden timer window of a loaded copy: timer 1 calls one acquisition step and re-arms itself with the
// interval the step asked for, so a thread that runs a message loop acquires without the caller's timer.
#include "plat/MessageQueue.h"
#include "vrn32/UnitState.h"

namespace vrn32 {

constexpr plat::UINT_PTR kAcquisitionTimerId = 1;

// Registers the class "Vrn32DllDevice%d" (TimerWindowClass) and creates the window on the calling thread;
// the handle goes to TimerWindow (null when the queue refused it).
void CreateTimerWindow(UnitState& unit);
// Kills timer 1 when it runs, destroys the window and unregisters the class.
void DestroyTimerWindow(UnitState& unit);
// The window procedure (VRN_32Timer).
plat::LRESULT TimerWindowProc(plat::HWND window, plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam);
// enable > 0 starts timer 1 at PollInterval, otherwise kills it; the count is kept in TimerEnableCount.
// Returns what SetTimer or KillTimer returned.
int EnableAcquisitionTimer(UnitState& unit, int16_t enable);
// PollInterval in whole milliseconds as the timer takes it.
plat::UINT PollIntervalMs(float pollInterval);

}  // namespace vrn32
