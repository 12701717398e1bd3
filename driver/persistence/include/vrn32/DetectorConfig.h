#pragma once
// The board a unit carries, chosen from its detector family and the keywords of its EPLDRev text, and the
// constants that board brings: pixel layout, offset-voltage range, integration-time limits, DAC conversion,
// timer resolution and readout timing.
#include <cstdint>
#include <optional>
#include <string>

#include "vrn32/UnitState.h"

namespace vrn32 {

enum class PixelLayout { Plain, Pixels256, Sony22, Sony33, Sensor320, Tchip };

// One line of the board choice; the first line whose conditions hold wins.
struct BoardChoice {
    int32_t family;           // -1: any family
    const char* keyword;      // contained in EPLDRev (case-sensitive); nullptr: none asked
    enum Extra { None, XdetTyp1, IDacMsb, IDacMsb2, SerialBelow68 } extra;
    const char* board;
    PixelLayout layout;
    int32_t defaultPixels;    // NumPix when the unit gives fewer than 1; 0: none
};

// Integration-time limit: ((N + nAdd) * perN + plus) when perN is not 0, else plus; N is the pixel count.
struct LimitTerm {
    int32_t nAdd;
    double perN;
    double plus;
};

struct BoardConstants {
    const char* board;
    float minOffset, maxOffset;
    // pcb_area derives its limits from the offsets of its detector keyword instead.
    bool areaDerived;
    LimitTerm minAuto, maxAuto, minMan, maxMan;
    float adCtsPerDaCt, daVoltsPerCt, daGain, daIntcpt;
    float voltsPerCount;
    float secPerCountLow;
    std::optional<float> secPerCountHigh;
    float maxIntNoPrescale;
    float manOffset, autoOffset;
    float pixelPeriod, pixelSkew;
    int32_t extraReadPixels;
};

// The first digit run of a text as a number (saturated to 32 bits); 0 when there is none. `minDigits` asks
// for a run of at least that many digits.
int32_t FirstDigitRun(const char* text, int minDigits = 1);

// The board line that applies to the unit's identity.
const BoardChoice& ChooseBoard(const UnitState& unit);

// Loads the constants of the unit's board into the unit state and returns the board name (the section of the
// default setup file that may override them).
std::string ConfigureForDetectorType(UnitState& unit);

// Derives what follows from a freshly loaded setup: the base wavelength table with the wavelength shift and
// the output-grid weights, the reference integration time, the colour tables on the trace axis and, in dual
// beam, the reference-channel ratio.
void ApplyLoadedSetup(UnitState& unit);

}  // namespace vrn32
