/*
 * Reads the board's temperatures, cooler current and reference into the unit's fields and hands
 * them to the caller. Read8bitMuxAdc picks the route by board name and unit kind: a single ADC
 * reading, a packet from the USB unit decoded by one of three converters, or the multiplexer
 * registers. The fields double as a cache: when no new data arrives they keep their former values,
 * and those are returned.
 */
#include "vrn32/MuxReadings.h"

#include <cmath>
#include <cstring>

#include "plat/Clock.h"
#include "vrn32/BoardControls.h"
#include "vrn32/CommandPacket.h"
#include "vrn32/Housekeeping.h"
#include "vrn32/OutputArgument.h"
#include "vrn32/UnitKind.h"

namespace vrn32 {
namespace {

constexpr float kNoReading = 9999.0f;
constexpr int kDirectConversions = 4;
// tsBeta is measured against the reference only once the unit has warmed up, from 16 readings.
constexpr uint32_t kWarmUpMs = 60000;
constexpr int kTsBetaSamples = 16;

// Word k of the block, high byte first, as the unsigned and the signed 10-bit value and the unsigned scaled.
struct BlockWord {
    float u, s, v;
};

// The 10-bit value sits in the upper bits. Bytes 0x19 0x00 make 6400, and 6400 >> 6 is 100; bytes
// 0xFF 0xC0 give 1023 unsigned but -1 signed.
BlockWord WordAt(const uint8_t* block, int k) {
    const uint16_t w = static_cast<uint16_t>(block[2 * k] << 8 | block[2 * k + 1]);
    const float u = static_cast<float>(w >> 6);
    return {u, static_cast<float>(static_cast<int16_t>(w) >> 6), u / 4.096f};
}

// Anything but a full packet counts as no block, so a short answer is not decoded.
bool ReadBlock(UnitState& unit, uint8_t* block) {
    return ReadMuxAdcRemote(unit, static_cast<uint16_t>(unit.BoardBase + 7), unit.SAMode2, block) ==
           kPacketBytes;
}

void KtUsb1Readings(UnitState& unit, const uint8_t* block) {
    // The signed word is in quarter degrees: 100 gives 25.
    unit.BoardDegC = WordAt(block, 0).s / 4.0f;
    unit.ArrayDegC = (WordAt(block, 1).v - 32.0f) * 0.5555556f;
    unit.TECA = WordAt(block, 2).v / 100.0f;
    unit.AuxDegC = (WordAt(block, 3).v - 32.0f) * 0.55556f;
    unit.AuxRaw = WordAt(block, 4).v;
}

void CooledReadings(UnitState& unit, const uint8_t* block) {
    unit.BoardDegC = WordAt(block, 0).s / 4.0f;
    unit.ArrayDegC = static_cast<float>(WordAt(block, 1).u * unit.tsBeta - unit.tsOffset);
    // Keeps the divisor below away from zero; the negated test also catches NaN. The replacement
    // stays in the unit.
    if (!(unit.tsNumber >= 1e-6)) unit.tsNumber = 1.0;
    // The zero point is half the reference from the previous call, as VrefReading is renewed only
    // further down, or else 512, the middle of the 10-bit range.
    const float zero = unit.fUseVref ? unit.VrefReading * 0.5f : 512.0f;
    unit.TECA = static_cast<float>((WordAt(block, 2).u - zero) / (unit.tsNumber * 10240.0));
    const float reference = WordAt(block, 3).u;
    if (unit.fUseVref) {
        unit.VrefReading = reference;
        if (unit.TsBetaSamples < kTsBetaSamples && reference > 0.0f &&
            plat::GetTickCount() - unit.AttachTick >= kWarmUpMs) {
            // Each sample scales the nominal value by 1024 / reference, so a reference of 1000
            // gives 1.024 times nominal. The 16th sample sets tsBeta to the mean and sends the
            // cooler command again; the count then stays at 16, so this happens once.
            unit.TsBetaSum += 1024.0 * unit.TsBetaNominal / reference;
            if (++unit.TsBetaSamples == kTsBetaSamples) {
                unit.tsBeta = unit.TsBetaSum / kTsBetaSamples;
                SetCCDTempCommand(unit, unit.TempCommand);
            }
        }
    } else {
        // Maps 0 to 1023 onto about -5 to +5; 512 gives 0.
        unit.VrefReading = reference / 102.4f - 5.0f;
    }
    unit.ExtV = (WordAt(block, 4).v - 32.0f) * 0.55556f;
}

// Four channels: from the USB block (16-bit words, low byte first, in 1/128 counts) or the board's own
// multiplexer (channels 1, 2, 3, then the detector).
void FourChannelReadings(UnitState& unit, const uint8_t* block) {
    float x[4];
    for (int channel = 0; channel < 4; ++channel) {
        x[channel] = block ? static_cast<float>(block[2 * channel] | block[2 * channel + 1] << 8) / 128.0f
                           : (channel == 0 ? 0.0f : ReadMuxChannel(unit, channel, kDirectConversions));
    }
    // Channel 0 last: it stays selected for the averaged detector reading.
    if (!block) x[0] = ReadMuxChannel(unit, 0, kDirectConversions);
    // 100 counts become 97.66, and (97.66 - 32) / 1.8 is about 36.5 degrees.
    unit.BoardDegC = (x[1] * 0.9765625f - 32.0f) / 1.8f;
    unit.TECA = x[2] * 0.0390625f;
    unit.ExtV = (x[3] * 0.9765625f - 32.0f) / 1.8f;
    unit.ArrayDegC = block ? MuxCountsToTemperature(unit, x[0]) : ReadMuxAdcAveraged(unit);
}

}  // namespace

void Read8bitMuxAdc(UnitState& unit, float* array, float* board, float* r2, float* r3) {
    const bool cooledOrArea = IsCooledOrUsbAreaUnit(unit);
    if (unit.DetectorFamily == 1 && EpldNames(unit, "AREA1024x64USB2") && !EpldNames(unit, "NIRMUX1") &&
        !EpldNames(unit, "HPDA2000") && !EpldNames(unit, "KTUSB1") && !EpldNames(unit, "AREA512x64USB2") &&
        !EpldNames(unit, "CHILLUSB2")) {
        // A fresh conversion: the register keeps the last one, which may be none at all.
        StartMuxConversion(unit);
        // Only the detector temperature is measured on this board; the other three outputs get
        // kNoReading and their fields stay as they were.
        unit.ArrayDegC = ReadMuxTemperature(unit);
        Put(board, kNoReading);
        Put(r2, kNoReading);
        Put(r3, kNoReading);
        Put(array, unit.ArrayDegC);
        return;
    }
    uint8_t block[kPacketBytes] = {};
    const bool haveBlock = unit.IsUsbUnit && ReadBlock(unit, block);
    // A USB unit whose block failed has nothing new, and must not fall through to the register
    // route in FourChannelReadings, which is for units without USB.
    const bool fresh = haveBlock || !unit.IsUsbUnit;
    if (EpldNames(unit, "KTUSB1")) {
        if (haveBlock) KtUsb1Readings(unit, block);
        Put(array, unit.ArrayDegC);
        Put(board, unit.BoardDegC);
        Put(r2, unit.TECA);
        Put(r3, unit.AuxDegC);
        return;
    }
    if (!cooledOrArea) {
        if (fresh) FourChannelReadings(unit, haveBlock ? block : nullptr);
    } else if (haveBlock) {
        CooledReadings(unit, block);
    }
    Put(array, unit.ArrayDegC);
    Put(board, unit.BoardDegC);
    Put(r2, unit.TECA);
    Put(r3, unit.ExtV);
}

void ReadMuxAll(UnitState& unit, float* array, float* board, float* teca, float* ext, float* vref,
                int cached) {
    // Only 1 selects the cached fields; another value makes a new reading. The reference is put
    // last, so it is the one that reading stored.
    if (cached == 1) {
        Put(array, unit.ArrayDegC);
        Put(board, unit.BoardDegC);
        Put(teca, unit.TECA);
        Put(ext, unit.ExtV);
    } else {
        Read8bitMuxAdc(unit, array, board, teca, ext);
    }
    Put(vref, unit.VrefReading);
}

}  // namespace vrn32
