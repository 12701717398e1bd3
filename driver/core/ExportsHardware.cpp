// Lamp, probe, switch, fan, housekeeping, area-detector and high-speed USB exports.
#include <cmath>
#include <cstring>

#include "ExportSupport.h"
#include "vrn32/Accessories.h"
#include "vrn32/BoardControls.h"
#include "vrn32/CommandPacket.h"
#include "vrn32/HighSpeedReader.h"
#include "vrn32/Housekeeping.h"
#include "vrn32/MuxReadings.h"
#include "vrn32/ProbeModes.h"
#include "vrn32/TriggerModes.h"
#include "vrn32/UnitKind.h"

using namespace vrn32;

namespace {

// Bit 4 of SAMode2, which VRN_GetMiscFlags reports as its seventh value.
constexpr uint8_t kOpticSwitch2BitInB = 0x10;


}  // namespace

PLAT_EXPORT void VRN_OpticSwitch(int flag) {
    SwitchLamp(Unit(), flag);
}

// Goes through VRN_OpticSwitch, so the lamp has a single switching path for the flag and the
// ON/OFF exports.
PLAT_EXPORT void VRN_LampON() {
    VRN_OpticSwitch(1);
}
PLAT_EXPORT void VRN_LampOFF() {
    VRN_OpticSwitch(0);
}
PLAT_EXPORT void VRN_OpticSwitch2(int flag) {
    OpticSwitch2ByProbeMode(Unit(), flag);
}

// Any nonzero flag is stored as 1, and LightSwitchEnabled is kept as its opposite. The return
// value is the flag as given: 5 stores 1 and 0 but returns 5.
PLAT_EXPORT int VRN_ShowMessages(int16_t flag) {
    UnitState& unit = Unit();
    unit.ShowMessages = flag ? 1 : 0;
    unit.LightSwitchEnabled = unit.ShowMessages ? 0 : 1;
    return flag;
}

PLAT_EXPORT int VRN_ChangeGain(int flag) {
    return ChangeGain(Unit(), flag);
}

PLAT_EXPORT int VRN_ChangeProgrammableGain(float gain) {
    return ChangeProgrammableGain(Unit(), gain);
}

PLAT_EXPORT int VRN_GetProgrammableGain(float* gain) {
    const UnitState& unit = Unit();
    // Units whose EPLD name does not match get kNotAvailable, and the gain is left unwritten.
    // Otherwise the value comes from the unit's stored PgaGain; nothing is asked of the board
    // here.
    if (!EpldNames(unit, "KTUSB1")) return kNotAvailable;
    Put(gain, unit.PgaGain);
    return 0;
}

PLAT_EXPORT int VRN_SetDacCounts(int counts) {
    // The cast keeps the low 16 bits, so 65537 is sent as 1. The 0 returned does not depend on the
    // outcome.
    SetDacCounts(Unit(), static_cast<uint16_t>(counts));
    return 0;
}

PLAT_EXPORT int VRN_GetControlRegs(int /*unused*/) {
    const UnitState& unit = Unit();
    // Packs the three stored mode values into one integer, SAMode highest: 1, 2 and 3 give 65536 +
    // 512 + 3 = 66051. The stored copies are used, not a register read.
    return unit.SAMode * 65536 + unit.SAMode2 * 256 + unit.SAMode3;
}

PLAT_EXPORT void VRN_SetControlRegs(int packed) {
    SetControlRegs(Unit(), packed);
}
PLAT_EXPORT void VRN_ChangeDetectorMuxSettings(int bits) {
    ChangeDetectorMuxSettings(Unit(), bits);
}

PLAT_EXPORT void VRN_GetDetectorMuxDecode(float* values, int* decode) {
    const UnitState& unit = Unit();
    // Copies the whole of mx without a size from the caller, so the array must have room for all
    // its elements.
    if (values) std::copy(unit.mx.begin(), unit.mx.end(), values);
    Put(decode, DetectorMuxDecode(unit.SAMode2, unit.SAMode3));
}

PLAT_EXPORT int VRN_GetTriggerInput() {
    return ReadTriggerInput(Unit());
}

PLAT_EXPORT void VRN_SetCCDTemp(float* setPoint, int enable) {
    // A null set point leaves the cooler's enable flag unchanged too.
    if (!setPoint) return;
    UnitState& unit = Unit();
    // Stored before the command goes out, since SetCCDTempCommand receives the unit and can look
    // at it.
    unit.CCDCoolerEnable = enable;
    // Keeps what SetCCDTempCommand returns, not the value requested, so VRN_GetCCDTempCommand may
    // report a different temperature from the one passed in.
    unit.TempCommand = SetCCDTempCommand(unit, *setPoint);
}

PLAT_EXPORT void VRN_GetCCDTempCommand(float* setPoint, int* enable) {
    // Both pointers are required; with one missing, the other is not written.
    if (!setPoint || !enable) return;
    *setPoint = Unit().TempCommand;
    *enable = Unit().CCDCoolerEnable ? 1 : 0;
}

PLAT_EXPORT void VRN_GetCCDTempRange(float* low, float* high) {
    // The range is worked out for the current unit on each call, and either limit may be left out
    // by passing null.
    const CoolerRange range = CoolerSetPointRange(Unit());
    if (low) *low = range.low;
    if (high) *high = range.high;
}

PLAT_EXPORT void VRN_ReadMuxAll(float* array, float* board, float* teca, float* ext, float* vref,
                                int cached) {
    ReadMuxAll(Unit(), array, board, teca, ext, vref, cached);
}

PLAT_EXPORT void VRN_Read8bitMuxADC(float* array, float* board, float* r2, float* r3) {
    Read8bitMuxAdc(Unit(), array, board, r2, r3);
}

PLAT_EXPORT int VRN_GetMiscFlags(int* a, int* b, int* c, int* d, int* e, int* f, int* g, int* h) {
    const UnitState& unit = Unit();
    // All eight pointers are needed before one is written, but PksOnline is returned in either
    // case, so a caller wanting only that can pass nulls.
    if (!a || !b || !c || !d || !e || !f || !g || !h) return unit.PksOnline;
    *a = 0;
    *b = unit.DisplayBufferAvg;
    *c = unit.DisplayBufferLoad;
    *d = unit.AreaBinAllRows;
    *e = unit.SA_LinearizePixels;
    *f = unit.LampOn;
    *g = (unit.SAMode2 & kOpticSwitch2BitInB) ? 1 : 0;
    *h = unit.PksOnline;
    return unit.PksOnline;
}

PLAT_EXPORT void VRN_VRefEnable(int flag) {
    // Normalized to 0 or 1 on storing.
    Unit().fUseVref = flag ? 1 : 0;
}
PLAT_EXPORT int VRN_GetVRefEn() {
    return Unit().fUseVref ? 1 : 0;
}

PLAT_EXPORT int VRN_ProbeReference(int flag) {
    return ProbeReference(Unit(), flag);
}
PLAT_EXPORT int VRN_Ref_ON() {
    return ProbeReference(Unit(), 1);
}
PLAT_EXPORT int VRN_Ref_OFF() {
    return ProbeReference(Unit(), 0);
}

PLAT_EXPORT int VRN_EnableProbeRef(int flag) {
    // Only records the flag, unchanged, and gives it back; the probe reference itself is switched
    // by VRN_ProbeReference.
    Unit().ProbeRefEnabled = flag;
    return flag;
}

PLAT_EXPORT int VRN_ProbeLamp1(int flag) {
    return ProbeLamp1(Unit(), flag);
}
PLAT_EXPORT int VRN_ProbeLamp2(int flag) {
    return ProbeLamp2(Unit(), flag);
}
PLAT_EXPORT int VRN_ProbeCalsource(int flag) {
    return ProbeCalsource(Unit(), flag);
}
PLAT_EXPORT void VRN_ChangeProbeMode(int mode) {
    ChangeProbeMode(Unit(), mode);
}
PLAT_EXPORT int VRN_GetProbeMode() {
    // Reports the mode held in the unit, without a query to the probe.
    return Unit().ProbeMode;
}
PLAT_EXPORT int VRN_GetProbeCmndReg() {
    return Unit().ProbeCommandRegister;
}
PLAT_EXPORT void VRN_ProbeExtSource(int flag) {
    ProbeExtSource(Unit(), flag);
}
PLAT_EXPORT void VRN_ProbeExtSource_ON() {
    ProbeExtSource(Unit(), 1);
}
PLAT_EXPORT void VRN_ProbeExtSource_OFF() {
    ProbeExtSource(Unit(), 0);
}

PLAT_EXPORT int VRN_InitPaddle(int port) {
    return InitPaddle(Unit(), port);
}
PLAT_EXPORT int VRN_OutputPaddle(int value) {
    // Unlike VRN_InitPaddle, this passes no unit, only the value.
    return OutputPaddle(value);
}

// The fan controller's commands report nothing back.
PLAT_EXPORT int VRN_Set_FanCtl_Toti(float temperature) {
    SetFanOnTemperature(Unit(), temperature);
    return 0;
}
PLAT_EXPORT int VRN_Set_FanCtl_Thyst(float hysteresis) {
    SetFanHysteresis(Unit(), hysteresis);
    return 0;
}
PLAT_EXPORT int VRN_Set_FanCtl_Config(int configuration) {
    // Only the low 16 bits of the configuration are passed on.
    SetFanConfig(Unit(), static_cast<uint16_t>(configuration));
    return 0;
}
PLAT_EXPORT int VRN_Set_FanSwitch_ON() {
    FanSwitchOn(Unit());
    return 0;
}
PLAT_EXPORT int VRN_Set_FanSwitch_OFF() {
    FanSwitchOff(Unit());
    return 0;
}

PLAT_EXPORT void VRN_AreaBinning(int flag) {
    SetAreaBinning(Unit(), flag);
}
PLAT_EXPORT int VRN_GetAreaBinning() {
    // Reduced to 0 or 1, whatever value the field holds; the other area getters do the same.
    return Unit().AreaBinning ? 1 : 0;
}
PLAT_EXPORT void VRN_AreaBinAllRows(int flag) {
    SetAreaBinAllRows(Unit(), flag);
}
PLAT_EXPORT int VRN_GetAreaBinAllRows() {
    return Unit().AreaBinAllRows ? 1 : 0;
}
PLAT_EXPORT void VRN_AreaClamp(int flag) {
    SetAreaClamp(Unit(), flag);
}
PLAT_EXPORT int VRN_GetAreaClamp() {
    return Unit().AreaClamp ? 1 : 0;
}

PLAT_EXPORT int VRN_USB2_IsHiSpeed() {
    return IsHighSpeedUnit(Unit()) ? 1 : 0;
}

PLAT_EXPORT int VRN_USB2_SkipPacket() {
    UnitState& unit = Unit();
    // A unit that is not high speed is sent nothing and the call returns 0.
    return IsHighSpeedUnit(unit) ? SendShortCommand(unit, kCmdSkipPacket, 0) : 0;
}

PLAT_EXPORT int VRN_USB2_ModeCtl(int16_t mode) {
    UnitState& unit = Unit();
    // The cast carries the mode's bit pattern into the unsigned command argument, so -1 goes out
    // as 65535.
    return IsHighSpeedUnit(unit) ? SendShortCommand(unit, kCmdStreamMode, static_cast<uint16_t>(mode)) : 0;
}

PLAT_EXPORT int VRN_USB2_GetCounters(int* out) {
    return ReadUsb2Counters(Unit(), out);
}
PLAT_EXPORT int VRN_USB2_EndThread() {
    return EndUsb2Stream(Unit());
}
PLAT_EXPORT int VRN_SetBufferSize(int frames) {
    return SetBufferSize(Unit(), frames);
}

// The boot block: 8 bytes written, 64 read back.
PLAT_EXPORT int VRN_USB2_WriteBootFlash(void* image) {
    UnitState& unit = Unit();
    // Tested before the image is read; no length is passed, so the caller must supply the full 8
    // bytes.
    if (!IsHighSpeedUnit(unit) || !image) return 0;
    return static_cast<int>(WriteBootFlash(unit, static_cast<const uint8_t*>(image)));
}

PLAT_EXPORT int VRN_USB2_ReadBootFlash(void* buffer) {
    UnitState& unit = Unit();
    // A null buffer or a unit that is not high speed gives 0 with nothing read. Otherwise the
    // buffer must take all 64 bytes.
    if (!IsHighSpeedUnit(unit) || !buffer) return 0;
    return static_cast<int>(ReadBootFlash(unit, static_cast<uint8_t*>(buffer)));
}

PLAT_EXPORT int VRN_EthernetBenchmark(int16_t n) {
    // Sent to whatever unit is current, without the high-speed test the USB2 commands make.
    return SendShortCommand(Unit(), kCmdNetworkBenchmark, static_cast<uint16_t>(n));
}
