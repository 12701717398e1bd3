// The colorimetry table: one label column and one value column per device; the settings dialogs refuse bad
// values and change nothing on cancel.
#include <string>
#include <vector>

#include "AnalysisFixture.h"
#include "ColorimetryDlgs.h"
#include "Resource.h"
#include "chart/ChartProperties.h"

namespace {

struct ColourCalls {
    std::vector<std::string> calls;
    std::vector<float> axes;  // step, stop, start of each VRN_LinearizeLive
    int setups = 0;
    int16_t cieOn = -1, criOn = -1;
    int illuminant = -1, computeCri = -1;
} g_Colour;

void ScriptedSetup(int16_t on, int16_t, float*, float*, float*, int illuminant, float, int16_t criOn, int16_t,
                   float, float*, int, int, int computeCri) {
    // All three drivers share this function, so the count covers all devices together and the
    // fields below hold only the latest call.
    ++g_Colour.setups;
    g_Colour.calls.push_back("VRN_SetupColorimetryEx");
    g_Colour.cieOn = on, g_Colour.criOn = criOn, g_Colour.illuminant = illuminant,
    g_Colour.computeCri = computeCri;
}
// Each device reports its own chromaticity x: 0.3 + device / 10.
void LinearizeLive(int16_t mode, float* step, float* stop, float* start, int) {
    g_Colour.calls.push_back("VRN_LinearizeLive " + std::to_string(mode));
    g_Colour.axes.insert(g_Colour.axes.end(), {*step, *stop, *start});
}
// The signature carries no device number, so each driver gets its own instantiation: device 2
// reports chromaticity 0.5 and colour temperature 5002.
template <int Device>
void Get(double* record, int16_t*, int16_t*, int16_t*, int16_t*, float*, float* cri) {
    auto* block = reinterpret_cast<ColorimetryRecord*>(record);
    block->values[colour::ChrX] = 0.3 + Device / 10.0;
    block->values[colour::ColorTemp] = 5000.0 + Device;
    block->words[1] = kOtherIlluminant;
    // The nine values run from 90 to 98, and the caller may pass null when it wants none.
    if (cri)
        for (int i = 0; i < 9; ++i) cri[i] = 90.0f + i;
}

class Colorimetry : public AnalysisView {
  protected:
    void SetUp() override {
        AnalysisView::SetUp();
        g_Colour = ColourCalls{};
        for (int k = 0; k < 3; ++k) doc.Driver(k)->VRN_SetupColorimetryEx = ScriptedSetup;
        doc.Driver(0)->VRN_GetColorimetryEx = Get<0>;
        doc.Driver(0)->VRN_LinearizeLive = LinearizeLive;
        doc.Driver(1)->VRN_GetColorimetryEx = Get<1>;
        doc.Driver(2)->VRN_GetColorimetryEx = Get<2>;
    }
    // Answers the CIE dialog: the rows chr x, Color Temp and Ref Illum, the table shown, `size` as text size.
    void AnswerCie(const char* size, bool ok) {
        // The script runs later, when the command opens its dialog, so both arguments are captured
        // by value; the text is a pointer and has to outlive the call, as a string literal does.
        runDialog = [size, ok](ui::CDialog& d) {
            auto& dialog = dynamic_cast<CColorimetryDlg&>(d);
            dialog.InitDialog();
            dialog.m_RowBoxes[ColourRow::ChrX]->setChecked(true);
            dialog.m_RowBoxes[ColourRow::ColorTemp]->setChecked(true);
            dialog.m_RowBoxes[ColourRow::RefIllum]->setChecked(true);
            dialog.m_TableBox->setChecked(true);
            dialog.m_OnlineBox->setChecked(true);
            dialog.m_IlluminantBox->setCurrentIndex(kOtherIlluminant);
            dialog.m_TemperatureEdit->setText("3200");
            dialog.m_TextSizeEdit->setText(size);
            if (ok) dialog.OnOK();
            // A result of 0 means the dialog is still open, either because OK was refused or
            // because it was not pressed. Cancel then closes it.
            if (dialog.Result() == 0) dialog.OnCancel();
            return dialog.Result();
        };
    }
};

TEST_F(Colorimetry, TableHasOneValueColumnPerDeviceOfAnAllDevicesView) {
    UseDevices(3, 3);
    AnswerCie("40", true);
    ASSERT_TRUE(view->OnCmdMsg(ID_CIE_COLORIMETRY));
    EXPECT_EQ(g_Colour.setups, 3);
    EXPECT_EQ(g_Colour.cieOn, 1);
    EXPECT_EQ(g_Colour.illuminant, kOtherIlluminant);
    EXPECT_EQ(g_Colour.computeCri, 0);
    ChartSetInt(view->Chart(), chartprop::TableSelector, 1);
    // One label column plus three device columns.
    EXPECT_EQ(ChartGetInt(view->Chart(), chartprop::TableColumns), 4);
    EXPECT_EQ(ChartGetInt(view->Chart(), chartprop::TableRows), 3);
    EXPECT_EQ(ChartGetInt(view->Chart(), chartprop::TableShown), 1);
    EXPECT_EQ(ChartGetInt(view->Chart(), chartprop::TableTextSize), 40);
    // The rows have a fixed order of their own: Ref Illum comes before Color Temp although the
    // script ticks it last.
    const char* labels[] = {"chr x", "Ref Illum", "Color Temp"};
    for (int row = 0; row < 3; ++row) EXPECT_EQ(Cell(1, row, 0), labels[row]);
    EXPECT_EQ(Cell(1, 0, 1), "0.3000");
    EXPECT_EQ(Cell(1, 0, 2), "0.4000");
    EXPECT_EQ(Cell(1, 0, 3), "0.5000");
    EXPECT_EQ(Cell(1, 1, 2), "3200 K");
    EXPECT_EQ(Cell(1, 2, 3), "5002");
    EXPECT_EQ(doc.Device(1)->ColorOn, 1);
}

TEST_F(Colorimetry, TextSizeOutOfRangeKeepsTheDialogOpenAndCancelChangesNothing) {
    // 5 is below the lower limit of 10, so OK is refused and the script falls through to cancel.
    AnswerCie("5", true);
    prompts.ExpectMessage("Please enter an integer between 10 and 100");
    ASSERT_TRUE(view->OnCmdMsg(ID_CIE_COLORIMETRY));
    EXPECT_EQ(g_Colour.setups, 0);
    EXPECT_EQ(analysis->m_ColourTableShown, 0);
    EXPECT_EQ(analysis->m_RowFlags[static_cast<int>(ColourRow::ChrX)], 0);
    EXPECT_EQ(analysis->m_CieIlluminant, 0);

    // The size is valid this time, so only the missing OK keeps the settings from being stored.
    AnswerCie("40", false);
    ASSERT_TRUE(view->OnCmdMsg(ID_CIE_COLORIMETRY));
    EXPECT_EQ(g_Colour.setups, 0);
    EXPECT_EQ(analysis->m_OnlineColorimetry, 0);
}

TEST_F(Colorimetry, OnlineCriTurnsOnOnlineColorimetryAndFillsTheCriRows) {
    runDialog = [](ui::CDialog& d) {
        auto& dialog = dynamic_cast<CCriDlg&>(d);
        dialog.InitDialog();
        dialog.m_RowBoxes[ColourRow::CriAvg]->setChecked(true);
        dialog.m_RowBoxes[ColourRow::Cri1to8]->setChecked(true);
        dialog.m_RowBoxes[ColourRow::CriRefIllum]->setChecked(true);
        dialog.m_OnlineBox->setChecked(true);
        dialog.m_TableBox->setChecked(true);
        dialog.m_TextSizeEdit->setText("20");
        dialog.OnOK();
        return dialog.Result();
    };
    ASSERT_TRUE(view->OnCmdMsg(ID_COLOR_RENDERING_INDEX));
    // Only the CRI dialog was answered, yet the colorimetry flag is set as well.
    EXPECT_EQ(analysis->m_OnlineColorimetry, 1);
    EXPECT_EQ(g_Colour.cieOn, 1);
    EXPECT_EQ(g_Colour.criOn, 1);
    EXPECT_EQ(g_Colour.computeCri, 1);
    EXPECT_EQ(Cell(1, 1, 0), "CRI 1");
    // Rows 1 to 8 show the first eight CRI values, 90 to 97, which puts the reference illuminant
    // in row 9.
    EXPECT_EQ(Cell(1, 1, 1), "90");
    EXPECT_EQ(Cell(1, 8, 1), "97");
    EXPECT_EQ(Cell(1, 9, 0), "CRI Ref Illum");
    EXPECT_EQ(Cell(1, 9, 1), "Nearest D Ill");
}

TEST_F(Colorimetry, ATraceBeyondTheTraceCountFallsBackToTheLiveTrace) {
    runDialog = [](ui::CDialog& d) {
        auto& dialog = dynamic_cast<CColorimetryDlg&>(d);
        dialog.InitDialog();
        dialog.m_TraceEdit->setText("7");
        dialog.m_TextSizeEdit->setText("20");
        // Typing a trace other than 0 already disables the online box, before OK is pressed.
        EXPECT_FALSE(dialog.m_OnlineBox->isEnabled());
        dialog.OnOK();
        return dialog.Result();
    };
    ASSERT_TRUE(view->OnCmdMsg(ID_CIE_COLORIMETRY));
    EXPECT_EQ(analysis->m_SelectedTrace, 0);
    EXPECT_EQ(g_Colour.setups, 1);
}

TEST_F(Colorimetry, AStoredTraceIsEvaluatedOnItsOwnAxisAndTheDevicesAxisComesBack) {
    UseDevices(1, 2);
    // The device's own axis differs from the stored trace's in step, stop and start, so a mix-up
    // of the two would show in the log.
    doc.Device(0)->Xincr = 0.5f, doc.Device(0)->Xstop = 900.0f, doc.Device(0)->Xinit = 300.0f;
    doc.Device(0)->LinearizeStatus[0] = 1;
    // The stored trace ends in no-value points after 500 + 2 * 39.
    view->CopyTraces(0, 1, 1, false);
    ASSERT_EQ(view->TraceCount(), 2);
    for (int i = 0; i < view->PointsPerTrace(); ++i) {
        view->GetTraceX(1)[i] = i < 40 ? 500.0f + 2.0f * i : kNoValueMarker;
        view->TraceValuesToWrite(1)[i] = i < 40 ? 1.0f : kNoValueMarker;
    }
    analysis->PrepareTraceColorimetry(1, false);
    EXPECT_EQ(g_Colour.calls, (std::vector<std::string>{"VRN_LinearizeLive 0", "VRN_SetupColorimetryEx",
                                                        "VRN_LinearizeLive 1", "VRN_SetupColorimetryEx"}));
    // The first three numbers are the stored trace's axis, with stop 578 taken from its last real
    // point, 500 + 2 * 39; the last three put the device's axis back.
    EXPECT_EQ(g_Colour.axes, (std::vector<float>{2.0f, 578.0f, 500.0f, 0.5f, 900.0f, 300.0f}));
    EXPECT_EQ(analysis->m_Colorimetry.values[colour::ChrX], 0.3);
}

}  // namespace
