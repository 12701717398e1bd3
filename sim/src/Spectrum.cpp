/*
 * Turns a light state into the raw counts of a simulated detector frame. The constructor works out
 * per-pixel shapes for the lamp, the calibration lines and the scene, and a table of normal
 * deviates. Prepare combines the shapes into a mean and a sigma per pixel, and Render adds noise,
 * rounds and limits the result. Pixels count from 1, so the arrays have one element more, and
 * element 0 receives no light. Rendering changes the random state and the kept slots without a
 * lock, so calls must not overlap.
 */
#include "sim/Spectrum.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace sim {

namespace {

constexpr double kSecondRadiation = 1.438776877e7;  // h c / k in nm K
constexpr size_t kNormalTable = 1 << 16;

double Planck(double nm, double kelvin) {
    double x = kSecondRadiation / (nm * kelvin);
    // exp overflows a double a little above 709, and by 700 the curve is already too small to
    // matter.
    if (x > 700) return 0;
    return 1.0 / (std::pow(nm, 5) * std::expm1(x));
}

}  // namespace

// With two or more inputs the upper half of the pixels is the reference side: 1024 pixels give a
// referenceFrom_ of 513. With one input it is numPix + 1, which no pixel reaches.
SpectrumModel::SpectrumModel(const UnitConfig& unit)
    : s_(unit.spectrum),
      thermal_(unit.thermal),
      numPix_(unit.numPix),
      fullScale_(unit.detectorType == 0 ? 16383 : 65535),
      referenceFrom_(unit.numInputs >= 2 ? unit.numPix / 2 + 1 : unit.numPix + 1),
      rng_(0x9E3779B97F4A7C15ULL ^ unit.spectrum.seed) {
    lampShape_.assign(numPix_ + 1, 0.0);
    lineShape_.assign(numPix_ + 1, 0.0);
    double peakNm = 2.897771955e6 / s_.lampKelvin;  // Wien's law: the curve is scaled to its own peak
    double peak = Planck(peakNm, s_.lampKelvin);
    for (int p = 1; p <= numPix_; ++p) {
        double nm = Wavelength(p);
        lampShape_[p] = nm > 0 && peak > 0 ? Planck(nm, s_.lampKelvin) / peak : 0;
        // 1e7 / nm is the wavenumber per cm, 20000 at 500 nm, so the ripple is even in wavenumber
        // and widens in nanometres towards the red.
        if (s_.etalonPeriodWavenumbers > 0 && nm > 0)
            lampShape_[p] *=
                1.0 + s_.etalonDepth * std::cos(2.0 * std::numbers::pi * (1e7 / nm) / s_.etalonPeriodWavenumbers);
    }
    ShapeLines();
    ShapeScene();
    // A fixed table of unit normal deviates, drawn once from the seed, keeps per-frame noise cheap.
    std::mt19937 gen(s_.seed);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    normals_.resize(kNormalTable);
    for (auto& n : normals_) n = normal(gen);
    for (auto& slot : prepared_) {
        slot.mean.assign(numPix_ + 1, 0.0f);
        slot.sigma.assign(numPix_ + 1, 0.0f);
    }
}

double SpectrumModel::Wavelength(int pixel) const {
    double p = pixel;
    return s_.wavelength[0] + p * (s_.wavelength[1] + p * (s_.wavelength[2] + p * s_.wavelength[3]));
}

void SpectrumModel::ShapeLines() {
    const double sigma = s_.calLineFwhmNm / 2.3548;
    const double first = s_.calLinesNm.empty() ? 0.0 : s_.calLinesNm.front();
    for (int p = 1; p <= numPix_; ++p) {
        double nm = Wavelength(p);
        double line = 0;
        for (double trueNm : s_.calLinesNm) {
            // The slope error grows from the first listed line: with a shift of 0.5 and a slope of
            // 0.01, a first line at 706.722 moves to 707.222 and one at 738.398 to about 739.215.
            double centre = trueNm + s_.calLineShiftNm + s_.calLineSlope * (trueNm - first);
            double d = (nm - centre) / sigma;
            if (std::abs(d) < 8) line += std::exp(-0.5 * d * d);
        }
        lineShape_[p] = line;
    }
}

double SpectrumModel::LineProfile(double nm, const std::vector<double>& linesNm) const {
    const double sigma = s_.calLineFwhmNm / 2.3548;
    double sum = 0;
    for (double centre : linesNm) {
        const double d = (nm - centre) / sigma;
        if (std::abs(d) < 8) sum += std::exp(-0.5 * d * d);
    }
    return sum;
}

void SpectrumModel::ShapeScene() {
    sceneRate_.assign(numPix_ + 1, 0.0);
    if (s_.sceneCountsPerSecond <= 0 && s_.sceneLineCountsPerSecond <= 0) return;
    const double peak = Planck(2.897771955e6 / s_.sceneKelvin, s_.sceneKelvin);
    for (int p = 1; p <= numPix_; ++p) {
        const double nm = Wavelength(p);
        const double continuum = nm > 0 && peak > 0 ? Planck(nm, s_.sceneKelvin) / peak : 0;
        sceneRate_[p] = s_.sceneCountsPerSecond * continuum +
                        s_.sceneLineCountsPerSecond * LineProfile(nm, s_.sceneLinesNm);
    }
}

void SpectrumModel::SetCalLineError(double shiftNm, double slope) {
    s_.calLineShiftNm = shiftNm;
    s_.calLineSlope = slope;
    ShapeLines();
    // The kept means were computed from the old line shapes and would otherwise be served again
    // for an unchanged light state.
    for (auto& slot : prepared_) slot.valid = false;
}

// A state of zero would stay zero; the constant mixed in by the constructor gives a seed of 0 a
// working start.
uint32_t SpectrumModel::NextRandom() {
    // xorshift64*: reproducible from the seed and fast enough for tens of thousands of frames a second.
    rng_ ^= rng_ >> 12;
    rng_ ^= rng_ << 25;
    rng_ ^= rng_ >> 27;
    return static_cast<uint32_t>((rng_ * 0x2545F4914F6CDD1DULL) >> 32);
}

// Two light states are kept, so frames that alternate between two recompute neither. On a miss the
// slot not used last is overwritten, so a returned reference holds only until later calls.
const SpectrumModel::Prepared& SpectrumModel::Prepare(const LightState& light) {
    for (int i = 0; i < 2; ++i) {
        if (prepared_[i].valid && prepared_[i].light == light) {
            lastUsed_ = i;
            return prepared_[i];
        }
    }
    lastUsed_ = 1 - lastUsed_;
    Prepared& slot = prepared_[lastUsed_];
    double dark = s_.darkBase + (double(light.dacWord) - 32768.0) * s_.darkPerDacCount;
    // The dark current doubles every 7 degrees: at 32 C it is twice the 25 C rate.
    double darkRate = s_.darkCurrent * std::exp2((light.detectorC - 25.0) / 7.0);
    double t = std::max(0.0, light.seconds);
    for (int p = 0; p <= numPix_; ++p) {
        double rate = darkRate;
        if (p >= 1) {
            bool referencePixel = p >= referenceFrom_;
            if (!referencePixel) rate += sceneRate_[p];
            if (light.lamp && !referencePixel) rate += s_.lampCountsPerSecond * lampShape_[p];
            if ((referencePixel || light.reference) && light.lamp)
                rate += s_.referenceFraction * s_.lampCountsPerSecond * lampShape_[p];
            if (light.calSource && !referencePixel) rate += s_.calLineCountsPerSecond * lineShape_[p];
        }
        // Later pixels collect for longer: with a lag of 3 us, pixel 1000 gets 3 ms more than the
        // nominal time.
        double signal = rate * (t + p * s_.pixelLagSeconds) * light.gain;
        // With a coefficient of 0.02, a signal at half of full scale loses 1 percent; the floor at
        // 0 stops a large signal from turning negative.
        if (s_.responseNonlinearity != 0)
            signal *= std::max(0.0, 1.0 - s_.responseNonlinearity * signal / fullScale_);
        slot.mean[p] = static_cast<float>(dark + signal);
        // Read noise and shot noise add as squares: 3 counts of read noise and a signal of 1600 at
        // 0.01 counts per electron give sqrt(9 + 16) = 5.
        slot.sigma[p] = static_cast<float>(
            std::sqrt(s_.readNoise * s_.readNoise + std::max(0.0, signal) * s_.countsPerElectron));
    }
    slot.valid = true;
    slot.light = light;
    return slot;
}

void SpectrumModel::Render(const LightState& light, uint16_t* values) {
    if (s_.pattern) {
        // fullScale_ is one less than a power of two, so the mask wraps the pattern: with 16383, a
        // value of 16384 becomes 0.
        values[0] = static_cast<uint16_t>(s_.patternBase & fullScale_);
        for (int p = 1; p <= numPix_; ++p)
            values[p] = static_cast<uint16_t>((s_.patternBase + uint32_t(p) * s_.patternStep) & fullScale_);
        return;
    }
    const Prepared& model = Prepare(light);
    const float* mean = model.mean.data();
    const float* sigma = model.sigma.data();
    const float full = fullScale_;
    for (int p = 0; p <= numPix_; ++p) {
        float v = mean[p];
        if (s_.noise) v += sigma[p] * normals_[NextRandom() & (kNormalTable - 1)];
        // The cast below truncates, so adding a half first rounds to nearest: 100.6 becomes 101.
        v = v + 0.5f;
        v = v >= 0.0f ? std::min(v, full) : 0.0f;  // NaN from a broken description reads 0
        values[p] = static_cast<uint16_t>(v);
    }
}

}  // namespace sim
