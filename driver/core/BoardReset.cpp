/*
 * Brings a unit back to a known state: ApplyBuiltInDefaults fills UnitState with fixed settings
 * and a layout derived from NumPix, and ResetBoard then sets up the board from them. NumPix must
 * be set beforehand, as it is read and not reset.
 */
#include "vrn32/BoardReset.h"

#include "vrn32/AcquisitionCycle.h"
#include "vrn32/BoardControls.h"
#include "vrn32/Housekeeping.h"
#include "vrn32/MuxReadings.h"

namespace vrn32 {
namespace {

constexpr int kDefaultFamily = 4;
constexpr uint16_t kDefaultBase = 0x310;
constexpr float kDefaultOffsetVolts = -4.34130859375f;
constexpr float kDefaultIntegrationTime = 0.1f;
constexpr int kDefaultTriggerMode = 1;

}  // namespace

void ApplyBuiltInDefaults(UnitState& unit) {
    const int n = unit.NumPix;
    unit.DetectorFamily = kDefaultFamily;
    unit.BoardBase = kDefaultBase;
    unit.OffsetVoltage = kDefaultOffsetVolts;
    unit.IntegrationTime = kDefaultIntegrationTime;
    unit.TriggerMode = kDefaultTriggerMode;
    unit.SAMode = 7, unit.SAMode2 = 8, unit.SAMode3 = 1;
    // The plain pixel layout.
    unit.FrameWords = n;
    unit.DarkGroup1 = {1, 2, 3, 4};
    unit.PeakWindowStart = 1, unit.PeakWindowEnd = n;
    unit.DarkGroup2 = {n - 1, n - 2, n - 3, n};
    // Integer division gives three ranges without gap or overlap: 256 pixels become 1-85, 86-170
    // and 171-256.
    unit.Pix11 = 1, unit.Pix12 = n / 3;
    unit.Pix21 = n / 3 + 1, unit.Pix22 = 2 * n / 3;
    unit.Pix31 = 2 * n / 3 + 1, unit.Pix32 = n;
    unit.MIN_OFFSET_VOLTAGE = -10.0f, unit.MAX_OFFSET_VOLTAGE = 10.0f;
    unit.MIN_INT_TIME_IN_AUTO = static_cast<float>((n + 4) * 12.8e-6);
    // 167.7696 s is 65535 counts of 2.56 ms, the longest a 16-bit count reaches on the slow clock.
    unit.MAX_INT_TIME_IN_AUTO = unit.MAX_INT_TIME_IN_MAN = static_cast<float>((n + 3) * 10e-6 + 167.7696);
    unit.MIN_INT_TIME_IN_MAN = 30e-6f;
    unit.DA_GAIN = 6553.6f, unit.DA_INTCPT = -4.5f;
    unit.VoltsPerCount = 0.000305175f, unit.SecPerCountLow = 0.00001f, unit.SecPerCountHigh = 0.00256f;
    // 0.65536 s is 65536 counts of 10 us, where the fast clock runs out of range.
    unit.Max_Int_No_Prescale = 0.65536f, unit.ManIntTimeOffset = 0.00001f, unit.AutoIntTimeOffset = 0.00002f;
    unit.AD_Cts_Per_DA_Ct = 2.0f, unit.DA_VOLTS_PER_CT = 0.000305175f;
    unit.PixelReadTime = 0.0000128f, unit.PixelLagTime = 0.0000128f;
    unit.ExtraReadPixels = 2;
}

void ResetBoard(UnitState& unit) {
    ApplyBuiltInDefaults(unit);
    RestoreBoardState(unit);
    StartMuxConversion(unit);
    Read8bitMuxAdc(unit, nullptr, nullptr, nullptr, nullptr);
    unit.CurrentCcdTemp = unit.ArrayDegC;
    ApplyIntegrationTime(unit);
    ConfigureAcquisitionMode(unit, unit.TriggerMode);
    // Raised before ApplyAcquisitionMode, so the flag is already set when the mode is applied.
    unit.RearmPending = 1;
    ApplyAcquisitionMode(unit);
}

}  // namespace vrn32
