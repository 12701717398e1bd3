/*
 * Binds a shared-memory library at run time and works on a local copy of its block. Read refreshes
 * that copy, and the accessors decode it by fixed offsets, so they show the state of the last Read
 * or SetRunningWord. SetRunningWord is the one writer here, and it sends the whole block back.
 */
#include "vrn32/DeviceMemory.h"

#include <cstring>

#include "plat/Prompt.h"

namespace vrn32 {

bool ReportDeviceMemoryBind(DeviceMemoryBind result) {
    constexpr plat::UINT kWarningBox = plat::MB_TASKMODAL | plat::MB_ICONWARNING;
    switch (result) {
        case DeviceMemoryBind::Ok:
            return true;
        case DeviceMemoryBind::LibraryMissing:
            plat::MessageBox("LoadLibrary(VrnDeviceMem) FAILED.", "DLL_PROCESS_ATTACH", kWarningBox);
            return false;
        case DeviceMemoryBind::GetMissing:
            plat::MessageBox("GetProcAddress (pVRNDEV_GetSharedMem) FAILED.", "DLL_PROCESS_ATTACH", kWarningBox);
            return false;
        case DeviceMemoryBind::SetMissing:
            plat::MessageBox("GetProcAddress (pVRNDEV_SetSharedMem) FAILED.", "DLL_PROCESS_ATTACH", kWarningBox);
            return false;
    }
    return false;
}

DeviceMemoryBind DeviceMemory::Bind(const char* library) {
    module_ = plat::LoadLibrary(library);
    if (!module_) return DeviceMemoryBind::LibraryMissing;
    get_ = plat::GetProc<VrndevGetSharedMemFn>(module_, "VRNDEV_GetSharedMem");
    set_ = plat::GetProc<VrndevSetSharedMemFn>(module_, "VRNDEV_SetSharedMem");
    if (!get_ || !set_) {
        // Noted before Unbind clears both pointers; afterwards the caller could no longer be told
        // which function was absent.
        const bool getMissing = !get_;
        Unbind();
        return getMissing ? DeviceMemoryBind::GetMissing : DeviceMemoryBind::SetMissing;
    }
    // The lock pair is optional: a library without it still binds, and SetRunningWord then works
    // unlocked.
    lock_ = plat::GetProc<VrndevLockFn>(module_, "VRNDEV_Lock");
    unlock_ = plat::GetProc<VrndevUnlockFn>(module_, "VRNDEV_Unlock");
    return DeviceMemoryBind::Ok;
}

void DeviceMemory::Unbind() {
    if (module_) plat::FreeLibrary(module_);
    module_ = nullptr;
    get_ = nullptr;
    set_ = nullptr;
    lock_ = nullptr;
    unlock_ = nullptr;
}

void DeviceMemory::Read() {
    if (get_) get_(block_.data());
}

void DeviceMemory::SetRunningWord(int device, int32_t value) {
    if (!get_ || !set_ || device < 0 || device >= kDmbDevices) return;
    const bool locked = lock_ && unlock_ && lock_() == 1;
    // The set call replaces the whole block, so it is fetched afresh first; a stale copy would
    // undo words written for other devices since the last Read. The lock, when obtained, spans
    // both calls.
    get_(block_.data());
    std::memcpy(block_.data() + kDmbRunningWordsOffset + 4 * device, &value, 4);
    set_(block_.data());
    if (locked) unlock_();
}

int32_t DeviceMemory::Int32At(size_t offset) const {
    int32_t value = 0;
    // Copied bytewise, so the offset needs no alignment. The range is the caller's to check.
    std::memcpy(&value, block_.data() + offset, 4);
    return value;
}

std::string DeviceMemory::DriverPath() const {
    const char* text = reinterpret_cast<const char*>(block_.data() + kDmbDriverPathOffset);
    // The unit count follows the path, so the search for the terminator stops there even when the
    // path fills its field.
    return std::string(text, strnlen(text, kDmbUnitCountOffset - kDmbDriverPathOffset));
}

int32_t DeviceMemory::UnitCount() const { return Int32At(kDmbUnitCountOffset); }

int32_t DeviceMemory::RunningWord(int device) const {
    return (device >= 0 && device < kDmbDevices) ? Int32At(kDmbRunningWordsOffset + 4 * device) : 0;
}

int32_t DeviceMemory::DeviceKind(int device) const {
    return (device >= 0 && device < kDmbDevices) ? Int32At(kDmbDeviceKindsOffset + 4 * device) : 0;
}

std::string DeviceMemory::DeviceSerial(int device) const {
    if (device < 0 || device >= kDmbDevices) return {};
    const char* text = reinterpret_cast<const char*>(block_.data() + kDmbSerialsOffset + kDmbSerialBytes * device);
    return std::string(text, strnlen(text, kDmbSerialBytes));
}

}  // namespace vrn32
