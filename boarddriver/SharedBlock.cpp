#include "SharedBlock.h"

#include <algorithm>

namespace vrn32nt {

bool SharedBlock::Bind() {
    if (module_) return true;
    module_ = plat::LoadLibrary("VrnDeviceMem");
    if (!module_) return false;
    get_ = plat::GetProc<VrndevGetSharedMemFn>(module_, "VRNDEV_GetSharedMem");
    set_ = plat::GetProc<VrndevSetSharedMemFn>(module_, "VRNDEV_SetSharedMem");
    lock_ = plat::GetProc<VrndevLockFn>(module_, "VRNDEV_Lock");
    unlock_ = plat::GetProc<VrndevUnlockFn>(module_, "VRNDEV_Unlock");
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
}

std::vector<uint8_t> SharedBlock::Fetch() {
    std::vector<uint8_t> block;
    FetchInto(block);
    return block;
}

void SharedBlock::FetchInto(std::vector<uint8_t>& block) {
    block.resize(kDeviceMemoryBlockBytes);
    if (get_)
        get_(block.data());
    else
        std::fill(block.begin(), block.end(), uint8_t{0});
}

void SharedBlock::Update(const std::function<void(std::vector<uint8_t>&)>& change) {
    if (!get_ || !set_) return;
    // The stand-in's lock keeps another process's words when both change theirs at once.
    const bool locked = lock_ && unlock_ && lock_() != 0;
    std::vector<uint8_t> block = Fetch();
    change(block);
    set_(block.data());
    if (locked) unlock_();
}

}  // namespace vrn32nt
