#pragma once
// The colour set-up exports of both driver libraries: the settings, the tables on the live axis and the
// colour of a caller's spectrum or of the held data.
#include <cstdint>

namespace vrn32 {

struct UnitState;

// Colour on or off (above 0), the observer and the reference L*a*b* that the colour difference is taken to
// (each only when given).
void SetupColorimetry(UnitState& unit, int16_t enable, int16_t observer, const float* refL, const float* refA,
                      const float* refB);

struct ColourSettings {
    int16_t enable = 0, observer = 0;
    const float *refL = nullptr, *refA = nullptr, *refB = nullptr;
    int illuminant = 0;
    float illuminantDegK = 0.0f;
    int16_t criEnable = 0, criIlluminant = 0;
    float criDegK = 0.0f;
};

// Takes the settings, runs the pipeline over the held data and prepares the tables on the live axis; then
// rates `spectrum` (count points) or, without one, runs the pipeline once more with colour and rendering set
// from the two compute flags. False when a spectrum was given but no point of it lies on the tables' axis:
// nothing was rated.
bool SetupColorimetryEx(UnitState& unit, const ColourSettings& settings, const float* spectrum, int count,
                        int computeColor, int computeCri);

}  // namespace vrn32
