#pragma once
// Which device a loaded copy serves: the trailing digits of the folder that holds the library file.

namespace vrn32 {

constexpr int kMaxDevices = 16;

// Device7/libVRN32.so -> 7, Device15 -> 15, Device16 -> 0, Devicex -> 0. Separators may be '/' or '\'.
// A null path gives 0.
int DeviceNumberFromPath(const char* path);

}  // namespace vrn32
