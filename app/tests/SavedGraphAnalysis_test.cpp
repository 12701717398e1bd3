// A configuration saved with an analysis table on its graph opens again with that table's settings: the
// displays read them back from the saved chart.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>

#include "CalibratedProgram.h"
#include "ColorimetryDlgs.h"
#include "Resource.h"

namespace {

class SavedGraphAnalysis : public CalibratedProgram {
  protected:
    // What the CIE Colorimetry dialog showed when it came up, and the rows ticked before OK.
    struct Seen {
        std::array<int, kColourRows> rows{};
        bool tableShown = false;
        QString textSize;
    };
    Seen RunCieColorimetry(const std::vector<ColourRow>& tick, bool showTable) {
        Seen seen;
        runAnalysisDialog = [&](ui::CDialog& d) {
            auto& dialog = dynamic_cast<CColorimetryDlg&>(d);
            dialog.InitDialog();
            for (auto& [row, box] : dialog.m_RowBoxes) seen.rows[static_cast<int>(row)] = box->isChecked();
            seen.tableShown = dialog.m_TableBox->isChecked();
            seen.textSize = dialog.m_TextSizeEdit->text();
            for (ColourRow row : tick) dialog.m_RowBoxes.at(row)->setChecked(true);
            dialog.m_TableBox->setChecked(showTable);
            if (showTable) dialog.m_TextSizeEdit->setText("70");
            dialog.OnOK();
            return dialog.Result();
        };
        EXPECT_TRUE(frame->SendCommand(ID_CIE_COLORIMETRY));
        runAnalysisDialog = nullptr;
        return seen;
    }
};

TEST_F(SavedGraphAnalysis, TheColorimetryTableComesBackWithItsRows) {
    const std::vector<ColourRow> rows = {ColourRow::ChrX, ColourRow::ChrY, ColourRow::ColorTemp};
    RunCieColorimetry(rows, true);
    ASSERT_TRUE(frame->SendCommand(ID_FILE_SAVE_CONFIGURATION));

    StopProgram();
    StartProgram();
    const Seen seen = RunCieColorimetry({}, true);
    EXPECT_TRUE(seen.tableShown);
    EXPECT_EQ(seen.textSize, "70");
    for (ColourRow row : {ColourRow::ChrX, ColourRow::ChrY, ColourRow::ChrZ, ColourRow::ColorTemp}) {
        SCOPED_TRACE(static_cast<int>(row));
        const bool ticked = std::find(rows.begin(), rows.end(), row) != rows.end();
        EXPECT_EQ(seen.rows[static_cast<int>(row)], ticked ? 1 : 0);
    }
}

}  // namespace
