/*
 * Drives the lamp, optical switches, probe reference, cal source, gain and area options of a unit
 * through bits in shadow copies of its control registers. A change goes into the shadow first
 * (SAMode, SAMode2, SAMode3 or ProbeCommandRegister) and the whole value is then sent, so
 * neighbouring bits keep their state. ProbeMode selects which output serves a function, and
 * ChangeProbeMode stores it before it calls the methods that branch on it. Several calls sleep
 * while the hardware settles and so block their caller.
 */
#include "vrn32/ProbeModes.h"

#include <cstring>
#include <string>

#include "paddle.h"
#include "plat/Clock.h"
#include "vrn32/Accessories.h"
#include "vrn32/BoardControls.h"
#include "vrn32/BoardRegisters.h"
#include "vrn32/CommandPacket.h"

namespace vrn32 {
namespace {

constexpr uint32_t kSwitchSettleMs = 1000;
constexpr uint32_t kReferenceSettleMs = 500;
constexpr uint32_t kCalSourceSettleMs = 1500;
// Control C uses these two bits for the mux settings of detector family 1 and again for row
// binning and clamp of family 5, so their meaning depends on DetectorFamily.
constexpr uint8_t kCMuxBit1 = 0x02;
constexpr uint8_t kCMuxBit2 = 0x04;
constexpr uint8_t kCBinAllRowsUsb2 = 0x20;

void SetBit(uint8_t& shadow, uint8_t bit, bool on) { SetShadowBits<uint8_t>(shadow, bit, on); }

void SetProbeBit(UnitState& unit, uint16_t bit, bool off) {
    SetShadowBits<uint16_t>(unit.ProbeCommandRegister, bit, off);
}

void WriteB(UnitState& unit) {
    WriteRegister(unit, kRegControlB, unit.SAMode2);
}

// Switch 2 pulsed for a second with the lamp lit, or released.
void PulseSwitch2(UnitState& unit, int flag) {
    if (flag) {
        SwitchLamp(unit, 1);
        SetBit(unit.SAMode2, kBOpticSwitch2, true);
        WriteB(unit);
        plat::Sleep(kSwitchSettleMs);
        SwitchLamp(unit, 0);
    } else {
        SetBit(unit.SAMode2, kBOpticSwitch2, false);
        WriteB(unit);
    }
}

}  // namespace

void OpticSwitch2ByProbeMode(UnitState& unit, int flag) {
    const int mode = unit.ProbeMode;
    if (!unit.IsUsbUnit || mode == 0) {
        SetBit(unit.SAMode2, kBOpticSwitch2, flag != 0);
        WriteB(unit);
        return;
    }
    switch (mode) {
        case 1:
        case 2:
        case 3:
        case 9:
            // With the flag set, modes 1, 2, 3 and 9 hold the caller for at least 3500 ms when the
            // probe command goes through: 1500 ms in ProbeCalsource, 1000 ms here and 1000 ms in
            // PulseSwitch2. With flag 0 only the 1500 ms remain.
            if (flag) {
                SwitchLamp(unit, 1);
                ProbeCalsource(unit, 1);
                plat::Sleep(kSwitchSettleMs);
                SwitchLamp(unit, 0);
            } else {
                ProbeCalsource(unit, 0);
            }
            PulseSwitch2(unit, flag);
            break;
        case 4:
        case 5:
        case 6:
        case 7:
            PulseSwitch2(unit, flag);
            break;
        case 8:
            SetOpticSwitch2(unit, flag);
            break;
        default:
            break;
    }
}

// Returns -2 when the reference is not enabled, -1 for a unit that is not USB and 0 otherwise. The
// shadow bit is changed before the USB test, so the register copy follows the request even when
// nothing is sent.
int ProbeReference(UnitState& unit, int flag) {
    if (!unit.ProbeRefEnabled) return -2;
    SetProbeBit(unit, kProbeReferenceOff, flag == 0);
    if (!unit.IsUsbUnit) return -1;
    switch (unit.ProbeMode) {
        case 1:
        case 2:
        case 3:
            SendShortCommand(unit, kCmdProbeCommand, unit.ProbeCommandRegister);
            break;
        case 5:
        case 6:
        case 7:
            SetProbeReference(unit, flag == 0 ? 0 : flag == 2 ? 2 : 1);
            break;
        case 8:
            SetBit(unit.SAMode2, kBOpticSwitch2, flag != 0);
            WriteB(unit);
            break;
        case 9:
            // Mode 9 drives the reference with the opposite sense.
            SetProbeBit(unit, kProbeReferenceOff, flag == 1);
            SendShortCommand(unit, kCmdProbeCommand, unit.ProbeCommandRegister);
            break;
        default:
            break;
    }
    plat::Sleep(kReferenceSettleMs);
    return 0;
}

int ProbeCalsource(UnitState& unit, int flag) {
    SetProbeBit(unit, kProbeCalSourceOff, flag == 0);
    if (!unit.IsUsbUnit) return -1;
    if (!SendShortCommand(unit, kCmdProbeCommand, unit.ProbeCommandRegister)) return -1;
    plat::Sleep(kCalSourceSettleMs);
    return 0;
}

void ChangeProbeMode(UnitState& unit, int mode) {
    unit.ProbeMode = mode;
    // The lamp bit gets its inactive level: 1 when Sw1ActvLo is set, otherwise 0.
    SetBit(unit.SAMode2, kBLamp, unit.Sw1ActvLo != 0);
    WriteB(unit);
    SetBit(unit.SAMode2, kBOpticSwitch2, false);
    WriteB(unit);
    SetOpticSwitch2(unit, 0);
    SetProbeReference(unit, 0);
    if (mode >= 0 && mode <= 8) {
        SwitchLamp(unit, 1);
        ProbeReference(unit, 0);
        OpticSwitch2ByProbeMode(unit, 0);
    } else if (mode == 9) {
        ProbeExtSource(unit, 0);
        SwitchLamp(unit, 0);
        // Mode 9 inverts the sense inside ProbeReference, so the 1 here sets the same
        // kProbeReferenceOff bit on a USB unit as the 0 above does for the other modes.
        ProbeReference(unit, 1);
        OpticSwitch2ByProbeMode(unit, 0);
    }
}

void ProbeExtSource(UnitState& unit, int flag) {
    if (!unit.IsUsbUnit) return;
    if (unit.ProbeMode >= 5 && unit.ProbeMode <= 8) {
        // The fan output drives the external source.
        if (flag) {
            FanSwitchOn(unit);
        } else {
            FanSwitchOff(unit);
        }
    } else if (unit.ProbeMode == 9) {
        // The comparison acts as an exclusive or: flag 1 with Sw1ActvLo 1 clears the bit, while
        // flag 1 with Sw1ActvLo 0 sets it.
        SetBit(unit.SAMode2, kBLamp, (flag != 0) != (unit.Sw1ActvLo != 0));
        WriteB(unit);
    }
}

int ChangeGain(UnitState& unit, int flag) {
    // The bit selects low gain, so flag 0 sets it and any other value clears it.
    SetBit(unit.SAMode2, kBLowGain, flag == 0);
    return WriteBoardRegister(unit, static_cast<uint16_t>(unit.BoardBase + kRegControlB), unit.SAMode2);
}

// For example 0x123456 puts 0x12 in SAMode, 0x34 in SAMode2 and 0x56 in SAMode3; bits above the
// lowest 24 are dropped.
void SetControlRegs(UnitState& unit, int packed) {
    unit.SAMode = static_cast<uint8_t>(packed >> 16);
    unit.SAMode2 = static_cast<uint8_t>(packed >> 8);
    unit.SAMode3 = static_cast<uint8_t>(packed);
    ApplyIntegrationTime(unit);
}

void ChangeDetectorMuxSettings(UnitState& unit, int bits) {
    if (unit.DetectorFamily != 1) return;
    SetBit(unit.SAMode2, kBLowGain, bits & 1);
    SetBit(unit.SAMode3, kCMuxBit1, bits & 2);
    SetBit(unit.SAMode3, kCMuxBit2, bits & 4);
    ApplyIntegrationTime(unit);
}

void SetAreaBinAllRows(UnitState& unit, int flag) {
    if (unit.DetectorFamily != 5) return;
    unit.AreaBinAllRows = flag;
    if (!IsUsb2AreaUnit(unit)) {
        SetBit(unit.SAMode3, kCMuxBit1 | kCMuxBit2, flag != 0);
        WriteB(unit);
        WriteRegister(unit, kRegControlA, unit.SAMode);
        WriteRegister(unit, kRegControlC, unit.SAMode3);
    } else {
        // The packet of these units carries control C with the writes of B and A.
        SetBit(unit.SAMode3, kCBinAllRowsUsb2, flag != 0);
        WriteB(unit);
        WriteRegister(unit, kRegControlA, unit.SAMode);
    }
}

void SetAreaClamp(UnitState& unit, int flag) {
    if (unit.DetectorFamily != 5) return;
    unit.AreaClamp = flag;
    if (!IsUsb2AreaUnit(unit)) {
        SetBit(unit.SAMode3, kCMuxBit2, flag != 0);
        WriteB(unit);
        WriteRegister(unit, kRegControlA, unit.SAMode);
        WriteRegister(unit, kRegControlC, unit.SAMode3);
    } else {
        SetBit(unit.SAMode2, kBLowGain, flag != 0);
        WriteB(unit);
        WriteRegister(unit, kRegControlA, unit.SAMode);
    }
}

int InitPaddle(UnitState& unit, int port) {
    // Cleared first, so a failed PaddleInit does not leave an earlier success standing.
    unit.PaddleEnabled = 0;
    const int result = PaddleInit(port);
    if (result) unit.PaddleEnabled = 1;
    return result;
}

// The paddle takes one command character ('5' lamp on, '6' lamp off, ...), not its number as text.
int OutputPaddle(int value) {
    const char command[2] = {static_cast<char>(value), '\0'};
    return PaddleOutput(command);
}

}  // namespace vrn32
