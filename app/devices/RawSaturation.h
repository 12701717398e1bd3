#pragma once
// Saturation is a property of the raw A/D counts (the driver's internal array 2) against the detector's
// 16-bit range: a count above the ceiling has reached the top of the range, a count of 0 its bottom. Values
// after the background is taken off or a reference divided in say nothing of it: an unlit pixel is 0 there.
#include <cstddef>
#include <vector>

// The scan, the test procedures and the view's check.
constexpr float kSaturationCeiling = 65000.0f;
// The amplitude-calibration ladder, whose levels must reach up to the top of the range.
constexpr float kLadderSaturationCeiling = 65534.0f;

enum class Saturation { None, High, Low };

struct RawCountsScan {
    Saturation first = Saturation::None;  // whichever limit a count reaches first
    Saturation last = Saturation::None;   // and last
    bool high = false, low = false;
    float maximum = 0.0f;  // the largest count
};

inline RawCountsScan ScanRawSaturation(const float* counts, size_t count, float ceiling = kSaturationCeiling) {
    RawCountsScan scan;
    for (size_t i = 0; counts && i < count; ++i) {
        const float v = counts[i];
        if (i == 0 || v > scan.maximum) scan.maximum = v;
        const Saturation s = v > ceiling ? Saturation::High : v == 0.0f ? Saturation::Low : Saturation::None;
        if (s == Saturation::None) continue;
        (s == Saturation::High ? scan.high : scan.low) = true;
        if (scan.first == Saturation::None) scan.first = s;
        scan.last = s;
    }
    return scan;
}

inline RawCountsScan ScanRawSaturation(const std::vector<float>& counts, float ceiling = kSaturationCeiling) {
    return ScanRawSaturation(counts.data(), counts.size(), ceiling);
}
