/*
 * Turns requests for the fan, the second optic switch and the two probe lamps into short commands
 * or a control register write. Fan, switch and reference settings pass through one gate that drops
 * them without an error when the unit takes no accessory commands. The lamp calls first record the
 * request in the shared probe command register, then let the probe mode decide which route, if
 * any, carries it to the unit.
 */
#include "vrn32/Accessories.h"

#include <algorithm>
#include <cmath>

#include "vrn32/BoardControls.h"
#include "vrn32/CommandPacket.h"

namespace vrn32 {

namespace {

// The fan controller takes whole degrees as a signed byte: the truncated value's low 8 bits.
uint16_t SignedByte(float value) {
    // Clamping comes before the integer cast, which is undefined for values out of range. The byte
    // wraps instead of saturating: -5.7 becomes -5 and is sent as 0xFB, while 200 is sent as 0xC8,
    // which reads back as -56.
    const double whole = std::isnan(value) ? 0.0 : std::trunc(std::clamp(double(value), -32768.0, 32767.0));
    return static_cast<uint8_t>(static_cast<int>(whole) & 0xFF);
}

void SetProbeBit(UnitState& unit, uint16_t bit, bool off) {
    SetShadowBits<uint16_t>(unit.ProbeCommandRegister, bit, off);
}

// Sends the whole register, so a change to one lamp also carries the other lamp's recorded bit.
void SendProbeCommand(UnitState& unit) {
    SendShortCommand(unit, kCmdProbeCommand, unit.ProbeCommandRegister);
}

void Send(UnitState& unit, uint8_t code, uint16_t argument) {
    if (SendsAccessoryCommands(unit)) SendShortCommand(unit, code, argument);
}

}  // namespace

bool SendsAccessoryCommands(const UnitState& unit) {
    return !unit.NoBoard && IsUsbDetectorType(unit);
}

void SetFanOnTemperature(UnitState& unit, float temperature) {
    Send(unit, kCmdFanOnTemperature, SignedByte(temperature));
}

void SetFanHysteresis(UnitState& unit, float hysteresis) {
    Send(unit, kCmdFanHysteresis, SignedByte(hysteresis));
}

void SetFanConfig(UnitState& unit, uint16_t configuration) {
    Send(unit, kCmdFanConfiguration, configuration);
}

void SetOpticSwitch2(UnitState& unit, int on) {
    SetProbeBit(unit, kProbeLamp2Off, on == 0);
    // Active-low wiring inverts the level: on with Lamp2ActvLo set sends 0, off sends 1.
    const uint16_t level = static_cast<uint16_t>((on != 0) != (unit.Lamp2ActvLo != 0));
    Send(unit, kCmdOpticSwitch2, level);
}

void SetProbeReference(UnitState& unit, uint16_t value) {
    Send(unit, kCmdProbeReference, value);
}

void FanSwitchOn(UnitState& unit) {
    SetFanHysteresis(unit, kFanAlwaysOnHysteresis);
    SetFanOnTemperature(unit, kFanAlwaysOnTemperature);
}

void FanSwitchOff(UnitState& unit) {
    SetFanOnTemperature(unit, kFanNeverOnTemperature);
    SetFanHysteresis(unit, kFanNeverOnHysteresis);
}

int ProbeLamp1(UnitState& unit, int flag) {
    // Recorded before the USB check, so the register follows the request even when -1 is returned.
    SetProbeBit(unit, kProbeLamp1Off, flag == 0);
    if (!unit.IsUsbUnit) return -1;
    switch (unit.ProbeMode) {
        case 0:
        case 2:
        case 6:
            // These modes hold the lamp's off bit set whatever the flag asked; in mode 2 the next
            // ProbeLamp2 call sends it along.
            SetProbeBit(unit, kProbeLamp1Off, true);
            break;
        case 1:
        case 3:
        case 9:
            SendProbeCommand(unit);
            break;
        case 4:
        case 5:
        case 7:
        case 8: {
            const bool bit = (flag != 0) != (unit.Sw1ActvLo != 0);
            unit.SAMode2 = static_cast<uint8_t>(bit ? (unit.SAMode2 | kBLamp) : (unit.SAMode2 & ~kBLamp));
            WriteRegister(unit, kRegControlB, unit.SAMode2);
            break;
        }
        default:
            break;
    }
    return 0;
}

int ProbeLamp2(UnitState& unit, int flag) {
    SetProbeBit(unit, kProbeLamp2Off, flag == 0);
    if (!unit.IsUsbUnit) return -1;
    switch (unit.ProbeMode) {
        case 0:
        case 1:
        case 4:
        case 5:
            SetProbeBit(unit, kProbeLamp2Off, true);
            break;
        case 2:
        case 3:
        case 9:
            SendProbeCommand(unit);
            break;
        case 6:
        case 7:
            // The result is 0 even if the gate in Send drops the command.
            SetOpticSwitch2(unit, flag);
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace vrn32
