#pragma once
// The fan controller, second optic switch and probe outputs of USB instruments, driven by one-argument
// commands. Units of other types ignore the senders silently.
#include <cstdint>

#include "vrn32/UnitState.h"

namespace vrn32 {

// ProbeCommandRegister bits: a set bit switches the output off.
constexpr uint16_t kProbeLamp1Off = 0x0001;
constexpr uint16_t kProbeLamp2Off = 0x0002;
constexpr uint16_t kProbeReferenceOff = 0x0004;
constexpr uint16_t kProbeCalSourceOff = 0x0008;

// Fan temperatures that keep the fan always on or never on.
constexpr float kFanAlwaysOnHysteresis = -127.0f, kFanAlwaysOnTemperature = -126.0f;
constexpr float kFanNeverOnTemperature = 127.0f, kFanNeverOnHysteresis = 126.0f;

// A board whose detector type carries the accessory commands.
bool SendsAccessoryCommands(const UnitState& unit);

void SetFanOnTemperature(UnitState& unit, float temperature);
void SetFanHysteresis(UnitState& unit, float hysteresis);
void SetFanConfig(UnitState& unit, uint16_t configuration);
// Updates ProbeCommandRegister bit 1 on every unit, then sends the switch (inverted with Lamp2ActvLo).
void SetOpticSwitch2(UnitState& unit, int on);
void SetProbeReference(UnitState& unit, uint16_t value);
// Hysteresis before temperature when switching on, temperature first when switching off.
void FanSwitchOn(UnitState& unit);
void FanSwitchOff(UnitState& unit);

// Probe lamps by ProbeMode: 0 on success, -1 on a unit that is not USB (after the register bit is updated).
int ProbeLamp1(UnitState& unit, int flag);
int ProbeLamp2(UnitState& unit, int flag);

}  // namespace vrn32
