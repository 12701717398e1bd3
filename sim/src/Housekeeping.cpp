/*
 * Models a unit's temperatures and cooler current and codes them the way its driver reads them. A
 * code written through SetDirectCode or SetUsbCode becomes the set point, Advance moves the
 * detector towards it, and ConvertChannel or FillUsbBlock codes the result. Nothing here reads a
 * clock, so Advance has to be called before a reading for it to be current.
 */
#include "sim/Housekeeping.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace sim {

namespace {

constexpr double kKelvin = 273.0;
constexpr double kAmpsPerDegree = 0.025;  // cooler current per degree held below ambient

uint8_t Clamp8(double v) {
    // Saturates, so a reading out of range shows as 0 or 255 instead of wrapping round.
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

uint16_t Word(double v) {
    return static_cast<uint16_t>(std::clamp(std::lround(v), 0L, 65535L));
}

// A reading u (10 bits) placed in the top of a 16-bit word, as the driver shifts it right by 6.
uint16_t Top10(double u) {
    return static_cast<uint16_t>(std::clamp(std::lround(u), 0L, 1023L) << 6);
}

uint16_t SignedTop10(double s) {
    long v = std::clamp(std::lround(s), -512L, 511L);
    // The sign survives the shift: -10 C at four counts per degree is -40, stored as -2560 or
    // 0xF600.
    return static_cast<uint16_t>(static_cast<int16_t>(v * 64));
}

}  // namespace

Housekeeping::Housekeeping(const UnitConfig& unit)
    : unit_(unit), detectorC_(unit.thermal.ambientC), setPointC_(unit.thermal.ambientC) {}

void Housekeeping::Advance(uint64_t nowUs) {
    // The first call, or a clock that went backwards, only sets the time base; otherwise the
    // unsigned difference would become a huge step.
    if (!started_ || nowUs < lastUs_) {
        started_ = true;
        lastUs_ = nowUs;
        return;
    }
    const ThermalSettings& th = unit_.thermal;
    // The cooler reaches only maxCoolingC below ambient: at 25 C with a maximum of 40, a set point
    // of -30 gives a target of -15.
    double target = coolerOn_ ? std::max(setPointC_, th.ambientC - th.maxCoolingC) : th.ambientC;
    double dt = (nowUs - lastUs_) / 1e6;
    // The exact exponential makes the result independent of how often this is called. From 25 C
    // towards -15 C, one time constant leads to about -0.3 C.
    detectorC_ = target + (detectorC_ - target) * std::exp(-dt / th.coolerTauS);
    lastUs_ = nowUs;
}

HousekeepingReadings Housekeeping::Readings() const {
    const ThermalSettings& th = unit_.thermal;
    // 40 degrees below ambient gives 1.0 A; a detector warmer than ambient gives 0.
    double amps = coolerOn_ ? std::max(0.0, th.ambientC - detectorC_) * kAmpsPerDegree : 0.0;
    return {detectorC_, th.ambientC + th.boardAboveAmbientC, amps, th.externalC};
}

void Housekeeping::SetDirectCode(uint8_t code) {
    const ThermalSettings& th = unit_.thermal;
    double c = double(code) - th.daBias;
    // Inverse of the driver's set-point coding for its board and sensor model.
    if (unit_.detectorType == 3)
        setPointC_ = (c + 7 + 888.15) * 0.27462 - kKelvin;
    else if (th.tsVer == 2) {
        double x = (th.tsOffset - c) * th.tsNumber;
        // A code without a solution in this sensor formula leaves the set point as it was.
        if (x > 0 && std::log(x) != 0) setPointC_ = th.tsBeta / std::log(x) - kKelvin;
    } else if (th.tsVer == 3)
        setPointC_ = c * th.tsBeta - th.tsOffset;
    else
        setPointC_ = (c + 888.15) * 0.27462 - kKelvin;
}

void Housekeeping::SetUsbCode(uint16_t code) {
    // For KTUSB1 the code is degrees Fahrenheit times 4.096, so 131 means about 0 C.
    if (unit_.EpldNames("KTUSB1"))
        setPointC_ = (code / 4.096 - 32) / 1.8;
    else
        setPointC_ = code * unit_.thermal.tsBeta - unit_.thermal.tsOffset;
}

double Housekeeping::DetectorCounts() const {
    const ThermalSettings& th = unit_.thermal;
    double v;
    if (unit_.detectorType == 3)
        v = (detectorC_ + 29.096) / 0.329544;
    else if (th.tsVer == 2)
        v = th.tsOffset - std::exp(th.tsBeta / (detectorC_ + kKelvin)) / th.tsNumber;
    else
        v = th.tsBeta != 0 ? (detectorC_ + th.tsOffset) / th.tsBeta : 0;
    // Not limited to the converter's range; callers clamp it when they store it.
    return v - th.adBias;
}

uint8_t Housekeeping::ConvertChannel(int channel) const {
    HousekeepingReadings r = Readings();
    // Only the low two bits select, so channel 5 reads as channel 1. A board at 25 C is 77 F and
    // reads 79; 1 A of cooler current reads 26.
    switch (channel & 3) {
        case 0:
            return Clamp8(DetectorCounts());
        case 1:
            return Clamp8((r.boardC * 1.8 + 32) / 0.9765625);
        case 2:
            return Clamp8(r.coolerAmps / 0.0390625);
        default:
            return Clamp8((r.externalC * 1.8 + 32) / 0.9765625);
    }
}

void Housekeeping::FillUsbBlock(uint8_t* block) const {
    std::fill_n(block, 64, 0);
    HousekeepingReadings r = Readings();
    const ThermalSettings& th = unit_.thermal;
    auto putBe = [&](int i, uint16_t w) {
        block[2 * i] = static_cast<uint8_t>(w >> 8);
        block[2 * i + 1] = static_cast<uint8_t>(w);
    };
    if (unit_.EpldNames("KTUSB1")) {
        putBe(0, SignedTop10(r.boardC * 4));
        // A detector at 0 C gives 32 F, 131 counts, and the bytes 0x20, 0xC0.
        putBe(1, Top10((r.detectorC / 0.5555556 + 32) * 4.096));
        putBe(2, Top10(r.coolerAmps * 100 * 4.096));
        putBe(3, Top10((r.boardC / 0.55556 + 32) * 4.096));
        putBe(4, Top10(100 * 4.096));
        return;
    }
    if (unit_.EpldNames("CHILLUSB2") || unit_.EpldNames("AREA1024x64USB2") || unit_.EpldNames("AREA512x64USB2")) {
        // A tiny, negative or NaN factor is replaced by 1, which keeps the current reading below
        // defined.
        double tsNumber = th.tsNumber < 1e-6 || std::isnan(th.tsNumber) ? 1.0 : th.tsNumber;
        putBe(0, SignedTop10(r.boardC * 4));
        putBe(1, Top10(th.tsBeta != 0 ? (r.detectorC + th.tsOffset) / th.tsBeta : 0));
        // The offset of 512 puts zero current in the middle of the 10-bit range.
        putBe(2, Top10(r.coolerAmps * tsNumber * 10240 + 512));
        putBe(3, Top10((th.vrefVolts + 5.0) * 102.4));
        putBe(4, Top10((r.externalC / 0.55556 + 32) * 4.096));
        return;
    }
    // Other units: four channel words, low byte first, in 1/128 of an ADC count.
    double x[4] = {DetectorCounts(), (r.boardC * 1.8 + 32) / 0.9765625, r.coolerAmps / 0.0390625,
                   (r.externalC * 1.8 + 32) / 0.9765625};
    for (int i = 0; i < 4; ++i) {
        // The finer scale keeps fractions that ConvertChannel rounds away: 25 C on the board is
        // 78.848 counts, stored as 10093, bytes 0x6D, 0x27.
        uint16_t w = Word(x[i] * 128);
        block[2 * i] = static_cast<uint8_t>(w);
        block[2 * i + 1] = static_cast<uint8_t>(w >> 8);
    }
}

}  // namespace sim
