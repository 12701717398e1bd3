/*
 * Binds the device-memory library at run time and reads or changes its block through the bound
 * calls. Bind has to succeed first: until then Fetch gives zeros and Update returns without
 * calling the change.
 */
#include "SharedBlock.h"

#include <cstdint>

namespace vrn32nt {

bool SharedBlock::Bind() {
    if (module_) return true;
    module_ = plat::LoadLibrary("VrnDeviceMem");
    if (!module_) return false;
    get_ = plat::GetProc<VrndevGetSharedMemFn>(module_, "VRNDEV_GetSharedMem");
    set_ = plat::GetProc<VrndevSetSharedMemFn>(module_, "VRNDEV_SetSharedMem");
    lock_ = plat::GetProc<VrndevLockFn>(module_, "VRNDEV_Lock");
    unlock_ = plat::GetProc<VrndevUnlockFn>(module_, "VRNDEV_Unlock");
    getWord_ = plat::GetProc<VrndevGetSharedWordFn>(module_, "VRNDEV_GetSharedWord");
    // Only the get and set calls are required; the lock pair and the single-word read may stay
    // null.
    if (!get_ || !set_) {
        Unbind();
        return false;
    }
    return true;
}

void SharedBlock::Unbind() {
    if (module_) plat::FreeLibrary(module_);
    module_ = nullptr;
    get_ = nullptr;
    set_ = nullptr;
    lock_ = nullptr;
    unlock_ = nullptr;
    getWord_ = nullptr;
}

std::vector<uint8_t> SharedBlock::Fetch() {
    std::vector<uint8_t> block(kDeviceMemoryBlockBytes, uint8_t{0});
    if (get_) get_(block.data());
    return block;
}

uint32_t SharedBlock::Word(size_t offset) {
    if (getWord_ && offset <= UINT32_MAX) {
        uint32_t word = 0;
        getWord_(static_cast<uint32_t>(offset), &word);
        return word;
    }
    // An offset too large for 32 bits also ends here, where Field gives 0 for a word outside the
    // block.
    return Field<uint32_t>(Fetch(), offset);
}

void SharedBlock::Update(const std::function<void(std::vector<uint8_t>&)>& change) {
    if (!get_ || !set_) return;
    // The stand-in's lock keeps another process's words when both change theirs at once.
    const bool locked = lock_ && unlock_ && lock_() != 0;
    // Fetched after the lock is taken: an earlier copy could write another process's old words
    // back.
    std::vector<uint8_t> block = Fetch();
    change(block);
    set_(block.data());
    if (locked) unlock_();
}

}  // namespace vrn32nt
