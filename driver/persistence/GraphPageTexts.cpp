/*
 * Rewrites the data fields of a graph page from the unit's present state. UpdateDataFields asks
 * for each field whether it is due, then formats the value and hands it to the field setters. The
 * helper functions turn the mode flags into wording, testing them in order of precedence. Refresh
 * is the shared state: 0 marks a field as waiting, and handling it stores -1.
 */
#include "vrn32/GraphPageTexts.h"

#include <string>

#include "Colorimetry.h"
#include "plat/NumberText.h"
#include "vrn32/LiveDataTitles.h"

namespace vrn32 {

namespace {

// NocompensationFlag outranks the other offset flags; when it is set, NoCompFlag alone decides
// between the two wordings.
const char* OffsetModeText(const UnitState& u) {
    if (u.NocompensationFlag) return u.NoCompFlag ? "Zero Offset" : "Subtract Background";
    if (u.DarkFrameMode) return "Subtract Background";
    if (u.SubtractDarkFlag) return "Odd & Even Pixels";
    if (u.CCDDarkFlag) return "CCD Dark Pix Avg";
    return "Zero Offset";
}

// The first flag set wins, so NoCompFlag hides any normalization flag that is also set.
std::string GainModeText(const UnitState& u) {
    if (u.NoCompFlag) return "No Compensation";
    if (u.NormMaxFlag) return "Percent = 100*(sample/ref)";
    if (u.NormBBFlag) return "Calibrated to Blackbody";
    if (u.NormBBradFlag) return "Calibrated to Blackbody Radiator";
    if (u.NormDBFlag) return "dB = 10log(sample/ref)";
    if (u.NormAUFlag) return "AU = log(ref/sample)";
    // The cut at 59 characters leaves 50 for the file name after the nine of the prefix.
    if (u.NormFileFlag) return plat::CrtFormat("Cal File %s", u.RefFileName.data()).substr(0, 59);
    return "No Compensation";
}

std::string FilterText(const UnitState& u) {
    if (u.AverageFlag) return plat::CrtFormat("Average %2.0f Samples", double(u.AvgSamples));
    if (u.SmoothFlag) return plat::CrtFormat("Smoothed(%i pixels)", u.GroupSizePix);
    return "Live Data";
}

}  // namespace

void UpdateDataFields(UnitState& unit, int document, int force) {
    if (document < 0 || document >= int(unit.Documents.size()) || !unit.Documents[document]) return;
    auto& fields = unit.Documents[document]->Layout.Fields;
    // Asking also claims the field by setting Refresh to -1, so a second unforced question in the
    // same pass would answer false.
    auto due = [&](DataFieldId f) {
        if (!force && fields[f].Refresh != 0) return false;
        fields[f].Refresh = -1;
        return true;
    };

    if (due(DIntTime)) SetDataFieldValue(unit, document, DIntTime, unit.IntegrationTime);
    if (due(DCCDTemp))
        SetDataFieldText(unit, document, DCCDTemp,
                         plat::CrtFormat("%.1f", double(unit.CurrentCcdTemp)).c_str());
    // With a voltage of 1.5, an intercept of 0.5 and a gain of 100 the field shows 100.0000.
    if (due(DOffsetCts))
        SetDataFieldValue(unit, document, DOffsetCts, (unit.OffsetVoltage - unit.DA_INTCPT) * unit.DA_GAIN);
    if (due(DOffCompMode)) SetDataFieldText(unit, document, DOffCompMode, OffsetModeText(unit));
    if (due(DGainCompMode)) SetDataFieldText(unit, document, DGainCompMode, GainModeText(unit).c_str());
    if (due(DFilter)) SetDataFieldText(unit, document, DFilter, FilterText(unit).c_str());
    // Only page slot 0 carries a document name.
    if (due(DFileName))
        SetDataFieldNote(unit, document, DFileName, document == 0 ? unit.PageFileName.data() : "");

    const ColorimetryRecord& c = unit.Colour.live;
    const std::pair<DataFieldId, double> colour[] = {
        {DL_star, c.L_star},       {Da_star, c.a_star},       {Db_star, c.b_star},
        {Du_star, c.u_star},       {Dv_star, c.v_star},       {Dh_ab, c.h_ab},
        {DC_ab_star, c.C_ab_star}, {Dh_uv_star, c.h_uv_star}, {DC_uv_star, c.C_uv_star},
        {Dh_uv, c.h_uv},           {Ds_uv, c.s_uv},           {DtriX, c.cie_X},
        {DtriY, c.cie_Y},          {DtriZ, c.cie_Z},          {DdelEstarab, c.delEstarab},
        {DTemp_c, c.Temp_c},       {Dc_r_i, c.c_r_i},         {DIll_temp, c.DIll_temp}};
    // Six significant digits keep small values readable: 0.0000123 would show as 0.0000 with the
    // four decimals of SetDataFieldValue.
    for (const auto& [field, value] : colour) {
        if (due(field)) SetDataFieldText(unit, document, field, plat::CrtFormat("%.6g", value).c_str());
    }
}

}  // namespace vrn32
