/*
 * Holds the name tables that tie the raw result blocks to their text keys and columns, and grows
 * the header vector. The keyed colorimetry table turns a running number into a position among the
 * block's doubles, which is needed because the named values have a gap: number 32 is position 32,
 * but number 33 is position 36.
 */
#include "TraceHeader.h"

namespace {

struct KeyedDouble {
    int index;
    const char* name;
};

// Block order; indices 33-35 and 45 are reserved, 41-44 are written under their own keys.
constexpr KeyedDouble kKeyedColorimetry[kColorimetryKeyedDoubles] = {
    {0, "RefL_star"},   {1, "Refa_star"},   {2, "Refb_star"},   {3, "delEstarab"}, {4, "L_star"},
    {5, "a_star"},      {6, "b_star"},      {7, "u_star"},      {8, "v_star"},     {9, "h_ab"},
    {10, "C_ab_star"},  {11, "h_uv_star"},  {12, "C_uv_star"},  {13, "h_uv"},      {14, "s_uv"},
    {15, "cie_X"},      {16, "cie_Y"},      {17, "cie_Z"},      {18, "chr_x"},     {19, "chr_y"},
    {20, "chr_z"},      {21, "chr_up"},     {22, "chr_vp"},     {23, "chr_u"},     {24, "chr_v"},
    {25, "cie_W_star"}, {26, "cie_U_star"}, {27, "cie_V_star"}, {28, "c_r_i"},     {29, "Temp_c"},
    {30, "DIll_temp"},  {31, "chr_u_n"},    {32, "chr_v_n"},    {36, "chr_vp_n"},  {37, "chr_up_n"},
    {38, "cie_X_n"},    {39, "cie_Y_n"},    {40, "cie_Z_n"},
};

}  // namespace

// The peak number comes first here but lies outside PeakRecord's floats, so the name of values[i]
// is entry i + 1: values[0] is "WaveLength".
const std::array<const char*, kPeakRecordFloats + 1> kPeakColumnNames = {
    "Peak No.",    "WaveLength",  "PeakValue",   "BaseWav1",      "BaseAmp1",      "BaseWav2",
    "BaseAmp2",    "FWHM",        "FWHMWav1",    "FWHMAmp1",      "FWHMWav2",      "FWHMAmp2",
    "FWHMCtrWav",  "FWHMCtrAmp",  "FWHMArea",    "Area",          "CentroidWav",   "CentroidAmp",
    "PolyFitCtrWav", "PolyFitCtrAmp", "PolyFitA20", "PolyFitA21", "PolyFitA22",
};

// Same order as the columns of PlsResults, with its two reserved text columns passed over.
const std::array<const char*, 20> kPlsColumnNames = {
    "Constituent", "PredValue",  "Residual",     "Match",      "SampleFile",   "Calibration",      "ActualValue",
    "PercentDiff", "M_Distance", "LimitTests",   "ScoresTest", "ResidualTest", "M_DistTest",       "ConcTest",
    "F_Ratio",     "F_Test",     "Error",        "SampleOrder", "CalibrationOrder", "ConstituentOrder",
};

// The index is not checked: i must lie within 0 to 37.
int ColorimetryBlock::KeyedIndex(int i) {
    return kKeyedColorimetry[i].index;
}

const char* ColorimetryBlock::KeyedName(int i) {
    return kKeyedColorimetry[i].name;
}

// Never shrinks the vector. Growing may reallocate, so references to headers taken earlier must
// not be used afterwards.
void GrowTraceHeaders(TraceHeaderVector& headers, size_t index) {
    if (headers.size() < index + 1) headers.resize(index + 1);
}
