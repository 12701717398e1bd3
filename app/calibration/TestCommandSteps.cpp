/*
 * Pure calculations without device access: they take spectra and peaks as values and keep no state
 * between calls. The caller applies the returned time and decides when to stop.
 */
#include "TestCommandSteps.h"

#include <algorithm>
#include <cmath>

namespace calibration {

namespace {

constexpr float kEnoughCounts = 4000.0f;
constexpr float kTargetCounts = 62500.0f;
constexpr double kSplitPosition = 200.0;
constexpr double kStrongLine = 50000.0;
constexpr double kBalancedWithin = 3000.0;

}  // namespace

AutosamplingStep NextAutosamplingStep(float time, const std::vector<float>& sample,
                                      const std::vector<BalancePeak>& peaks) {
    AutosamplingStep step;
    step.nextTime = time;
    if (sample.empty()) return step;
    const float maximum = *std::max_element(sample.begin(), sample.end());
    if (maximum > kSaturationCounts) {
        step.nextTime = time * 0.5f;
        step.status = "Saturated High";
        return step;
    }
    if (maximum < kEnoughCounts) return step;
    // Assumes counts grow in proportion to time: 31,250 counts at 0.1 s gives 0.2 s. No upper
    // limit is applied here.
    step.nextTime = kTargetCounts / maximum * time;
    step.detectPeaks = true;
    step.status = "Doing peak detection";
    int h = -1, l = -1;
    for (int k = 0; k < int(peaks.size()); ++k) {
        int& strongest = peaks[k].position < kSplitPosition ? h : l;
        // On equal amplitudes the earlier peak stays.
        if (strongest < 0 || peaks[k].amplitude > peaks[strongest].amplitude) strongest = k;
    }
    // Needs a peak on each side of the split, the lower side's first in the list, as in a list
    // ordered by position.
    if (h < 0 || l < 0 || l < h) return step;
    const double high = peaks[h].amplitude, low = peaks[l].amplitude;
    // Fails only if high is under 50,000 or low exceeds it by 3,000 or more: 52,000 against 54,000
    // is balanced, against 55,000 it is not.
    step.balanced = high >= kStrongLine && (std::fabs(high - low) < kBalancedWithin || low <= high);
    return step;
}

double AlternatingSampleNoise(const std::vector<float>& even, const std::vector<float>& odd) {
    const size_t n = std::min(even.size(), odd.size());
    if (n == 0) return 0.0;
    std::vector<double> d(n);
    double mean = 0;
    for (size_t i = 0; i < n; ++i) mean += d[i] = double(even[i]) - odd[i];
    mean /= double(n);
    double sum = 0;
    for (double v : d) sum += (v - mean) * (v - mean);
    // Differences of 2 and 4 have the mean 3 and give a noise of 1.
    return std::sqrt(sum / double(n));
}

}  // namespace calibration
