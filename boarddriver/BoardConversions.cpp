/*
 * Turns settings in physical units into the words sent to the board, and the board's status bytes
 * back into temperatures and a current. The conversions towards the board read the unit's
 * calibration fields and leave their results in the context's guarded part; IntegrationCounts also
 * needs the mode timings held in the board state. MuxTemperature goes the other way for the array
 * sensor and serves ConvertStatusBytes, which stores its readings in the board state. Detector
 * family, sensor version and board date select the formulas.
 */
#include "BoardConversions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>

#include "DigitRun.h"
#include "vrn32/UnitKind.h"

namespace vrn32nt {

namespace {

constexpr int64_t kAreaDateLimit = 29971028;
constexpr int64_t kLateBoardDate = 19970210;
// A date is a run of more than seven digits; shorter runs are model numbers.
constexpr int kDateDigits = 8;

// A time at the top of the range rounds to 65536 counts, which 16 bits would wrap to a zero-length
// integration: the count saturates instead (and a negative one is 0).
uint16_t Round16(double count) {
    // The negated comparison also catches NaN, whose conversion to an integer is undefined. Adding
    // a half before the cut rounds: 2.5 gives 3, and 70000 gives 65535.
    if (!(count > 0)) return 0;
    return static_cast<uint16_t>(std::min(count + 0.5, 65535.0));
}

}  // namespace

int64_t BoardDate(const char* text) {
    return DigitRunValue(text, kDateDigits);
}

uint16_t IntegrationCounts(BoardState& board, vrn32::UnitState& unit, double T) {
    const AcquisitionMode& a = board.Guarded().acq;
    // The clock range follows the whole requested time T, while x, the time left after the mode's
    // overhead, gives the count. A zero seconds-per-count yields 0 instead of a division by zero.
    const auto R = [&](double x) {
        if (T >= a.tr) {
            unit.SAMode &= static_cast<uint8_t>(~0x02);
            return unit.SecPerCountHigh != 0 ? Round16(x / unit.SecPerCountHigh) : uint16_t(0);
        }
        unit.SAMode |= 0x02;
        return unit.SecPerCountLow != 0 ? Round16(x / unit.SecPerCountLow) : uint16_t(0);
    };
    const int64_t date = BoardDate(unit.EPLDRev.data());
    // The last computed count is the fallback: with a modeFlag other than 0 or 1, families 2, 4
    // and 5 can match no branch, and this value then stands.
    uint16_t count = static_cast<uint16_t>(board.ctx.Guarded().integrationCounts);
    switch (unit.DetectorFamily) {
        case 5:
            if (a.modeFlag == 1) count = R(T - a.t1);
            else if (a.modeFlag == 0) count = R(T - a.t0 - a.m * a.tm);
            break;
        case 4:
        case 2:
            if (unit.DetectorFamily == 4 && date > kAreaDateLimit) {
                count = a.modeFlag == 1 ? R(T - a.t1 - (a.k + unit.NumPix) * a.tp) : R(T - a.t0);
            } else if (date >= kLateBoardDate && a.modeFlag == 1) {
                count = R(T - a.t1 - (a.k + unit.NumPix) * a.tp);
            } else if (date < kLateBoardDate || a.modeFlag == 0) {
                // Text without a date gives 0, which counts as an early board, so this branch then
                // applies in either mode.
                count = R(T - a.t0);
            }
            break;
        case 0: {
            // Either group of mode bits halves the count: 0.5 s at 0.001 s per count is 500
            // counts, or 250 when doubled.
            const bool doubled = (unit.SAMode2 & 0x03) || (unit.SAMode & 0x84);
            const double d = doubled ? 2.0 : 1.0;
            // Family 0 selects the long range with bit 1 set, the opposite of the others.
            if (T >= a.tr) {
                unit.SAMode |= 0x02;
                count = unit.SecPerCountHigh != 0 ? Round16(T / (d * unit.SecPerCountHigh)) : uint16_t(0);
            } else {
                unit.SAMode &= static_cast<uint8_t>(~0x02);
                count = unit.SecPerCountLow != 0 ? Round16(T / (d * unit.SecPerCountLow)) : uint16_t(0);
            }
            break;
        }
        case 1:
            count = (vrn32::EpldNames(unit, "NIRMUX1") || vrn32::EpldNames(unit, "HPDA2000")) ? R(T - a.t1)
                                                                                              : R(T);
            break;
        default: count = R(T); break;
    }
    unit.IntegrationCounts = count;
    AcqContext::GuardedPart& g = board.ctx.Guarded();
    g.integrationCounts = count;
    // Read after the switch, because R and family 0 set the bit there.
    g.clockRange = (unit.SAMode >> 1) & 1;
    return count;
}

void OffsetDacWord(BoardState& board, const vrn32::UnitState& unit, double V) {
    if (unit.NoBoard || unit.VoltsPerCount == 0) return;
    double word;
    // The three codings differ in their zero point: with iDACmsb 0 V gives -32768 before
    // TruncateTo16, with iDACmsb2 -2.5 V gives 0, otherwise 0 V gives 0.
    if (unit.iDACmsb)
        word = std::trunc(V / unit.VoltsPerCount) - 0x8000;
    else if (unit.iDACmsb2)
        word = std::trunc((V + 2.5) / unit.VoltsPerCount);
    else
        word = std::trunc(V / unit.VoltsPerCount);
    board.ctx.Guarded().offsetDac = vrn32::TruncateTo16(word);
}

void TemperatureDacWord(BoardState& board, vrn32::UnitState& unit, double T) {
    if (unit.NoBoard || unit.TsVer == 1) return;
    if (unit.CCDCoolerEnable != 1) {
        unit.CCDCoolerEnable = 0;
        AcqContext::GuardedPart& g = board.ctx.Guarded();
        g.tempDac = 0;
        g.coolerOn = 0;
        return;
    }
    // At -10 degrees b is about 69.5, so the plain case gives 69 and family 3 gives 62, before
    // DAbias is added.
    const double b = (T + 273) * 3.641395382710655 - 888.15;
    double c;
    if (unit.DetectorFamily == 3)
        c = std::trunc(b) - 7;
    else if (unit.TsVer == 2)
        c = unit.tsNumber != 0 ? std::trunc(unit.tsOffset - std::exp(unit.tsBeta / (T + 273)) / unit.tsNumber) : 0;
    else if (unit.TsVer == 3)
        c = unit.tsBeta != 0 ? std::trunc((T + unit.tsOffset) / unit.tsBeta) : 0;
    else
        c = std::trunc(b);
    // The exponential can overflow near -273 degrees, and a non-finite value cannot be cast to an
    // integer, so it becomes word 0.
    const double word = std::isfinite(c) ? std::clamp(c + unit.DAbias, 0.0, 255.0) : 0.0;
    AcqContext::GuardedPart& g = board.ctx.Guarded();
    g.tempDac = static_cast<uint32_t>(word);
    g.coolerOn = 1;
}

float MuxTemperature(const vrn32::UnitState& unit, uint8_t statusByte) {
    if (unit.NoBoard || unit.TsVer == 1) return 0.0f;
    const double v = std::clamp(static_cast<int>(statusByte) + unit.ADbias, 0, 255);
    if (unit.DetectorFamily == 3) return static_cast<float>(v * 0.329544 - 29.096);
    if (unit.TsVer == 2) {
        // Solves the TsVer 2 formula of TemperatureDacWord for T. The logarithm needs a positive
        // argument; other readings report -50.
        const double x = (unit.tsOffset - v) * unit.tsNumber;
        return x > 0 ? static_cast<float>(unit.tsBeta / std::log(x) - 273) : -50.0f;
    }
    return static_cast<float>(v * unit.tsBeta - unit.tsOffset);
}

void ConvertStatusBytes(BoardState& board, const vrn32::UnitState& unit) {
    const auto& s = board.ctx.Guarded().status;
    BoardState::GuardedPart& held = board.Guarded();
    held.arrayC = MuxTemperature(unit, s[0]);
    // Scales the byte to Fahrenheit, then converts to Celsius: 100 is 97.66 F, about 36.5 C.
    held.boardC = static_cast<float>((s[1] * 0.9765625 - 32) * 0.5555556);
    held.tecA = static_cast<float>(s[2] * 0.0390625);
    held.opticC = static_cast<float>((s[3] * 0.9765625 - 32) * 0.5555556);
}

}  // namespace vrn32nt
