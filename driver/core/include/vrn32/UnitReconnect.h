#pragma once
// A USB or network unit that stopped answering, or was not there when the copy attached, is looked for again
// while acquisition steps run, and taken up when it answers.
#include "vrn32/UnitState.h"

namespace vrn32 {

// How often a unit that does not answer is looked for, on the clock in force: a connect to an address that has
// gone can take the channel's whole time-out, which a step must not pay on every call.
constexpr uint64_t kReconnectPeriodMs = 5000;

// True when the copy's unit is connected, now or again: its channels were opened anew and the board was given
// the loaded settings as bring-up gives them. False while it does not answer, or between two looks.
bool TakeUpLostUnit(UnitState& unit);

}  // namespace vrn32
