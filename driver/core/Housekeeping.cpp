/*
 * Drives the board's multiplexed ADC, turns its counts into degrees Celsius and writes the
 * settings kept in the unit back to the board. A temperature read takes what the ADC register
 * holds, so a conversion has to be started first for a new value. The channel selected last stays
 * selected, and the reads that follow use it.
 */
#include "vrn32/Housekeeping.h"

#include <algorithm>
#include <cmath>

#include "vrn32/BoardControls.h"
#include "vrn32/CommandPacket.h"
#include "vrn32/UnitKind.h"

namespace vrn32 {

namespace {

constexpr int kAveragedConversions = 100;
constexpr double kZeroCelsiusK = 273.0;
// Linear sensor of family 3 boards: degrees per count and offset.
constexpr double kFamily3DegPerCount = 0.329544, kFamily3DegOffset = 29.096;

}  // namespace

void StartMuxConversion(UnitState& unit) {
    if (unit.NoBoard) return;
    WriteRegister(unit, kRegAdcConvert, 1);
}

float ReadMuxChannel(UnitState& unit, int channel, int n) {
    if (unit.NoBoard) return 0.0f;
    // Only the multiplexer bits change. The result is kept in SAMode2, so RestoreBoardState later
    // writes the same selection; with n of 0 or less, selecting the channel is all that happens.
    unit.SAMode2 = static_cast<uint8_t>((unit.SAMode2 & ~kBMuxSelect) | (channel & kBMuxSelect));
    WriteRegister(unit, kRegControlB, unit.SAMode2);
    if (n <= 0) return 0.0f;
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        WriteRegister(unit, kRegAdcConvert, 1);
        sum += ReadRegister(unit, kRegFlashAddrLow);  // the ADC byte is unsigned on every path
    }
    return sum / static_cast<float>(n);
}

float MuxCountsToTemperature(const UnitState& unit, float counts) {
    if (unit.NoBoard || unit.TsVer == kTsNone) return 0.0f;
    const double biased = double(counts) + unit.ADbias;
    // NaN is tested first because clamp would let it through.
    const double v = std::isnan(biased) ? 0.0 : std::clamp(biased, 0.0, 255.0);
    // For example, 100 counts give 32.954 - 29.096, about 3.86 degrees.
    if (unit.DetectorFamily == 3) return static_cast<float>(v * kFamily3DegPerCount - kFamily3DegOffset);
    if (unit.TsVer == kTsThermistor) {
        const double x = (unit.tsOffset - v) * unit.tsNumber;
        // ln 1 = 0 has no temperature either: out of range like a non-positive ratio.
        if (!(x > 0.0) || x == 1.0 || !std::isfinite(x)) return kThermistorOutOfRangeC;
        return static_cast<float>(unit.tsBeta / std::log(x) - kZeroCelsiusK);
    }
    return static_cast<float>(v * unit.tsBeta - unit.tsOffset);
}

float ReadMuxTemperature(UnitState& unit) {
    if (unit.NoBoard) return 0.0f;
    // The bias is added once, by the conversion.
    return MuxCountsToTemperature(unit, ReadRegister(unit, kRegFlashAddrLow));
}

float ReadMuxAdcAveraged(UnitState& unit) {
    float sum = 0.0f;
    for (int i = 0; i < kAveragedConversions; ++i) {
        StartMuxConversion(unit);
        sum += ReadMuxTemperature(unit);
    }
    // Temperatures are averaged, not counts, so an out-of-range thermistor reading enters the mean
    // as kThermistorOutOfRangeC.
    return sum / kAveragedConversions;
}

void RestoreBoardState(UnitState& unit) {
    if (unit.NoBoard) return;
    // The reset goes first, so that the settings written after it are the ones that stay in force.
    WriteRegister(unit, kRegReset, 1);
    WriteRegister(unit, kRegControlB, unit.SAMode2);
    WriteRegister(unit, kRegControlA, unit.SAMode);
    WriteRegister(unit, kRegControlC, unit.SAMode3);
    SetCCDTempCommand(unit, unit.TempCommand);
    SetOffsetDac(unit, unit.OffsetVoltage);
    FlushDetector(unit);
    ReprogramIntegrationAndC(unit);
}

}  // namespace vrn32
