#pragma once
// The records the on-line analysis keeps for one unit: the Savitzky-Golay weights, the colour state and (in
// PeakRecord.h) the peak table. They are members of the unit's state, so two units, or two loaded copies,
// never share them; the code that fills them is the processing code's.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vrn32/KeptDerivation.h"

namespace vrn32 {

constexpr int kSavGolayMaxWeights = 1000;

struct SavGolayCoefficients {
    // weights[k] = c(m - k): the centre weight is element m.
    float weights[kSavGolayMaxWeights] = {};
    // The result is divided by it when it is nonzero (the x step, or its square for second derivatives).
    float divisor = 0.0f;
    // Window size as passed; the half-width is points / 2.
    int32_t points = 0;
    // 1: even kernel (smoothing, second derivative); 0: odd kernel (first derivative).
    int32_t symmetric = 1;
};

// The settings a caller record is computed from.
struct SavGolayRequest {
    int kind = -1;
    int points = -1;
    float xStep = 0.0f;
    bool operator==(const SavGolayRequest&) const = default;
};
// The live record (the pipeline's) and the one for callers' arrays.
struct SavGolayRecords {
    SavGolayCoefficients live;
    SavGolayCoefficients caller;
    // The settings the caller record was last computed for: a call with the same ones reuses its weights.
    KeptDerivation<SavGolayRequest> callerMadeFrom;
};

// The record the exports copy out as it is: 46 slots of 8 bytes, all doubles but the last.
struct ColorimetryRecord {
    double RefL_star, Refa_star, Refb_star;
    double delEstarab;
    double L_star, a_star, b_star;
    double u_star, v_star;
    double h_ab, C_ab_star;
    double h_uv_star, C_uv_star;  // hue in radians
    double h_uv, s_uv;
    double cie_X, cie_Y, cie_Z;
    double chr_x, chr_y, chr_z;
    double chr_up, chr_vp;  // CIE 1976 u', v'
    double chr_u, chr_v;    // CIE 1960 u, v
    double cie_W_star, cie_U_star, cie_V_star;
    double c_r_i;
    double Temp_c;
    double DIll_temp;
    double chr_u_n, chr_v_n;
    double cie_X_rel, cie_Y_rel, cie_Z_rel;
    double chr_vp_n, chr_up_n;
    double cie_X_n, cie_Y_n, cie_Z_n;
    double lumens;
    double ref_illum_degK;
    double cri_c, cri_d;
    int32_t reserved;
    int32_t Ref_Illum;
};
static_assert(sizeof(ColorimetryRecord) == 368);
static_assert(offsetof(ColorimetryRecord, c_r_i) == 28 * 8);
static_assert(offsetof(ColorimetryRecord, lumens) == 41 * 8);
static_assert(offsetof(ColorimetryRecord, Ref_Illum) == 45 * 8 + 4);

// The live record as the library starts: every value 1, the temperature setting 5500.
inline ColorimetryRecord InitialColorimetryRecord() {
    ColorimetryRecord r;
    double* slots = reinterpret_cast<double*>(&r);
    for (int i = 0; i < 45; ++i) slots[i] = 1.0;
    r.ref_illum_degK = 5500.0;
    r.reserved = 0;
    r.Ref_Illum = 1;
    return r;
}

// Reference illuminant index of equal-energy white (Ref_Illum, CRI_RefIll).
constexpr int kIllumEqualEnergy = 0;
constexpr int kTestColorSamples = 8;

// The observer functions and test colour samples resampled onto one wavelength axis. The plain tables serve
// the colour rendering and the normalising of illuminants; the weighted ones serve the colorimetry, so the
// two never disturb each other.
// What the live axis in nanometres is made from: the working table (its version and the live points) or the
// output grid (its points, start and step).
struct LiveAxisSource {
    int32_t onGrid = 0;
    uint64_t table = 0;
    int32_t points = 0;
    float start = 0.0f, incr = 0.0f;
    bool operator==(const LiveAxisSource&) const = default;
};

struct ObserverTables {
    std::vector<float> axis;
    // x, y, z of the 1931 2 degree observer, x, y, z of the 1964 10 degree observer, V(lambda).
    std::array<std::vector<float>, 7> plain;
    // x, y, z of both observers multiplied by the reference illuminant of the colorimetry.
    std::array<std::vector<float>, 6> weighted;
    std::array<std::vector<float>, kTestColorSamples> samples;
    // Each sample times the plain x, y and z of each observer: [(observer * 8 + sample) * 3 + 0..2].
    std::array<std::vector<float>, 2 * kTestColorSamples * 3> sampleXyz;
    // The CIE daylight components S0, S1, S2.
    std::array<std::vector<float>, 3> daylight;
    // Per observer, the axis points [first, end) outside which its x, y and z are all 0.
    std::array<std::array<int, 2>, 2> observerSpan{};
    // The illuminant table's wavelengths on the axis, found once so an illuminant resamples without a search
    // or a division per point: segment j (table rows j-1 and j) covers the axis points illumRunBegin[j] ..
    // illumRunBegin[j + 1] - 1, at illumFraction of its width; the points outside the runs lie off the table.
    std::vector<int32_t> illumRunBegin;
    std::vector<float> illumFraction;
    // The white's sums over the whole axis: x, y and z of each observer's plain and weighted tables.
    std::array<std::array<double, 3>, 2> plainWhite{}, weightedWhite{};
    // What a resampled illuminant adds to the sums under each observer's tables, so the colour rendering sums
    // its reference without building it: for the plain x, y, z and then each sample's weighted x, y, z,
    // [segment j][0, 1][table, 28 of them] the sums over segment j's points of the table and of the table
    // times the point's fraction (illumRunBegin, illumFraction); and [table][3] the sums of the table times
    // S0, S1, S2.
    std::array<std::vector<double>, 2> segmentSums, daylightSums;
    // The illuminant the weighted tables carry: index and temperature.
    int weightIndex = kIllumEqualEnergy;
    double weightDegK = 0.0;
    // The trace axis the tables were resampled onto (axis 0 for none), or the live axis' source: the live
    // trace may carry its axis in other x units, but the tables stay on the nanometres it was made from.
    struct AxisInputs {
        uint64_t axis = 0;
        int32_t points = 0;
        LiveAxisSource live{};
        bool operator==(const AxisInputs&) const = default;
    };
    // Times the tables were resampled: they are kept across frames whose axis holds.
    uint64_t resamplings = 0;
    KeptDerivation<AxisInputs> axisMadeFrom;
};

struct ColorimetryState {
    ObserverTables tables;
    ColorimetryRecord live;
    // R1..R8 and Ra of the last colour rendering.
    std::array<double, 9> rendering{};
    // Work arrays of the colour rendering, sized with the axis.
    std::vector<float> reference;

    ColorimetryState() : live(InitialColorimetryRecord()) {}
};

}  // namespace vrn32
