#pragma once
// The arithmetic of the calibration test commands, apart from their acquisition loops: the integration-time
// step of "HgAr Autosampling" toward balanced mercury-argon lines, and the noise of 128 alternating samples.
#include <string>
#include <vector>

#include "RawSaturation.h"

namespace calibration {

constexpr float kAutosamplingMaxSeconds = 2.0f;
constexpr float kSaturationCounts = kSaturationCeiling;

struct BalancePeak {
    double position = 0;
    double amplitude = 0;
};

struct AutosamplingStep {
    float nextTime = 0;
    bool balanced = false;
    bool detectPeaks = false;  // the peaks were looked at this round
    std::string status;        // "Saturated High", "Doing peak detection" or empty
};

// One round: a saturated sample halves the time; a maximum of at least 4000 counts scales it toward 62,500
// counts and looks at the strongest peak below position 200 and the strongest at or above it; a weaker
// sample leaves the time as it is.
AutosamplingStep NextAutosamplingStep(float time, const std::vector<float>& sample,
                                      const std::vector<BalancePeak>& peaks);

// The noise of the difference of the even and odd sample sums: the root of the mean squared deviation of
// even - odd from its mean over the points.
double AlternatingSampleNoise(const std::vector<float>& even, const std::vector<float>& odd);

}  // namespace calibration
