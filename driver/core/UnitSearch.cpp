/*
 * Finds the USB or network unit that belongs to a device and leaves its open channel in
 * ChannelHandles. SearchUnitOfDevice counts the USB entries in the device memory, and SearchUnit
 * opens up to that many units in turn until the serial number fits the stored one. A handle of -1
 * means closed, and a unit left with nothing else counts as disconnected. A unit that does not fit
 * is closed before the next is opened.
 */
#include "vrn32/UnitSearch.h"

#include <algorithm>
#include <array>

#include "plat/Handles.h"
#include "vrn32/ChannelLink.h"
#include "vrn32/DeviceMemory.h"
#include "vrn32/DeviceNumber.h"
#include "vrn32/UnitSerial.h"

namespace vrn32 {

namespace {

constexpr int kPipeAttempts = 4;
const char* const kPipeNames[kChannelCount] = {"PIPE00", "PIPE01", "PIPE02"};

void CloseHandles(const std::array<plat::HANDLE, kChannelCount>& handles, bool network) {
    for (int i = 0; i < kChannelCount; ++i) {
        const plat::HANDLE h = handles[i];
        if (h == -1) continue;
        // Both slots of a network unit hold the same channel.
        if (i == 1 && h == handles[0]) continue;
        if (network) {
            if (ChannelLink().CloseNetworkChannel) ChannelLink().CloseNetworkChannel(static_cast<int>(h));
        } else {
            plat::CloseHandle(h);
        }
    }
}

std::array<plat::HANDLE, kChannelCount> OpenUnit(UnitState& unit, int index) {
    std::array<plat::HANDLE, kChannelCount> handles{-1, -1, -1};
    ChannelLinkApi& link = ChannelLink();
    if (unit.IsNetworkUnit) {
        if (unit.IPAddress[0] == '\0' || !link.OpenNetworkChannel) return handles;
        const int channel = link.OpenNetworkChannel(unit.IPAddress.data(), static_cast<uint16_t>(unit.NetworkPorts[0]));
        handles[0] = channel;
        handles[1] = channel;
        return handles;
    }
    if (!link.OpenUsbPipe) return handles;
    for (int pipe = 0; pipe < kChannelCount; ++pipe) {
        // Each pipe gets up to 4 attempts and stops at the first handle it obtains.
        for (int attempt = 0; attempt < kPipeAttempts && handles[pipe] == -1; ++attempt) {
            handles[pipe] = link.OpenUsbPipe(kPipeNames[pipe], index, &kUsbInterfaceGuid);
        }
    }
    return handles;
}

}  // namespace

void CloseUnitChannel(UnitState& unit) {
    CloseHandles(unit.ChannelHandles, unit.IsNetworkUnit != 0);
    // With the handles back at -1, a second call finds nothing to close.
    unit.ChannelHandles = {-1, -1, -1};
    unit.HasHighSpeedPipe = 0;
}

void SearchUnit(UnitState& unit, int usbCount, const std::string& storedSerial) {
    unit.ChannelHandles = {-1, -1, -1};
    unit.HasHighSpeedPipe = 0;
    for (int index = 0; index < usbCount; ++index) {
        const auto handles = OpenUnit(unit, index);
        // The first two handles are required, while the third only decides HasHighSpeedPipe. One
        // index that fails to open ends the search, and CloseHandles releases whatever part of it
        // did open.
        if (handles[0] == -1 || handles[1] == -1) {
            CloseHandles(handles, unit.IsNetworkUnit != 0);
            break;
        }
        // The handles go into the unit before the serial number is read, because the read works
        // through the unit's own channel.
        unit.ChannelHandles = handles;
        unit.HasHighSpeedPipe = handles[2] != -1 ? 1 : 0;
        const auto serial = ReadUnitSerialForSearch(unit);
        // A unit whose block cannot be read is kept: there is nothing to compare.
        if (!serial || storedSerial.empty() || *serial == storedSerial) return;
        CloseUnitChannel(unit);
    }
    // No unit matched: stay disconnected rather than use a unit that belongs to another device.
    unit.ChannelHandles = {-1, -1, -1};
    unit.HasHighSpeedPipe = 0;
}

void SearchUnitOfDevice(UnitState& unit, const DeviceMemory& memory) {
    int usbCount = 0;
    // Limits a negative or too large count to 0 through kMaxDevices entries.
    const int entries = std::min(std::max(memory.UnitCount(), 0), kMaxDevices);
    for (int i = 0; i < entries; ++i) {
        if (memory.DeviceKind(i) == kDeviceKindUsb) ++usbCount;
    }
    SearchUnit(unit, usbCount, memory.DeviceSerial(unit.DeviceNumber));
}

}  // namespace vrn32
