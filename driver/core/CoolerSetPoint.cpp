#include "vrn32/CoolerSetPoint.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "vrn32/BoardControls.h"
#include "vrn32/CommandPacket.h"
#include "vrn32/Housekeeping.h"
#include "vrn32/UnitKind.h"

namespace vrn32 {

namespace {

constexpr double kKelvinAtZeroC = 273.0;
constexpr int kUsbCoolerCodeMax = 1023;
constexpr int kBoardCoolerCodeMax = 255;
// KTUSB1 codes: (1.8 t + 32) x 4.096, that is 7.3728 codes a degree from 131.072 at 0 C.
constexpr double kKtUsbCodesPerDegC = 7.3728, kKtUsbCodeAtZeroC = 131.072;
// The DAC model of direct boards: kelvin per code from an offset; family 3 boards trim it.
constexpr double kDacKelvinPerCount = 0.27462, kDacCountOffset = 888.15;
constexpr int kFamily3DacTrim = 7;
constexpr float kUnbounded = std::numeric_limits<float>::infinity();
// Float rounding of a limit can leave it a few steps inside the code next to the end.
constexpr int kLimitSettleSteps = 16;

// Integer part of a value that may be out of range or not a number (0), kept within int32.
int64_t IntegerPart(double value) {
    if (std::isnan(value)) return 0;
    return static_cast<int64_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

// Integer part limited to 0..max; not a number gives 0.
int LimitedCode(double value, int max) {
    return static_cast<int>(std::clamp<int64_t>(IntegerPart(value), 0, max));
}

// A model that gives every temperature the same code (no beta, no thermistor number) has no range.
bool BoardModelHasRange(const UnitState& unit) {
    if (unit.DetectorFamily == 3) return true;
    if (unit.TsVer == kTsThermistor) return unit.tsNumber != 0.0 && unit.tsBeta != 0.0;
    if (unit.TsVer == kTsLinearOffset) return unit.tsBeta != 0.0;
    return true;
}

// Whether a warmer set point gives a higher code.
bool BoardCodeRises(const UnitState& unit) {
    if (unit.DetectorFamily == 3) return true;
    if (unit.TsVer == kTsThermistor) return unit.tsBeta * unit.tsNumber > 0.0;
    if (unit.TsVer == kTsLinearOffset) return unit.tsBeta > 0.0;
    return true;
}

// A direct board's code for t before the DAC bias.
int64_t BoardCode(const UnitState& unit, float t) {
    const double kelvin = double(t) + kKelvinAtZeroC;
    if (unit.DetectorFamily == 3) return IntegerPart(kelvin / kDacKelvinPerCount - kDacCountOffset) - kFamily3DacTrim;
    if (unit.TsVer == kTsThermistor) {
        // At 0 K or with no thermistor number the model has no code: the bottom of the range.
        return (kelvin != 0.0 && unit.tsNumber != 0.0)
                   ? IntegerPart(unit.tsOffset - std::exp(unit.tsBeta / kelvin) / unit.tsNumber)
                   : 0;
    }
    if (unit.TsVer == kTsLinearOffset) return unit.tsBeta != 0.0 ? IntegerPart((t + unit.tsOffset) / unit.tsBeta) : 0;
    return IntegerPart(kelvin / kDacKelvinPerCount - kDacCountOffset);
}

// The DAC word a direct board gets for t: the code with its bias, limited to the DAC's 8 bits.
uint8_t BoardWord(const UnitState& unit, float t) {
    return static_cast<uint8_t>(std::clamp<int64_t>(BoardCode(unit, t) + unit.DAbias, 0, kBoardCoolerCodeMax));
}

// The temperature a direct board's code (before the bias) stands for; none where the model has none.
std::optional<double> BoardCodeTemperature(const UnitState& unit, int64_t code) {
    const double c = static_cast<double>(code);
    if (unit.DetectorFamily == 3) return (c + kFamily3DacTrim + kDacCountOffset) * kDacKelvinPerCount - kKelvinAtZeroC;
    if (unit.TsVer == kTsThermistor) {
        const double x = (unit.tsOffset - c) * unit.tsNumber;
        if (!(x > 0.0) || x == 1.0) return std::nullopt;
        const double kelvin = unit.tsBeta / std::log(x);
        if (!(kelvin > 0.0) || !std::isfinite(kelvin)) return std::nullopt;
        return kelvin - kKelvinAtZeroC;
    }
    if (unit.TsVer == kTsLinearOffset) return c * unit.tsBeta - unit.tsOffset;
    return (c + kDacCountOffset) * kDacKelvinPerCount - kKelvinAtZeroC;
}

// Moves a limit outward, float step by float step, until it gives the DAC word of its end.
float SettledLimit(const UnitState& unit, float limit, uint8_t word, float outward) {
    for (int i = 0; i < kLimitSettleSteps && std::isfinite(limit) && BoardWord(unit, limit) != word; ++i)
        limit = std::nextafter(limit, outward);
    return limit;
}

CoolerRange BoardRange(const UnitState& unit) {
    if (!BoardModelHasRange(unit)) return {-kUnbounded, kUnbounded};
    const std::optional<double> bottom = BoardCodeTemperature(unit, 0 - int64_t{unit.DAbias});
    const std::optional<double> top = BoardCodeTemperature(unit, kBoardCoolerCodeMax - int64_t{unit.DAbias});
    const bool rises = BoardCodeRises(unit);
    const std::optional<double> coldest = rises ? bottom : top, warmest = rises ? top : bottom;
    CoolerRange range{coldest ? static_cast<float>(*coldest) : -kUnbounded,
                      warmest ? static_cast<float>(*warmest) : kUnbounded};
    if (range.low > range.high) std::swap(range.low, range.high);
    range.low = SettledLimit(unit, range.low, rises ? 0 : kBoardCoolerCodeMax, -kUnbounded);
    range.high = SettledLimit(unit, range.high, rises ? kBoardCoolerCodeMax : 0, kUnbounded);
    return range;
}

}  // namespace

CoolerRange CoolerSetPointRange(const UnitState& unit) {
    if (unit.NoBoard || unit.TsVer == kTsNone) return {-kUnbounded, kUnbounded};
    if (EpldNames(unit, "KTUSB1"))
        return {static_cast<float>(-kKtUsbCodeAtZeroC / kKtUsbCodesPerDegC),
                static_cast<float>((kUsbCoolerCodeMax - kKtUsbCodeAtZeroC) / kKtUsbCodesPerDegC)};
    if (IsCooledOrUsbAreaUnit(unit)) {
        if (unit.tsBeta == 0.0) return {-kUnbounded, kUnbounded};
        const float a = static_cast<float>(-unit.tsOffset);
        const float b = static_cast<float>(kUsbCoolerCodeMax * unit.tsBeta - unit.tsOffset);
        return {std::min(a, b), std::max(a, b)};
    }
    return BoardRange(unit);
}

float HeldBoardSetPoint(const UnitState& unit, float t) {
    const CoolerRange range = CoolerSetPointRange(unit);
    if (std::isnan(t) && std::isfinite(range.low)) return range.low;
    return std::clamp(t, range.low, range.high);
}

float SetCCDTempCommand(UnitState& unit, float t) {
    if (unit.NoBoard || unit.TsVer == kTsNone) return t;
    const uint8_t enable = unit.CCDCoolerEnable == 1 ? 1 : 0;
    if (EpldNames(unit, "KTUSB1")) {
        WriteRegister(unit, kRegCoolerEnable, enable);
        const int code = LimitedCode((1.8 * t + 32.0) * 4.096 + 0.5, kUsbCoolerCodeMax);
        SendShortCommand(unit, kCmdCoolerSetPoint, static_cast<uint16_t>(code));
        return static_cast<float>((code - kKtUsbCodeAtZeroC) / kKtUsbCodesPerDegC);
    }
    if (IsCooledOrUsbAreaUnit(unit)) {
        WriteRegister(unit, kRegCoolerEnable, enable);
        const int code =
            unit.tsBeta != 0.0 ? LimitedCode((t + unit.tsOffset) / unit.tsBeta + 0.5, kUsbCoolerCodeMax) : 0;
        SendShortCommand(unit, kCmdCoolerSetPoint, static_cast<uint16_t>(code));
        return static_cast<float>(code * unit.tsBeta - unit.tsOffset);
    }
    // A direct board holds only what its 8-bit DAC can: the set point kept is limited to that range, so the
    // value reported is the one the cooler works to. Inside the range the board keeps t as given.
    t = HeldBoardSetPoint(unit, t);
    if (!enable) {
        WriteRegister(unit, kRegCoolerEnable, 0);
        WriteRegister(unit, kRegCoolerDac, 0);
        return t;
    }
    WriteRegister(unit, kRegCoolerEnable, 1);
    WriteRegister(unit, kRegCoolerDac, BoardWord(unit, t));
    return t;
}

}  // namespace vrn32
