#include "Colorimetry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "CieTables.h"
#include "MathGuards.h"
#include "OnlineAnalysis.h"
#include "ProcessorFeatures.h"
#include "Resample.h"
#include "WavelengthCalibration.h"

namespace vrn32 {

namespace {

constexpr double kRadToDeg = 180.0 / std::numbers::pi;
// CIE L* and f(t) switch to their linear branch at or below this ratio.
constexpr double kLabLinearLimit = 0.008856;
// Luminous efficacy of the luminous value, per nm and unit of the spectrum.
constexpr double kLumensPerWattNm = 0.000683;
// Second radiation constant of the Planckian locus, nm K (CIE 15).
constexpr double kLocusC2 = 1.4388e7;
// Planck's law of the computed illuminant: S = kPlanckC1 / (l^5 (exp(kPlanckC2 / (l T)) - 1)), l in
// micrometres.
constexpr double kPlanckC1 = 37415.0;
constexpr double kPlanckC2 = 14387.9;
constexpr double kLocusMaxMired = 1000.0;  // 1000 K
constexpr double kLocusMinMired = 10.0;    // 100000 K

const std::array<float, cie::kIlluminantRows>& IlluminantNm() {
    static const auto nm = [] {
        std::array<float, cie::kIlluminantRows> a{};
        for (int i = 0; i < cie::kIlluminantRows; ++i) a[i] = static_cast<float>(cie::kIlluminantTable[i][0]);
        return a;
    }();
    return nm;
}

void ResampleOnto(const float* xIn, const float* yIn, int nIn, const float* axis, int n,
                  std::vector<float>& out) {
    out.assign(n, 0.0f);
    if (n > 0) ResampleTrace(xIn, yIn, nIn, nullptr, out.data(), n, axis);
}

// Finds the illuminant table's segments on the tables' axis as ResampleTrace does: no runs on an axis that
// does not ascend or does not overlap the table.
void MapIlluminantGrid(ObserverTables& t) {
    constexpr int rows = cie::kIlluminantRows;
    const float* nm = IlluminantNm().data();
    const float* x = t.axis.data();
    const int n = static_cast<int>(t.axis.size());
    t.illumRunBegin.assign(rows + 1, 0);
    t.illumFraction.assign(n, 0.0f);
    if (n == 0 || x[n - 1] < nm[0] || nm[rows - 1] < x[0] || !std::is_sorted(x, x + n)) return;
    int first = 0;
    while (first < n && x[first] < nm[0]) ++first;
    int last = n - 1;
    while (last >= first && x[last] > nm[rows - 1]) --last;
    int j = 1;
    t.illumRunBegin[1] = first;
    for (int i = first; i <= last; ++i) {
        while (j < rows - 1 && nm[j] < x[i]) t.illumRunBegin[++j] = i;
        t.illumFraction[i] = (x[i] - nm[j - 1]) / (nm[j] - nm[j - 1]);
    }
    while (j < rows) t.illumRunBegin[++j] = last + 1;
}

// The runs of ResampleIlluminant: short loops the compiler vectorises, in the wide registers where the
// processor has them.
[[gnu::always_inline]] inline void ResampleRuns(const ObserverTables& t, const float* y, int first, int end,
                                                float* out) {
    constexpr int rows = cie::kIlluminantRows;
    const int32_t* begin = t.illumRunBegin.data();
    const float* f = t.illumFraction.data();
    const auto within = [&](int k) { return std::clamp(k, first, end); };
    std::fill(out + first, out + within(begin[1]), 0.0f);
    for (int j = 1; j < rows; ++j) {
        const float y0 = y[j - 1], rise = y[j] - y[j - 1];
        for (int k = within(begin[j]); k < within(begin[j + 1]); ++k) out[k] = y0 + rise * f[k];
    }
    std::fill(out + within(begin[rows]), out + end, 0.0f);
}

[[gnu::target("avx2")]] void WideResampleRuns(const ObserverTables& t, const float* y, int first, int end,
                                              float* out) {
    ResampleRuns(t, y, first, end, out);
}

// out = s * scale over [first, end).
[[gnu::always_inline]] inline void ScaleRange(const float* s, float scale, int first, int end, float* out) {
    for (int i = first; i < end; ++i) out[i] = s[i] * scale;
}

[[gnu::target("avx2")]] void WideScaleRange(const float* s, float scale, int first, int end, float* out) {
    ScaleRange(s, scale, first, end, out);
}

// Spectrum y on the illuminant table's wavelengths, linearly resampled onto points [first, end) of the
// tables' axis.
void ResampleIlluminant(const ObserverTables& t, const float* y, int first, int end, float* out) {
    constexpr int rows = cie::kIlluminantRows;
    const int n = static_cast<int>(t.axis.size());
    if (t.illumRunBegin.size() != size_t(rows + 1) || t.illumFraction.size() != size_t(n)) {
        // Tables whose axis was set without ResampleColorTables: the general resampler, on every point.
        std::fill(out, out + n, 0.0f);
        ResampleTrace(IlluminantNm().data(), y, rows, nullptr, out, n, t.axis.data());
        return;
    }
    if (HasAvx2Fma())
        WideResampleRuns(t, y, first, end, out);
    else
        ResampleRuns(t, y, first, end, out);
}

// The tables of observer o the reference's sums are taken under: its plain x, y, z, then each sample's
// weighted x, y, z; kept in rows of kTableStride.
constexpr int kReferenceTables = 3 + 3 * kTestColorSamples;
constexpr int kTableStride = 28;

const std::vector<float>& ReferenceTable(const ObserverTables& t, int o, int table) {
    return table < 3 ? t.plain[size_t(3 * o + table)]
                     : t.sampleXyz[size_t(o * kTestColorSamples * 3 + table - 3)];
}

// Fills segmentSums and daylightSums.
void SumSegments(ObserverTables& t) {
    constexpr int rows = cie::kIlluminantRows;
    const int n = static_cast<int>(t.axis.size());
    const int32_t* begin = t.illumRunBegin.data();
    const float* f = t.illumFraction.data();
    for (int o = 0; o < 2; ++o) {
        std::vector<double>& seg = t.segmentSums[size_t(o)];
        seg.assign(size_t(rows * 2 * kTableStride), 0.0);
        t.daylightSums[size_t(o)].assign(size_t(kReferenceTables * 3), 0.0);
        for (int table = 0; table < kReferenceTables; ++table) {
            const std::vector<float>& w = ReferenceTable(t, o, table);
            if (static_cast<int>(w.size()) != n) continue;
            for (int j = 1; j < rows; ++j) {
                for (int k = begin[j]; k < begin[j + 1]; ++k) {
                    seg[size_t((2 * j) * kTableStride + table)] += w[size_t(k)];
                    seg[size_t((2 * j + 1) * kTableStride + table)] += double(w[size_t(k)]) * f[k];
                }
            }
            for (int c = 0; c < 3; ++c) {
                double sum = 0.0;
                for (int k = 0; k < n; ++k) sum += double(w[size_t(k)]) * t.daylight[size_t(c)][size_t(k)];
                t.daylightSums[size_t(o)][size_t(table * 3 + c)] = sum;
            }
        }
    }
}

// sums[table] = sum over the segments of y0 * A + rise * B: each table's sums added segment by segment, so
// the compiler turns the tables into lanes.
[[gnu::always_inline]] inline void SegmentSumsOf(const double* seg, const float* y, double* sums) {
    for (int table = 0; table < kTableStride; ++table) sums[table] = 0.0;
    for (int j = 1; j < cie::kIlluminantRows; ++j) {
        const double y0 = y[j - 1], rise = y[j] - y[j - 1];
        const double* a = seg + 2 * j * kTableStride;
        const double* b = a + kTableStride;
        for (int table = 0; table < kTableStride; ++table) sums[table] += y0 * a[table] + rise * b[table];
    }
}

[[gnu::target("avx2")]] void WideSegmentSumsOf(const double* seg, const float* y, double* sums) {
    SegmentSumsOf(seg, y, sums);
}

// How illuminant `index` is built: a spectrum on the 107 wavelengths of the illuminant table, or CIE daylight
// as S0 + M1 S1 + M2 S2 of the daylight components.
struct IlluminantRecipe {
    bool daylight = false;
    double M1 = 0.0, M2 = 0.0;
    std::array<float, cie::kIlluminantRows> spectrum{};
};

// The illuminant table's wavelengths in micrometres and their fifth powers, for Planck's law.
struct PlanckRows {
    std::array<double, cie::kIlluminantRows> um{}, um5{};
};

const PlanckRows& PlanckTable() {
    static const PlanckRows rows = [] {
        PlanckRows r;
        for (int i = 0; i < cie::kIlluminantRows; ++i) {
            r.um[i] = cie::kIlluminantTable[i][0] / 1000.0;
            r.um5[i] = std::pow(r.um[i], 5);
        }
        return r;
    }();
    return rows;
}

bool RecipeFor(int index, double degK, double daylightFromK, IlluminantRecipe& r) {
    if (index <= kIllumEqualEnergy || index > kIllumComputed) return false;
    if (index < kIllumComputed) {
        for (int i = 0; i < cie::kIlluminantRows; ++i)
            r.spectrum[i] = static_cast<float>(cie::kIlluminantTable[i][index]);
        return true;
    }
    if (!(degK > 0.0) || degK > kDaylightMaxK) return false;
    const double T = degK;
    if (T < daylightFromK) {
        const PlanckRows& rows = PlanckTable();
        for (int i = 0; i < cie::kIlluminantRows; ++i) {
            const double um = rows.um[i];
            const double denom = rows.um5[i] * (std::exp(kPlanckC2 / (um * T)) - 1.0);
            r.spectrum[i] =
                std::isfinite(denom) && denom > 0.0 ? static_cast<float>(kPlanckC1 / denom) : 0.0f;
        }
        return true;
    }
    const double xD = T <= 7000.0 ? -4.6070e9 / (T * T * T) + 2.9678e6 / (T * T) + 99.11 / T + 0.244063
                                  : -2.0064e9 / (T * T * T) + 1.9018e6 / (T * T) + 247.48 / T + 0.23704;
    const double yD = -3.0 * xD * xD + 2.87 * xD - 0.275;
    const double M = 0.0241 + 0.2562 * xD - 0.7341 * yD;
    r.daylight = true;
    r.M1 = (-1.3515 - 1.7703 * xD + 5.9114 * yD) / M;
    r.M2 = (0.03 - 31.4424 * xD + 30.0717 * yD) / M;
    return true;
}

std::vector<LocusPoint> BuildLocus(const cie::ObserverFunctions& cmf) {
    std::vector<LocusPoint> locus;
    for (double mired = kLocusMaxMired; mired >= kLocusMinMired; mired -= 1.0) {
        const double T = 1e6 / mired;
        double X = 0, Y = 0, Z = 0;
        for (int i = 0; i < cie::kObserverRows; ++i) {
            const double nm = cie::kObserverNm[i];
            const double m = 1.0 / (std::pow(nm, 5) * std::expm1(kLocusC2 / (nm * T)));
            X += m * cmf.x[i];
            Y += m * cmf.y[i];
            Z += m * cmf.z[i];
        }
        const double d = X + 15.0 * Y + 3.0 * Z;
        locus.push_back({4.0 * X / d, 6.0 * Y / d, T});
    }
    return locus;
}

inline double PositiveOrZero(double v) {
    return v > 0.0 ? v : 0.0;
}

double HueDegrees(double y, double x) {
    double h = GuardedAtan2(y, x) * kRadToDeg;
    if (h <= 0.0) h += 360.0;
    return h;
}

double LabF(double t) {
    return t > kLabLinearLimit ? CubeRoot(t) : 7.787 * t + 16.0 / 116.0;
}

enum class Variant { Live, Record };

// The white at Y = 100: k turns sums into values relative to it. False when it has no colour; comparisons
// are written so that NaN and infinite sums count as none.
struct White {
    double k, Xn, Yn, Zn, upn, vpn;
};

bool WhiteFromSums(const Tristimulus& whiteSums, White& w) {
    const double Yw = whiteSums.y;
    if (!(Yw > 0.0) || !std::isfinite(Yw)) return false;
    w.k = 1.0 / Yw;
    w.Yn = 100.0;
    w.Xn = PositiveOrZero(100.0 * w.k * whiteSums.x);
    w.Zn = PositiveOrZero(100.0 * w.k * whiteSums.z);
    const double Dn = w.Xn + 15.0 * w.Yn + 3.0 * w.Zn;
    if (!std::isfinite(Dn)) return false;
    w.upn = 4.0 * w.Xn / Dn;
    w.vpn = 9.0 * w.Yn / Dn;
    return true;
}

// A spectrum's tristimulus values relative to the white and its CIE 1976 (u', v'). False when it has no
// colour (X, Y and Z as computed even then).
struct Relative {
    double X, Y, Z, up, vp;
};

bool RelativeFromSums(double k, const Tristimulus& sums, Relative& p) {
    p.X = PositiveOrZero(k * sums.x);
    p.Y = PositiveOrZero(k * sums.y);
    p.Z = PositiveOrZero(k * sums.z);
    const double sum = p.X + p.Y + p.Z;
    if (!(sum > 0.0) || !std::isfinite(sum)) return false;
    // Never 0 with a positive sum.
    const double D = p.X + 15.0 * p.Y + 3.0 * p.Z;
    p.up = 4.0 * p.X / D;
    p.vp = 9.0 * p.Y / D;
    return true;
}

// The tristimulus values and chromaticities of the spectrum and the white: the steps every record needs.
bool FillChromaticity(const Tristimulus& whiteSums, const Tristimulus& sums, ColorimetryRecord& r) {
    White w;
    if (!WhiteFromSums(whiteSums, w)) return false;
    r.cie_X_n = w.Xn;
    r.cie_Y_n = w.Yn;
    r.cie_Z_n = w.Zn;
    r.chr_up_n = w.upn;
    r.chr_vp_n = w.vpn;

    Relative p;
    const bool coloured = RelativeFromSums(w.k, sums, p);
    r.cie_X = p.X;
    r.cie_Y = p.Y;
    r.cie_Z = p.Z;
    if (!coloured) return false;
    const double sum = p.X + p.Y + p.Z;
    r.chr_x = p.X / sum;
    r.chr_y = p.Y / sum;
    r.chr_z = p.Z / sum;
    r.chr_up = p.up;
    r.chr_vp = p.vp;
    r.chr_u_n = w.upn;
    r.chr_v_n = 2.0 * w.vpn / 3.0;
    r.chr_u = r.chr_up;
    r.chr_v = 2.0 * r.chr_vp / 3.0;
    return true;
}

// The CIE 13.3 c and d values of (u, v); they keep theirs when v is too small.
void RenderingCoefficients(double u, double v, double& c, double& d) {
    if (v > 1e-5) {
        c = (4.0 - u - 10.0 * v) / v;
        d = (1.708 * v + 0.404 - 1.481 * u) / v;
    }
}

// Steps shared by the live and the record computation, from the white and spectrum sums.
bool FillRecord(const Tristimulus& whiteSums, const Tristimulus& sums, ColorimetryRecord& r, Variant variant,
                int observer) {
    if (!FillChromaticity(whiteSums, sums, r)) return false;
    const double Xn = r.cie_X_n, Yn = r.cie_Y_n, Zn = r.cie_Z_n;
    const double X = r.cie_X, Y = r.cie_Y, Z = r.cie_Z;
    const double dup = r.chr_up - r.chr_up_n, dvp = r.chr_vp - r.chr_vp_n;
    if (dup != 0.0 && dvp != 0.0) r.h_uv = HueDegrees(dvp, dup);
    r.s_uv = 13.0 * GuardedSqrt(dup * dup + dvp * dvp);

    if (variant == Variant::Live && Y <= 0.0) return true;
    r.cie_W_star = 25.0 * CubeRoot(Y) - 17.0;
    r.cie_U_star = 13.0 * r.cie_W_star * (r.chr_u - r.chr_u_n);
    r.cie_V_star = 13.0 * r.cie_W_star * (r.chr_v - r.chr_v_n);
    if (variant == Variant::Live) {
        const auto& locus = PlanckianLocus(observer);
        r.Temp_c = ComputeColorTemperature(locus.data(), static_cast<int>(locus.size()), r.chr_up, r.chr_vp);
    }
    if (Xn != 0.0) r.cie_X_rel = X / Xn;
    r.cie_Y_rel = Y / Yn;
    if (Zn != 0.0) r.cie_Z_rel = Z / Zn;

    const double yr = Y / Yn;
    r.L_star = yr <= kLabLinearLimit ? 903.0 * yr : 116.0 * CubeRoot(yr) - 16.0;
    r.u_star = 13.0 * r.L_star * dup;
    r.v_star = 13.0 * r.L_star * dvp;
    if (r.v_star != 0.0) r.h_uv_star = GuardedAtan2(r.v_star, r.u_star);
    r.C_uv_star = GuardedSqrt(r.u_star * r.u_star + r.v_star * r.v_star);
    const double fy = LabF(yr);
    r.a_star = 500.0 * (LabF(r.cie_X_rel) - fy);
    r.b_star = 200.0 * (fy - LabF(r.cie_Z_rel));
    if (r.a_star != 0.0 && r.b_star != 0.0) r.h_ab = HueDegrees(r.b_star, r.a_star);
    r.C_ab_star = GuardedSqrt(r.a_star * r.a_star + r.b_star * r.b_star);
    const double dL = r.RefL_star - r.L_star, da = r.Refa_star - r.a_star, db = r.Refb_star - r.b_star;
    r.delEstarab = GuardedSqrt(dL * dL + da * da + db * db);

    if (variant == Variant::Record) RenderingCoefficients(r.chr_u, r.chr_v, r.cri_c, r.cri_d);
    return true;
}

// The white's sums of observer o's tables (plain or weighted) over their first n points; those over the
// whole axis were kept when the tables were made.
Tristimulus WhiteOf(const ObserverTables& t, bool weighted, int o, int n) {
    if (n == static_cast<int>(t.axis.size())) {
        const auto& w = (weighted ? t.weightedWhite : t.plainWhite)[size_t(o)];
        return {w[0], w[1], w[2]};
    }
    const std::vector<float>* xyz = weighted ? &t.weighted[3 * o] : &t.plain[3 * o];
    return WeightedSums(nullptr, nullptr, n, xyz[0].data(), xyz[1].data(), xyz[2].data());
}

// The sums of x, y and z: three tables in a row.
std::array<double, 3> WholeAxisWhite(const std::vector<float>* xyz) {
    const Tristimulus w = WeightedSums(nullptr, nullptr, static_cast<int>(xyz[0].size()), xyz[0].data(),
                                       xyz[1].data(), xyz[2].data());
    return {w.x, w.y, w.z};
}

}  // namespace

namespace {

// Lanes of partial sums: additions that do not wait on each other, in one packed register; four in the
// baseline registers, eight where the processor has the wide ones.
using Lanes = float __attribute__((vector_size(16)));
using WideLanes = float __attribute__((vector_size(32)));

// The wide vectors travel by reference: code built for the baseline registers cannot pass them by value.
template <class V>
[[gnu::always_inline]] inline void Load(V& v, const float* p) {
    std::memcpy(&v, p, sizeof v);
}

template <class V>
[[gnu::always_inline]] inline double Total(const V& v) {
    double t = v[0];
    for (size_t k = 1; k < sizeof(V) / sizeof(float); ++k) t += v[k];
    return t;
}

template <class V, bool HasA, bool HasB>
[[gnu::always_inline]] inline Tristimulus SumsIn(const float* a, const float* b, int n, const float* wx,
                                                 const float* wy, const float* wz) {
    constexpr int kLanes = sizeof(V) / sizeof(float);
    V sx = {}, sy = {}, sz = {};
    int i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        V f = V{} + 1.0f, v, x, y, z;
        if constexpr (HasA) Load(f, a + i);
        if constexpr (HasB) Load(v, b + i), f *= v;
        Load(x, wx + i), Load(y, wy + i), Load(z, wz + i);
        sx += f * x;
        sy += f * y;
        sz += f * z;
    }
    Tristimulus t{Total(sx), Total(sy), Total(sz)};
    for (; i < n; ++i) {
        float f = 1.0f;
        if constexpr (HasA) f = a[i];
        if constexpr (HasB) f *= b[i];
        t.x += f * wx[i];
        t.y += f * wy[i];
        t.z += f * wz[i];
    }
    return t;
}

template <bool HasA, bool HasB>
[[gnu::target("avx2")]] Tristimulus WideSums(const float* a, const float* b, int n, const float* wx,
                                             const float* wy, const float* wz) {
    return SumsIn<WideLanes, HasA, HasB>(a, b, n, wx, wy, wz);
}

template <bool HasA, bool HasB>
Tristimulus Sums(const float* a, const float* b, int n, const float* wx, const float* wy, const float* wz) {
    if (HasAvx2Fma()) return WideSums<HasA, HasB>(a, b, n, wx, wy, wz);
    return SumsIn<Lanes, HasA, HasB>(a, b, n, wx, wy, wz);
}

// The y sum of Sums<true, false>(a, nullptr, n, w, w, w) alone, added in the same lanes and order.
template <class V>
[[gnu::always_inline]] inline double DotIn(const float* a, const float* w, int n) {
    constexpr int kLanes = sizeof(V) / sizeof(float);
    V sum = {};
    int i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        V av, wv;
        Load(av, a + i), Load(wv, w + i);
        sum += av * wv;
    }
    double t = Total(sum);
    for (; i < n; ++i) t += a[i] * w[i];
    return t;
}

[[gnu::target("avx2")]] double WideDot(const float* a, const float* w, int n) {
    return DotIn<WideLanes>(a, w, n);
}

double Dot(const float* a, const float* w, int n) {
    if (HasAvx2Fma()) return WideDot(a, w, n);
    return DotIn<Lanes>(a, w, n);
}

// Two samples in one pass: a and b are loaded once for both.
template <class V>
[[gnu::always_inline]] inline void PairsIn(const float* const* q, const float* a, const float* b, int n,
                                           Tristimulus* ra, Tristimulus* rb) {
    constexpr int kLanes = sizeof(V) / sizeof(float);
    V sa[2][3] = {}, sb[2][3] = {};
    int i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        V av, bv;
        Load(av, a + i), Load(bv, b + i);
        for (int k = 0; k < 2; ++k) {
            for (int c = 0; c < 3; ++c) {
                V w;
                Load(w, q[3 * k + c] + i);
                sa[k][c] += av * w;
                sb[k][c] += bv * w;
            }
        }
    }
    for (int k = 0; k < 2; ++k) {
        ra[k] = {Total(sa[k][0]), Total(sa[k][1]), Total(sa[k][2])};
        rb[k] = {Total(sb[k][0]), Total(sb[k][1]), Total(sb[k][2])};
    }
    for (; i < n; ++i) {
        for (int k = 0; k < 2; ++k) {
            ra[k].x += a[i] * q[3 * k][i];
            ra[k].y += a[i] * q[3 * k + 1][i];
            ra[k].z += a[i] * q[3 * k + 2][i];
            rb[k].x += b[i] * q[3 * k][i];
            rb[k].y += b[i] * q[3 * k + 1][i];
            rb[k].z += b[i] * q[3 * k + 2][i];
        }
    }
}

[[gnu::target("avx2")]] void WidePairs(const float* const* q, const float* a, const float* b, int n,
                                       Tristimulus* ra, Tristimulus* rb) {
    PairsIn<WideLanes>(q, a, b, n, ra, rb);
}

}  // namespace

Tristimulus WeightedSums(const float* a, const float* b, int n, const float* wx, const float* wy,
                         const float* wz) {
    if (a && b) return Sums<true, true>(a, b, n, wx, wy, wz);
    if (a) return Sums<true, false>(a, nullptr, n, wx, wy, wz);
    if (b) return Sums<true, false>(b, nullptr, n, wx, wy, wz);
    return Sums<false, false>(nullptr, nullptr, n, wx, wy, wz);
}

void WeightedSumsPairs(const float* const* q, const float* a, const float* b, int n, Tristimulus* ra,
                       Tristimulus* rb) {
    if (HasAvx2Fma()) return WidePairs(q, a, b, n, ra, rb);
    PairsIn<Lanes>(q, a, b, n, ra, rb);
}

void ResampleColorTables(ObserverTables& t, const float* axis, int n) {
    n = std::max(n, 0);
    ++t.resamplings;
    t.axisMadeFrom.Forget();
    t.axis.assign(axis, axis + n);
    const cie::ObserverFunctions* observers[] = {&cie::kCie1931, &cie::kCie1964};
    for (int o = 0; o < 2; ++o) {
        ResampleOnto(cie::kObserverNm, observers[o]->x, cie::kObserverRows, axis, n, t.plain[3 * o]);
        ResampleOnto(cie::kObserverNm, observers[o]->y, cie::kObserverRows, axis, n, t.plain[3 * o + 1]);
        ResampleOnto(cie::kObserverNm, observers[o]->z, cie::kObserverRows, axis, n, t.plain[3 * o + 2]);
    }
    ResampleOnto(cie::kVLambdaNm, cie::kVLambda, cie::kVLambdaRows, axis, n, t.plain[6]);

    std::array<float, cie::kTestColorRows> nm{}, column{};
    for (int i = 0; i < cie::kTestColorRows; ++i)
        nm[i] = static_cast<float>(cie::kTestColorSampleTable[i][0]);
    for (int s = 0; s < kTestColorSamples; ++s) {
        for (int i = 0; i < cie::kTestColorRows; ++i)
            column[i] = static_cast<float>(cie::kTestColorSampleTable[i][s + 1]);
        ResampleOnto(nm.data(), column.data(), cie::kTestColorRows, axis, n, t.samples[s]);
    }
    std::array<float, cie::kIlluminantRows> component{};
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < cie::kIlluminantRows; ++i) {
            component[i] = static_cast<float>(cie::kIlluminantTable[i][cie::kColumnS0 + c]);
        }
        ResampleOnto(IlluminantNm().data(), component.data(), cie::kIlluminantRows, axis, n, t.daylight[c]);
    }
    for (int o = 0; o < 2; ++o) {
        const auto zero = [&](int i) {
            return t.plain[3 * o][i] == 0.0f && t.plain[3 * o + 1][i] == 0.0f && t.plain[3 * o + 2][i] == 0.0f;
        };
        int first = 0, end = n;
        while (first < end && zero(first)) ++first;
        while (end > first && zero(end - 1)) --end;
        t.observerSpan[o] = {first, end};
    }
    for (int o = 0; o < 2; ++o) {
        for (int s = 0; s < kTestColorSamples; ++s) {
            for (int c = 0; c < 3; ++c) {
                std::vector<float>& q = t.sampleXyz[size_t((o * kTestColorSamples + s) * 3 + c)];
                q.resize(size_t(n));
                for (int i = 0; i < n; ++i)
                    q[size_t(i)] = t.samples[s][size_t(i)] * t.plain[3 * o + c][size_t(i)];
            }
        }
    }
    MapIlluminantGrid(t);
    SumSegments(t);
    for (int o = 0; o < 2; ++o) t.plainWhite[o] = WholeAxisWhite(&t.plain[3 * o]);
    for (int i = 0; i < 6; ++i) t.weighted[i] = t.plain[i];
    t.weightedWhite = t.plainWhite;
    t.weightIndex = kIllumEqualEnergy;
    t.weightDegK = 0.0;
}

bool BuildReferenceIlluminant(const ObserverTables& t, int observer, int index, double degK,
                              double daylightFromK, float* out) {
    return BuildReferenceIlluminant(t, observer, index, degK, daylightFromK, 0,
                                    static_cast<int>(t.axis.size()), out);
}

bool BuildReferenceIlluminant(const ObserverTables& t, int observer, int index, double degK,
                              double daylightFromK, int first, int end, float* out) {
    const int n = static_cast<int>(t.axis.size());
    IlluminantRecipe recipe;
    if (n == 0 || out == nullptr || first < 0 || end > n || first > end ||
        !RecipeFor(index, degK, daylightFromK, recipe))
        return false;
    // Built aside, as out keeps its values when the illuminant cannot be normalised; the work array of
    // this thread, so a frame allocates nothing.
    thread_local std::vector<float> work;
    work.resize(size_t(n));
    float* s = work.data();
    if (recipe.daylight) {
        // The daylight components were resampled with the axis; their sum resamples the same way.
        const float m1 = static_cast<float>(recipe.M1), m2 = static_cast<float>(recipe.M2);
        for (int i = first; i < end; ++i)
            s[i] = t.daylight[0][i] + m1 * t.daylight[1][i] + m2 * t.daylight[2][i];
    } else {
        ResampleIlluminant(t, recipe.spectrum.data(), first, end, s);
    }
    const int o = observer == 0 ? 0 : 1;
    // The white over the same points: y is 0 before the range. Where it is 0 from a block edge end on too,
    // that is the whole axis' white: the zeros after it add nothing, in the same lanes.
    const bool wholeWhite = end >= t.observerSpan[size_t(o)][1] && end % kSumBlock == 0;
    const double whiteY = WhiteOf(t, false, o, wholeWhite ? n : end).y;
    const double sY = Dot(s + first, t.plain[3 * o + 1].data() + first, end - first);
    // Y of the illuminant under the plain tables is sY / whiteY; an illuminant with no Y on the axis cannot
    // be normalised and is not used.
    if (!(whiteY > 0.0) || !(sY > 0.0)) return false;
    const float scale = static_cast<float>(100.0 * whiteY / sY);
    if (HasAvx2Fma())
        WideScaleRange(s, scale, first, end, out);
    else
        ScaleRange(s, scale, first, end, out);
    return true;
}

bool KeepsReferenceSums(const ObserverTables& t) {
    for (int o = 0; o < 2; ++o) {
        if (t.segmentSums[size_t(o)].size() != size_t(cie::kIlluminantRows * 2 * kTableStride) ||
            t.daylightSums[size_t(o)].size() != size_t(kReferenceTables * 3))
            return false;
    }
    return !t.axis.empty();
}

bool ReferenceSums(const ObserverTables& t, int observer, int index, double degK, double daylightFromK,
                   Tristimulus& reference, Tristimulus* underSamples) {
    IlluminantRecipe recipe;
    if (!KeepsReferenceSums(t) || !RecipeFor(index, degK, daylightFromK, recipe)) return false;
    const int o = observer == 0 ? 0 : 1;
    double sums[kTableStride];
    if (recipe.daylight) {
        // With the factors as the built illuminant takes them.
        const double m1 = static_cast<float>(recipe.M1), m2 = static_cast<float>(recipe.M2);
        const double* day = t.daylightSums[size_t(o)].data();
        for (int table = 0; table < kReferenceTables; ++table)
            sums[table] = day[3 * table] + m1 * day[3 * table + 1] + m2 * day[3 * table + 2];
    } else if (HasAvx2Fma()) {
        WideSegmentSumsOf(t.segmentSums[size_t(o)].data(), recipe.spectrum.data(), sums);
    } else {
        SegmentSumsOf(t.segmentSums[size_t(o)].data(), recipe.spectrum.data(), sums);
    }
    // Normalised to Y = 100 as the built illuminant is.
    const double whiteY = WhiteOf(t, false, o, static_cast<int>(t.axis.size())).y;
    const double sY = sums[1];
    if (!(whiteY > 0.0) || !(sY > 0.0)) return false;
    const double scale = static_cast<float>(100.0 * whiteY / sY);
    reference = {scale * sums[0], scale * sums[1], scale * sums[2]};
    for (int k = 0; k < kTestColorSamples; ++k)
        underSamples[k] = {scale * sums[3 + 3 * k], scale * sums[4 + 3 * k], scale * sums[5 + 3 * k]};
    return true;
}

void ComputeReferenceIlluminant(ObserverTables& t, int index, double degK) {
    const int n = static_cast<int>(t.axis.size());
    std::vector<float> s(n);
    for (int o = 0; o < 2; ++o) {
        const bool built = BuildReferenceIlluminant(t, o, index, degK, kColorimetryDaylightFromK, s.data());
        for (int c = 0; c < 3; ++c) {
            const std::vector<float>& plain = t.plain[3 * o + c];
            std::vector<float>& w = t.weighted[3 * o + c];
            w = plain;
            if (built) {
                for (int i = 0; i < n; ++i) w[i] *= s[i];
            }
        }
        t.weightedWhite[o] = WholeAxisWhite(&t.weighted[3 * o]);
    }
    t.weightIndex = index;
    t.weightDegK = degK;
}

void PrepareColorTables(ObserverTables& t, const float* axis, int n, int index, double degK) {
    ResampleColorTables(t, axis, std::max(n, 0));
    ComputeReferenceIlluminant(t, index, degK);
}

namespace {

// Resamples onto axis() only when the tables were not made from these inputs, and weights when that or the
// illuminant setting changed.
template <class Axis>
void PrepareKept(ObserverTables& t, const ObserverTables::AxisInputs& inputs, Axis axis, int index, double degK) {
    const bool sameAxis = t.axisMadeFrom.MadeFrom(inputs);
    if (!sameAxis) {
        ResampleColorTables(t, axis(), inputs.points);
        t.axisMadeFrom.Made(inputs);
    }
    if (!sameAxis || t.weightIndex != index || t.weightDegK != degK)
        ComputeReferenceIlluminant(t, index, degK);
}

}  // namespace

void PrepareColorTables(ObserverTables& t, const TraceData& trace, int n, int index, double degK) {
    const ObserverTables::AxisInputs inputs{trace.Axis.Value(), std::max(n, 0)};
    PrepareKept(t, inputs, [&] { return trace.x.get(); }, index, degK);
}

void PrepareLiveColorTables(UnitState& unit, const TraceData& live, int n) {
    ObserverTables& t = unit.Colour.tables;
    const LiveAxisSource source = LiveAxisSourceOf(unit);
    if (n != source.points) return PrepareColorTables(t, live, n, unit.Ref_Illum, unit.ref_illum_degK);
    std::vector<float> grid;
    const auto axis = [&] {
        if (!source.onGrid) return static_cast<const float*>(unit.Arrays.WavelengthTable.get());
        grid.resize(size_t(n));
        FillLiveAxis(unit, source, grid.data());
        return static_cast<const float*>(grid.data());
    };
    PrepareKept(t, {0, n, source}, axis, unit.Ref_Illum, unit.ref_illum_degK);
}

void ResetColorimetry(ColorimetryRecord& r) {
    double* slots = reinterpret_cast<double*>(&r);
    std::fill(slots + 3, slots + 30, 0.0);
    std::fill(slots + 31, slots + 42, 0.0);
}

bool RecordFromSums(const Tristimulus& white, const Tristimulus& sums, ColorimetryRecord& r) {
    ResetColorimetry(r);
    if (!FillRecord(white, sums, r, Variant::Record, 0)) {
        ResetColorimetry(r);
        return false;
    }
    return true;
}

bool RenderingPointFromSums(const Tristimulus& white, const Tristimulus& sums, RenderingPoint& point) {
    point = {};
    White w;
    Relative p;
    if (!WhiteFromSums(white, w) || !RelativeFromSums(w.k, sums, p)) return false;
    point.Y = p.Y;
    point.up = p.up;
    point.vp = p.vp;
    point.u = p.up;
    point.v = 2.0 * p.vp / 3.0;
    RenderingCoefficients(point.u, point.v, point.c, point.d);
    return true;
}

Tristimulus PlainWhiteSums(const ObserverTables& t, int observer, int n) {
    return WhiteOf(t, false, observer == 0 ? 0 : 1, std::min(n, static_cast<int>(t.axis.size())));
}

bool ComputeColorimetryRecord(const ObserverTables& t, int observer, const float* s, int n,
                              ColorimetryRecord& r) {
    const int o = observer == 0 ? 0 : 3;
    n = std::min(n, static_cast<int>(t.axis.size()));
    if (s == nullptr || n <= 0) {
        ResetColorimetry(r);
        return false;
    }
    const float *x = t.plain[o].data(), *y = t.plain[o + 1].data(), *z = t.plain[o + 2].data();
    return RecordFromSums(WhiteOf(t, false, o / 3, n), WeightedSums(s, nullptr, n, x, y, z), r);
}

bool ComputeColorimetry(ColorimetryState& state, int observer, const float* s, int n, float xStep) {
    ObserverTables& t = state.tables;
    ColorimetryRecord& r = state.live;
    const int o = observer == 0 ? 0 : 3;
    n = std::min(n, static_cast<int>(t.axis.size()));
    if (s == nullptr || n <= 0) {
        ResetColorimetry(r);
        return false;
    }
    const float *x = t.weighted[o].data(), *y = t.weighted[o + 1].data(), *z = t.weighted[o + 2].data();
    const Tristimulus white = WhiteOf(t, true, o / 3, n);
    const Tristimulus sums = WeightedSums(s, nullptr, n, x, y, z);

    double step = xStep;
    if (!(step > 0.0)) step = n > 1 ? double(t.axis[1]) - t.axis[0] : 0.0;
    const float* v = t.plain[6].data();
    const double lum = Dot(s, v, n);

    if (!FillRecord(white, sums, r, Variant::Live, observer)) {
        ResetColorimetry(r);
        return false;
    }
    r.lumens = kLumensPerWattNm * lum * step;
    return true;
}

const std::vector<LocusPoint>& PlanckianLocus(int observer) {
    static const std::vector<LocusPoint> locus2 = BuildLocus(cie::kCie1931);
    static const std::vector<LocusPoint> locus10 = BuildLocus(cie::kCie1964);
    return observer == 0 ? locus2 : locus10;
}

namespace {

// The locus in blocks of rows, each with a vertex of its own and the largest distance of its rows from that
// vertex: a block whose nearest possible row lies farther than a vertex already known is not searched.
constexpr int kLocusBlock = 32;

struct LocusBlocks {
    std::vector<int> centre;
    std::vector<double> radius;
};

LocusBlocks BuildBlocks(const std::vector<LocusPoint>& locus) {
    LocusBlocks b;
    const int rows = static_cast<int>(locus.size());
    for (int first = 0; first < rows; first += kLocusBlock) {
        const int end = std::min(first + kLocusBlock, rows), c = (first + end) / 2;
        double r2 = 0.0;
        for (int i = first; i < end; ++i) {
            const double du = locus[i].u - locus[c].u, dv = locus[i].v - locus[c].v;
            r2 = std::max(r2, du * du + dv * dv);
        }
        b.centre.push_back(c);
        // Widened well past the rounding of the distances compared with it.
        b.radius.push_back(std::sqrt(r2) * (1.0 + 1e-9) + 1e-12);
    }
    return b;
}

// The blocks of the library's own loci; none for any other table.
const LocusBlocks* BlocksOf(const LocusPoint* table, int rows) {
    static const LocusBlocks blocks2 = BuildBlocks(PlanckianLocus(0));
    static const LocusBlocks blocks10 = BuildBlocks(PlanckianLocus(1));
    for (int o = 0; o < 2; ++o) {
        const auto& locus = PlanckianLocus(o);
        if (table == locus.data() && rows == static_cast<int>(locus.size())) return o == 0 ? &blocks2 : &blocks10;
    }
    return nullptr;
}

}  // namespace

double ComputeColorTemperature(const LocusPoint* table, int rows, double up, double vp) {
    if (table == nullptr || rows <= 0) return 0.0;
    if (rows == 1) return table[0].T;
    const double u = up, v = 2.0 * vp / 3.0;
    // The locus is smooth and densely sampled, so its nearest point lies on a segment next to the nearest
    // vertex. The nearest vertex is the first row at the least distance, as a scan of every row finds it;
    // rows that cannot come as near as the nearest block vertex are passed over.
    const LocusBlocks* blocks = BlocksOf(table, rows);
    double bound = INFINITY;
    if (blocks) {
        for (int c : blocks->centre) {
            const double du = table[c].u - u, dv = table[c].v - v;
            bound = std::min(bound, du * du + dv * dv);
        }
        bound = bound * (1.0 + 1e-9) + 1e-24;
    }
    int nearest = 0;
    double best = INFINITY;
    for (int first = 0; first < rows; first += kLocusBlock) {
        if (blocks && std::isfinite(bound)) {
            const int c = blocks->centre[size_t(first / kLocusBlock)];
            const double du = table[c].u - u, dv = table[c].v - v;
            const double gap = std::sqrt(du * du + dv * dv) - blocks->radius[size_t(first / kLocusBlock)];
            if (gap > 0.0 && gap * gap > bound) continue;
        }
        const int end = std::min(first + kLocusBlock, rows);
        for (int i = first; i < end; ++i) {
            const double du = table[i].u - u, dv = table[i].v - v;
            const double d2 = du * du + dv * dv;
            if (d2 < best) {
                best = d2;
                nearest = i;
            }
        }
    }
    double T = table[nearest].T;
    for (int i = std::max(nearest, 1); i <= std::min(nearest + 1, rows - 1); ++i) {
        const LocusPoint& a = table[i - 1];
        const LocusPoint& b = table[i];
        const double eu = b.u - a.u, ev = b.v - a.v;
        const double len2 = eu * eu + ev * ev;
        if (len2 <= 0.0) continue;
        const double f = std::clamp(((u - a.u) * eu + (v - a.v) * ev) / len2, 0.0, 1.0);
        const double du = a.u + f * eu - u, dv = a.v + f * ev - v;
        const double d2 = du * du + dv * dv;
        if (d2 < best) {
            best = d2;
            T = 1.0 / ((1.0 - f) / a.T + f / b.T);
        }
    }
    return T;
}

void OnlineColorimetry(UnitState& unit, const float* y, int count) {
    const int d = unit.CurrentDocument;
    if (d < 0 || d >= static_cast<int>(unit.Documents.size()) || !unit.Documents[d]) return;
    const DocumentRecord& doc = *unit.Documents[d];
    const int trace = unit.CurrentTraceIndex;
    if (trace < 0 || trace >= kTracesPerDocument || !doc.Traces[trace].x) return;
    ColorimetryState& state = unit.Colour;
    if (trace == 0)
        PrepareLiveColorTables(unit, doc.Traces[0], count);
    else
        PrepareColorTables(state.tables, doc.Traces[trace], count, unit.Ref_Illum, unit.ref_illum_degK);
    state.live.RefL_star = unit.RefL_star;
    state.live.Refa_star = unit.Refa_star;
    state.live.Refb_star = unit.Refb_star;
    ComputeColorimetry(state, unit.CIE_Observer, y, count, TraceGridStep(unit, trace));
    // Computed or reset, the page's colour fields show the new values.
    MarkDataFields(unit, DL_star, DIll_temp);
}

}  // namespace vrn32
