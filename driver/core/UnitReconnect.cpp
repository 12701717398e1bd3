#include "vrn32/UnitReconnect.h"

#include <mutex>

#include "plat/Clock.h"
#include "vrn32/DeviceBringUp.h"
#include "vrn32/DeviceMemory.h"
#include "vrn32/UnitSearch.h"

namespace vrn32 {

bool TakeUpLostUnit(UnitState& unit) {
    if (!IsUnitDisconnected(unit)) return true;
    if (!unit.IsUsbUnit || unit.NoBoard) return false;
    const uint64_t now = plat::CurrentClock().MonotonicMs();
    if (unit.ReconnectTried && now - unit.ReconnectTriedMs < kReconnectPeriodMs) return false;
    unit.ReconnectTried = 1;
    unit.ReconnectTriedMs = now;
    {
        std::lock_guard exchange(unit.ChannelLock);
        // The old channel may still deliver a late reply: it goes, and the unit is searched for as at attach.
        CloseUnitChannel(unit);
        unit.UnitLost = 0;
        SearchUnitOfDevice(unit, SharedDeviceMemory());
        if (IsUnitDisconnected(unit)) return false;
    }
    // A unit that was switched off or unplugged lost what the board was told.
    BringUpHardware(unit);
    return !IsUnitDisconnected(unit);
}

}  // namespace vrn32
