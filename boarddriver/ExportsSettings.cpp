// Thin exports of the averaging settings.
#include <mutex>

#include "BoardExports.h"
#include "BoardState.h"
#include "vrn32/LiveDataTitles.h"

#define BOARD_EXPORT extern "C" __attribute__((visibility("default")))

BOARD_EXPORT void VRN_SetupAveraging(int16_t samples) {
    vrn32nt::LockedUnit locked;
    vrn32::UnitState& unit = *locked;
    const float old = unit.AvgSamples;
    vrn32::SetupAveraging(unit, samples);
    // This library restarts the average on any new count, also between two averaging counts.
    if (unit.AvgSamples != old) unit.AvgN = unit.AvgSamples + 1.0f;
}

BOARD_EXPORT void VRN_ResetAverage() {
    vrn32nt::LockedUnit unit;
    vrn32::ResetAveraging(*unit);
}

BOARD_EXPORT int VRN_GetAvgSamples() {
    vrn32nt::LockedUnit unit;
    return static_cast<int>(unit->AvgSamples);
}

// The acquisition thread counts it on every frame.
BOARD_EXPORT int VRN_GetAvgN() {
    vrn32nt::LockedUnit unit;
    return static_cast<int>(unit->AvgN);
}
