/*
 * Copies the caller's colour and rendering settings into the unit, lets the pipeline process the
 * held data, and builds the colour tables for the first trace of the current document. A caller's
 * spectrum is then rated directly against those tables, while the held data is rated by a second
 * pipeline run. The settings must be in the unit before the first run, and the tables must exist
 * before a spectrum is rated.
 */
#include "ColourSetup.h"

#include <algorithm>

#include "ColorRendering.h"
#include "Colorimetry.h"
#include "ProcessingPipeline.h"
#include "WavelengthCalibration.h"
#include "vrn32/UnitState.h"

namespace vrn32 {

void SetupColorimetry(UnitState& unit, int16_t enable, int16_t observer, const float* refL, const float* refA,
                      const float* refB) {
    unit.OnLineColor = enable >= 1 ? 1 : 0;
    unit.CIE_Observer = observer;
    if (refL) unit.RefL_star = *refL;
    if (refA) unit.Refa_star = *refA;
    if (refB) unit.Refb_star = *refB;
}

bool SetupColorimetryEx(UnitState& unit, const ColourSettings& s, const float* spectrum, int count,
                        int computeColor, int computeCri) {
    SetupColorimetry(unit, s.enable, s.observer, s.refL, s.refA, s.refB);
    unit.Ref_Illum = s.illuminant;
    unit.ref_illum_degK = s.illuminantDegK;
    unit.Online_CRI = s.criEnable >= 1 ? 1 : 0;
    unit.CRI_RefIll = s.criIlluminant;
    unit.CRI_RefDegK = s.criDegK;
    ColorimetryState& state = unit.Colour;
    // The live colour state keeps its own copy of the illuminant and reference values, so it is
    // brought in step before the pipeline runs.
    state.live.Ref_Illum = unit.Ref_Illum;
    state.live.ref_illum_degK = unit.ref_illum_degK;
    state.live.RefL_star = unit.RefL_star;
    state.live.Refa_star = unit.Refa_star;
    state.live.Refb_star = unit.Refb_star;
    ProcessSpectrum(unit, nullptr, nullptr, nullptr, 1);

    const DocumentRecord* doc = unit.Documents[std::clamp(unit.CurrentDocument, 0, 7)].get();
    const TraceData* trace = doc ? &doc->Traces[0] : nullptr;
    const int axisPoints = trace && trace->x ? std::clamp(trace->Points, 0, kArrayElements) : 0;
    // Keyed on the nm table or grid the live axis comes from, so other x units still rate on wavelengths.
    if (axisPoints > 0) PrepareLiveColorTables(unit, *trace, axisPoints);
    if (spectrum) {
        // The colour tables span the trace's axis: a longer spectrum is rated over that many points only.
        const int n = std::min(count, static_cast<int>(state.tables.axis.size()));
        // With 2048 points given and a table axis of 1024, 1024 are rated. An empty axis or a
        // count below 1 ends here, with the new settings already kept.
        if (n < 1) return false;
        if (computeColor > 0) ComputeColorimetry(state, unit.CIE_Observer, spectrum, n, TraceGridStep(unit, 0));
        if (computeCri > 0) {
            ComputeColorRendering(state, unit.CIE_Observer, spectrum, n, unit.CRI_RefIll, unit.CRI_RefDegK,
                                  state.rendering.data());
        }
        return true;
    }
    // The enable flags are borrowed to steer one run and put back afterwards, so the compute flags
    // don't change the stored settings.
    const int savedColor = unit.OnLineColor, savedCri = unit.Online_CRI;
    unit.OnLineColor = computeColor > 0 ? 1 : 0;
    unit.Online_CRI = computeCri > 0 ? 1 : 0;
    ProcessSpectrum(unit, nullptr, nullptr, nullptr, 1);
    unit.OnLineColor = savedColor;
    unit.Online_CRI = savedCri;
    return true;
}

}  // namespace vrn32
