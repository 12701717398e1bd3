#pragma once
// Colour of a spectrum: CIE tristimulus values, chromaticities, L*a*b*, L*u*v*, U*V*W*, the correlated colour
// temperature and a luminous value, by weighted sums over the trace's own wavelength axis.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vrn32/AnalysisRecords.h"
#include "vrn32/DocumentRecord.h"

namespace vrn32 {

struct UnitState;

// Reference illuminants by index (Ref_Illum, CRI_RefIll): 0 equal energy, 1 A, 2 B, 3 C, 4 D65, 5..16
// F1..F12, 17 computed from a colour temperature.
constexpr int kIllumA = 1;
constexpr int kIllumD65 = 4;
constexpr int kIllumF1 = 5;
constexpr int kIllumComputed = 17;
// The computed illuminant is CIE daylight up to this temperature, and nothing above it.
constexpr double kDaylightMaxK = 25000.0;
// Below these temperatures the computed illuminant is a Planckian radiator, from them on CIE daylight.
constexpr double kColorimetryDaylightFromK = 4000.0;
constexpr double kRenderingDaylightFromK = 5000.0;

// CIE 1960 (u, v) chromaticity of the Planckian radiator at T kelvin.
struct LocusPoint {
    double u;
    double v;
    double T;
};

// Sums of a[i] * b[i] * w[i] over the three weight arrays; a null a or b counts as all ones.
struct Tristimulus {
    double x, y, z;
};
Tristimulus WeightedSums(const float* a, const float* b, int n, const float* wx, const float* wy,
                         const float* wz);
// The sums add in lanes of up to kSumBlock points and then the rest one by one: a run from a block edge to a
// block edge, or to n, adds each point in the same place as the whole array does.
constexpr int kSumBlock = 8;
// For two samples, each with three tables (its weighted x, y, z: q[0..2] and q[3..5]), the sums a*q and b*q
// in one pass: ra[0], rb[0] of the first, ra[1], rb[1] of the second.
void WeightedSumsPairs(const float* const* q, const float* a, const float* b, int n, Tristimulus* ra,
                       Tristimulus* rb);

// The sums of the observer's plain x, y and z over the first n points of the tables' axis (the white's).
Tristimulus PlainWhiteSums(const ObserverTables& tables, int observer, int n);

// Resamples the observer functions, V(lambda) and the test colour samples onto axis[0..n-1] (0 outside the
// tables' range) and leaves the weighted tables unweighted (equal-energy white).
void ResampleColorTables(ObserverTables& tables, const float* axis, int n);

// Builds illuminant `index` on the tables' axis into out, normalised to Y = 100 under the plain tables of the
// observer. False, out untouched, when there is none to build: index 0 or outside 1..17, a temperature that
// is not positive or above 25000 K, or an illuminant with Y = 0 on the axis.
bool BuildReferenceIlluminant(const ObserverTables& tables, int observer, int index, double degK,
                              double daylightFromK, float* out);

// As above, but only points [first, end) of out are written, normalised to Y = 100 over points 0..end-1;
// first is a block edge (kSumBlock) with the observer's y 0 before it. Over the axis' end, or a block edge
// past the last point where y is not 0, the values are those of the whole axis. False also for a range
// outside the axis.
bool BuildReferenceIlluminant(const ObserverTables& tables, int observer, int index, double degK,
                              double daylightFromK, int first, int end, float* out);

// Whether the tables keep the sums ReferenceSums takes its values from (tables made by ResampleColorTables).
bool KeepsReferenceSums(const ObserverTables& tables);

// The sums of the reference illuminant, as BuildReferenceIlluminant builds it on the whole axis, under the
// observer's plain x, y, z (reference) and under each test colour sample's weighted x, y, z (underSamples,
// kTestColorSamples of them): taken from the sums the tables keep for each segment of the illuminant table
// rather than point by point, the same within float rounding. False where BuildReferenceIlluminant is, and
// for tables that keep no such sums.
bool ReferenceSums(const ObserverTables& tables, int observer, int index, double degK, double daylightFromK,
                   Tristimulus& reference, Tristimulus* underSamples);

// Weights both observers' tables by the illuminant; when none can be built they stay unweighted.
void ComputeReferenceIlluminant(ObserverTables& tables, int index, double degK);

// Resamples onto axis[0..n-1] and weights by the illuminant.
void PrepareColorTables(ObserverTables& tables, const float* axis, int n, int index, double degK);
// The same onto the first n points of a trace's axis, resampling only when the axis changed since (its
// version) and weighting only when that or the illuminant setting changed.
void PrepareColorTables(ObserverTables& tables, const TraceData& trace, int n, int index, double degK);
// The unit's tables for its live trace (trace 0 of the current document, n points) with the unit's
// illuminant: made from the nanometres of the table or grid the live axis comes from, whatever x units the
// trace shows, and kept while that source holds. A trace of another length takes them from its own axis.
void PrepareLiveColorTables(UnitState& unit, const TraceData& live, int n);

// Zeroes the computed slots (3..29, 31..41); the reference L*a*b*, DIll_temp and the settings slots keep
// theirs.
void ResetColorimetry(ColorimetryRecord& record);

// The record of spectrum s under the plain tables of the observer, with the CIE 13.3 c and d values. Returns
// false, with the record reset, when the white or the spectrum has no colour.
bool ComputeColorimetryRecord(const ObserverTables& tables, int observer, const float* s, int n,
                              ColorimetryRecord& record);

// The record computation from the white's and the spectrum's sums (as ComputeColorimetryRecord).
bool RecordFromSums(const Tristimulus& white, const Tristimulus& sums, ColorimetryRecord& record);

// What the colour rendering reads of a spectrum: Y with the white's at 100, the CIE 1976 (u', v') and 1960
// (u, v), and the CIE 13.3 c and d values (0 where v is too small for them).
struct RenderingPoint {
    double Y = 0.0, up = 0.0, vp = 0.0, u = 0.0, v = 0.0, c = 0.0, d = 0.0;
};

// Those values as RecordFromSums computes them, without the rest of a record; false, with all 0, when the
// white or the spectrum has no colour.
bool RenderingPointFromSums(const Tristimulus& white, const Tristimulus& sums, RenderingPoint& point);

// The live computation into state.live under the weighted tables: adds the luminous value (wavelength step
// xStep, or the axis' first step when xStep <= 0) and the correlated colour temperature.
bool ComputeColorimetry(ColorimetryState& state, int observer, const float* s, int n, float xStep);

// The Planckian locus of the observer, 1000 K to 100000 K, one row per mired.
const std::vector<LocusPoint>& PlanckianLocus(int observer);

// Correlated colour temperature: the temperature of the point of the locus polyline nearest to (u', v') in
// the CIE 1960 diagram, interpolated along its segment in reciprocal temperature.
double ComputeColorTemperature(const LocusPoint* table, int rows, double up, double vp);

}  // namespace vrn32
