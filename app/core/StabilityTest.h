#pragma once
// The stability test of the spectrum view: the live spectrum is averaged over two consecutive periods of
// equal length while the unit scans; the first period's mean is the reference, the second's the sample.
#include <cstdint>
#include <string>
#include <vector>

// The test's state, kept in the view.
struct StabilityState {
    int state = 0;  // 0 off, 1 reference period running, 2 sample period running
    int enabled = 0;
    int sampleLength = 0;  // seconds, as entered
    int period = 0;        // seconds per period
    // Periods are timed on the monotonic clock, so a change of the wall clock neither ends nor stretches one.
    uint64_t periodEndMs = 0;
    std::vector<double> sum;
    int summed = 0;
    std::vector<float> referenceMean;
    std::vector<float> sampleMean;
};

// The names of traces 1 to 4 the test shows.
extern const char* const kStabilityTraceNames[4];

// Starts (enabled) or stops the test: period = sample length, period end = now + period, sums emptied.
void StartStabilityTest(StabilityState& s, bool enabled, int sampleLength, uint64_t nowMs);

// Adds `count` spectra of `points` values each, stored one after another, to the sums; the new number of
// spectra summed. A change of the point count restarts the sums, since a sum over two axes means nothing.
int AccumulateStabilitySpectrum(StabilityState& s, const float* spectra, int points, int count);

// The mean of the period's sums, point by point (empty when nothing was summed).
std::vector<float> StabilityMean(const StabilityState& s);

// The difference sample - reference, point by point over their common length, and the same with its mean
// removed.
std::vector<float> StabilityDifference(const std::vector<float>& sample, const std::vector<float>& reference);
std::vector<float> WithoutMean(const std::vector<float>& values);
