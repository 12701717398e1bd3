/*
 * Turns what a unit says about itself (family number, EPLDRev text, serial number, converter
 * flags) into the settings its driver state runs on. ConfigureForDetectorType takes the first
 * fitting line of kChoices, lays out the pixels with SetPixelLayout, copies the line's constants
 * and then lets unit flags replace some of them; area boards get their time limits from
 * SetAreaOffsets instead. Board hooks can take over the whole job or run at its end.
 * ApplyLoadedSetup brings the wavelength axis, colour tables, reference channel and peak search in
 * step with a loaded setup. Both functions work on the shared UnitState, where later steps read
 * what earlier ones stored.
 */
#include "vrn32/DetectorConfig.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "Colorimetry.h"
#include "Compensation.h"
#include "PeakFinder.h"
#include "WavelengthCalibration.h"
#include "plat/NumberText.h"
#include "vrn32/DamagedFiles.h"
#include "vrn32/GraphPageTexts.h"
#include "vrn32/UnitKind.h"

namespace vrn32 {

namespace {

// One line of the board choice; the first line whose conditions hold wins.
struct BoardChoice {
    int32_t family;       // -1: any family
    const char* keyword;  // contained in EPLDRev (case-sensitive); nullptr: none asked
    // A further test on the unit, carried out by Holds. XdetTyp1 asks for XdetTyp equal to 1,
    // SerialBelow68 for a serial number under 68, and the two IDac values for a nonzero flag.
    enum Extra { None, XdetTyp1, IDacMsb, IDacMsb2, SerialBelow68 } extra;
    const char* board;
    PixelLayout layout;
    int32_t defaultPixels;  // NumPix when the unit gives fewer than 1; 0: none
};

// Integration-time limit: ((N + nAdd) * perN + plus) when perN is not 0, else plus; N is the pixel count.
struct LimitTerm {
    int32_t nAdd;
    double perN;
    double plus;
};

// The rows below are filled by position, so a field moved or inserted here shifts their numbers.
// Times are in seconds. The values of a row hang together: in kSony2 the automatic minimum
// 0.009286 is autoOffset 0.009276 plus one secPerCountLow of 0.00001, and the automatic maximum is
// 65535 * 0.00256 + 0.009276, about 167.77887.
struct BoardConstants {
    const char* board;
    float minOffset, maxOffset;
    // pcb_area derives its limits from the offsets of its detector keyword instead.
    bool areaDerived;
    // Not used when areaDerived is set, which is why kArea has Fixed(0) here. Otherwise Limit
    // works them out from the pixel count.
    LimitTerm minAuto, maxAuto, minMan, maxMan;
    float adCtsPerDaCt, daVoltsPerCt, daGain, daIntcpt;
    float voltsPerCount;
    float secPerCountLow;
    std::optional<float> secPerCountHigh;  // none: the board keeps the value it has
    float maxIntNoPrescale;
    float manOffset, autoOffset;
    float pixelPeriod, pixelSkew;  // PixelReadTime, PixelLagTime
    int32_t extraReadPixels;
};

constexpr float kDacCounts = 0.000305175f;  // the float nearest to 10 / 32768 as the boards were set up
// Equals 5 / 65536 to the digits given, so 65536 counts span the offset range from -2.5 to 2.5.
// Its inverse, 13107.2, is the size of the gain used together with it.
constexpr float kIDacCounts = 0.0000762939f;

// A limit that does not depend on the pixel count: with perN at 0, Limit returns plus alone.
constexpr LimitTerm Fixed(double value) {
    return {0, 0.0, value};
}
// A limit that grows with the pixel count. PerPixel(12, 0.000003) at 512 pixels gives 524 *
// 0.000003 = 0.001572 seconds.
constexpr LimitTerm PerPixel(int32_t nAdd, double perN, double plus = 0.0) {
    return {nAdd, perN, plus};
}

// clang-format off
// Boards of the same constants share a line.
const BoardConstants kArea{"pcb_area", -10, 10, true, Fixed(0), Fixed(0), Fixed(0), Fixed(0),
                           5, kDacCounts, 16384, -2, kDacCounts, 0.00001f, std::nullopt, 0, 0, 0,
                           0.0000128f, 0.0133938f, 2};
const BoardConstants kChill2Xenics{"pcb_chill2_xenics_128", 0, 10, false,
                                   Fixed(0.000006), Fixed(16.77696), Fixed(0.000006), Fixed(16.77696),
                                   -1.4f, 0.0000571747f, -24486.36f, 2.034156f, -0.0000571747f,
                                   0.000001f, 0.000256f, 0.0327676f, 0, 0.000005f, 0.0000128f, 0.0000128f, 2};
const BoardConstants kChill2{"pcb_chill2", -3.747f, 0, false,
                             Fixed(0.000004), Fixed(16.77696), Fixed(0.000001), Fixed(16.77696),
                             -1.4f, 0.0000571747f, 24486.36f, -2.65f, -0.0000571747f,
                             0.000001f, 0.000256f, 0.065535f, 0, 0, 0.0000128f, 0.0000128f, 2};
const BoardConstants kKtusb1Nir{"pcb_ktusb1nir", -0.3f, 0.3f, false,
                                Fixed(0.000004), Fixed(16.77696), Fixed(0.000001), Fixed(16.77696),
                                32.95f, 0.0012f, 27458, 0.09f, 0.0012f,
                                0.000001f, 0.000256f, 0.065535f, 0, 0, 0.0000128f, 0.0000128f, 2};
// The converter values repeat those of the iDACmsb block in ConfigureForDetectorType. This board
// is chosen only when iDACmsb is set, so that block runs too and its numbers are the ones that
// stand; change both together.
const BoardConstants kHpda128Heated{"pcb_hpda_128_heated", -2.5f, 2.5f, false,
                                    Fixed(0.000004), Fixed(16.77696), Fixed(0.000001), Fixed(16.77696),
                                    1, kIDacCounts, -13107.2f, 1.675f, kIDacCounts,
                                    0.000001f, 0.000256f, 0.065535f, 0, 0, 0.0000128f, 0.0000128f, 2};
const BoardConstants kHpda2000{"pcb_hpda2000", -10, 10, false,
                               Fixed(0.000004), Fixed(16.77696), Fixed(0.000001), Fixed(16.77696),
                               5, kDacCounts, 16384, -2, kDacCounts,
                               0.000001f, 0.000256f, 0.065535f, 0, 0, 0.0000128f, 0.0000128f, 2};
const BoardConstants kNirmux{"pcb_nirmux", -10, 10, false,
                             Fixed(0.000001), Fixed(16.77696), Fixed(0.000001), Fixed(16.77696),
                             5, kDacCounts, 16384, -2, kDacCounts,
                             0.000001f, 0.000256f, 0.065535f, -0.000003f, -0.000003f, 0.0000128f, 0.0000128f, 2};
const BoardConstants kHpda1{"pcb_hpda1", -10, 10, false,
                            Fixed(0.00001), Fixed(167.7696), Fixed(0.00001), Fixed(167.7696),
                            5, kDacCounts, 16384, -2, kDacCounts,
                            0.00001f, 0.00256f, 0.65536f, 0.00001f, 0.00002f, 0.0000128f, 0.0000128f, 2};
const BoardConstants kSensor320{"pcb_sensor320", 0, 10, false,
                                Fixed(0.001754), Fixed(134.2), Fixed(0.000877), Fixed(67.1088),
                                320, 0.0390625f, 8192, 7.34375f, 0.0001525f,
                                0.0000005f, 0.001024f, 0.032768f, 0.00001f, 0.00002f, 0.0000128f, 0.0000128f, 2};
const BoardConstants kTchipA{"pcb_tchip", -10, 10, false,
                             Fixed(0.001754), Fixed(134.2), Fixed(0.000877), Fixed(67.1088),
                             320, kDacCounts, 16384, 3.675f, 0.0001525f,
                             0.0000005f, 0.001024f, 0.032768f, 0.00001f, 0.00002f, 0.0000128f, 0.0000128f, 2};
// The manual maximum is written as a sum: the offset 0.0013094 plus 65535 * 0.000768 = 50.33088,
// to which Limit adds 0.0000024 per pixel. At the default 2069 pixels this comes to 50.337155, in
// line with the fixed automatic maximum.
const BoardConstants kSony1{"pcb_sony1", -10, 10, false,
                            Fixed(0.006278), Fixed(50.33715), Fixed(0.0013148),
                            PerPixel(0, 0.0000024, 0.0013094 + 50.33088),
                            2, kDacCounts, 6553.6f, -4.5f, kDacCounts,
                            0.000003f, 0.000768f, 0.20288f, 0.0013094f, 0.006275f, 0, 0.0000024f, 0};
const BoardConstants kSony2{"pcb_sony2", -10, 10, false,
                            Fixed(0.009286), Fixed(167.77887), Fixed(0.0001523), PerPixel(0, 0.000003, 167.7696),
                            2, kDacCounts, 6553.6f, -4.5f, kDacCounts,
                            0.00001f, 0.00256f, 0.65536f, 0.0001393f, 0.009276f, 0, 0.000003f, 0};
const BoardConstants kKtusb1Pda{"pcb_ktusb1pda", -10, 10, false,
                                PerPixel(17, 0.000003), PerPixel(3, 0.00001, 167.7696), Fixed(0.00003),
                                PerPixel(3, 0.00001, 167.7696),
                                2, kDacCounts, 6553.6f, -4.5f, kDacCounts,
                                0.00001f, 0.00256f, 0.65536f, 0.00001f, 0.000035f, 0.000003f, 0.000003f, 2};
// Shared by the three pcb_sipda lines. The two idac variants get their different converter values
// from the flag blocks in ConfigureForDetectorType, not from here.
const BoardConstants kSipda{"pcb_sipda", -10, 10, false,
                            PerPixel(12, 0.000003), PerPixel(3, 0.00001, 167.7696), Fixed(0.00003),
                            PerPixel(3, 0.00001, 167.7696),
                            2, kDacCounts, 6553.6f, -4.5f, kDacCounts,
                            0.00001f, 0.00256f, 0.65536f, 0.00001f, 0.00002f, 0.000003f, 0.000003f, 2};
// The maxima are held as a number of 0.000016-second steps: 16776964 is 65535 * 256 + 4. With 512
// pixels the automatic maximum is 16777476 * 0.000016 = 268.439616 seconds.
const BoardConstants kKtpdaNmos{"pcb_ktpdanmos", -10, 10, false,
                                PerPixel(5, 0.000016), PerPixel(16776964, 0.000016), Fixed(0.000064),
                                PerPixel(16776962, 0.000016),
                                2, kDacCounts, 6553.6f, -4.5f, kDacCounts,
                                0.000016f, 0.004096f, 1.048576f, 0.000064f, 0, 0.000016f, 0.000016f, 4};
const BoardConstants kKtpdaSony{"pcb_ktpdasony", -10, 10, false,
                                Fixed(0.03076), Fixed(167.80035), Fixed(0.000345),
                                PerPixel(16776960, 0.00001, 0.000325),
                                2, kDacCounts, 6553.6f, -4.5f, kDacCounts,
                                0.00001f, 0.00256f, 0.65536f, 0.000325f, 0.03075f, 0, 0.00001f, 0};
const BoardConstants kKtpda{"pcb_ktpda", -10, 10, false,
                            PerPixel(4, 0.0000128), PerPixel(3, 0.00001, 167.7696), Fixed(0.00003),
                            PerPixel(3, 0.00001, 167.7696),
                            2, kDacCounts, 6553.6f, -4.5f, kDacCounts,
                            0.00001f, 0.00256f, 0.65536f, 0.00001f, 0.00002f, 0.0000128f, 0.0000128f, 2};

// Points at its constants so that lines can share a set, as pcb_hpda1 and pcb_tbase share kHpda1.
struct ChoiceLine {
    BoardChoice choice;
    const BoardConstants* constants;
};

using L = PixelLayout;
using X = BoardChoice::Extra;
// A line with a keyword or an extra test has to stand before the unconditional line of its family,
// or it is never reached: a family 2 unit naming KTUSB1 must meet pcb_ktusb1pda before pcb_sipda.
// The last line asks for nothing and takes whatever is left. Adding or removing a line up to
// pcb_hpda1 also means adjusting kLastInterleaveLine, which is a position in this table.
const ChoiceLine kChoices[] = {
    {{5, nullptr, X::None, "pcb_area", L::Plain, 0}, &kArea},
    {{-1, "CHILLUSB2", X::XdetTyp1, "pcb_chill2_xenics_128", L::Plain, 0}, &kChill2Xenics},
    {{-1, "CHILLUSB2", X::None, "pcb_chill2", L::Plain, 0}, &kChill2},
    {{1, "KTUSB1", X::None, "pcb_ktusb1nir", L::Plain, 0}, &kKtusb1Nir},
    {{1, "HPDA2000", X::IDacMsb, "pcb_hpda_128_heated", L::Plain, 0}, &kHpda128Heated},
    {{1, "HPDA2000", X::None, "pcb_hpda2000", L::Plain, 0}, &kHpda2000},
    {{1, "NIRMUX1", X::None, "pcb_nirmux", L::Pixels256, 0}, &kNirmux},
    {{1, nullptr, X::None, "pcb_hpda1", L::Pixels256, 0}, &kHpda1},
    {{3, nullptr, X::None, "pcb_tbase", L::Pixels256, 0}, &kHpda1},
    {{0, "Sensor_320", X::None, "pcb_sensor320", L::Sensor320, 0}, &kSensor320},
    {{2, "QZ39990514", X::None, "pcb_sony1", L::Sony22, 2069}, &kSony1},
    {{2, "QZ39971218", X::None, "pcb_sony2", L::Sony33, 3032}, &kSony2},
    {{2, "KTUSB1", X::None, "pcb_ktusb1pda", L::Plain, 512}, &kKtusb1Pda},
    {{2, nullptr, X::IDacMsb, "pcb_sipda_idac1", L::Plain, 512}, &kSipda},
    {{2, nullptr, X::IDacMsb2, "pcb_sipda_idac2", L::Plain, 512}, &kSipda},
    {{2, nullptr, X::None, "pcb_sipda", L::Plain, 512}, &kSipda},
    {{0, nullptr, X::SerialBelow68, "pcb_tchip", L::Tchip, 0}, &kSensor320},
    {{4, "QZ29971029", X::None, "pcb_ktpdanmos", L::Plain, 0}, &kKtpdaNmos},
    {{4, "QZ39971218", X::None, "pcb_ktpdasony", L::Sony33, 0}, &kKtpdaSony},
    {{4, nullptr, X::None, "pcb_ktpda", L::Plain, 0}, &kKtpda},
    {{-1, nullptr, X::None, "pcb_tchip", L::Tchip, 0}, &kTchipA},
};
// Lines up to pcb_hpda1 decide the odd/even interleave; the later ones leave it as it was.
constexpr size_t kLastInterleaveLine = 7;

// Integration-time offsets of the area boards by detector keyword: fast, normal and early tables, each
// Man / Auto in seconds.
struct AreaOffsets {
    const char* keyword;
    float fastMan, fastAuto, normalMan, normalAuto, earlyMan, earlyAuto;
    bool usb2;  // the fast bit is 0x20 of SAMode3, not 0x02
};
// Searched from the top, so AREA512x64USB2 has to precede AREA512x64, whose text it contains.
// Their times are equal, but the later row would test the wrong fast bit for a USB2 unit.
const AreaOffsets kAreaOffsets[] = {
    {"AREA1024x256", 0.0045458f, 0.0095618f, 0.0095562f, 0.0171158f, 0.009633f, 0.0242218f, false},
    {"AREA1024x128", 0.0029074f, 0.0079234f, 0.0079178f, 0.0154774f, 0.0079946f, 0.0225834f, false},
    {"AREA64", 0.0020882f, 0.0071042f, 0.0070986f, 0.0146582f, 0.0071754f, 0.0217642f, false},
    {"AREA512x256", 0.0039314f, 0.0064898f, 0.0064842f, 0.0103574f, 0.006561f, 0.0139818f, false},
    {"AREA512x128", 0.002293f, 0.0048514f, 0.0048458f, 0.008719f, 0.0049226f, 0.0123434f, false},
    {"AREA512x64USB2", 0.0014738f, 0.0040322f, 0.0040266f, 0.0078998f, 0.0041034f, 0.0115242f, true},
    {"AREA1024x64USB2", 0.0020882f, 0.0071042f, 0.0070986f, 0.0145682f, 0, 0, true},
    {"AREA512x64", 0.0014738f, 0.0040322f, 0.0040266f, 0.0078998f, 0.0041034f, 0.0115242f, false},
    {"AREA2048x512", 0.0111204f, 0.0189826f, 0.029322f, 0.0463234f, 0.029322f, 0.0463234f, false},
};
// Taken when no keyword matches. The times are those of AREA512x64, and the null keyword is not
// searched for.
const AreaOffsets kOtherAreaOffsets{nullptr,   0.0014738f, 0.0040322f, 0.0040266f,
                                    0.0078998f, 0.0041034f, 0.0115242f, false};
// clang-format on
constexpr int32_t kFastAreaSerial = 20;

bool Contains(const UnitState& unit, const char* keyword) { return EpldNames(unit, keyword); }

// The conditions must hold together; a negative family or a null keyword asks for nothing.
// SerialNumberValue has to be parsed beforehand, and a serial number without digits has the value
// 0, which passes SerialBelow68.
bool Holds(const UnitState& unit, const BoardChoice& c) {
    if (c.family >= 0 && unit.DetectorFamily != c.family) return false;
    if (c.keyword && !Contains(unit, c.keyword)) return false;
    switch (c.extra) {
        case X::None:
            return true;
        case X::XdetTyp1:
            return unit.XdetTyp == 1;
        case X::IDacMsb:
            return unit.iDACmsb != 0;
        case X::IDacMsb2:
            return unit.iDACmsb2 != 0;
        case X::SerialBelow68:
            return unit.SerialNumberValue < 68;
    }
    return false;
}

// Returns a reference into kChoices rather than a copy, because the caller subtracts the start of
// the array from its address to get the line's position. The final return is not reached as long
// as the last line stays without conditions.
const ChoiceLine& ChooseLine(const UnitState& unit) {
    for (const ChoiceLine& line : kChoices) {
        if (Holds(unit, line.choice)) return line;
    }
    return kChoices[std::size(kChoices) - 1];
}

// Calculates in double and rounds to float once at the end. For pcb_ktpdanmos the step count can
// pass 2^24 = 16777216, above which a float no longer holds every whole number.
float Limit(const LimitTerm& t, int32_t n) {
    if (t.perN == 0.0) return static_cast<float>(t.plus);
    return static_cast<float>((double(n) + t.nAdd) * t.perN + t.plus);
}

}  // namespace

// Pixel numbers count from 1. The Plain and Sony layouts use n; Pixels256, Sensor320 and Tchip set
// their own size whatever n is.
void SetPixelLayout(UnitState& u, PixelLayout layout, int32_t n) {
    auto segments = [&u](int32_t a1, int32_t a2, int32_t b1, int32_t b2, int32_t c1, int32_t c2) {
        u.Pix11 = a1, u.Pix12 = a2, u.Pix21 = b1, u.Pix22 = b2, u.Pix31 = c1, u.Pix32 = c2;
    };
    // Integer division makes three parts that meet without a gap: n = 512 gives 1-170, 171-341 and
    // 342-512.
    auto plainSegments = [&] { segments(1, n / 3, n / 3 + 1, 2 * n / 3, 2 * n / 3 + 1, n); };
    switch (layout) {
        case L::Plain:
        case L::Sony22:
        case L::Sony33:
            u.NumPix = n, u.FrameWords = n;
            u.DarkGroup1 = {1, 2, 3, 4};
            if (layout == L::Plain) {
                u.DarkGroup2 = {n - 1, n - 2, n - 3, n};
                u.PeakWindowStart = 1;
            } else {
                // Both dark groups lie at the start of the array here, and the peak window opens
                // behind them at pixel 22 or 33.
                u.DarkGroup2 = {5, 6, 7, 8};
                u.PeakWindowStart = layout == L::Sony22 ? 22 : 33;
            }
            u.PeakWindowEnd = n;
            plainSegments();
            break;
        case L::Pixels256:
            u.NumPix = 256, u.FrameWords = 256;
            u.DarkGroup1 = {1, 2, 3, 4};
            u.DarkGroup2 = {253, 254, 255, 256};
            u.PeakWindowStart = 1, u.PeakWindowEnd = 256;
            segments(1, 256, 1, 256, 1, 256);
            break;
        case L::Sensor320:
        case L::Tchip:
            if (layout == L::Sensor320) {
                u.NumPix = 320, u.FrameWords = 320;
                u.DarkGroup2 = {9, 10, 11, 12};
                u.PeakWindowEnd = 320;
            } else {
                // A frame has more words than pixels: 1792 against 1754. FrameWords, not NumPix,
                // is what the buffer capacity is worked out from.
                u.NumPix = 1754, u.FrameWords = 1792;
                u.DarkGroup2 = {1749, 1750, 1751, 1752};
                u.PeakWindowEnd = 1744;
            }
            u.DarkGroup1 = {9, 10, 11, 12};
            u.PeakWindowStart = 17;
            segments(17, 593, 594, 1170, 1171, 1744);
            break;
    }
}

namespace {

// Picks a pair of offsets and derives the limits from it, so SecPerCountLow and SecPerCountHigh
// must be in place before the call. kArea brings no SecPerCountHigh, so the value already in the
// unit counts. Example: AREA1024x256 with serial number 20 and the fast bit clear has the
// automatic offset 0.0171158, and its minimum is 0.0171158 + 0.00001 = 0.0171258 seconds.
void SetAreaOffsets(UnitState& u) {
    // A serial number without digits has the value 0 and so counts as early.
    const bool early = u.SerialNumberValue < kFastAreaSerial;
    const AreaOffsets* row = &kOtherAreaOffsets;
    for (const AreaOffsets& r : kAreaOffsets) {
        if (early && r.earlyMan == 0) continue;  // early units are not looked at for AREA1024x64USB2
        if (Contains(u, r.keyword)) {
            row = &r;
            break;
        }
    }
    if (early) {
        u.ManIntTimeOffset = row->earlyMan, u.AutoIntTimeOffset = row->earlyAuto;
    } else {
        const uint8_t fastBit = row->usb2 ? 0x20 : 0x02;
        // Set only for units that are not early; an early unit keeps the FastReadout it had.
        u.FastReadout = (u.SAMode3 & fastBit) ? 1 : 0;
        if (u.FastReadout) {
            u.ManIntTimeOffset = row->fastMan, u.AutoIntTimeOffset = row->fastAuto;
        } else {
            u.ManIntTimeOffset = row->normalMan, u.AutoIntTimeOffset = row->normalAuto;
        }
    }
    u.MIN_INT_TIME_IN_AUTO = u.AutoIntTimeOffset + u.SecPerCountLow;
    u.MAX_INT_TIME_IN_AUTO = 65535.0f * u.SecPerCountHigh + u.AutoIntTimeOffset;
    u.MIN_INT_TIME_IN_MAN = u.ManIntTimeOffset + u.SecPerCountLow;
    u.MAX_INT_TIME_IN_MAN = 65535.0f * u.SecPerCountHigh + u.ManIntTimeOffset;
    // Takes the smaller offset, so the limit holds in both modes. For AREA1024x256 without fast
    // readout it is 0.65535 + 0.0095562 = 0.6649062 seconds.
    u.Max_Int_No_Prescale = 65535.0f * u.SecPerCountLow + std::min(u.ManIntTimeOffset, u.AutoIntTimeOffset);
}

// The first digit run of a text as a number (saturated to 32 bits); 0 when there is none or it is shorter
// than minDigits.
int32_t FirstDigitRun(const char* text, int minDigits = 1) {
    // A first run that is too short ends the search: with minDigits 8, "R2 19970211" gives 0,
    // because the run "2" is judged and the longer one behind it is not tried.
    if (!text) return 0;
    const char* p = text;
    while (*p && (*p < '0' || *p > '9')) ++p;
    int64_t value = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
        // Saturating at each digit keeps the next multiplication by 10 within 64 bits, however
        // long the run is.
        value = std::min<int64_t>(value * 10 + (*p - '0'), std::numeric_limits<int32_t>::max());
    }
    return digits >= minDigits && digits > 0 ? int32_t(value) : 0;
}

}  // namespace

// Returns the name of the chosen board. A configureDetector hook replaces everything below, result
// included. The serial number is parsed first because the choice of line reads it, and the unit's
// flags come after the board's constants because they outrank them.
std::string ConfigureForDetectorType(UnitState& u, const BoardLink& board) {
    if (board.configureDetector) return board.configureDetector(u);
    u.BoardDateCode = FirstDigitRun(u.EPLDRev.data(), 8);
    if (u.DetectorFamily == 2 && Contains(u, "KTUSB1")) u.BoardDateCode = 19970211;
    u.SerialNumberValue = FirstDigitRun(u.SerialNo.data());
    u.MAX_DATA = kMaxDataAtLoad;
    // The store size came from a file or the unit's flash unchecked.
    u.FifoSizeK = ClampFifoSizeK(u.FifoSizeK);

    const ChoiceLine& line = ChooseLine(u);
    const BoardChoice& choice = line.choice;
    const size_t index = size_t(&line - kChoices);
    // Interleave is switched on for pcb_hpda1 when EPLDRev does not contain HPDA; the lines before
    // it switch it off.
    if (index <= kLastInterleaveLine) {
        u.InterleaveOddEven = (index == kLastInterleaveLine && !Contains(u, "HPDA")) ? 1 : 0;
    }
    // The last line also catches families that no line names, such as 7. They become family 0
    // here, before the Buffer_Cap tests read the family.
    if (choice.layout == L::Tchip || choice.layout == L::Sensor320) u.DetectorFamily = 0;
    // A copy from before SetPixelLayout, which may replace NumPix. The boards with per-pixel
    // limits have layouts that keep n, so Limit gets the same count as the layout.
    int32_t n = u.NumPix;
    if (choice.defaultPixels > 0 && n < 1) n = choice.defaultPixels;
    SetPixelLayout(u, choice.layout, n);

    const BoardConstants& c = *line.constants;
    u.MIN_OFFSET_VOLTAGE = c.minOffset, u.MAX_OFFSET_VOLTAGE = c.maxOffset;
    u.AD_Cts_Per_DA_Ct = c.adCtsPerDaCt, u.DA_VOLTS_PER_CT = c.daVoltsPerCt;
    u.DA_GAIN = c.daGain, u.DA_INTCPT = c.daIntcpt;
    u.VoltsPerCount = c.voltsPerCount;
    u.SecPerCountLow = c.secPerCountLow;
    if (c.secPerCountHigh) u.SecPerCountHigh = *c.secPerCountHigh;
    u.PixelReadTime = c.pixelPeriod, u.PixelLagTime = c.pixelSkew, u.ExtraReadPixels = c.extraReadPixels;
    if (c.areaDerived) {
        SetAreaOffsets(u);
    } else {
        u.MIN_INT_TIME_IN_AUTO = Limit(c.minAuto, n), u.MAX_INT_TIME_IN_AUTO = Limit(c.maxAuto, n);
        u.MIN_INT_TIME_IN_MAN = Limit(c.minMan, n), u.MAX_INT_TIME_IN_MAN = Limit(c.maxMan, n);
        u.Max_Int_No_Prescale = c.maxIntNoPrescale;
        u.ManIntTimeOffset = c.manOffset, u.AutoIntTimeOffset = c.autoOffset;
    }

    // Applies on whatever board line was chosen, so it has to follow the copying of the constants.
    if (u.iDACmsb != 0) {
        u.AD_Cts_Per_DA_Ct = 1, u.DA_VOLTS_PER_CT = kIDacCounts, u.DA_INTCPT = 1.675f, u.DA_GAIN = -13107.2f;
        u.VoltsPerCount = kIDacCounts, u.MIN_OFFSET_VOLTAGE = -2.5f, u.MAX_OFFSET_VOLTAGE = 2.5f;
    }
    // Runs second: with both flags set, the gain 13107.2 and the intercept -2.5 are the ones that
    // stay.
    if (u.iDACmsb2 != 0) {
        u.AD_Cts_Per_DA_Ct = 1, u.DA_VOLTS_PER_CT = kIDacCounts, u.DA_GAIN = 13107.2f, u.DA_INTCPT = -2.5f;
        u.VoltsPerCount = kIDacCounts, u.MIN_OFFSET_VOLTAGE = -2.5f, u.MAX_OFFSET_VOLTAGE = 2.5f;
    }
    // Changes the offset alone; the limits set above are not worked out again.
    if (u.XdetTyp == 1) u.AutoIntTimeOffset = 0.000005f;

    // The 18 agrees with the division further down for a frame of 1792 words: 32 * 1024 / 1792 is
    // 18.28, so 18 whole frames.
    if (u.NewFIFOs == 1 && u.FifoSizeK == 32 && u.DetectorFamily == 0 && !Contains(u, "Sensor_320")) {
        u.Buffer_Cap = 18;
    } else if (u.NewFIFOs == 0 && u.FifoSizeK == 32 && u.DetectorFamily == 0) {
        u.Buffer_Cap = 17;
    } else if (u.FrameWords > 0) {
        // Integer division drops a partial frame: a 32 K store with 320-word frames holds 32768 /
        // 320 = 102. The check above keeps a frame length of 0 out of the divisor.
        u.Buffer_Cap = static_cast<float>(int64_t(u.FifoSizeK) * 1024 / u.FrameWords);
    }
    // With no frame length (a plain board without pixels) the FIFO holds no whole frame to count: keep it.
    // The cooled, area and KTUSB1 USB units read 1 KiB blocks whatever the store holds.
    if (board.setBufferSize) board.setBufferSize(u, 0);
    return choice.board;
}

// Needs both wavelength tables and returns without changing anything when one is absent. The
// wavelength setup goes first because the colour axis below may be copied from WavelengthTable.
void ApplyLoadedSetup(UnitState& u, const BoardLink& board, const std::string& setupName) {
    if (!u.Arrays.WavelengthTable || !u.Arrays.BaseWavelengthTable) return;
    // A refused wavelength setup is reported but does not end the function; the remaining steps
    // still run.
    if (const auto refused = ApplyWavelengthSetup(u, &WavelengthAxisFault))
        ReportDamagedFile("ReadSetupFile", "Setup", setupName,
                          plat::CrtFormat("sets %s, under which the wavelength axis %s", refused->key,
                                          refused->fault.c_str()),
                          "The temperature correction is not applied.");
    if (u.RefIntTime == 0.0f) u.RefIntTime = u.IntegrationTime;

    // The colour tables follow the x axis the traces will get.
    std::vector<float> axis(kArrayElements);
    int points = 0;
    if (u.LinearizeLive) {
        // The clamp turns a negative count into 0 and bounds the writes to axis, which requires
        // that kMaxDataAtLoad does not exceed kArrayElements.
        points = std::clamp<int>(u.reqPts, 0, kMaxDataAtLoad);
        // Summed in double and narrowed only when stored, so float rounding does not build up
        // along the axis. A start of 400 and a step of 0.5 give 400, 400.5, 401.
        double x = u.Xstart;
        for (int i = 0; i < points; ++i, x += u.Xincr) axis[size_t(i)] = static_cast<float>(x);
    } else {
        points = std::clamp<int>(u.NumPtsLive, 0, kMaxDataAtLoad);
        std::copy(u.Arrays.WavelengthTable.get(), u.Arrays.WavelengthTable.get() + points, axis.begin());
    }
    ResampleColorTables(u.Colour.tables, axis.data(), points);
    // The colour tables must be resampled by now, since the fields from DL_star to DIll_temp are
    // marked and updated on their basis.
    MarkDataFields(u, DL_star, DIll_temp);
    UpdateDataFields(u, u.CurrentDocument, 0);

    if (u.DualBeamMode) {
        // Has to run before the loop, which multiplies the reference data by the ratios point by
        // point.
        ComputeReferenceRatio(u);
        const int live = std::clamp<int>(u.NumPtsLive, 0, kMaxDataAtLoad);
        for (int i = 0; i < live; ++i)
            u.Arrays.RefChannelCorrected[i] = u.Arrays.RefChannelData[i] * u.Arrays.RefChannelRatio[i];
    }

    ApplyPeakSetup(u.Peaks, u);

    if (board.changeProbeMode) board.changeProbeMode(u, u.ProbeMode);
}

}  // namespace vrn32
