#include "EtalonTest.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <unsupported/Eigen/FFT>

namespace calibration {

void FFTSpec(const double* in, double* out, int count) {
    if (!in || !out || count <= 0) return;
    std::vector<double> values(in, in + count);
    std::vector<std::complex<double>> spectrum;
    Eigen::FFT<double> fft;
    fft.fwd(spectrum, values);
    for (int k = 0; k < count; ++k) out[k] = std::abs(spectrum[static_cast<size_t>(k)]) / count;
}

EtalonSpectrum ComputeEtalonSpectrum(const std::vector<float>& axisNm, const std::vector<float>& values,
                                     const std::vector<float>& raw, const std::vector<float>& dark) {
    EtalonSpectrum s;
    const int points = static_cast<int>(std::min({axisNm.size(), values.size(), raw.size(), dark.size()}));
    int first = -1, last = -1;
    for (int i = 0; i < points; ++i) {
        if (raw[i] - dark[i] >= 1000.0f) {
            if (first < 0) first = i;
            last = i;
        }
    }
    if (first < 0) first = 0, last = points - 1;
    s.first = first;
    s.count = last - first + 1;
    if (s.count < 2) return {};

    // Wavenumbers ascend where the wavelengths descend.
    std::vector<double> v, y;
    for (int i = last; i >= first; --i) {
        if (axisNm[i] <= 0) return {};
        v.push_back(1e7 / axisNm[i]);
        y.push_back(values[i]);
        s.traceX.push_back(static_cast<float>(v.back()));
        s.traceY.push_back(values[i]);
    }
    s.wavenumbers.resize(kFftSpecPoints);
    std::vector<double> resampled(kFftSpecPoints);
    size_t j = 0;
    for (int k = 0; k < kFftSpecPoints; ++k) {
        const double w = v.front() + (v.back() - v.front()) * k / (kFftSpecPoints - 1);
        while (j + 2 < v.size() && v[j + 1] < w) ++j;
        const double span = v[j + 1] - v[j];
        const double t = span != 0 ? std::clamp((w - v[j]) / span, 0.0, 1.0) : 0.0;
        s.wavenumbers[k] = w;
        resampled[k] = y[j] + t * (y[j + 1] - y[j]);
    }
    s.y.resize(kFftSpecPoints);
    FFTSpec(resampled.data(), s.y.data(), kFftSpecPoints);
    for (int k = 1; k < kFftSpecPoints; ++k) s.y[k] *= 2.8284271247461900977;
    s.x.resize(kFftSpecPoints);
    for (int k = 0; k < kFftSpecPoints; ++k) s.x[k] = k * (static_cast<double>(points) / s.count);
    return s;
}

namespace {

// The components FringePeriod weighs: from the fifth up to half the spectrum.
constexpr int kFirstFringeComponent = 4;

struct FringeSearch {
    int best = 0;
    double prominence = 0;
};

FringeSearch FindFringe(const EtalonSpectrum& s) {
    FringeSearch f;
    if (s.y.size() < 8 || s.wavenumbers.size() < 2) return f;
    // The lamp's own curve, cut off at the ends of the range, leaks into every component falling as 1 / k:
    // weighted by k that leak is flat and the fringe stands out of it.
    const int from = kFirstFringeComponent, to = static_cast<int>(s.y.size() / 2);
    std::vector<double> weighted;
    f.best = from;
    for (int k = from; k < to; ++k) {
        weighted.push_back(s.y[k] * k);
        if (s.y[k] * k > s.y[f.best] * f.best) f.best = k;
    }
    std::nth_element(weighted.begin(), weighted.begin() + weighted.size() / 2, weighted.end());
    const double median = weighted[weighted.size() / 2];
    f.prominence = median > 0 ? s.y[f.best] * f.best / median : 0;
    return f;
}

}  // namespace

double FringePeriod(const EtalonSpectrum& s) {
    const FringeSearch f = FindFringe(s);
    // Without an etalon the strongest component is one of the noise's, a few times the typical one.
    if (f.prominence < kFringeProminence) return 0;
    const int best = f.best;
    const double a = s.y[best - 1], b = s.y[best], c = s.y[best + 1];
    const double denominator = a - 2 * b + c;
    const double shift = denominator != 0 ? 0.5 * (a - c) / denominator : 0.0;
    const double cycles = best + std::clamp(shift, -0.5, 0.5);
    const double range = s.wavenumbers.back() - s.wavenumbers.front();
    return cycles > 0 ? range / cycles : 0;
}

}  // namespace calibration
