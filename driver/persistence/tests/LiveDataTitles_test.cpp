/*
 * Checks the live data page: the labels of its fields, the averaging count, the compensation modes
 * with their reference files, and the resampling of traces onto an even wavelength grid. NewUnit
 * builds a unit whose arrays hold simple formulas, so an expected value can be worked out from its
 * index. ApplyCompensation stores the mode, loads a reference where one is asked for, sets flags
 * and labels and then derives the factors, and the tests look at where it turns back early.
 * LinearizeLiveData is called repeatedly on one unit, because the grid it leaves behind matters to
 * the next call.
 */
#include "vrn32/LiveDataTitles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ScriptedPrompt.h"
#include "TempHome.h"

namespace vrn32 {
namespace {

using plat::testing::ScriptedPrompt;
using plat::testing::TempHome;
using plat::testing::WriteTextFile;

constexpr int kPoints = 1024;

// The raw bytes of the floats, which is the form of a binary reference file: one value for each
// point and then the integration time.
std::string FloatBytes(const std::vector<float>& values) {
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
}

// A unit on a 350..861.5 nm table with a page whose fields carry their labels.
std::unique_ptr<UnitState> NewUnit() {
    auto u = std::make_unique<UnitState>();
    // The arrays have to exist before the loop below fills them. EXPECT is used because ASSERT
    // cannot stand in a function that returns a value.
    EXPECT_EQ(AllocateUnitArrays(*u), 1);
    u->UnitFolderDrive = "c:";
    u->UnitFolderDir = "\\vrn32\\";
    SetText(u->SetupPath, "c:\\vrn32\\lamp.stp");
    SetText(u->DefaultsPath, "c:\\vrn32\\default.s$$");
    u->NumPtsLive = u->NumPtsUsed = kPoints;
    UnitArrays& a = u->Arrays;
    DocumentRecord& d = *u->Documents[0];
    for (int i = 0; i < kPoints; ++i) {
        // Point i lies at 350 + 0.5 * i, so index 100 is 400 nm and index 1023 is 861.5 nm. Half
        // steps are exact in a float, which lets the tests compare wavelengths with EXPECT_EQ.
        a.WavelengthTable[i] = 350.0f + 0.5f * float(i);
        // Twice the wavelength, while the page's own first trace holds the wavelength itself. A
        // resampled value therefore tells which of the two it was taken from.
        a.WorkingData[i] = 2.0f * a.WavelengthTable[i];
        a.ReferenceData[i] = 200.0f;
        for (int t = 0; t < kTracesPerDocument; ++t) {
            d.Traces[t].x[i] = a.WavelengthTable[i];
            d.Traces[t].y[i] = float(t) + a.WavelengthTable[i];
        }
    }
    for (auto& t : d.Traces) t.Points = kPoints;
    // The element behind the last point holds the reference's integration time and has to agree
    // with RefIntTime.
    a.ReferenceData[kPoints] = 0.1f;
    u->RefIntTime = 0.1f;
    // The texts ending in "none" and the title "unchanged" are markers: finding one later proves
    // that a call did not touch that field.
    SetText(d.Layout.Fields[DOffCompMode].Str, "Offset: none");
    SetText(d.Layout.Fields[DGainCompMode].Str, "Mode: none");
    SetText(d.Layout.Fields[DFilter].Str, "Filter: none");
    SetText(d.Layout.Fields[DRefFile].Str, "Ref: none");
    SetText(d.Layout.YTitle.Str, "unchanged");
    return u;
}

// The pointer leads into the unit, so it is valid only while the unit lives.
const char* FieldText(const UnitState& u, DataFieldId f) {
    return u.Documents[0]->Layout.Fields[f].Str.data();
}

TEST(DataFieldSetters, ReplaceTheValuePartAfterTheLastColon) {
    enum Setter { kText, kNote, kValue };
    struct Case {
        const char* before;
        Setter setter;
        const char* text;
        float value;
        const char* after;
    };
    // The text after the last colon is replaced, so "a: b: c" keeps "a: b:", and a label without a
    // colon gets one. Values are written with four decimals. The note form turns the label's colon
    // into a semicolon, which leaves the colon of the path as the only one. Text that is too long
    // loses its end.
    const Case cases[] = {
        {"Int Time: 0.1000", kValue, nullptr, 0.25f, "Int Time: 0.2500"},
        {"a: b: c", kText, "x", 0, "a: b: x"},
        {"Label", kText, "x", 0, "Label: x"},
        {"Ref: old.dat", kNote, "c:\\new.dat", 0, "Ref; c:\\new.dat"},
        {"Temp:", kValue, nullptr, -12.5f, "Temp: -12.5000"},
        {"L:", kText, "0123456789012345678901234567890123456789012345678901234567890123456789", 0,
         "L: 012345678901234567890123456789012345678901234567890123456"},
    };
    for (const Case& c : cases) {
        auto u = NewUnit();
        SetText(u->Documents[0]->Layout.Fields[DPeak].Str, c.before);
        if (c.setter == kText) SetDataFieldText(*u, 0, DPeak, c.text);
        if (c.setter == kNote) SetDataFieldNote(*u, 0, DPeak, c.text);
        if (c.setter == kValue) SetDataFieldValue(*u, 0, DPeak, c.value);
        EXPECT_STREQ(FieldText(*u, DPeak), c.after) << c.before;
    }
    auto u = NewUnit();
    SetDataFieldText(*u, 1, DPeak, "x");  // no such document: nothing happens
    // kDataFieldCount is one past the last field. These two calls have no result to compare; they
    // pass by returning without touching memory outside the arrays.
    SetDataFieldText(*u, 0, DataFieldId(kDataFieldCount), "x");
}

TEST(SetupAveraging, NamesTheModeAndKeepsARunningCount) {
    auto u = NewUnit();
    u->AvgSamples = 4, u->AvgN = 3;
    // Zero samples means live data: the sample count becomes 1 and AvgN is set to 2, one more than
    // the count.
    SetupAveraging(*u, 0);
    EXPECT_STREQ(FieldText(*u, DFilter), "Filter: Live Data");
    EXPECT_EQ(u->AvgSamples, 1.0f);
    EXPECT_EQ(u->AverageFlag, 0);
    EXPECT_EQ(u->LiveFlag, 1);
    EXPECT_EQ(u->AvgN, 2.0f);

    SetupAveraging(*u, 10);
    EXPECT_STREQ(FieldText(*u, DFilter), "Filter: Average 10 Samples");
    // AvgN stood at 2, one past the old count of 1, so no average was under way and it moves to 10
    // + 1.
    EXPECT_EQ(u->AvgN, 11.0f);
    EXPECT_EQ(u->AverageFlag, 1);
    EXPECT_EQ(u->LiveFlag, 0);

    u->AvgN = 4;  // mid-average
    SetupAveraging(*u, 5);
    // The number is set in two columns, so 5 has a second blank before it where 10 has none.
    EXPECT_STREQ(FieldText(*u, DFilter), "Filter: Average  5 Samples");
    // The count of 4 was still short of 11, so the running average is not restarted by the new
    // length.
    EXPECT_EQ(u->AvgN, 4.0f);

    ResetAveraging(*u);
    // The reset gives up the running count and puts AvgN one past the current five samples.
    EXPECT_EQ(u->AvgN, 6.0f);
}

// What each calibration mode sets; the offset mode follows the background mode except in modes 0 and 1.
struct ModeRow {
    int calMode;
    // A pointer to the member that the mode should set to 1, or null for a mode that sets none of
    // them.
    int32_t UnitState::*flag;
    const char* yTitle;
    const char* field;
};
// Modes 0 and 1 share flag and title and differ in how they treat the offset. In rows 6 and 8 the
// expected texts are the ones NewUnit put there, so those modes have to leave them alone.
const ModeRow kModes[] = {
    {0, &UnitState::NoCompFlag, "A/D Counts", "Mode: A/D Counts"},
    {1, &UnitState::NoCompFlag, "A/D Counts", "Mode: A/D Counts"},
    {2, &UnitState::NormMaxFlag, "Percent", "Mode: Percent = 100*(sample/ref)"},
    {3, &UnitState::NormAUFlag, "Absorbance Units (AU)", "Mode: AU = log(ref/sample)"},
    {4, &UnitState::NormDBFlag, "dB", "Mode: dB = 10log(sample/ref)"},
    {5, &UnitState::NormBBFlag, "Counts", "Mode: Calibrated to Blackbody"},
    {6, &UnitState::NormFileFlag, "unchanged", "Mode: none"},
    {7, &UnitState::NormBBradFlag, "Watts/sq m", "Mode: Calibrated to Blackbody Radiator"},
    {8, nullptr, "unchanged", "Mode: none"},
};
// The flags exclude one another, so the test goes through the whole list and not just the one it
// expects to be set.
int32_t UnitState::*const kModeFlags[] = {
    &UnitState::NoCompFlag, &UnitState::NormMaxFlag,  &UnitState::NormAUFlag,   &UnitState::NormDBFlag,
    &UnitState::NormBBFlag, &UnitState::NormFileFlag, &UnitState::NormBBradFlag};

TEST(ApplyCompensation, EveryModeSetsItsFlagTitlesAndOffsetMode) {
    TempHome home;
    // A text table with two points, 1 at 300 nm and 7 at 900 nm, from which mode 6 has to
    // interpolate the unit's own wavelengths.
    WriteTextFile(home / "c/vrn32/white.dat",
                  "**Header\r\nUnits\tW\r\n**HeaderEnd**\r\n300\t1\t\n900\t7\t\n");
    for (const ModeRow& m : kModes) {
        for (int bgnd = 0; bgnd <= 2; ++bgnd) {
            SCOPED_TRACE("CalMode " + std::to_string(m.calMode) + " BgndMode " + std::to_string(bgnd));
            ScriptedPrompt prompts;
            auto u = NewUnit();
            // The flags start at 1 so that a mode which forgets to clear the others is noticed.
            for (auto f : kModeFlags) u.get()->*f = 1;
            u->bias = 7.0f, u->TrackSensors = 1, u->LiveOffsetComp = 1, u->CCDDarkFlag = 1;
            u->DarkFrameMode = 0, u->SubtractDarkFlag = 1, u->NocompensationFlag = 1;
            ApplyCompensation(*u, 2856.0f, 1.5f, m.calMode, bgnd, 0, "c:\\vrn32\\white.dat", "", nullptr);
            EXPECT_EQ(u->DegK, 2856.0f);
            EXPECT_EQ(u->Multiplier, 1.5f);
            EXPECT_EQ(u->CalMode, m.calMode);
            EXPECT_EQ(u->BgndMode, bgnd);
            // For mode 8 the flag in the table is null and matches none of the members, so zeros
            // are expected throughout.
            for (auto f : kModeFlags) EXPECT_EQ(u.get()->*f, f == m.flag ? 1 : 0);
            EXPECT_STREQ(u->Documents[0]->Layout.YTitle.Str.data(), m.yTitle);
            EXPECT_STREQ(FieldText(*u, DGainCompMode), m.field);

            if (m.calMode == 0) {
                // Mode 0 records the background mode but does not act on it: sensor tracking goes
                // off even for background mode 2.
                EXPECT_EQ(u->TrackSensors, 0);
                EXPECT_EQ(u->NocompensationFlag, 1);
                EXPECT_EQ(u->SubtractDarkFlag, 0);
                EXPECT_STREQ(FieldText(*u, DOffCompMode), "Offset: Zero Offset");
                EXPECT_EQ(u->bias, 7.0f);  // returns before the offset level is recomputed
            } else if (m.calMode == 1) {
                EXPECT_EQ(u->TrackSensors, bgnd == 2 ? 1 : 0);
                // In mode 1 the dark frame is subtracted only for background mode 1, and
                // DarkFrameMode is then 0; the other two background modes set it to 1.
                EXPECT_EQ(u->DarkFrameMode, bgnd == 1 ? 0 : 1);
                EXPECT_EQ(u->SubtractDarkFlag, bgnd == 1 ? 1 : 0);
                EXPECT_STREQ(FieldText(*u, DOffCompMode),
                             bgnd == 1 ? "Offset: Odd & Even Pixels" : "Offset: none");
                EXPECT_EQ(u->bias, 7.0f);
            } else {
                EXPECT_EQ(u->LiveOffsetComp, bgnd == 1 ? 1 : 0);
                EXPECT_EQ(u->TrackSensors, bgnd == 2 ? 1 : 0);
                EXPECT_STREQ(FieldText(*u, DOffCompMode),
                             bgnd == 1 ? "Offset: Odd & Even Pixels" : "Offset: none");
                // Background mode 0 has no offset, so the starting 7 must be gone. For the other
                // two the resulting level is not checked here.
                if (bgnd == 0) {
                    EXPECT_EQ(u->bias, 0.0f);
                }
            }
            if (m.calMode == 2 && bgnd == 0) {
                // The factors follow the new mode: a reference of 200 counts shows a sample of 100 as 50 %.
                EXPECT_FLOAT_EQ(u->Arrays.CompensationMultiplier[10], 0.5f);
            }
            if (m.calMode == 6) {
                EXPECT_STREQ(u->RefFileName.data(), "c:\\vrn32\\white.dat");
                EXPECT_STREQ(FieldText(*u, DRefFile), "Ref; c:\\vrn32\\white.dat");
                // Index 100 is 400 nm, a sixth of the way from 300 to 900, so the value is 1 + 6 /
                // 6 = 2.
                EXPECT_FLOAT_EQ(u->Arrays.FileReference[100], 1.0f + 6.0f * (400.0f - 300.0f) / 600.0f);
            }
        }
    }
}

TEST(ApplyCompensation, ReferenceTakenAtAnotherTimeIsCorrectedWithTheBoardCounter) {
    ScriptedPrompt prompts;
    auto u = NewUnit();
    u->RefIntTime = 0.1f, u->IntegrationTime = 0.2f;
    // A counter with steps of 1.024 ms that drops the fraction: 0.1 s gives 97 and 0.2 s gives
    // 195. Their ratio is 0.497 and not exactly one half, hence the tolerance in the check.
    auto counter = [](UnitState&, float seconds) { return uint16_t(seconds / 0.001024f); };
    ApplyCompensation(*u, 3100.0f, 1.0f, 2, 0, 0, nullptr, nullptr, counter);
    // Twice the sample time: the percent factor of a 200-count reference is about halved.
    EXPECT_NEAR(u->Arrays.CompensationMultiplier[10], 0.25f, 0.005f);
    // Without a counter function no correction for the times is made, although they still differ,
    // and the factor is the plain 100 / 200.
    ApplyCompensation(*u, 3100.0f, 1.0f, 2, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(u->Arrays.CompensationMultiplier[10], 0.5f);
}

TEST(ApplyCompensation, NoNormalizationFileLeavesTheFileModeOff) {
    TempHome home;
    ScriptedPrompt prompts;
    auto u = NewUnit();
    // The stored name does not exist on disk either, so there is nothing to fall back to.
    SetText(u->RefFileName, "c:\\vrn32\\gone.dat");
    u->Arrays.FileReference[5] = 3.0f;
    ApplyCompensation(*u, 3100.0f, 1.0f, 6, 0, 0, "c:\\vrn32\\missing.dat", nullptr, nullptr);
    EXPECT_EQ(u->NormFileFlag, 0);
    // The name that could not be opened does not replace the stored one.
    EXPECT_STREQ(u->RefFileName.data(), "c:\\vrn32\\gone.dat");
    EXPECT_EQ(u->Arrays.FileReference[5], 3.0f);
    EXPECT_STREQ(FieldText(*u, DRefFile), "Ref: none");
}

TEST(ApplyCompensation, BinaryReferenceFileGivesTheReferenceAndItsTime) {
    TempHome home;
    ScriptedPrompt prompts;
    std::vector<float> whole(kPoints + 1, 400.0f);
    // The last of the 1025 values is the integration time and not a data point.
    whole[kPoints] = 0.25f;
    WriteTextFile(home / "c/vrn32/lamp.ref", FloatBytes(whole));
    std::vector<float> shortFile(kPoints, 800.0f);  // the integration time is missing
    WriteTextFile(home / "c/vrn32/short.ref", FloatBytes(shortFile));

    auto u = NewUnit();
    // The sixth argument selects the reference: 2 takes the binary file named in the call, 1 the
    // default reference, and 0 keeps what the unit has. With 400 counts the percent factor is 100
    // / 400 = 0.25.
    ApplyCompensation(*u, 3100.0f, 1.0f, 2, 0, 2, nullptr, "c:\\vrn32\\lamp.ref", nullptr);
    EXPECT_STREQ(u->BinRefFileName.data(), "c:\\vrn32\\lamp.ref");
    EXPECT_EQ(u->Arrays.ReferenceData[0], 400.0f);
    EXPECT_EQ(u->RefIntTime, 0.25f);
    EXPECT_EQ(u->Arrays.ReferenceData[kPoints], 0.25f);
    EXPECT_FLOAT_EQ(u->Arrays.CompensationMultiplier[0], 0.25f);

    // A short file is no reference: it is reported, and the previous one and its time stay.
    prompts.ExpectMessage("Reference file " + home / "c/vrn32/short.ref is 4096 bytes long where 1025 values");
    ApplyCompensation(*u, 3100.0f, 1.0f, 2, 0, 2, nullptr, "c:\\vrn32\\short.ref", nullptr);
    // The name is stored although the contents were refused, so after this call BinRefFileName
    // does not describe the data in ReferenceData.
    EXPECT_STREQ(u->BinRefFileName.data(), "c:\\vrn32\\short.ref");
    EXPECT_EQ(u->Arrays.ReferenceData[0], 400.0f);
    EXPECT_EQ(u->RefIntTime, 0.25f);
    EXPECT_EQ(u->Arrays.ReferenceData[kPoints], 0.25f);

    // Neither the given nor the stored file: nothing more changes.
    SetText(u->BinRefFileName, "c:\\vrn32\\gone.ref");
    // Mode 3 would clear this flag and set NormAUFlag. Finding both as they were shows that the
    // call returned before it reached the flags.
    u->NormMaxFlag = 1;
    ApplyCompensation(*u, 3100.0f, 1.0f, 3, 0, 2, nullptr, "c:\\vrn32\\missing.ref", nullptr);
    EXPECT_EQ(u->NormMaxFlag, 1);
    EXPECT_EQ(u->NormAUFlag, 0);
    EXPECT_STREQ(u->BinRefFileName.data(), "c:\\vrn32\\gone.ref");
}

TEST(ApplyCompensation, DefaultReferenceTakesItsTimeFromTheDefaultSetupWhenUnreadable) {
    TempHome home;
    ScriptedPrompt prompts;
    WriteTextFile(home / "c/vrn32/default.stp", "[Setup]\r\nRefIntTime=0.075\r\n");
    auto u = NewUnit();
    // There is no default.ref yet, so the time comes from default.stp and the 200 counts of the
    // old reference stay. The time is put both in RefIntTime and behind the last point.
    ApplyCompensation(*u, 3100.0f, 1.0f, 2, 0, 1, nullptr, nullptr, nullptr);
    EXPECT_EQ(u->RefIntTime, 0.075f);
    EXPECT_EQ(u->Arrays.ReferenceData[kPoints], 0.075f);
    EXPECT_EQ(u->Arrays.ReferenceData[0], 200.0f);

    std::vector<float> whole(kPoints + 1, 50.0f);
    whole[kPoints] = 0.5f;
    WriteTextFile(home / "c/vrn32/default.ref", FloatBytes(whole));
    // Now default.ref can be read, and its own time of 0.5 is used although default.stp still says
    // 0.075.
    ApplyCompensation(*u, 3100.0f, 1.0f, 2, 0, 1, nullptr, nullptr, nullptr);
    EXPECT_EQ(u->RefIntTime, 0.5f);
    EXPECT_EQ(u->Arrays.ReferenceData[0], 50.0f);
}

TEST(LinearizeLiveData, ResamplesTheLiveTraceAndThePageOntoTheGrid) {
    ScriptedPrompt prompts;
    auto u = NewUnit();
    // The arguments are step, stop and start. From 400 to 800 in steps of 0.5 there are 800
    // intervals and so 801 points, both ends included.
    LinearizeLiveData(*u, 0, 0.5f, 800.0f, 400.0f, 1);
    EXPECT_EQ(u->LinearizeLive, 1);
    EXPECT_EQ(u->reqPts, 801);
    EXPECT_EQ(u->Xstart, 400.0f);
    EXPECT_EQ(u->Xinit, 400.0f);
    const DocumentRecord& d = *u->Documents[0];
    for (int t = 0; t < kTracesPerDocument; ++t) {
        EXPECT_EQ(d.Traces[t].Points, 801) << t;
        EXPECT_EQ(d.Traces[t].x[0], 400.0f) << t;
        EXPECT_EQ(d.Traces[t].x[800], 800.0f) << t;
    }
    EXPECT_FLOAT_EQ(d.Traces[0].y[1], 2.0f * 400.5f);  // the processed live values
    // Grid point 201 is 400 + 100.5 = 500.5 nm. Trace 2 is resampled from its own values,
    // wavelength plus 2, and not from the live data.
    EXPECT_FLOAT_EQ(d.Traces[2].y[201], 2.0f + 500.5f);
    EXPECT_EQ(d.Modified, 1);

    // This call turns the grid off and puts the page back on the unit's table; the zeros for step,
    // stop and start play no part in the result.
    LinearizeLiveData(*u, 1, 0, 0, 0, 1);
    EXPECT_EQ(u->LinearizeLive, 0);
    for (int t = 0; t < kTracesPerDocument; ++t) {
        EXPECT_EQ(d.Traces[t].Points, kPoints) << t;
        EXPECT_EQ(d.Traces[t].x[100], 400.0f) << t;
    }
    // Table point 101 is 400.5 nm, which the grid covered, so its value survives. The values
    // outside the grid were dropped by the first call and cannot come back.
    EXPECT_FLOAT_EQ(d.Traces[3].y[101], 3.0f + 400.5f);
    EXPECT_EQ(d.Traces[3].y[0], 0.0f);  // left of the grid nothing was kept
}

TEST(LinearizeLiveData, OnlyTheLiveTraceWithoutAllTraces) {
    ScriptedPrompt prompts;
    auto u = NewUnit();
    // With 0 as the last argument the other traces keep their 1024 points, so traces on one page
    // can differ in length.
    LinearizeLiveData(*u, 2, 1.0f, 500.0f, 400.0f, 0);
    EXPECT_EQ(u->Documents[0]->Traces[0].Points, 101);
    EXPECT_EQ(u->Documents[0]->Traces[1].Points, kPoints);
}

TEST(LinearizeLiveData, AGridLargerThanTheArraysKeepsThePreviousGrid) {
    struct Case {
        float step, stop, start;
        const char* message;  // null: refused without one
    };
    // 400 / 0.01 + 1 is 40001 points. A step of zero gives no finite count, and the message shows
    // the largest 32-bit integer. A start above the stop, or zero divided by zero, yields no
    // usable count and is refused silently.
    const Case cases[] = {
        {0.01f, 800.0f, 400.0f, "Not enough memory - 40001 floats"},
        {0.0f, 800.0f, 400.0f, "Not enough memory - 2147483647 floats"},
        {1.0f, 400.0f, 800.0f, nullptr},
        {0.0f, 400.0f, 400.0f, nullptr},
    };
    for (const Case& c : cases) {
        ScriptedPrompt prompts;
        if (c.message) prompts.ExpectMessage(c.message);
        auto u = NewUnit();
        // A valid grid of 101 points from 400 to 600 nm comes first, so there is something for the
        // refused call to preserve.
        LinearizeLiveData(*u, 0, 2.0f, 600.0f, 400.0f, 1);
        LinearizeLiveData(*u, 0, c.step, c.stop, c.start, 1);
        EXPECT_EQ(u->reqPts, 101) << c.step;
        EXPECT_EQ(u->Xincr, 2.0f);
        EXPECT_EQ(u->Xstop, 600.0f);
        EXPECT_EQ(u->LinearizeLive, 1);
        EXPECT_EQ(u->Documents[0]->Traces[0].Points, 101);
        // The trace is checked as well as the settings, since a refusal that came too late could
        // have changed the points already.
        EXPECT_EQ(u->Documents[0]->Traces[0].x[1], 402.0f);
        prompts.VerifyAllShown();
        if (c.message) {
            EXPECT_EQ(prompts.Seen().back().caption, "Error");
        }
    }
}

}  // namespace
}  // namespace vrn32
