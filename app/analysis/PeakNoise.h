#pragma once
// Which peaks of a search rise out of their trace's noise. With no dead band and no threshold the search
// takes every rise, the noise's included; the labels and the peak table list only the peaks that stand clear
// of the noise, so a wiggle on a bright continuum never takes a line's row.

// The standard deviation of a trace's noise, from the median absolute deviation of its second differences:
// for independent noise of deviation s a second difference has the deviation s * sqrt(6), and 1.4826 turns a
// median absolute deviation of normal values into their deviation. Lines and a continuum's curvature touch
// few of the differences, so the median passes over them. A trace interpolated onto a grid finer than its
// pixels reads less noise than it holds: fewer wiggles are left out then, never a line. Blank points (NaN,
// the no-value marker) are left out; 0 with fewer than five points.
double TraceNoise(const float* y, int n);

// How far the point m rises: walking out from it at most `reach` points each way, and only until a higher
// point, its value above the higher of the lowest values met on the two sides.
double PointRise(const float* y, int n, int m, int reach);

// A peak stands clear of the noise when it rises more than this many times the noise within this many points
// either side. Eight: on pure noise the highest of two thousand points stands about 3.5 deviations above the
// mean and the lowest point within its reach about 2.5 below it, so a rise of 6 is rare and one of 8 very
// rare (none in 300 simulated traces of 2,047 points rose 7), while a line ten deviations high rises ten to
// thirteen above the lowest points beside it. Sixteen points reach past the feet of the detector's lines (a
// few points wide at half height), while a continuum changes by less than its noise over them, so the wiggles
// on its top rise no further than the noise.
constexpr double kNoiseRiseFactor = 8.0;
constexpr int kRiseReach = 16;

// Whether the peak whose maximum lies at xMax stands clear of the noise (of deviation `noise`) of the trace
// (x, y, n) it was found on. A maximum outside the trace's points, or a trace without noise, keeps it: there
// is nothing to judge it by.
bool StandsClearOfNoise(float xMax, const float* x, const float* y, int n, double noise);
