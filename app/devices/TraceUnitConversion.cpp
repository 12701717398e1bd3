#include "TraceUnitConversion.h"

#include <cmath>

#include "DeviceState.h"

int TraceLength(const float* y, int points) {
    int n = 0;
    while (n < points && y[n] != kNoValueMarker) ++n;
    return n;
}

namespace {

float At(const std::vector<float>& v, int i) {
    return i < static_cast<int>(v.size()) ? v[i] : 0.0f;
}

// The old unit's value back to raw counts. A point the old unit held no value for comes back at (or next
// to) the background: nothing is known of it but that it was not above it.
double ToCounts(double y, int unit, double b, double m0, double l0) {
    switch (unit) {
        case 0:
            return y;
        case 1:
            return y + b;
        case 3:
            return std::pow(10.0, l0 - y) + b;
        case 4:
            return std::pow(10.0, 0.1 * y - l0) + b;
        default:  // 2, 5, 6, 7: scaled by the compensation multiplier
            return m0 == 0 ? b : y / m0 + b;
    }
}

bool HoldsValue(double p, int unit, double b, double r, double m, double threshold) {
    switch (unit) {
        case 0:
        case 1:
            return true;
        case 3:
        case 4:
            return p - b > threshold;
        default:
            return r > 0 && m != 0;
    }
}

double FromCounts(double p, int unit, double b, double r, double m, double l, double threshold) {
    const double net = std::fabs(p - b);
    switch (unit) {
        case 0:
            return p;
        case 1:
            return p - b;
        case 3:
            return net <= threshold ? l : l - std::log10(net);
        case 4:
            return net <= threshold ? 10.0 * l : 10.0 * (std::log10(net) + l);
        default:
            return r > 0 ? (p - b) * m : 0.0;
    }
}

}  // namespace

int ConvertTraceValues(float* y, int n, const UnitTerms& t, int oldUnit, int newUnit, double threshold) {
    int withoutValue = 0;
    for (int i = 0; i < n; ++i) {
        const double b = At(t.background, i), r = At(t.reference, i), m = At(t.newMultiplier, i);
        const double p = ToCounts(y[i], oldUnit, b, At(t.oldMultiplier, i), At(t.oldLog, i));
        if (!HoldsValue(p, newUnit, b, r, m, threshold)) ++withoutValue;
        y[i] = static_cast<float>(FromCounts(p, newUnit, b, r, m, At(t.newLog, i), threshold));
    }
    return withoutValue;
}
