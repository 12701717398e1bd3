#pragma once
// The cooler set point: degrees to the code the unit's cooler takes, by detector type and sensor model, the
// temperatures its code range stands for, and the routine that programs it.
#include "vrn32/UnitState.h"

namespace vrn32 {

// The set points a unit's cooler can hold, in degrees Celsius. A side the unit's model never reaches (or a
// model without a code for degrees) is infinite.
struct CoolerRange {
    float low, high;
};
CoolerRange CoolerSetPointRange(const UnitState& unit);

// The set point a direct board keeps for t: t limited to the range above (not a number: its bottom).
float HeldBoardSetPoint(const UnitState& unit, float t);

// Programs the cooler and returns the set point the unit holds: the temperature of the written code on USB
// cooled units, on direct boards t limited to the range above.
float SetCCDTempCommand(UnitState& unit, float t);

}  // namespace vrn32
