#pragma once
// The device-memory block shared by every driver copy of every process on the machine (POSIX shared
// memory). Loaded by name ("VrnDeviceMem") and reached through entry points looked up by name.
#include <cstddef>
#include <cstdint>

constexpr size_t kDeviceMemoryBlockBytes = 9216;
constexpr size_t kDmbDriverPathOffset = 412;     // zero-terminated text
constexpr size_t kDmbUnitCountOffset = 4768;     // int32
constexpr size_t kDmbRunningWordsOffset = 4776;  // int32[16] by device number
constexpr size_t kDmbDeviceKindsOffset = 4984;   // int32[16] by device number; 4 = USB instrument
constexpr size_t kDmbSerialsOffset = 5120;       // 16 texts of 256 bytes by device number
constexpr size_t kDmbSerialBytes = 256;
constexpr int kDmbDevices = 16;

// "VRNDEV_GetSharedMem": copies the shared block into the caller's kDeviceMemoryBlockBytes buffer.
using VrndevGetSharedMemFn = void (*)(void* block);
// "VRNDEV_SetSharedMem": writes the caller's copy back as the shared block.
using VrndevSetSharedMemFn = void (*)(const void* block);
// "VRNDEV_Lock" / "VRNDEV_Unlock": held across a get-change-set so two processes changing their own words
// at the same time keep each other's changes. Lock returns 1 when taken, 0 on failure.
using VrndevLockFn = int (*)();
using VrndevUnlockFn = void (*)();
// "VRNDEV_GetSharedWord": one 32-bit word of the shared block at a byte offset, read under the block's lock
// without copying the block (a test made on every frame). Returns 1 with the word; 0 with the word 0 when the
// word does not lie wholly inside the block or the block cannot be reached.
using VrndevGetSharedWordFn = int (*)(uint32_t offset, uint32_t* word);

// The exports themselves (C linkage, bound by name).
extern "C" {
void VRNDEV_GetSharedMem(void* block);
void VRNDEV_SetSharedMem(const void* block);
int VRNDEV_Lock();
void VRNDEV_Unlock();
int VRNDEV_GetSharedWord(uint32_t offset, uint32_t* word);
// Removes the block of the current $LUMO_HOME from the system (tests clean up with it; the next attach
// builds it again from the registry store).
void VRNDEV_Discard();
}
