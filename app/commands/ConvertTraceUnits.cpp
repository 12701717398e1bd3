/*
 * Converts the stored traces of a view when its wavelength or amplitude unit changes, and hands
 * the result to the chart. Wavelength changes rewrite the x values in place by way of nanometres.
 * Amplitude changes need the multiplier and log terms of both units: the old ones come from the
 * device record, the new ones from the driver. So KeepUnitTerms is of use before the driver
 * changes unit, and ConvertTraceUnits has to run after it.
 */
#include "ConvertTraceUnits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

#include "DeviceState.h"
#include "DriverArrays.h"
#include "DriverTable.h"
#include "Lumo32View.h"
#include "SpectrumResampling.h"
#include "TraceUnitConversion.h"
#include "plat/NumberText.h"

namespace {

constexpr int kUnitArrays = 8;
constexpr int kAxisArray = 3;

// `values` on the device axis taken onto the trace's x values; by index when an axis does not ascend.
std::vector<float> OnTrace(const std::vector<float>& axis, const std::vector<float>& values,
                           const std::vector<float>& x) {
    // Arrays of unequal length are used up to the shorter one. With fewer than two common points
    // the values are returned as they stand, and their number may then differ from that of x.
    const size_t n = std::min(axis.size(), values.size());
    std::vector<float> outX, outY;
    if (n >= 2 && InterpolateSpectrum(std::vector<float>(axis.begin(), axis.begin() + n),
                                      std::vector<float>(values.begin(), values.begin() + n), x, outX, outY))
        return outY;
    return values;
}

// Arrays 0 to 7 of the device afresh; the record keeps them as the terms of the next unit change.
std::array<std::vector<float>, kUnitArrays> FetchUnitArrays(DeviceState& d, const DriverTable& driver) {
    std::array<std::vector<float>, kUnitArrays> arrays;
    for (int k = 0; k < kUnitArrays; ++k) {
        arrays[k] = DriverArray(driver, k);
        // This overwrites the terms of the previous unit, so a caller that still needs them must
        // copy them first.
        d.StoreInternalArray(k, arrays[k]);
    }
    return arrays;
}

std::vector<float> RecordArray(const DeviceState& d, int k) {
    const std::span<const float> values = d.InternalArrayValues(k);
    return std::vector<float>(values.begin(), values.end());
}

constexpr double kNmPerCm = 1e7;

// Units 1 are wavenumbers, units 2 the shift in wavenumbers from the laser line, and other values
// nanometres. With a 500 nm laser, at 20000 per cm, a shift of 4000 leaves 16000 per cm, which is
// 625 nm.
double ToNanometres(double x, int units, double laser) {
    if (units == 1) return kNmPerCm / x;
    if (units == 2) return kNmPerCm / (kNmPerCm / laser - x);
    return x;
}

double FromNanometres(double nm, int units, double laser) {
    if (units == 1) return kNmPerCm / nm;
    if (units == 2) return kNmPerCm / laser - kNmPerCm / nm;
    return nm;
}

}  // namespace

void ConvertTraceWavelengthUnits(CLumo32View& view, int firstStored, int oldUnits, float oldLaser, int newUnits,
                                 float newLaser) {
    // The laser wavelength matters only for shifts: the same shift from another laser is another
    // wavelength, so the x values must change even though the unit does not.
    if (oldUnits == newUnits && (newUnits != 2 || oldLaser == newLaser)) return;
    for (int t = std::max(firstStored, 0); t < view.TraceCount(); ++t) {
        float* x = view.GetTraceX(t);
        const float* y = view.GetTraceY(t);
        if (!x || !y) continue;
        const int n = TraceLength(y, view.PointsPerTrace());
        for (int i = 0; i < n; ++i) {
            const double converted = FromNanometres(ToNanometres(x[i], oldUnits, oldLaser), newUnits, newLaser);
            // A point at the far end of one axis (0 wavenumbers) has no place on the other; it keeps its x.
            if (std::isfinite(converted)) x[i] = static_cast<float>(converted);
        }
    }
}

void KeepUnitTerms(DeviceState& device, const DriverTable& driver) {
    // An empty array is left empty, and ConvertTraceUnits then uses the new terms in its place.
    for (int k : {5, 6})
        if (!device.InternalArray(k).empty()) device.StoreInternalArray(k, DriverArray(driver, k));
}

std::vector<PointsWithoutValue> ConvertTraceUnits(CLumo32View& view, int oldUnit) {
    std::vector<PointsWithoutValue> withoutValue;
    DeviceState* d = view.ViewDevice(0);
    const DriverTable* driver = view.ViewDriver(0);
    if (!d || !driver) return withoutValue;
    // These copies must be taken before the fetch on the next line replaces arrays 5 and 6 in the
    // record.
    std::vector<float> oldMultiplier = RecordArray(*d, 5), oldLog = RecordArray(*d, 6);
    const std::array<std::vector<float>, kUnitArrays> arrays = FetchUnitArrays(*d, *driver);
    if (oldMultiplier.empty()) oldMultiplier = arrays[5];
    if (oldLog.empty()) oldLog = arrays[6];

    double threshold = 1.0;
    // Averaging lowers the threshold: 4 samples give 0.25, while 0 or 1 keep it at 1.
    if (d->AvgSamples >= 2) threshold = 1.0 / d->AvgSamples;
    const std::vector<float>& axis = arrays[kAxisArray];
    for (int t = 0; t < view.TraceCount(); ++t) {
        // A trace that held the view's processing holds it still: converted, it is not run through it again.
        float* y = view.TraceValuesToConvert(t);
        const float* xs = view.GetTraceX(t);
        if (!y || !xs) continue;
        const int n = TraceLength(y, view.PointsPerTrace());
        if (n == 0) continue;
        const std::vector<float> x(xs, xs + n);
        UnitTerms terms;
        // Each term is brought onto the trace's own x values, as a stored trace need not share the
        // device's axis.
        terms.background = OnTrace(axis, arrays[0], x);
        terms.reference = OnTrace(axis, arrays[1], x);
        terms.newMultiplier = OnTrace(axis, arrays[5], x);
        terms.newLog = OnTrace(axis, arrays[6], x);
        terms.oldMultiplier = OnTrace(axis, oldMultiplier, x);
        terms.oldLog = OnTrace(axis, oldLog, x);
        if (const int points = ConvertTraceValues(y, n, terms, oldUnit, d->AmplitudeUnit, threshold))
            withoutValue.push_back({t, points});
    }
    return withoutValue;
}

// Traces 0 and 2 with 3 and 5 points give "3 points of trace 0, 5 points of trace 2". No traces
// give an empty text.
std::string PointsWithoutValueText(const std::vector<PointsWithoutValue>& traces, const std::string& unitName) {
    if (traces.empty()) return {};
    std::string list;
    for (const PointsWithoutValue& t : traces)
        list += (list.empty() ? "" : ", ") + plat::CrtFormat("%d points of trace %d", t.points, t.trace);
    return "No value in " + unitName + " at " + list +
           " (no signal above the background or no reference there): they will not convert back.";
}

void PlotTraceData(CLumo32View& view) {
    if (!view.Chart() || !view.TraceY()) return;
    if (view.ViewKind() != 2)
        for (int t = 0; t < view.TraceCount(); ++t)
            if (view.ProcessingCovers(t) && !view.HoldsProcessing(t)) view.ApplyTraceProcessing(t);
    ChartSetInt(view.Chart(), chartprop::Subsets, view.TraceCount());
    ChartSetInt(view.Chart(), chartprop::Points, view.PointsPerTrace());
    ChartSetArray(view.Chart(), chartprop::YData, view.TraceY(), 0);
    view.Redraw();
}
