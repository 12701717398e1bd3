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

// The old unit's value back to raw counts.
double ToCounts(double y, int unit, double b, double r, double m0, double l0) {
    switch (unit) {
        case 0:
            return y;
        case 1:
            return y + b;
        case 3:
            return y == l0 ? r : std::pow(10.0, l0) * std::pow(10.0, -y) + b;
        case 4:
            return y == 0 ? r : std::pow(10.0, 0.1 * y) / std::pow(10.0, l0) + b;
        default:  // 2, 5, 6, 7: scaled by the compensation multiplier
            return m0 == 0 ? 0.0 : y / m0 + b;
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

void ConvertTraceValues(float* y, int n, const UnitTerms& t, int oldUnit, int newUnit, double threshold) {
    for (int i = 0; i < n; ++i) {
        const double b = At(t.background, i), r = At(t.reference, i);
        const double p = ToCounts(y[i], oldUnit, b, r, At(t.oldMultiplier, i), At(t.oldLog, i));
        y[i] = static_cast<float>(FromCounts(p, newUnit, b, r, At(t.newMultiplier, i), At(t.newLog, i), threshold));
    }
}
