#pragma once
// The device's hidden windows and their timer: each tick copies a completed spectrum out (the body of
// VRN_Convert) and counts it on the caller's ready counter, then re-arms itself with the cycle time.
#include <cstdint>

#include "plat/MessageQueue.h"

namespace vrn32nt {

// The device window "Vrn32DllDevice%d" made at load, and its removal at unload.
bool CreateDeviceWindow(plat::HMODULE module, int device);
void DestroyDeviceWindow(plat::HMODULE module);
// The timer tick, as the window procedure runs it for timer 1.
void TimerTick(plat::HWND window);

}  // namespace vrn32nt

// Exported under their decorated names only, so a caller that binds plain names does not find them.
__attribute__((visibility("default"))) void VRN_TimerEnable(int16_t enable, int16_t* counter, plat::HWND parent);
__attribute__((visibility("default"))) void VRN_GetBoardAddr(int16_t* address);
