#include "EtalonTest.h"

#include <algorithm>
#include <cmath>
#include <Eigen/Dense>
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
    // Lit: 1000 counts above the darkest point. Over a background that point stands at 0; without one (never
    // taken, as in Raw A/D Counts) it is the unit's dark level, which every pixel carries.
    float darkest = 0.0f;
    for (int i = 0; i < points; ++i)
        darkest = i == 0 ? raw[i] - dark[i] : std::min(darkest, raw[i] - dark[i]);
    int first = -1, last = -1;
    for (int i = 0; i < points; ++i) {
        if (raw[i] - dark[i] - darkest >= 1000.0f) {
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

// How far a fringe of `period` stands out of one part of the trace: a quadratic baseline and the fringe's
// cosine and sine are fitted, the points far off the fit (emission lines) are dropped and the fit repeated,
// twice, so the flanks of a bright line go after its top; the fringe's amplitude over its standard error.
constexpr int kFringeFits = 3;
constexpr double kLineDeviations = 4.0;
double FringeSignificance(const std::vector<float>& v, const std::vector<float>& y, size_t from, size_t to,
                          double period) {
    std::vector<size_t> kept;
    for (size_t i = from; i < to; ++i) kept.push_back(i);
    const double centre = 0.5 * (v[from] + v[to - 1]), half = std::max(0.5 * (v[to - 1] - v[from]), 1e-9);
    double amplitude = 0, deviation = 0;
    for (int pass = 0; pass < kFringeFits; ++pass) {
        const Eigen::Index n = static_cast<Eigen::Index>(kept.size());
        if (n < 16) return 0;
        Eigen::MatrixXd a(n, 5);
        Eigen::VectorXd b(n);
        for (Eigen::Index r = 0; r < n; ++r) {
            const size_t i = kept[static_cast<size_t>(r)];
            const double u = (v[i] - centre) / half, phase = 2 * M_PI * v[i] / period;
            a.row(r) << 1.0, u, u * u, std::cos(phase), std::sin(phase);
            b(r) = y[i];
        }
        const Eigen::VectorXd c = a.colPivHouseholderQr().solve(b);
        const Eigen::VectorXd residual = b - a * c;
        amplitude = std::hypot(c(3), c(4));
        deviation = std::sqrt(residual.squaredNorm() / static_cast<double>(std::max<Eigen::Index>(n - 5, 1)));
        if (pass == kFringeFits - 1) return deviation > 0 ? amplitude / (deviation * std::sqrt(2.0 / n)) : 0;
        // A line stands far out of the noise; the median deviation is the noise's.
        std::vector<double> spread(residual.data(), residual.data() + n);
        for (double& d : spread) d = std::abs(d);
        std::nth_element(spread.begin(), spread.begin() + n / 2, spread.end());
        const double limit = kLineDeviations * 1.4826 * spread[static_cast<size_t>(n / 2)];
        std::vector<size_t> quiet;
        for (Eigen::Index r = 0; r < n; ++r)
            if (std::abs(residual(r)) <= limit) quiet.push_back(kept[static_cast<size_t>(r)]);
        kept = std::move(quiet);
    }
    return 0;
}

// An etalon's fringe runs through the lit range; the beats of a few emission lines, or a component of the
// noise, stand out only in the part they lie in, or nowhere. The dimmest part (the lamp's blue end) may
// hide the fringe in its noise: two parts in three must show it.
bool FringeRunsThroughTheRange(const EtalonSpectrum& s, double period) {
    const std::vector<float>& v = s.traceX;
    if (v.size() < 2 || period <= 0) return false;
    const double range = v.back() - v.front();
    // Parts of two cycles and more.
    const int parts = std::clamp(static_cast<int>(range / period / 4), 2, 4);
    int showing = 0;
    size_t from = 0;
    for (int part = 1; part <= parts; ++part) {
        const double end = v.front() + range * part / parts;
        size_t to = from;
        while (to < v.size() && (v[to] < end || part == parts)) ++to;
        if (FringeSignificance(v, s.traceY, from, to, period) >= kFringeSignificance) ++showing;
        from = to;
    }
    return showing * 3 >= parts * 2;
}

}  // namespace

int FringeComponent(const EtalonSpectrum& s) {
    const FringeSearch f = FindFringe(s);
    // Without an etalon the strongest component is one of the noise's, a few times the typical one.
    if (f.prominence < kFringeProminence) return 0;
    return FringeRunsThroughTheRange(s, (s.wavenumbers.back() - s.wavenumbers.front()) / f.best) ? f.best : 0;
}

double FringePeriod(const EtalonSpectrum& s) {
    const int best = FringeComponent(s);
    if (best <= 0) return 0;
    const double a = s.y[best - 1], b = s.y[best], c = s.y[best + 1];
    const double denominator = a - 2 * b + c;
    const double shift = denominator != 0 ? 0.5 * (a - c) / denominator : 0.0;
    const double cycles = best + std::clamp(shift, -0.5, 0.5);
    const double range = s.wavenumbers.back() - s.wavenumbers.front();
    return cycles > 0 ? range / cycles : 0;
}

}  // namespace calibration
