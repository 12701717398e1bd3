#pragma once
// The etalon test's arithmetic: the reference above its dark, on an even wavenumber grid, through the fit
// library's amplitude spectrum "FFTSpec"; the strongest fringe of the result gives the etalon's period.
#include <vector>

namespace calibration {

constexpr int kFftSpecPoints = 16384;

// The amplitude spectrum of `count` values: |X_k| / count for every k (the upper half mirrors the lower).
// The etalon test passes 16,384 values.
void FFTSpec(const double* in, double* out, int count);

struct EtalonSpectrum {
    int first = 0, count = 0;        // the range of points used (values above dark of at least 1000)
    std::vector<double> wavenumbers;  // ascending, evenly spaced, kFftSpecPoints of them
    std::vector<float> traceX, traceY;  // the range's wavenumbers (ascending) beside the device's values
    std::vector<double> x;            // the result's x: index x (device points / count)
    std::vector<double> y;            // FFTSpec of the resampled values, after the first times 2 sqrt 2
};

// Steps 1 to 3 of the etalon test over the device's axis (nm), its processed values, its raw sample and its
// background. Empty when fewer than two points are usable.
EtalonSpectrum ComputeEtalonSpectrum(const std::vector<float>& axisNm, const std::vector<float>& values,
                                     const std::vector<float>& raw, const std::vector<float>& dark);

// A fringe stands at least this far out of the rest: the strongest of the noise alone stands some 1.4 times
// out of it, an etalon of a tenth's depth 6 times and more.
constexpr double kFringeProminence = 3.0;

// In each part of the lit range the fringe stands at least this many standard errors out of the noise.
constexpr double kFringeSignificance = 8.0;

// The component of the fringe: the one standing out most from the lamp curve's leak, when a fringe of its
// period runs through every part of the lit range; 0 when there is none (no etalon).
int FringeComponent(const EtalonSpectrum& s);

// The fringe period in wavenumbers: the fringe's component refined between its neighbours; 0 without one.
double FringePeriod(const EtalonSpectrum& s);

}  // namespace calibration
