#include "ColorRendering.h"

#include <algorithm>
#include <string>

#include "MathGuards.h"
#include "plat/NumberText.h"
#include "OnlineAnalysis.h"

namespace vrn32 {

namespace {

// Below this Y a source, reference or sample has no measurable luminance.
constexpr double kMinY = 1e-5;
// Each unit of colour difference costs this much of the index.
constexpr double kIndexPerDeltaE = 4.6;

Tristimulus Scaled(Tristimulus t, double f) {
    return {t.x * f, t.y * f, t.z * f};
}

double WStar(double Y) {
    return 25.0 * CubeRoot(Y) - 17.0;
}

}  // namespace

void ComputeColorRendering(ColorimetryState& state, int observer, const float* s, int n, int refIndex,
                           double refDegK, double* results) {
    ColorimetryRecord& live = state.live;
    const auto fail = [&] {
        std::fill(results, results + kRenderingValues, 0.0);
        live.c_r_i = live.cri_c = live.cri_d = 0.0;
    };
    const ObserverTables& t = state.tables;
    const int axisPoints = static_cast<int>(t.axis.size());
    n = std::min(n, axisPoints);
    if (s == nullptr || n <= 0) return fail();
    const int o = observer == 0 ? 0 : 3;
    const float *wx = t.plain[o].data(), *wy = t.plain[o + 1].data(), *wz = t.plain[o + 2].data();
    const Tristimulus white = PlainWhiteSums(t, observer, n);

    RenderingPoint point;
    const Tristimulus source = WeightedSums(s, nullptr, n, wx, wy, wz);
    if (!RenderingPointFromSums(white, source, point) || !(point.Y >= kMinY)) return fail();
    // The source scaled to Y = 100.
    const double scale = 100.0 / point.Y;
    if (!RenderingPointFromSums(white, Scaled(source, scale), point) || !(point.Y >= kMinY)) return fail();
    const double ck = point.c, dk = point.d;

    const auto& locus = PlanckianLocus(observer);
    live.Temp_c = ComputeColorTemperature(locus.data(), static_cast<int>(locus.size()), point.up, point.vp);

    // The source passed as finite everywhere (a NaN or infinity times a zero weight fails it), and the
    // reference is finite, so the points where the observer is 0 add exact zeros to every sum below: whole
    // blocks of them are neither built nor summed.
    int first = 0, end = axisPoints;
    const auto& span = t.observerSpan[observer == 0 ? 0 : 1];
    if (span[0] <= span[1] && span[1] <= axisPoints) {
        first = span[0] / kSumBlock * kSumBlock;
        end = first + (span[1] - first + kSumBlock - 1) / kSumBlock * kSumBlock;
        if (end > axisPoints - axisPoints % kSumBlock) end = axisPoints;
    }
    const bool byTemperature = refIndex == kIllumEqualEnergy;
    const int index = byTemperature ? kIllumComputed : refIndex;
    const double degK = byTemperature ? live.Temp_c : refDegK;
    const auto* q = &t.sampleXyz[size_t((observer == 0 ? 0 : 1) * kTestColorSamples * 3)];
    Tristimulus reference, underSource[kTestColorSamples], underReference[kTestColorSamples];
    if (n == axisPoints && KeepsReferenceSums(t)) {
        // The reference's sums from those the tables keep per segment of the illuminant table: it is never
        // built point by point.
        if (!ReferenceSums(t, observer, index, degK, kRenderingDaylightFromK, reference, underReference))
            return fail();
        for (int i = 0; i < kTestColorSamples; ++i) {
            underSource[i] = WeightedSums(s + first, nullptr, end - first, q[3 * i].data() + first,
                                          q[3 * i + 1].data() + first, q[3 * i + 2].data() + first);
        }
    } else {
        // A spectrum shorter than the axis is rated over its own points, the reference normalised over them.
        first = std::min(first, n);
        end = std::min(end, n);
        state.reference.resize(size_t(n));
        if (!BuildReferenceIlluminant(t, observer, index, degK, kRenderingDaylightFromK, first, end,
                                      state.reference.data()))
            return fail();
        const float* ref = state.reference.data();
        reference = WeightedSums(ref + first, nullptr, end - first, wx + first, wy + first, wz + first);
        for (int i = 0; i < kTestColorSamples; i += 2) {
            const float* pair[6];
            for (int k = 0; k < 6; ++k) pair[k] = q[3 * i + k].data() + first;
            WeightedSumsPairs(pair, s + first, ref + first, end - first, &underSource[i], &underReference[i]);
        }
    }
    if (!RenderingPointFromSums(white, reference, point) || !(point.Y >= kMinY)) return fail();
    const double ur = point.u, vr = point.v, cr = point.c, dr = point.d;
    if (ck == 0.0 || dk == 0.0) return fail();

    double sum = 0.0;
    for (int i = 0; i < kTestColorSamples; ++i) {
        // Under the source, adapted to the reference white (von Kries, as CIE 13.3 gives it).
        if (!RenderingPointFromSums(white, Scaled(underSource[i], scale), point) || !(point.Y >= kMinY))
            return fail();
        const double cki = point.c, dki = point.d;
        const double D = 16.518 + 1.481 * (cr / ck) * cki - (dr / dk) * dki;
        if (D == 0.0) return fail();
        const double uki = (10.872 + 0.404 * (cr / ck) * cki - 4.0 * (dr / dk) * dki) / D;
        const double vki = 5.52 / D;
        const double Wk = WStar(point.Y);
        const double Uk = 13.0 * Wk * (uki - ur), Vk = 13.0 * Wk * (vki - vr);

        RenderingPointFromSums(white, underReference[i], point);
        const double Wr = WStar(point.Y);
        const double Ur = 13.0 * Wr * (point.u - ur), Vr = 13.0 * Wr * (point.v - vr);

        const double dU = Ur - Uk, dV = Vr - Vk, dW = Wr - Wk;
        results[i] = 100.0 - kIndexPerDeltaE * GuardedSqrt(dU * dU + dV * dV + dW * dW);
        sum += results[i];
    }
    results[8] = sum / kTestColorSamples;
    live.c_r_i = results[8];
    live.cri_c = point.c;
    live.cri_d = point.d;
}

void OnlineColorRendering(UnitState& unit, const float* y, int count) {
    const int d = unit.CurrentDocument;
    if (d < 0 || d >= static_cast<int>(unit.Documents.size()) || !unit.Documents[d]) return;
    const DocumentRecord& doc = *unit.Documents[d];
    const int trace = unit.CurrentTraceIndex;
    if (trace < 0 || trace >= kTracesPerDocument || !doc.Traces[trace].x) return;
    ColorimetryState& state = unit.Colour;
    // The colorimetry's own illuminant setting keeps its weighted tables as they are.
    if (trace == 0)
        PrepareLiveColorTables(unit, doc.Traces[0], count);
    else
        PrepareColorTables(state.tables, doc.Traces[trace], count, unit.Ref_Illum, unit.ref_illum_degK);
    ComputeColorRendering(state, unit.CIE_Observer, y, count, unit.CRI_RefIll, unit.CRI_RefDegK,
                          state.rendering.data());
    FormatCriText(state.rendering.data(), unit.CriTexts, unit.CRI_RefIll, state.live.Temp_c, unit.CRI_RefDegK);
    MarkDataFields(unit, Dc_r_i, Dc_r_i);
}

void FormatCriText(const double* values, std::array<std::array<char, 81>, 9>& texts, int referenceIlluminant,
                   double correlatedTemperature, double referenceTemperature) {
    std::string name;
    if (referenceIlluminant == 0)
        name = plat::CrtFormat("D_%.0f", correlatedTemperature);
    else if (referenceIlluminant >= 1 && referenceIlluminant <= 3)
        name = std::string(1, char('A' + referenceIlluminant - 1));
    else if (referenceIlluminant == 4)
        name = "D65";
    else if (referenceIlluminant >= 5 && referenceIlluminant <= 16)
        name = plat::CrtFormat("F%d", referenceIlluminant - 4);
    else if (referenceIlluminant == 17)
        name = plat::CrtFormat("D_%.0f", referenceTemperature);
    for (int i = 0; i < 9; ++i) {
        const std::string label = i < 8 ? plat::CrtFormat("CRI_%d", i + 1) : std::string("CRI_a");
        const std::string text =
            plat::CrtFormat("%s(%s) = %.0f", label.c_str(), name.c_str(), values ? values[i] : 0.0);
        SetText(texts[size_t(i)], text.c_str());
    }
}


}  // namespace vrn32
