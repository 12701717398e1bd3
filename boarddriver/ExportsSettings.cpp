// Thin exports of the averaging settings.
#include <mutex>

#include "BoardExports.h"
#include "BoardState.h"
#include "vrn32/LiveDataTitles.h"

#define BOARD_EXPORT extern "C" __attribute__((visibility("default")))

BOARD_EXPORT void VRN_SetupAveraging(int16_t samples) {
    std::lock_guard lock(vrn32nt::Board().ctx.lock);
    vrn32::UnitState& unit = vrn32::Unit();
    const float old = unit.AvgSamples;
    vrn32::SetupAveraging(unit, samples);
    // This library restarts the average on any new count, also between two averaging counts.
    if (unit.AvgSamples != old) unit.AvgN = unit.AvgSamples + 1.0f;
}

BOARD_EXPORT void VRN_ResetAverage() {
    std::lock_guard lock(vrn32nt::Board().ctx.lock);
    vrn32::ResetAveraging(vrn32::Unit());
}

BOARD_EXPORT int VRN_GetAvgSamples() {
    std::lock_guard lock(vrn32nt::Board().ctx.lock);
    return static_cast<int>(vrn32::Unit().AvgSamples);
}

// The acquisition thread counts it on every frame.
BOARD_EXPORT int VRN_GetAvgN() {
    std::lock_guard lock(vrn32nt::Board().ctx.lock);
    return static_cast<int>(vrn32::Unit().AvgN);
}
