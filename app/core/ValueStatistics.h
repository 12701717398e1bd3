#pragma once
// Population statistics of a run of values: the noise trace, the statistics pane and the stability test of
// the spectrum view, and the secondary views' readouts.

// Population statistics of n values (standard deviation divided by n).
struct ValueStatistics {
    float stdDev = 0, minimum = 0, maximum = 0, mean = 0;
};
// `count` values `stride` apart.
ValueStatistics ComputeValueStatistics(const float* values, int count, int stride = 1);
