#pragma once
// Converting a trace's y values from one amplitude unit to another: back to counts through the old unit's
// terms, then forward through the new unit's, so stored traces stay comparable with the live trace after
// the unit changes.
#include <vector>

// The device's arrays the conversion needs, each already on the trace's own x values.
struct UnitTerms {
    std::vector<float> background, reference;
    std::vector<float> oldMultiplier, newMultiplier;  // array 5 before and after the change
    std::vector<float> oldLog, newLog;                // array 6 before and after the change
};

// Points of a trace before its first no-value marker.
int TraceLength(const float* y, int points);

// Converts y[0..n) in place. `threshold` is the smallest |counts - background| the logarithmic units take.
// Returns the points the new unit holds no value for: in the logarithmic units those not above the
// background by more than the threshold, in the reference-scaled units those without a positive reference.
// They show the unit's stand-in value and do not convert back to the counts they came from; every other
// point does.
int ConvertTraceValues(float* y, int n, const UnitTerms& terms, int oldUnit, int newUnit, double threshold);
