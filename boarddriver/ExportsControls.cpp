// Thin exports of trigger modes, capture, board controls and the automatic searches. Each change of a board
// word is a settings hand-over to the acquisition thread.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "AcquisitionModes.h"
#include "AcquisitionThread.h"
#include "BoardConversions.h"
#include "BoardExports.h"
#include "BoardRequests.h"
#include "Compensation.h"
#include "DeviceBringUp.h"
#include "ExportOutputs.h"
#include "ProcessingPipeline.h"
#include "WavelengthCalibration.h"
#include "vrn32/AutoCalHold.h"
#include "vrn32/CoolerSetPoint.h"
#include "vrn32/LiveDataTitles.h"
#include "vrn32/ReferenceFile.h"

#define BOARD_EXPORT extern "C" __attribute__((visibility("default")))

using vrn32nt::Put;

using vrn32nt::Board;
using vrn32nt::BoardState;

namespace {

constexpr int kBurstMode = 8;

template <size_t N>
void CopyText(char* out, const std::array<char, N>& text) {
    // The length is capped at N - 1, so an array filled to its end without a terminator still
    // gives a terminated copy: with N = 8, seven characters are copied and the eighth byte is the
    // zero.
    if (!out) return;
    const size_t n = strnlen(text.data(), N - 1);  // the caller's buffer holds N bytes with the terminator
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Gives the bit pattern of the float, not its rounded value: 1.0f becomes 1065353216. Going
// through memcpy avoids reading a float through an int pointer, which the language does not allow.
int FloatBits(float v) {
    int bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

void ChangeTriggerMode(int mode) {
    BoardState& board = Board();
    // The mode's flags and control bytes are what the acquisition thread's accumulation reads.
    vrn32nt::LockedUnit locked;
    vrn32::UnitState& unit = *locked;
    // The mode is set first, so that the counts of the unchanged integration time are worked out
    // again under the new mode. Only then are the settings handed over, all within one hold of the
    // lock, so the thread cannot meet the new mode with the old counts.
    vrn32nt::SetAcquisitionMode(board, unit, mode);
    vrn32nt::IntegrationCounts(board, unit, unit.IntegrationTime);
    vrn32nt::PushSettingsToAcqThread(board, vrn32nt::kChangeTiming);
}

// Callers change the control byte first and call this while they still hold the device lock.
void ControlChange() {
    vrn32nt::PushSettingsToAcqThread(Board(), vrn32nt::kChangeControl);
}

// 0 off, 1 on, anything else leaves the search as it is; the result is whether it runs.
int SwitchSearch(int32_t& on, int32_t& started, int mode) {
    // Switching on a search that already runs starts it over, because the started mark is cleared
    // for 1 as well as for 0. A mode such as 2 only asks for the state.
    if (mode == 0 || mode == 1) {
        on = mode;
        started = 0;
        // Both searches use this one counter, so switching either of them also sets the other's
        // count back to 0.
        Board().Guarded().autoCounter = 0;
    }
    return on;
}

}  // namespace

BOARD_EXPORT void VRN_ChangeTriggerMode(int16_t* mode) {
    if (mode) ChangeTriggerMode(*mode);
}

BOARD_EXPORT void VRN_GetTriggerMode(int16_t* mode) {
    vrn32nt::LockedUnit unit;
    Put(mode, unit->TriggerMode);
}

BOARD_EXPORT void VRN_SetupBurstMode() {
    ChangeTriggerMode(kBurstMode);
}

BOARD_EXPORT int VRN_Retrigger() {
    vrn32nt::LockedUnit unit;
    BoardState& board = Board();
    const vrn32nt::AcquisitionMode& acq = board.Guarded().acq;
    // With a synchronous buffer or summing, a retrigger means handing over all settings again with
    // the integration time in force, and the result is 1. In the other modes the board's own
    // retrigger is used and its result passed on.
    if (acq.syncBuffer || acq.summing) {
        float t = unit->IntegrationTime;
        vrn32nt::ChangeIntegrationTime(board, *unit, t, vrn32nt::kChangeAll);
        return 1;
    }
    return vrn32nt::Retrigger(board);
}

BOARD_EXPORT int VRN_FreeRunningManual(int on) {
    vrn32nt::LockedUnit unit;
    Board().Guarded().acq.freeRunningManual = on;
    // Leaving the manual mode also ends the automatic sweep; entering it leaves AutoSweep as it
    // is.
    if (!on) unit->AutoSweep = 0;
    return on;
}

BOARD_EXPORT int VRN_BufferFifoData(int on) {
    std::lock_guard lock(Board().ctx.lock);
    Board().Guarded().acq.fifoBuffering = on;
    return on;
}

BOARD_EXPORT void VRN_Acqbg() {
    vrn32nt::LockedUnit unit;
    vrn32nt::RequestBackground(Board(), *unit);
}

BOARD_EXPORT void VRN_Acqref() {
    vrn32nt::LockedUnit unit;
    vrn32nt::RequestReference(Board(), *unit);
}

BOARD_EXPORT void VRN_Rereference() {
    vrn32nt::LockedUnit unit;
    vrn32nt::RequestBoth(Board(), *unit);
}

BOARD_EXPORT void VRN_GetRefBgStatus(int* refMean, int* refDrift, int16_t* refDone, int* bgMean, int* bgDrift,
                                     int16_t* bgDone) {
    vrn32nt::LockedUnit locked;
    const vrn32::UnitState& unit = *locked;
    // The means and drifts travel as float bits through int pointers. The caller has to read these
    // four outputs back as floats; taken as integers they make no sense.
    Put(refMean, FloatBits(unit.RefMean));
    Put(refDrift, FloatBits(unit.RefDeltaMean));
    Put(refDone, unit.RefStored);
    Put(bgMean, FloatBits(unit.BgMean));
    Put(bgDrift, FloatBits(unit.BgDeltaMean));
    Put(bgDone, unit.BgStored);
}

BOARD_EXPORT void VRN_ChangeOffset(float* counts) {
    if (!counts) return;
    vrn32nt::LockedUnit locked;
    BoardState& board = Board();
    vrn32::UnitState& unit = *locked;
    // The request is in counts while the limits are in volts: at 0.001 V per count, 2000 counts
    // are checked as 2 V.
    const float volts = *counts * unit.VoltsPerCount;
    // When the upper limit does not lie above the lower one, as with both at 0, 10 V serves as the
    // upper limit, giving a range of 0 to 10 V.
    const float top = unit.MAX_OFFSET_VOLTAGE > unit.MIN_OFFSET_VOLTAGE ? unit.MAX_OFFSET_VOLTAGE : 10.0f;
    // Kept only inside the board's offset limits.
    if (volts < unit.MIN_OFFSET_VOLTAGE || volts > top) return;
    // Reached only by a request within the limits; one outside returns earlier with no setting
    // changed and nothing reported. Volts and counts are stored together because
    // VRN_SetShowoffFlag works the counts out again from the volts.
    unit.OffsetVoltage = volts;
    unit.OffsetCounts = *counts;
    // The board word is made before the hand-over at the end, so the thread is told of an offset
    // that is already in place.
    vrn32nt::OffsetDacWord(board, unit, volts);
    vrn32::SetDataFieldValue(unit, unit.CurrentDocument, vrn32::DOffsetCts, *counts);
    vrn32nt::PushSettingsToAcqThread(board, vrn32nt::kChangeOffset);
}

// Hands the temperature settings over twice, with a pause and a wait between. The call therefore
// takes at least 50 ms, and a caller must not hold the device lock across it, or the thread could
// not take the first hand-over.
BOARD_EXPORT void VRN_SetCCDTemp(float* setPoint, int enable) {
    BoardState& board = Board();
    {
        vrn32nt::LockedUnit locked;
        vrn32::UnitState& unit = *locked;
        unit.CCDCoolerEnable = enable;
        // The board keeps what its 8-bit DAC can hold.
        if (setPoint) unit.TempCommand = vrn32::HeldBoardSetPoint(unit, *setPoint);
        // The word is made from the held set point, not from the request. With a null set point
        // the earlier one is used again and only the enable switch changes.
        vrn32nt::TemperatureDacWord(board, unit, unit.TempCommand);
        vrn32nt::PushSettingsToAcqThread(board, vrn32nt::kChangeTemperature);
    }
    // The pause between the two hand-overs holds no lock: the thread takes the first meanwhile.
    plat::Sleep(50);
    // Waits until the first command has been taken, so that the second does not run into it. A
    // thread that is not running ends the wait at once, and after a timeout the second hand-over
    // is made all the same.
    vrn32nt::WaitFor([&] { return !board.ctx.threadRunning.load() || board.ctx.command.load() == vrn32nt::kCmdIdle; },
                     1000);
    vrn32nt::PushSettingsToAcqThread(board, vrn32nt::kChangeTemperature);
}

BOARD_EXPORT void VRN_GetCCDTempCommand(float* setPoint, int* enable) {
    vrn32nt::LockedUnit unit;
    // This is the set point as held for the board, which can differ from the one asked for in
    // VRN_SetCCDTemp.
    Put(setPoint, unit->TempCommand);
    Put(enable, unit->CCDCoolerEnable);
}

BOARD_EXPORT void VRN_GetCCDTempRange(float* low, float* high) {
    vrn32nt::LockedUnit unit;
    const vrn32::CoolerRange range = vrn32::CoolerSetPointRange(*unit);
    Put(low, range.low);
    Put(high, range.high);
}

BOARD_EXPORT int VRN_ChangeGain(int on) {
    vrn32nt::LockedUnit locked;
    vrn32::UnitState& unit = *locked;
    // The bit works in reverse: on clears 0x80 and off sets it, so 0x90 becomes 0x10 when switched
    // on. VRN_ChangeDetectorMuxSettings writes the same bit in the direct sense, so the two calls
    // affect each other.
    unit.SAMode2 = static_cast<uint8_t>(on ? unit.SAMode2 & ~0x80 : unit.SAMode2 | 0x80);
    ControlChange();
    return on;
}

BOARD_EXPORT void VRN_OpticSwitch2(int on) {
    vrn32nt::LockedUnit locked;
    vrn32::UnitState& unit = *locked;
    // Here on sets the bit, and the other bits of SAMode2 are kept. VRN_GetMiscFlags reports this
    // bit in g.
    unit.SAMode2 = static_cast<uint8_t>(on ? unit.SAMode2 | 0x10 : unit.SAMode2 & ~0x10);
    ControlChange();
}

BOARD_EXPORT void VRN_OpticSwitch(int on) {
    vrn32nt::LockedUnit unit;
    vrn32nt::SetLampSwitch(Board(), *unit, on);
}

BOARD_EXPORT void VRN_LampON() {
    vrn32nt::LockedUnit unit;
    vrn32nt::SetLampSwitch(Board(), *unit, 1);
}

BOARD_EXPORT void VRN_LampOFF() {
    vrn32nt::LockedUnit unit;
    vrn32nt::SetLampSwitch(Board(), *unit, 0);
}

BOARD_EXPORT void VRN_SetControlRegs(int packed) {
    vrn32nt::LockedUnit locked;
    vrn32::UnitState& unit = *locked;
    // One byte for each register, the lowest for SAMode3: 0x123456 gives SAMode 0x12, SAMode2 0x34
    // and SAMode3 0x56, and higher bits are ignored. The bytes are replaced whole, so bits set
    // earlier through the gain, optic switch or row calls are lost unless the caller includes
    // them.
    unit.SAMode3 = static_cast<uint8_t>(packed & 0xFF);
    unit.SAMode2 = static_cast<uint8_t>((packed >> 8) & 0xFF);
    unit.SAMode = static_cast<uint8_t>((packed >> 16) & 0xFF);
    vrn32nt::PushSettingsToAcqThread(Board(), vrn32nt::kChangeAll);
}

BOARD_EXPORT int VRN_InitPaddle(int port) {
    vrn32nt::LockedUnit unit;
    return vrn32nt::InitPaddle(Board(), *unit, port);
}

// The command character comes as its code, as the other driver takes it.
BOARD_EXPORT int VRN_OutputPaddle(int command) {
    // Only the low byte of the code is kept, made into a string of one character because the
    // paddle output takes text.
    const char text[2] = {static_cast<char>(command), '\0'};
    // The lamp switch of the acquisition thread's capture step sends to the paddle as well.
    std::lock_guard lock(Board().ctx.lock);
    return vrn32nt::PaddleOutput(Board(), text);
}

BOARD_EXPORT int VRN_ShowMessages(int16_t on) {
    vrn32nt::LockedUnit locked;
    vrn32::UnitState& unit = *locked;
    unit.ShowMessages = on != 0 ? 1 : 0;
    // The two flags are kept opposite: showing messages turns the light switch off, and hiding
    // them turns it on again.
    unit.LightSwitchEnabled = unit.ShowMessages ? 0 : 1;
    return unit.ShowMessages;
}

BOARD_EXPORT int VRN_AutoConfigure(int mode) {
    vrn32nt::LockedUnit locked;
    vrn32::UnitState& unit = *locked;
    return SwitchSearch(unit.AutoConfigureOn, unit.AutoConfigureStarted, mode);
}

BOARD_EXPORT int VRN_AutoDacBaseline(int mode) {
    vrn32nt::LockedUnit locked;
    vrn32::UnitState& unit = *locked;
    return SwitchSearch(unit.AutoDacBaselineOn, unit.AutoDacStarted, mode);
}

BOARD_EXPORT void VRN_ChangeCompensation(float* degK, float* multiplier, int16_t* calMode, int16_t* bgndMode,
                                         int16_t* refMode, char* refFile, char* binRefFile) {
    // Each argument is required, the file names included; a single null leaves the compensation
    // untouched.
    if (!degK || !multiplier || !calMode || !bgndMode || !refMode || !refFile || !binRefFile) return;
    vrn32nt::LockedUnit locked;
    // While an auto-calibration holds the layout, the request is dropped without a report, before
    // any field is written.
    if (vrn32::LayoutHeldByAutoCal(*locked)) return;
    // A missing reference file is asked for, and a damaged one reported, with the lock let go: the thread takes
    // no frame until the modes and their reference are in force together.
    vrn32nt::SetupLoadHold hold(Board());
    vrn32::UnitState& unit = *locked;
    // The modes and file names are stored in the unit before the reference files are chosen,
    // because that step is given nothing but the unit.
    unit.CalMode = *calMode;
    unit.RefMode = *refMode;
    vrn32::SetText(unit.RefFileName, refFile);
    vrn32::SetText(unit.BinRefFileName, binRefFile);
    vrn32::ChooseReferenceFiles(unit);
    // The names are passed from the unit, not from the caller's arguments, so what the choice of
    // files left there is what gets applied.
    vrn32::ApplyCompensation(unit, *degK, *multiplier, *calMode, *bgndMode, *refMode, unit.RefFileName.data(),
                             unit.BinRefFileName.data(), vrn32nt::BoardIntegrationCounter);
}

BOARD_EXPORT void VRN_GetCompensation(float* degK, float* multiplier, int16_t* calMode, int16_t* bgndMode,
                                      int16_t* refMode, char* refFile, char* binRefFile) {
    vrn32nt::LockedUnit locked;
    const vrn32::UnitState& unit = *locked;
    Put(degK, unit.DegK);
    Put(multiplier, unit.Multiplier);
    Put(calMode, unit.CalMode);
    Put(bgndMode, unit.BgndMode);
    Put(refMode, unit.RefMode);
    // No size is passed for the text buffers, so each must be as large as the unit's own array for
    // that name.
    CopyText(refFile, unit.RefFileName);
    CopyText(binRefFile, unit.BinRefFileName);
}

BOARD_EXPORT void VRN_OnStoreCopylive(int background, int live) {
    vrn32nt::LockedUnit locked;
    vrn32::UnitState& unit = *locked;
    // One of the two copies is stored on each call: the background when asked for, else the live
    // copy with argument 0. Thus 0, 0 still stores a live copy.
    if (background)
        vrn32::StoreBackgroundCopy(unit);
    else
        vrn32::StoreLiveCopy(unit, 0);
    if (live) {
        // Comes after the first copy, so a call with both flags set has the new background in
        // place when the compensation is computed.
        vrn32::StoreLiveCopy(unit, 1);
        vrn32::ComputeOffsetCompensation(unit, vrn32nt::BoardIntegrationCounter);
    }
}

BOARD_EXPORT int16_t VRN_SetShowoffFlag(int on, float* offsetCountsOut) {
    vrn32nt::LockedUnit locked;
    vrn32::UnitState& unit = *locked;
    unit.ShowOffFlag = on;
    // Turns the offset back into counts: 0.5 V at 0.001 V per count gives 500. A scale of 0 is
    // replaced by 1 to avoid a division by zero, and the voltage itself is then given out.
    Put(offsetCountsOut, unit.OffsetVoltage / (unit.VoltsPerCount != 0 ? unit.VoltsPerCount : 1.0f));
    return 0;
}

BOARD_EXPORT void VRN_ReadData(float* y, float* x, int* points) {
    vrn32nt::LockedUnit unit;
    vrn32::ProcessSpectrum(*unit, x, y, points, 1);
}

BOARD_EXPORT int VRN_AvgBufferFifoData(int on) {
    vrn32nt::LockedUnit unit;
    unit->DisplayBufferAvg = on;
    return on;
}

BOARD_EXPORT int VRN_GetMiscFlags(int* a, int* b, int* c, int* d, int* e, int* f, int* g, int* h) {
    vrn32nt::LockedUnit locked;
    const vrn32::UnitState& unit = *locked;
    Put(a, unit.FastReadout);
    Put(b, unit.DisplayBufferAvg);
    Put(c, Board().Guarded().acq.fifoBuffering);
    Put(d, unit.AreaBinAllRows);
    Put(e, unit.SA_LinearizePixels);
    Put(f, unit.LampOn);
    // This is the bit that VRN_OpticSwitch2 writes, reduced to 0 or 1.
    Put(g, (unit.SAMode2 & 0x10) ? 1 : 0);
    Put(h, unit.PksOnline);
    // The result repeats the value given out in h, so it is no sign of success or failure.
    return unit.PksOnline;
}

// Only the multiplexed family has a gain bit and a row selection.
BOARD_EXPORT void VRN_ChangeDetectorMuxSettings(int bits) {
    vrn32nt::LockedUnit locked;
    vrn32::UnitState& unit = *locked;
    if (unit.DetectorFamily != 1) return;
    // Both bits are written on each call, so the caller must give the full state, not just the
    // change: bits = 1 sets 0x80 in SAMode2 and also clears 0x02 in SAMode3.
    unit.SAMode2 = static_cast<uint8_t>((bits & 1) ? unit.SAMode2 | 0x80 : unit.SAMode2 & ~0x80);
    unit.SAMode3 = static_cast<uint8_t>((bits & 2) ? unit.SAMode3 | 0x02 : unit.SAMode3 & ~0x02);
    vrn32nt::PushSettingsToAcqThread(Board(), vrn32nt::kChangeAll);
}

BOARD_EXPORT void VRN_GetDetectorMuxDecode(float* values, int* decode) {
    vrn32nt::LockedUnit locked;
    const vrn32::UnitState& unit = *locked;
    // Copies the whole mx array; the caller's buffer must have as many elements.
    if (values) std::copy(unit.mx.begin(), unit.mx.end(), values);
    // Packs three register bits into a number from 0 to 7: SAMode2 0x80 with SAMode3 0x04 gives 1
    // + 4 = 5. The lower two have the layout that VRN_ChangeDetectorMuxSettings takes; that call
    // does not write the third.
    Put(decode, ((unit.SAMode2 & 0x80) ? 1 : 0) + ((unit.SAMode3 & 0x02) ? 2 : 0) + ((unit.SAMode3 & 0x04) ? 4 : 0));
}

BOARD_EXPORT void VRN_AreaBinAllRows(int on) {
    vrn32nt::LockedUnit locked;
    vrn32::UnitState& unit = *locked;
    unit.AreaBinAllRows = on;
    // Sets the two bits that VRN_GetDetectorMuxDecode reports as 2 and 4. Switching off clears the
    // flag alone and leaves these bits standing.
    if (on) unit.SAMode3 |= 0x06;
}

// The fifth reading has no counterpart on the card; cached 1 answers the values of the last conversion.
BOARD_EXPORT void VRN_ReadMuxAll(float* arrayC, float* boardC, float* tecA, float* opticC, float* /*vref*/,
                                 int cached) {
    BoardState& board = Board();
    vrn32nt::LockedUnit unit;
    // Any value other than 1 converts the status bytes first, which makes the call equal to
    // VRN_Read8bitMuxADC.
    if (cached != 1) vrn32nt::ConvertStatusBytes(board, *unit);
    const BoardState::GuardedPart& held = board.Guarded();
    Put(arrayC, held.arrayC);
    Put(boardC, held.boardC);
    Put(tecA, held.tecA);
    Put(opticC, held.opticC);
}

// The third flag has no effect; a dual-frame copy asked with the last flag is stored again at the end.
BOARD_EXPORT void VRN_OnDFStoreCopylive(int background, int scaled, int, int scaledOnly, int referenceOnly,
                                        int dualFrame) {
    vrn32nt::LockedUnit locked;
    vrn32::UnitState& unit = *locked;
    const auto counter = vrn32nt::BoardIntegrationCounter;
    // The flags are tried in a fixed order and the first one set decides: background, reference
    // only, scaled only, dual frame. With background set, referenceOnly and scaledOnly have no
    // effect.
    if (background) {
        vrn32::StoreBackgroundCopy(unit);
        if (scaled) vrn32::StoreScaledReferenceCopy(unit, 1);
        vrn32::StoreReferenceCopy(unit, 1, counter);
        vrn32::StoreDFCopy(unit);
        // The compensation is computed last, once all the copies of this branch have been stored.
        vrn32::ComputeOffsetCompensation(unit, counter);
    } else if (referenceOnly) {
        vrn32::StoreReferenceCopy(unit, 0, counter);
    } else if (scaledOnly) {
        vrn32::StoreScaledReferenceCopy(unit, 0);
    } else if (dualFrame) {
        vrn32::StoreDFCopy(unit);
        vrn32::ComputeOffsetCompensation(unit, counter);
    }
    // Stands outside the chain, so the dual-frame copy is also made after a reference-only or
    // scaled-only store, which by themselves compute no compensation.
    if (dualFrame) {
        vrn32::StoreDFCopy(unit);
        vrn32::ComputeOffsetCompensation(unit, counter);
    }
}

BOARD_EXPORT void VRN_GetNumPtsLive(int* points) {
    vrn32nt::LockedUnit unit;
    Put(points, unit->NumPtsLive);
}

// Off, the sample is the first window alone: a card's setup leaves windows 2 and 3 at 0..0 when it has none,
// which the USB library's rule (all three windows off as on) would count as two more pixels.
BOARD_EXPORT int16_t VRN_SetupDualbeam(int flag) {
    vrn32nt::LockedUnit locked;
    vrn32::UnitState& unit = *locked;
    // The windows and counts are part of the layout an auto-calibration works on, so nothing is
    // changed while one holds it; the result is 0 in either case.
    if (vrn32::LayoutHeldByAutoCal(unit)) return 0;
    // MAX_DATA comes from the unit state, so it is first held to the array size and then serves as
    // the upper bound of both counts.
    const int maxData = std::clamp<int>(unit.MAX_DATA, 0, vrn32::kArrayElements);
    unit.DualBeamMode = flag;
    // Both window ends are included: pixels 10 to 265 make 256.
    const int live = unit.Pix12 - unit.Pix11 + 1;
    // In dual-beam mode the three windows add up: 0 to 511, 512 to 767 and 768 to 1023 give 512 +
    // 256 + 256 = 1024.
    const int used = flag ? live + (unit.Pix22 - unit.Pix21 + 1) + (unit.Pix32 - unit.Pix31 + 1) : live;
    // A window whose end lies before its start can give a negative count, which becomes 0 here.
    unit.NumPtsLive = std::clamp(live, 0, maxData);
    unit.NumPtsUsed = std::clamp(used, 0, maxData);
    // The axis is built again after the new counts are stored, and the trace below is set up after
    // that.
    vrn32::BuildWavelengthAxis(unit, 0);
    vrn32::DocumentRecord* doc = unit.Documents[std::clamp(unit.CurrentDocument, 0, 7)].get();
    // A document that does not exist, or whose first trace has no x array yet, is passed over; the
    // counts and the axis have changed all the same.
    if (doc && doc->Traces[0].x) {
        vrn32::TraceData& trace = doc->Traces[0];
        // The count is handed over from a local copy, so the pointer does not lead into the trace
        // that is being set up.
        const int points = trace.Points;
        vrn32::SetupDualbeamTrace(unit, trace.x.get(), &points, 0);
    }
    // Done last, when the counts, the axis and the trace already follow the new mode.
    vrn32::ComputeOffsetCompensation(unit, vrn32nt::BoardIntegrationCounter);
    return 0;
}

BOARD_EXPORT void VRN_GetDualbeamMode(int16_t* mode) {
    vrn32nt::LockedUnit unit;
    // The stored flag can be any nonzero number; the caller sees just 0 or 1.
    Put(mode, unit->DualBeamMode ? 1 : 0);
}
