/*
 * Turns a trigger mode number into control register bits, acquisition flags and area timing.
 * ApplyTriggerModeRow first sets the timing of the area modes, 15 and up, then merges the mode's
 * table row into the shadows SAMode, SAMode2 and SAMode3. Nothing here writes to the board: the
 * caller gets a ModeFollowUp that tells it what remains to be done. Rows touch only bits 0 and 1
 * of SAMode2, so the binning bits chosen by the timing step survive.
 */
#include "vrn32/TriggerModes.h"

#include <cstring>

#include "vrn32/BoardControls.h"
#include "vrn32/ModeNames.h"
#include "vrn32/UnitKind.h"

namespace vrn32 {

namespace {

constexpr uint8_t kA0 = 0x01, kA2 = 0x04, kA3 = 0x08, kA4 = 0x10;
constexpr uint8_t kB1 = 0x02;
constexpr uint8_t kBinningBitB7 = 0x80, kBinningBitB6 = 0x40;
constexpr uint8_t kC0 = 0x01, kC1 = 0x02, kC5 = 0x20;

using F = ModeFollowUp;
// Control bits, board timing, single/average/multi, readout kind, state and follow-up of each mode.
constexpr TriggerModeRow kFreeBoardTimed{kA0 | kA2, 0, 0, kB1, 0, kC0, 0, 1, 1, 0, 0, 1, kKeepState, F::Apply};
constexpr TriggerModeRow kFreeBoardTimedAvg{kA0 | kA2, 0, 0, kB1, 0, kC0, 0, 1, 0, 1, 1, 1, kKeepState, F::Apply};
constexpr TriggerModeRow kExternalBlock{kA2, kA0 | kA3 | kA4, 0, kB1, 0, 0, kC0, 1, 0, 0, 1, 3, kStateExternalTrigger, F::Apply};

// The mode number is the index, so rows have to stay in mode order. In row 3, for example, control
// A loses bits 0 and 2, control B loses bit 1 and gains bit 0 on detector family 0, and control C
// loses bit 0, with readout kind 3 and an external trigger state.
const std::array<TriggerModeRow, kHighestTriggerMode + 1> kTable = {{
    /* 0 */ kFreeBoardTimed,
    /* 1 */ kFreeBoardTimedAvg,
    /* 2 */ {kA0, kA2, 0, kB1, 1, 0, kC0, 0, 0, 0, 0, 1, kStateInternalTrigger, F::Restore},
    /* 3 */ {0, kA0 | kA2, 0, kB1, 1, 0, kC0, 0, 0, 0, 0, 3, kStateExternalTrigger, F::Triggered},
    /* 4 */ {kA0, kA2, 0, kB1, 0, kC0, 0, 0, 0, 0, 0, 1, kStateInternalTrigger, F::Restore},
    /* 5 */ {0, kA0 | kA2, 0, kB1, 0, 0, kC0, 0, 0, 0, 0, 3, kStateExternalTrigger, F::Triggered},
    /* 6 */ {kA0, kA2, kB1, 0, 1, 0, kC0, 0, 0, 0, 0, 1, kStateInternalTrigger, F::Restore},
    /* 7 */ {0, kA0 | kA2, kB1, 0, 1, 0, kC0, 0, 0, 0, 0, 3, kStateExternalTrigger, F::Triggered},
    /* 8 */ kExternalBlock,
    /* 9 */ {kA2 | kA3, kA0 | kA4, 0, kB1, 0, 0, kC0, 1, 0, 0, 1, 3, kStateExternalTrigger, F::ClearThenApply},
    /* 10 */ {kA4, kA0 | kA3, 0, kB1, 0, 0, kC0, 1, 0, 0, 1, 3, kStateExternalTrigger, F::ClearThenApply},
    /* 11 */ {kA2, kA0 | kA3 | kA4, 0, kB1, 0, 0, kC0, 1, 0, 1, 1, 3, kStateExternalTrigger, F::ClearThenApply},
    /* 12 */ {kA2 | kA3, kA0 | kA4, 0, kB1, 0, 0, kC0, 1, 0, 1, 1, 3, kStateExternalTrigger, F::ClearThenApply},
    /* 13 */ {kA4, kA0 | kA3, 0, kB1, 0, 0, kC0, 1, 0, 1, 1, 3, kStateExternalTrigger, F::ClearThenApply},
    /* 14 */ {0, 0, 0, 0, kKeep, 0, 0, kKeep, kKeep, kKeep, kKeep, kKeep, kKeepState, F::Nothing},
    /* 15 */ {kA0 | kA2, 0, 0, kB1, 0, kC0, 0, 1, kKeep, kKeep, kKeep, 1, kKeepState, F::Apply},
    /* 16 */ kFreeBoardTimed,
    /* 17 */ kFreeBoardTimedAvg,
    /* 18 */ kFreeBoardTimedAvg,
    /* 19 */ {kA2, kA0 | kA3 | kA4, 0, kB1, 0, 0, kC0, 1, 1, 0, 0, 3, kStateExternalTrigger, F::Apply},
    /* 20 */ {kA2, kA0 | kA3 | kA4, 0, kB1, 0, 0, kC0, 1, 1, 0, 0, 3, kStateExternalTrigger, F::Apply},
    /* 21 */ {kA2, kA0 | kA3 | kA4, 0, kB1, 0, 0, kC0, 1, 0, 1, 1, 3, kStateExternalTrigger, F::ClearThenApply},
    /* 22 */ {kA2, kA0 | kA3 | kA4, 0, kB1, 0, 0, kC0, 1, 1, 0, 0, 3, kStateExternalTrigger, F::Apply},
    /* 23 */ {kA0, kA2, 0, kB1, 0, 0, kC0, 0, 1, 0, 0, 1, kStateInternalTrigger, F::Restore},
    /* 24 */ {kA0, kA2, 0, kB1, 0, 0, kC0, 0, 1, 0, 0, 1, kStateInternalTrigger, F::Restore},
    /* 25 */ {kA0, kA2, 0, kB1, 0, 0, kC0, 0, 0, 1, 1, 1, kStateInternalTrigger, F::Restore},
    /* 26 */ {kA0, kA2, 0, kB1, 0, 0, kC0, 0, 0, 1, 1, 1, kStateInternalTrigger, F::Restore},
    /* 27 */ {0, kA0 | kA2, 0, kB1, 0, 0, kC0, 0, 0, 0, 0, 3, kStateExternalTrigger, F::Triggered},
    /* 28 */ {0, kA0 | kA2, 0, kB1, 0, 0, kC0, 0, 0, 0, 0, 3, kStateExternalTrigger, F::Triggered},
    /* 29 */ {0, kA0 | kA2, 0, kB1, 0, 0, kC0, 0, 0, 0, 0, 3, kStateExternalTrigger, F::Triggered},
    /* 30 */ {0, kA0 | kA2, 0, kB1, 0, 0, kC0, 0, 0, 0, 0, 3, kStateExternalTrigger, F::Triggered},
}};


struct OffsetPair {
    float man, autoOffset;
};

// Bin-mode offsets by the first keyword the type contains: old boards, newer boards on the normal clock, and
// on the fast clock. The older boards never test for "AREA1024x64USB2", so it takes the last row there.
struct BinOffsets {
    const char* keyword;
    OffsetPair old, normal, fast;
};
// The scan stops at the first match, so a keyword that is part of a longer one has to come after
// it, as AREA512x64 does after AREA512x64USB2.
const BinOffsets kBinOffsets[] = {
    {"AREA1024x256", {0.009633f, 0.0242218f}, {0.0095562f, 0.0171158f}, {0.0045458f, 0.0095618f}},
    {"AREA1024x128", {0.0079946f, 0.0225834f}, {0.0079178f, 0.0154774f}, {0.0029074f, 0.0079234f}},
    {"AREA64", {0.0071754f, 0.0217642f}, {0.0070986f, 0.0146582f}, {0.0020882f, 0.0071042f}},
    {"AREA512x256", {0.006561f, 0.0139818f}, {0.0064842f, 0.0103574f}, {0.0039314f, 0.0064898f}},
    {"AREA512x128", {0.0049226f, 0.0123434f}, {0.0048458f, 0.008719f}, {0.002293f, 0.0048514f}},
    {"AREA512x64USB2", {0.0041034f, 0.0115242f}, {0.0040266f, 0.0078998f}, {0.0014738f, 0.0040322f}},
    {"AREA1024x64USB2", {0.0f, 0.0f}, {0.0070986f, 0.0145682f}, {0.0020882f, 0.0071042f}},
    {"AREA512x64", {0.0041034f, 0.0115242f}, {0.0040266f, 0.0078998f}, {0.0014738f, 0.0040322f}},
    {"AREA2048x512", {0.029322f, 0.0463234f}, {0.029322f, 0.0463234f}, {0.0111204f, 0.0189826f}},
};
// Used when no keyword matches; its figures equal those of the AREA512x64 row.
constexpr BinOffsets kOtherAreaTypes{
    "", {0.0041034f, 0.0115242f}, {0.0040266f, 0.0078998f}, {0.0014738f, 0.0040322f}};
constexpr int kOldBoardSerialLimit = 20;

void SetBinTiming(UnitState& unit) {
    SetAreaBinning(unit, 1);
    unit.ModeDelayPixels = 0;
    const bool newer = unit.SerialNumberValue >= kOldBoardSerialLimit;
    // The clock bit sits in bit 5 of control C on USB2 area units and in bit 1 on the others.
    // Older boards leave FastAreaClock untouched, and the choice below ignores it for them.
    if (newer) unit.FastAreaClock = (unit.SAMode3 & (IsUsb2AreaUnit(unit) ? kC5 : kC1)) ? 1 : 0;
    OffsetPair offsets = kOtherAreaTypes.old;
    const BinOffsets* row = &kOtherAreaTypes;
    for (const BinOffsets& candidate : kBinOffsets) {
        if (!newer && std::strcmp(candidate.keyword, "AREA1024x64USB2") == 0) continue;
        if (EpldNames(unit, candidate.keyword)) {
            row = &candidate;
            break;
        }
    }
    // An AREA1024x256 type with serial number 25 and the fast clock gets 0.0045458 manual and
    // 0.0095618 automatic; with serial number 19 the clock does not matter and it gets 0.009633
    // and 0.0242218.
    offsets = !newer ? row->old : (unit.FastAreaClock ? row->fast : row->normal);
    unit.ManIntTimeOffset = offsets.man;
    unit.AutoIntTimeOffset = offsets.autoOffset;
    unit.PixelReadTime = 1.28e-5f;
    unit.PixelLagTime = 0.0133938f;
    unit.ExtraReadPixels = 2;
    // The shortest time is one low-range count above the offset, and the longest is 65535
    // high-range counts, the most a 16-bit counter holds, above it. Automatic and manual timing
    // differ only in the offset.
    unit.MIN_INT_TIME_IN_AUTO = unit.AutoIntTimeOffset + unit.SecPerCountLow;
    unit.MAX_INT_TIME_IN_AUTO = 65535.0f * unit.SecPerCountHigh + unit.AutoIntTimeOffset;
    unit.MIN_INT_TIME_IN_MAN = unit.ManIntTimeOffset + unit.SecPerCountLow;
    unit.MAX_INT_TIME_IN_MAN = 65535.0f * unit.SecPerCountHigh + unit.ManIntTimeOffset;
    // Taking the smaller offset keeps the prescale limit valid for both manual and automatic
    // timing.
    const float smaller = unit.ManIntTimeOffset < unit.AutoIntTimeOffset ? unit.ManIntTimeOffset : unit.AutoIntTimeOffset;
    unit.Max_Int_No_Prescale = 65535.0f * unit.SecPerCountLow + smaller;
}

// Row timing uses fixed figures instead of SecPerCountLow and SecPerCountHigh. Both maxima are
// about 167.7696 above their offsets, for example 167.79205 - 0.022456, so an offset and its
// limits have to change together.
void SetRowTiming(UnitState& unit, float maxIntNoPrescale) {
    unit.SAMode2 &= static_cast<uint8_t>(~kBinningBitB7);
    unit.MIN_INT_TIME_IN_AUTO = 0.569999f;
    unit.MAX_INT_TIME_IN_AUTO = 168.2389f;
    unit.MIN_INT_TIME_IN_MAN = 0.122996f;
    unit.MAX_INT_TIME_IN_MAN = 167.79205f;
    unit.ManIntTimeOffset = 0.022456f;
    unit.AutoIntTimeOffset = 0.469309f;
    unit.PixelReadTime = 1.28e-5f;
    unit.PixelLagTime = 0.0133938f;
    unit.ExtraReadPixels = 2;
    unit.Max_Int_No_Prescale = maxIntNoPrescale;
}

// Set bits go in before clear bits come out, so a bit named in both ends up 0. With value 0x11,
// set 0x0C and clear 0x11 the result is 0x0C; bits in neither mask keep their value.
uint8_t Apply(uint8_t value, uint8_t set, uint8_t clear) {
    return static_cast<uint8_t>((value | set) & ~clear);
}

void Take(int32_t& target, int8_t value) {
    if (value != kKeep) target = value;
}

}  // namespace

const std::array<TriggerModeRow, kHighestTriggerMode + 1>& TriggerModeTable() { return kTable; }

const char* TriggerModeName(int mode) { return mode <= kHighestTriggerMode ? TriggerModeNameOf(mode) : nullptr; }

// For families other than 5 the flag is forced to 0 and SAMode2 stays as it is.
void SetAreaBinning(UnitState& unit, int on) {
    if (unit.DetectorFamily != 5) {
        unit.AreaBinning = 0;
        return;
    }
    unit.AreaBinning = on;
    const uint8_t bit = IsUsb2AreaUnit(unit) ? kBinningBitB6 : kBinningBitB7;
    SetShadowBits<uint8_t>(unit.SAMode2, bit, on != 0);
}

void SetAreaTiming(UnitState& unit, int mode) {
    // Both limits are 0.65535 above the offsets SetRowTiming stores: 0.65535 + 0.469309 = 1.124659
    // and 0.65535 + 0.022456 = 0.677806.
    constexpr float kAutoMaxNoPrescale = 1.124659f, kManualMaxNoPrescale = 0.677806f;
    if (mode < 15 || mode > kHighestTriggerMode) return;
    // Mode 22 gives (22 - 15) % 4 = 3, and mode 23 starts the next group at 0.
    const int column = (mode - 15) % 4;  // Bin, Row, Avg, All
    if (column == 0) {
        SetBinTiming(unit);
        return;
    }
    if (column == 3) unit.DisplayBufferLoad = 1;
    if (column >= 2) unit.ModeDelayPixels = 0;
    SetRowTiming(unit, mode < 23 ? kAutoMaxNoPrescale : kManualMaxNoPrescale);
}

ModeFollowUp ApplyTriggerModeRow(UnitState& unit, int mode) {
    // The mode is stored even when it lies outside the table; the other state then stays as it
    // was.
    unit.TriggerMode = mode;
    if (mode < 0 || mode > kHighestTriggerMode) return ModeFollowUp::Nothing;
    SetAreaTiming(unit, mode);
    const TriggerModeRow& row = kTable[static_cast<size_t>(mode)];
    if (row.then == ModeFollowUp::Nothing) return ModeFollowUp::Nothing;
    unit.SAMode = Apply(unit.SAMode, row.aSet, row.aClear);
    unit.SAMode2 = Apply(unit.SAMode2, row.bSet, row.bClear);
    // Bit 0 of control B is driven here only for detector family 0; for other families it keeps
    // its value.
    if (unit.DetectorFamily == 0 && row.family0B0 != kKeep) {
        unit.SAMode2 = Apply(unit.SAMode2, row.family0B0 ? 0x01 : 0, row.family0B0 ? 0 : 0x01);
    }
    unit.SAMode3 = Apply(unit.SAMode3, row.cSet, row.cClear);
    Take(unit.BoardTimed, row.boardTimed);
    Take(unit.SingleFrameRead, row.single);
    Take(unit.AverageFrames, row.average);
    Take(unit.MultiFrameRead, row.multi);
    Take(unit.ReadoutKind, row.readoutKind);
    if (row.acquisitionState != kKeepState) unit.AcquisitionState = row.acquisitionState;
    return row.then;
}

void ApplyAreaReadoutFlags(UnitState& unit) {
    if (unit.DetectorFamily != 5) return;
    // DisplayBufferLoad wins when both flags are set.
    if (unit.DisplayBufferLoad) {
        unit.SingleFrameRead = 0, unit.AverageFrames = 0, unit.MultiFrameRead = 1;
    } else if (unit.DisplayBufferAvg) {
        unit.SingleFrameRead = 0, unit.AverageFrames = 1, unit.MultiFrameRead = 1;
    } else {
        unit.SingleFrameRead = 1, unit.AverageFrames = 0, unit.MultiFrameRead = 0;
    }
}

}  // namespace vrn32
