/*
 * Puts two absorbance spectra and their noise into fixed traces of a view by passing each one
 * through the live display. A spectrum is loaded as live counts and converted into trace 0, then
 * written to file and copied out; trace 1 serves as the working trace for the noise. The order of
 * the copies matters, because the second spectrum reuses traces 0 and 1. The averages and maxima
 * are read from the stored noise traces at the end.
 */
#include "FluxTraces.h"

#include <algorithm>

#include "DeviceSettingsCommands.h"
#include "DeviceState.h"
#include "DriverTable.h"
#include "Lumo32View.h"
#include "TraceFile.h"

namespace calibration {

namespace {

constexpr int kUnitAbsorbance = 3;
constexpr int kLiveArray = 2;
constexpr const char* kHighNoiseFile = "Noise_High0.dat";
constexpr const char* kZeroNoiseFile = "Noise_Zero0.dat";

enum FluxTrace { kZeroFluxTrace = 2, kZeroNoiseTrace = 3, kHighFluxTrace = 4, kHighNoiseTrace = 5 };

// The spectrum becomes the device's last live counts, converted again in absorbance on the unit's own
// wavelengths.
void ShowAsLiveSpectrum(CLumo32View& view, DeviceState& d, const DriverTable& t, const std::vector<float>& counts) {
    // Both the device record and the driver receive the counts, so the two agree when the units
    // are converted below.
    CopyClamped<float>(counts, d.InternalArray(kLiveArray));
    std::vector<float> loaded(counts);
    // The load call passes no length, so the buffer is always made kInternalArrayPoints long, with
    // zeros after shorter data.
    loaded.resize(kInternalArrayPoints, 0.0f);
    t.Call(&DriverTable::VRN_LoadInternalArray, reinterpret_cast<int*>(loaded.data()), kLiveArray,
           static_cast<int*>(nullptr));
    SetCalUnits(view, kUnitAbsorbance, true);
    d.LinearizeStatus[0] = 1;
    view.CheckWavelengthRange();
}

// Writes nothing when there is no folder or no numbered name could be had.
void WriteTraceFile(CLumo32View& view, int trace, const std::string& folder, const char* name, const char* title) {
    if (folder.empty()) return;
    const std::string path = NextNumberedName(folder, name);
    TraceSections headed;
    headed.sampling = true;
    if (!path.empty()) view.WriteTrace(trace, path, headed, title, false);
}

// Average over the device's points and largest value of a noise trace.
void NoiseOf(const CLumo32View& view, int trace, int points, float& average, float& largest) {
    const float* y = view.GetTraceY(trace);
    // Both figures stay 0 when the trace is missing or has no points.
    average = largest = 0;
    if (!y || points <= 0) return;
    double sum = 0;
    for (int i = 0; i < points; ++i) sum += y[i], largest = std::max(largest, y[i]);
    average = static_cast<float>(sum / points);
}

}  // namespace

bool ShowFluxTraces(CLumo32View& view, DeviceState& d, const DriverTable& t, const std::vector<float>& zeroFlux,
                    const std::vector<float>& highFlux, const std::string& folder, NoiseResults& noise) {
    ShowAsLiveSpectrum(view, d, t, zeroFlux);
    WriteTraceFile(view, 0, folder, "ZeroFlux0.dat", "Zero Flux (AU)");
    // Trace 1 gets the spectrum first, then is overwritten with its noise, so the spectrum must
    // reach its own trace before ComputeNoiseTrace runs.
    view.CopyTraces(0, 1, 1, false);
    view.CopyTraces(1, kZeroFluxTrace, 1, false);
    view.ComputeNoiseTrace();
    view.CopyTraces(1, kZeroNoiseTrace, 1, false);

    ShowAsLiveSpectrum(view, d, t, highFlux);
    WriteTraceFile(view, 0, folder, "HighFlux0.dat", "High Flux (AU)");
    view.CopyTraces(0, kHighFluxTrace, 1, false);
    view.ComputeNoiseTrace();
    view.CopyTraces(1, kHighNoiseTrace, 1, false);

    WriteTraceFile(view, kHighNoiseTrace, folder, kHighNoiseFile, "High Flux Noise (AU)");
    WriteTraceFile(view, kZeroNoiseTrace, folder, kZeroNoiseFile, "Zero Flux Noise (AU)");
    noise = {};
    // The highest index used is 5, so the view needs at least six traces; the figures are already
    // cleared, so a false return leaves them at zero.
    if (view.TraceCount() <= kHighNoiseTrace) return false;
    const int points = std::min(d.NumPoints, view.PointsPerTrace());
    NoiseOf(view, kZeroNoiseTrace, points, noise.lowAverage, noise.lowMax);
    NoiseOf(view, kHighNoiseTrace, points, noise.highAverage, noise.highMax);
    return true;
}

void WriteAbortedNoiseFiles(const std::string& folder) {
    for (const char* name : {kHighNoiseFile, kZeroNoiseFile}) WriteNumberedResult(folder, name, "Aborted");
}

}  // namespace calibration
