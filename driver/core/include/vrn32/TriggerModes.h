#pragma once
// Acquisition and trigger modes 0..30: what each mode does to the control-register shadows and the readout
// flags, kept as one table, and the area-detector timing limits of modes 15..30.
#include <array>
#include <cstdint>

#include "vrn32/UnitState.h"

namespace vrn32 {

constexpr int kHighestTriggerMode = 30;
constexpr int32_t kStateInternalTrigger = 0x801D;
constexpr int32_t kStateExternalTrigger = 0x801E;
constexpr int32_t kStateBoardTimedCycle = 0x8087;
constexpr int32_t kReadoutPolled = 1;
constexpr int32_t kReadoutTriggered = 3;
// Marks a flag or state the mode leaves as it is.
constexpr int8_t kKeep = -1;
constexpr int32_t kKeepState = -1;

// What runs after the bits are set.
enum class ModeFollowUp : uint8_t {
    Nothing,
    Apply,            // the cycle set-up (ApplyAcquisitionMode)
    Triggered,        // ReadoutKind 3 and the saved board state written back
    Restore,          // the saved board state written back, then cycle time and poll interval
    ClearThenApply,   // a dummy integration clears the detector, then the cycle set-up
};

struct TriggerModeRow {
    uint8_t aSet, aClear;
    uint8_t bSet, bClear;
    int8_t family0B0;  // control B bit 0 on family-0 boards: 1 set, 0 clear, kKeep
    uint8_t cSet, cClear;
    int8_t boardTimed;
    int8_t single, average, multi;
    int8_t readoutKind;
    int32_t acquisitionState;
    ModeFollowUp then;
};

const std::array<TriggerModeRow, kHighestTriggerMode + 1>& TriggerModeTable();
// "TM_SynchRead" ... "TM_Manual_Ext_All"; null above 30 or below 0.
const char* TriggerModeName(int mode);

// Area binning (family 5 only): the binning bit of control B, shadow only.
void SetAreaBinning(UnitState& unit, int on);
// Modes 15..30: the area timing limits and offsets; nothing for other modes.
void SetAreaTiming(UnitState& unit, int mode);
// Stores the mode, sets the area timing and the table's bits and flags; returns what must follow. Modes
// outside the table change nothing else.
ModeFollowUp ApplyTriggerModeRow(UnitState& unit, int mode);
// Family 5 takes its readout flags from the display-buffer settings whatever the mode.
void ApplyAreaReadoutFlags(UnitState& unit);

}  // namespace vrn32
