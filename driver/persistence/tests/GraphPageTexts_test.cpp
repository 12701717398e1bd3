/*
 * Checks how the values of a unit become the texts of the data fields on its page.
 * UpdateDataFields keeps a field's label, replaces what follows it and sets Refresh to -1, meaning
 * current. Fields with Refresh 0 are rewritten by the next call; its last argument forces the
 * others too. OnlineColorimetry and OnlineColorRendering work on the trace, fill the live colour
 * record and put the colour fields back to 0, so a refresh after them shows the new values.
 */
#include "vrn32/GraphPageTexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <string>

#include "Colorimetry.h"
#include "OnlineAnalysis.h"
#include "plat/NumberText.h"

namespace vrn32 {
namespace {

// Every field starts with a label and an old value, so a test can tell a rewritten field from an
// untouched one. The fields of a fresh unit are due for refresh.
std::unique_ptr<UnitState> NewUnit() {
    auto u = std::make_unique<UnitState>();
    EXPECT_EQ(AllocateUnitArrays(*u), 1);
    DocumentLayout& l = u->Documents[0]->Layout;
    for (int f = 0; f < kDataFieldCount; ++f) SetText(l.Fields[f].Str, "Label: old");
    return u;
}

std::string Field(const UnitState& u, DataFieldId f) {
    return u.Documents[0]->Layout.Fields[f].Str.data();
}

// The colour values are the unit's own live record.
class GraphPageTexts : public ::testing::Test {};

TEST_F(GraphPageTexts, ValuesOfTheUnitAndTheColourRecord) {
    auto u = NewUnit();
    u->IntegrationTime = 0.1f, u->CurrentCcdTemp = -10.26f;
    u->OffsetVoltage = 2.5f, u->DA_INTCPT = 0.5f, u->DA_GAIN = 100.0f;
    SetText(u->PageFileName, "c:\\vrn32\\spectra.r$$");
    ColorimetryRecord& c = u->Colour.live;
    c.L_star = 53.24081234, c.cie_X = 1e-7, c.Temp_c = 6504.0, c.DIll_temp = 5500.0, c.c_r_i = 97.25;
    UpdateDataFields(*u, 0, 0);
    EXPECT_EQ(Field(*u, DIntTime), "Label: 0.1000");
    EXPECT_EQ(Field(*u, DCCDTemp), "Label: -10.3");
    // The offset in counts is (2.5 - 0.5) * 100 = 200.
    EXPECT_EQ(Field(*u, DOffsetCts), "Label: 200.0000");
    // This field separates label and value with a semicolon; the path has a colon of its own.
    EXPECT_EQ(Field(*u, DFileName), "Label; c:\\vrn32\\spectra.r$$");
    EXPECT_EQ(Field(*u, DL_star), "Label: 53.2408");
    // The exponent has three digits, as in older Windows C runtimes, where other libraries print
    // 1e-07. Expected texts elsewhere in these tests therefore go through plat::CrtFormat.
    EXPECT_EQ(Field(*u, DtriX), "Label: 1e-007");
    EXPECT_EQ(Field(*u, DTemp_c), "Label: 6504");
    EXPECT_EQ(Field(*u, Dc_r_i), "Label: 97.25");
    EXPECT_EQ(Field(*u, DIll_temp), "Label: 5500");
    for (DataFieldId untouched : {DPeak, DBgndFile, DRefFile, DGainFile}) {
        EXPECT_EQ(Field(*u, untouched), "Label: old");
        EXPECT_EQ(u->Documents[0]->Layout.Fields[untouched].Refresh, 0);
    }
    EXPECT_EQ(u->Documents[0]->Layout.Fields[DIntTime].Refresh, -1);
}

// The pipeline's colour steps mark the page's colour fields and format the colour-rendering labels; the refresh
// that follows them then shows the new values.
TEST_F(GraphPageTexts, ColourStepsMarkTheirFieldsForTheRefresh) {
    auto u = NewUnit();
    TraceData& t = u->Documents[0]->Traces[0];
    // 301 points run from 400 to 700 in steps of 1, which Xincr has to match.
    constexpr int kPoints = 301;
    t.Points = kPoints;
    for (int i = 0; i < kPoints; ++i) {
        t.x[i] = 400.0f + i;
        t.y[i] = 100.0f + 0.5f * i;  // a warm, smooth source
    }
    u->Xincr = 1.0f;
    // The forced refresh sets the colour fields to -1 first, so the zeros found after the colour
    // steps can only come from those steps. The loops rely on the colour fields being numbered
    // without gaps from DL_star to DIll_temp.
    UpdateDataFields(*u, 0, 1);
    const std::string before = Field(*u, DL_star);
    for (int f = DL_star; f <= DIll_temp; ++f) ASSERT_EQ(u->Documents[0]->Layout.Fields[f].Refresh, -1);

    OnlineColorimetry(*u, t.y.get(), kPoints);
    OnlineColorRendering(*u, t.y.get(), kPoints);
    const auto& fields = u->Documents[0]->Layout.Fields;
    for (int f = DL_star; f <= DIll_temp; ++f) EXPECT_EQ(fields[f].Refresh, 0) << f;
    EXPECT_EQ(fields[DIntTime].Refresh, -1);
    EXPECT_EQ(std::string(u->CriTexts[0].data()).rfind("CRI_1(", 0), 0u) << u->CriTexts[0].data();
    EXPECT_EQ(std::string(u->CriTexts[8].data()).rfind("CRI_a(", 0), 0u) << u->CriTexts[8].data();

    UpdateDataFields(*u, 0, 0);
    EXPECT_NE(Field(*u, DL_star), before);
    EXPECT_EQ(fields[DL_star].Refresh, -1);
}

// Two frames of different light, each through the colour steps and the refresh a processed frame gets: the
// page shows each frame's own colour and rendering, and its labels name the rendering of that frame.
TEST_F(GraphPageTexts, EachFramesLightReachesThePage) {
    auto u = NewUnit();
    TraceData& t = u->Documents[0]->Traces[0];
    constexpr int kPoints = 401;
    t.Points = kPoints;
    for (int i = 0; i < kPoints; ++i) t.x[i] = 380.0f + i;
    u->Xincr = 1.0f;
    // Planck's law over the wavelengths in t.x, which must be filled before the call. expm1(v)
    // gives exp(v) - 1. The factor 1e15 makes up for the tiny fifth power: 500^-5 is about
    // 3.2e-14, which becomes 32.
    const auto planck = [&](double kelvin) {
        for (int i = 0; i < kPoints; ++i)
            t.y[i] = float(1e15 * std::pow(t.x[i], -5.0) / std::expm1(1.438777e7 / (t.x[i] * kelvin)));
    };
    std::string before[3];
    for (double kelvin : {2856.0, 4200.0}) {
        SCOPED_TRACE(kelvin);
        planck(kelvin);
        OnlineColorimetry(*u, t.y.get(), kPoints);
        OnlineColorRendering(*u, t.y.get(), kPoints);
        UpdateDataFields(*u, 0, 0);
        const ColorimetryRecord& c = u->Colour.live;
        EXPECT_EQ(Field(*u, DL_star), "Label: " + plat::CrtFormat("%.6g", c.L_star));
        EXPECT_EQ(Field(*u, DTemp_c), "Label: " + plat::CrtFormat("%.6g", c.Temp_c));
        EXPECT_EQ(Field(*u, Dc_r_i), "Label: " + plat::CrtFormat("%.6g", c.c_r_i));
        // Below 5000 K a Planckian source is rated against its own kind: every sample renders as it is.
        EXPECT_NEAR(c.c_r_i, 100.0, 0.5);
        EXPECT_NEAR(c.Temp_c, kelvin, 0.01 * kelvin);
        EXPECT_EQ(std::string(u->CriTexts[8].data()),
                  plat::CrtFormat("CRI_a(D_%.0f) = %.0f", c.Temp_c, u->Colour.rendering[8]));
        // The texts are empty before the first frame, so the real comparison is 4200 K against
        // 2856 K: a temperature or label left over from the first frame fails.
        const std::string now[3] = {Field(*u, DL_star), Field(*u, DTemp_c), u->CriTexts[8].data()};
        EXPECT_NE(now[1], before[1]);
        EXPECT_NE(now[2], before[2]);
        std::copy(std::begin(now), std::end(now), before);
    }
}

// DIntTime is marked current and keeps its old text although the value is now 0.5, while DFilter
// is still due and gets rewritten in the same call. The forced call then rewrites both.
TEST_F(GraphPageTexts, CurrentFieldsKeepTheirTextUnlessForced) {
    auto u = NewUnit();
    u->IntegrationTime = 0.5f;
    u->Documents[0]->Layout.Fields[DIntTime].Refresh = -1;
    UpdateDataFields(*u, 0, 0);
    EXPECT_EQ(Field(*u, DIntTime), "Label: old");
    EXPECT_EQ(Field(*u, DFilter), "Label: Live Data");
    UpdateDataFields(*u, 0, 1);
    EXPECT_EQ(Field(*u, DIntTime), "Label: 0.5000");
    UpdateDataFields(*u, 5, 1);  // no such page: nothing happens
}

TEST_F(GraphPageTexts, ModeTextsFirstMatchWins) {
    // One or two flags to set, as pointers to members of the unit; null sets nothing. With two
    // flags, the expected text shows which condition is tested first.
    struct Case {
        int32_t UnitState::*flag1;
        int32_t UnitState::*flag2;
        DataFieldId field;
        const char* text;
    };
    // Offset texts can depend on a pair of flags: SubtractDarkFlag gives "Subtract Background"
    // together with NocompensationFlag or DarkFrameMode, but "Odd & Even Pixels" beside
    // CCDDarkFlag. In the gain and filter rows the first flag wins over the second. The rows
    // without flags give the fallback texts.
    const Case cases[] = {
        {&UnitState::NocompensationFlag, &UnitState::NoCompFlag, DOffCompMode, "Zero Offset"},
        {&UnitState::NocompensationFlag, &UnitState::SubtractDarkFlag, DOffCompMode, "Subtract Background"},
        {&UnitState::DarkFrameMode, &UnitState::SubtractDarkFlag, DOffCompMode, "Subtract Background"},
        {&UnitState::SubtractDarkFlag, &UnitState::CCDDarkFlag, DOffCompMode, "Odd & Even Pixels"},
        {&UnitState::CCDDarkFlag, nullptr, DOffCompMode, "CCD Dark Pix Avg"},
        {nullptr, nullptr, DOffCompMode, "Zero Offset"},
        {&UnitState::NoCompFlag, &UnitState::NormMaxFlag, DGainCompMode, "No Compensation"},
        {&UnitState::NormMaxFlag, &UnitState::NormAUFlag, DGainCompMode, "Percent = 100*(sample/ref)"},
        {&UnitState::NormBBFlag, &UnitState::NormBBradFlag, DGainCompMode, "Calibrated to Blackbody"},
        {&UnitState::NormBBradFlag, &UnitState::NormDBFlag, DGainCompMode,
         "Calibrated to Blackbody Radiator"},
        {&UnitState::NormDBFlag, &UnitState::NormAUFlag, DGainCompMode, "dB = 10log(sample/ref)"},
        {&UnitState::NormAUFlag, &UnitState::NormFileFlag, DGainCompMode, "AU = log(ref/sample)"},
        {&UnitState::NormFileFlag, nullptr, DGainCompMode, "Cal File c:\\refs\\white.dat"},
        {nullptr, nullptr, DGainCompMode, "No Compensation"},
        {&UnitState::AverageFlag, &UnitState::SmoothFlag, DFilter, "Average  8 Samples"},
        {&UnitState::SmoothFlag, nullptr, DFilter, "Smoothed(5 pixels)"},
        {nullptr, nullptr, DFilter, "Live Data"},
    };
    for (const Case& c : cases) {
        auto u = NewUnit();
        if (c.flag1) u.get()->*c.flag1 = 1;
        if (c.flag2) u.get()->*c.flag2 = 1;
        u->AvgSamples = 8, u->GroupSizePix = 5;
        SetText(u->RefFileName, "c:\\refs\\white.dat");
        UpdateDataFields(*u, 0, 1);
        EXPECT_EQ(Field(*u, c.field), std::string("Label: ") + c.text);
    }
}

TEST_F(GraphPageTexts, LongCalibrationFileNamesAreCutToTheField) {
    auto u = NewUnit();
    u->NormFileFlag = 1;
    SetText(u->RefFileName, ("c:\\" + std::string(100, 'r')).c_str());
    // The label counts towards the limit: "G:" and a space take 3 characters, "Cal File " 9 and
    // "c:\" 3, which leaves 45 of the 100 letters to reach 60.
    SetText(u->Documents[0]->Layout.Fields[DGainCompMode].Str, "G:");
    UpdateDataFields(*u, 0, 1);
    EXPECT_EQ(Field(*u, DGainCompMode), "G: Cal File c:\\" + std::string(45, 'r'));  // 60 characters
}

}  // namespace
}  // namespace vrn32
