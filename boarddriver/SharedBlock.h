#pragma once
// The device-memory block shared by every copy, bound by name from "VrnDeviceMem". Every change is a
// fetch-change-write of the whole block.
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "plat/Module.h"
#include "vrndevicemem.h"

namespace vrn32nt {

class SharedBlock {
public:
    bool Bind();
    void Unbind();
    // The block as it is now; all zero when unbound.
    std::vector<uint8_t> Fetch();
    // One 32-bit word of the block, for a test made on every frame: the block is not copied, unless the
    // device-memory library in use has no single-word read.
    uint32_t Word(size_t offset);
    void Update(const std::function<void(std::vector<uint8_t>&)>& change);

    template <typename T>
    static T Field(const std::vector<uint8_t>& block, size_t offset) {
        T v{};
        if (offset + sizeof v <= block.size()) std::memcpy(&v, block.data() + offset, sizeof v);
        return v;
    }
    template <typename T>
    static void SetField(std::vector<uint8_t>& block, size_t offset, T v) {
        if (offset + sizeof v <= block.size()) std::memcpy(block.data() + offset, &v, sizeof v);
    }

private:
    plat::HMODULE module_ = nullptr;
    VrndevGetSharedMemFn get_ = nullptr;
    VrndevSetSharedMemFn set_ = nullptr;
    VrndevLockFn lock_ = nullptr;
    VrndevUnlockFn unlock_ = nullptr;
    VrndevGetSharedWordFn getWord_ = nullptr;
};

}  // namespace vrn32nt
