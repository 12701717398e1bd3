#pragma once
// The device-memory block shared by every driver copy of every process: bound by name from "VrnDeviceMem".
#include <array>
#include <cstdint>
#include <string>

#include "plat/Module.h"
#include "vrndevicemem.h"

namespace vrn32 {

enum class DeviceMemoryBind { Ok, LibraryMissing, GetMissing, SetMissing };

constexpr const char* kDeviceMemoryLibrary = "VrnDeviceMem";

class DeviceMemory {
public:
    DeviceMemoryBind Bind(const char* library = kDeviceMemoryLibrary);
    void Unbind();
    bool Bound() const { return get_ != nullptr && set_ != nullptr; }

    // Refreshes the private copy from the shared block.
    void Read();
    // Sets one device's running word by a read-modify-write under the stand-in's lock, so two processes
    // attaching at once keep each other's words.
    void SetRunningWord(int device, int32_t value);

    // Fields of the private copy.
    std::string DriverPath() const;
    int32_t UnitCount() const;
    int32_t RunningWord(int device) const;
    int32_t DeviceKind(int device) const;
    std::string DeviceSerial(int device) const;

private:
    int32_t Int32At(size_t offset) const;

    plat::HMODULE module_ = nullptr;
    VrndevGetSharedMemFn get_ = nullptr;
    VrndevSetSharedMemFn set_ = nullptr;
    VrndevLockFn lock_ = nullptr;
    VrndevUnlockFn unlock_ = nullptr;
    std::array<uint8_t, kDeviceMemoryBlockBytes> block_{};
};

DeviceMemory& SharedDeviceMemory();

// Shows the attach message of a failed binding; true when the binding succeeded.
bool ReportDeviceMemoryBind(DeviceMemoryBind result);

}  // namespace vrn32
