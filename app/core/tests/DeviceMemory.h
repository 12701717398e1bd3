#pragma once
// The device-memory block the driver copies share lives on after the program that attached it; a test that
// brought a driver up removes it, so the next test's attach builds it again from its own registry store.
#include "plat/Module.h"

inline void DiscardDeviceMemory() {
    if (plat::HMODULE memory = plat::LoadLibrary("VrnDeviceMem")) {
        if (auto discard = plat::GetProc<void (*)()>(memory, "VRNDEV_Discard")) discard();
        plat::FreeLibrary(memory);
    }
}
