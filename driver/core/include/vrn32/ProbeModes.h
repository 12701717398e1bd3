#pragma once
// What the accessory exports decide by the unit's probe mode and detector: the second optic switch, the probe
// reference and calibration source, the external source, the gain and multiplexer bits of the control
// registers, area binning and clamping, and the paddle accessory.
#include "vrn32/UnitState.h"

namespace vrn32 {

void OpticSwitch2ByProbeMode(UnitState& unit, int flag);
// 0 done; -1 not a USB unit (after the command register bit is updated); -2 probe reference not enabled.
int ProbeReference(UnitState& unit, int flag);
// 0 done; -1 not a USB unit or the command did not go out.
int ProbeCalsource(UnitState& unit, int flag);
void ChangeProbeMode(UnitState& unit, int mode);
void ProbeExtSource(UnitState& unit, int flag);

// Gain bit of control B (set = low gain); the register write's result.
int ChangeGain(UnitState& unit, int flag);
// Control registers A, B, C from bits 16-23, 8-15 and 0-7, then rewritten with the integration time.
void SetControlRegs(UnitState& unit, int packed);
// Family 1 only: multiplexer bits 0-2 into control B bit 7 and control C bits 1 and 2.
void ChangeDetectorMuxSettings(UnitState& unit, int bits);
// Family 5 only.
void SetAreaBinAllRows(UnitState& unit, int flag);
void SetAreaClamp(UnitState& unit, int flag);

// The paddle component: present when its initialisation answers non-zero. Output values travel as their
// decimal command text ("5" lamp on, "6" off).
int InitPaddle(UnitState& unit, int port);
int OutputPaddle(int value);

}  // namespace vrn32
