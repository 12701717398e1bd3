#pragma once
// What the detector sees: dark level from the offset DAC, dark current and read noise, a tungsten lamp
// (Planck curve), the internal calibration source's emission lines, the light of the scene the unit looks at
// (a continuum and emission lines, on whatever the lamp does) and the reference channel, each
// proportional to the integration time and clamped at full scale.
#include <cstdint>
#include <vector>

#include "sim/UnitConfig.h"

namespace sim {

struct LightState {
    bool lamp = false;
    bool calSource = false;
    bool reference = false;  // the sample channel sees the reference path
    double seconds = 0;      // integration time
    double gain = 1;         // electronic gain factor
    uint16_t dacWord = 32768;
    double detectorC = 25;

    bool operator==(const LightState&) const = default;
};

class SpectrumModel {
  public:
    explicit SpectrumModel(const UnitConfig& unit);

    // Fills values 0..NumPix: index 0 is the dark word ahead of the pixels, 1..NumPix the pixels.
    void Render(const LightState& light, uint16_t* values);
    // Wavelength of pixel p (1-based) by the configured polynomial.
    double Wavelength(int pixel) const;
    // Moves the source's lines to nm + shift + slope x (nm - first line), as a drifting unit would.
    void SetCalLineError(double shiftNm, double slope);
    int NumPix() const { return numPix_; }

  private:
    // Expected counts and noise per pixel for the two light states last prepared: the internally timed mode
    // alternates a short clearing integration with the real one, and each would otherwise rebuild the other.
    struct Prepared {
        bool valid = false;
        LightState light;
        std::vector<float> mean;
        std::vector<float> sigma;
    };
    // The slot holding the expected counts for this light state, rebuilt in the older slot when neither has it.
    const Prepared& Prepare(const LightState& light);
    void ShapeLines();
    void ShapeScene();
    // Sum of unit-height lines of the unit's line width at the given centres, at nm.
    double LineProfile(double nm, const std::vector<double>& linesNm) const;
    uint32_t NextRandom();

    SpectrumSettings s_;
    ThermalSettings thermal_;
    int numPix_;
    uint16_t fullScale_;
    int referenceFrom_;  // first pixel of the reference channel (NumPix + 1 = none)
    std::vector<double> lampShape_;
    std::vector<double> lineShape_;
    std::vector<double> sceneRate_;  // counts per second of the scene's light
    Prepared prepared_[2];
    int lastUsed_ = 0;
    std::vector<float> normals_;
    uint64_t rng_;
};

}  // namespace sim
