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
constexpr int kUsbCoolerCodeMax = 1023;
constexpr int kBoardCoolerCodeMax = 255;
// Linear sensor of family 3 boards: degrees per count and offset; its DAC the inverse with a fixed trim.
constexpr double kFamily3DegPerCount = 0.329544, kFamily3DegOffset = 29.096;
constexpr double kDacKelvinPerCount = 0.27462, kDacCountOffset = 888.15;
constexpr int kFamily3DacTrim = 7;

// Integer part of a value that may be out of range or not a number (0), kept within int32.
int64_t IntegerPart(double value) {
    if (std::isnan(value)) return 0;
    return static_cast<int64_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

// Integer part limited to 0..max; not a number gives 0.
int LimitedCode(double value, int max) {
    return static_cast<int>(std::clamp<int64_t>(IntegerPart(value), 0, max));
}

}  // namespace

void StartMuxConversion(UnitState& unit) {
    if (unit.NoBoard) return;
    WriteRegister(unit, kRegAdcConvert, 1);
}

float ReadMuxChannel(UnitState& unit, int channel, int n) {
    if (unit.NoBoard) return 0.0f;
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
    const double v = std::isnan(biased) ? 0.0 : std::clamp(biased, 0.0, 255.0);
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
    return sum / kAveragedConversions;
}

float SetCCDTempCommand(UnitState& unit, float t) {
    if (unit.NoBoard || unit.TsVer == kTsNone) return t;
    const uint8_t enable = unit.CCDCoolerEnable == 1 ? 1 : 0;
    if (EpldNames(unit, "KTUSB1")) {
        WriteRegister(unit, kRegCoolerEnable, enable);
        const int code = LimitedCode((1.8 * t + 32.0) * 4.096 + 0.5, kUsbCoolerCodeMax);
        SendShortCommand(unit, kCmdCoolerSetPoint, static_cast<uint16_t>(code));
        return static_cast<float>((code - 131.072) / 7.3728);
    }
    if (IsCooledOrUsbAreaUnit(unit)) {
        WriteRegister(unit, kRegCoolerEnable, enable);
        const int code =
            unit.tsBeta != 0.0 ? LimitedCode((t + unit.tsOffset) / unit.tsBeta + 0.5, kUsbCoolerCodeMax) : 0;
        SendShortCommand(unit, kCmdCoolerSetPoint, static_cast<uint16_t>(code));
        return static_cast<float>(code * unit.tsBeta - unit.tsOffset);
    }
    if (!enable) {
        WriteRegister(unit, kRegCoolerEnable, 0);
        WriteRegister(unit, kRegCoolerDac, 0);
        return t;
    }
    WriteRegister(unit, kRegCoolerEnable, 1);
    const double kelvin = double(t) + kZeroCelsiusK;
    int64_t code;
    if (unit.DetectorFamily == 3) {
        code = IntegerPart(kelvin / kDacKelvinPerCount - kDacCountOffset) - kFamily3DacTrim;
    } else if (unit.TsVer == kTsThermistor) {
        // At 0 K or with no thermistor number the model has no code: the bottom of the range.
        code = (kelvin != 0.0 && unit.tsNumber != 0.0)
                   ? IntegerPart(unit.tsOffset - std::exp(unit.tsBeta / kelvin) / unit.tsNumber)
                   : 0;
    } else if (unit.TsVer == kTsLinearOffset) {
        code = unit.tsBeta != 0.0 ? IntegerPart((t + unit.tsOffset) / unit.tsBeta) : 0;
    } else {
        code = IntegerPart(kelvin / kDacKelvinPerCount - kDacCountOffset);
    }
    const int16_t biased = static_cast<int16_t>(static_cast<uint16_t>(code + unit.DAbias));
    WriteRegister(unit, kRegCoolerDac, static_cast<uint8_t>(std::clamp<int>(biased, 0, kBoardCoolerCodeMax)));
    return t;
}

void RestoreBoardState(UnitState& unit) {
    if (unit.NoBoard) return;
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
