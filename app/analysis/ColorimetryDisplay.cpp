// The colorimetry table: one label column, then one value column per evaluated device.
#include <algorithm>

#include "DeviceState.h"
#include "ViewAnalysis.h"
#include "chart/ChartProperties.h"
#include "plat/NumberText.h"

namespace {

// The chart's table properties act on the table chosen through TableSelector, so this number is
// selected before any of them is read or written.
constexpr int kColourTable = 1;
// Thirteen characters is the length of the longest label, "CRI Ref Illum", so cutting a cell to
// this size leaves each label in kRows whole.
constexpr int kValueChars = 13;

// One possible line of the table. The label is both drawn and used to recognise the line when a
// saved chart is read back, and several lines may share one flag, as the eight CRI lines do.
struct RowSpec {
    const char* label;
    ColourRow flag;
    int value;  // block index, or one of the specials below
};
// The specials are negative, so they cannot collide with a block index. The two illuminant markers
// lie above -10, so a test for value <= kCriValue picks out just the CRI lines, -10 for CRI 1 down
// to -17 for CRI 8.
constexpr int kRefIllumValue = -1, kCriRefIllumValue = -2, kCriValue = -10;  // kCriValue - i: CRI i + 1

// The order here is the order on the chart. Lines whose flag is off are skipped and the following
// ones move up.
const RowSpec kRows[] = {{"chr x", ColourRow::ChrX, colour::ChrX},
                         {"chr y", ColourRow::ChrY, colour::ChrY},
                         {"chr z", ColourRow::ChrZ, colour::ChrZ},
                         {"Tri X", ColourRow::TriX, colour::TriX},
                         {"Tri Y", ColourRow::TriY, colour::TriY},
                         {"Tri Z", ColourRow::TriZ, colour::TriZ},
                         {"chr u", ColourRow::ChrU, colour::ChrU},
                         {"chr u'", ColourRow::ChrUp, colour::ChrUp},
                         {"chr v", ColourRow::ChrV, colour::ChrV},
                         {"chr v'", ColourRow::ChrVp, colour::ChrVp},
                         {"Ref Illum", ColourRow::RefIllum, kRefIllumValue},
                         {"Color Temp", ColourRow::ColorTemp, colour::ColorTemp},
                         {"CRI Avg", ColourRow::CriAvg, colour::Cri},
                         {"CRI 1", ColourRow::Cri1to8, kCriValue},
                         {"CRI 2", ColourRow::Cri1to8, kCriValue - 1},
                         {"CRI 3", ColourRow::Cri1to8, kCriValue - 2},
                         {"CRI 4", ColourRow::Cri1to8, kCriValue - 3},
                         {"CRI 5", ColourRow::Cri1to8, kCriValue - 4},
                         {"CRI 6", ColourRow::Cri1to8, kCriValue - 5},
                         {"CRI 7", ColourRow::Cri1to8, kCriValue - 6},
                         {"CRI 8", ColourRow::Cri1to8, kCriValue - 7},
                         {"CRI Ref Illum", ColourRow::CriRefIllum, kCriRefIllumValue},
                         {"L*", ColourRow::L, colour::L},
                         {"a*", ColourRow::A, colour::A},
                         {"b*", ColourRow::B, colour::B},
                         {"u*", ColourRow::U, colour::U},
                         {"v*", ColourRow::V, colour::V},
                         {"C(ab)*", ColourRow::Cab, colour::Cab},
                         {"C(uv)*", ColourRow::Cuv, colour::Cuv},
                         {"h(ab)", ColourRow::Hab, colour::Hab},
                         {"h(uv)", ColourRow::Huv, colour::Huv},
                         {"h(uv)*", ColourRow::HuvStar, colour::HuvStar},
                         {"s(uv)", ColourRow::Suv, colour::Suv},
                         {"Delta E*(ab)", ColourRow::DeltaE, colour::DeltaE},
                         {"Lumens", ColourRow::Lumens, colour::Lumens}};

// These values are shown with six significant digits instead of four decimals: a temperature of
// 6503.5 reads "6503.5" with %.6g, while a chromaticity of 0.3127 needs the fixed decimals of
// %.4f.
bool SixDigitRow(int value) {
    return value == colour::ColorTemp || value == colour::Cri || value == colour::Lumens ||
           value <= kCriValue;
}

}  // namespace

// One walk over kRows serves several jobs, chosen by the arguments: column 0 writes the labels, a
// higher column with a block writes values, and column -1 writes nothing and only counts. A
// positive labelRows first turns on the rows found in the chart's label column. The result is the
// number of rows switched on, also without a chart. The caller selects the table beforehand.
int CViewAnalysis::ShowColorimetry(const ColorimetryRecord* block, int column, int labelRows) {
    ChartHandle c = m_View.AnalysisChart();
    if (labelRows > 0 && c) {
        // The labels are compared whole: cut to ten characters "CRI Ref Illum" and "Delta E*(ab)" would
        // never be found again.
        for (int row = 0; row < labelRows; ++row) {
            const std::string label = ChartGetCell(c, chartprop::TableCells, row, 0).substr(0, kValueChars);
            // Flags are only switched on here, so rows that were already on stay on. One matching
            // CRI line from 1 to 8 brings back all eight, because they share a flag.
            for (const RowSpec& spec : kRows)
                if (label == spec.label) m_RowFlags[static_cast<int>(spec.flag)] = 1;
        }
    }
    // Counts shown rows only, so it is also the chart row. Labels and values are written in
    // separate calls and line up only while the flags stay the same between them.
    int rows = 0;
    for (const RowSpec& spec : kRows) {
        if (!m_RowFlags[static_cast<int>(spec.flag)]) continue;
        if (c && column == 0) ChartSetCell(c, chartprop::TableCells, rows, 0, spec.label);
        if (c && column > 0 && block) {
            std::string text;
            // The CRI reference line shows a setting and needs no measurement. CRI 1 to 8 wait for
            // m_CriMeasured, and the remaining lines, the CRI average among them, wait for
            // m_ColourMeasured.
            if (spec.value != kCriRefIllumValue &&
                !(spec.value <= kCriValue ? m_CriMeasured : m_ColourMeasured)) {
                // Nothing computed yet: no number to show.
            } else if (spec.value == kRefIllumValue) {
                // The illuminant comes from the record, but the temperature of "Other" comes from
                // the view's settings.
                text = block->Illuminant() == kOtherIlluminant
                           ? plat::ShownFormat("%.6g K", static_cast<double>(m_CieTemperature))
                           : IlluminantLabel(block->Illuminant());
            } else if (spec.value == kCriRefIllumValue) {
                // Index 0 means the nearest D illuminant here, whereas IlluminantLabel would call
                // it "None", so it is handled before the lookup.
                text = m_CriIlluminant == 0 ? std::string("Nearest D Ill")
                       : m_CriIlluminant == kOtherIlluminant
                           ? plat::ShownFormat("%.6g K", static_cast<double>(m_CriTemperature))
                           : IlluminantLabel(m_CriIlluminant);
            } else if (spec.value <= kCriValue) {
                // The subtraction turns the marker back into an array index: CRI 3 is stored as
                // -12, and -10 - (-12) gives 2.
                text = plat::ShownFormat("%.6g", static_cast<double>(m_CriValues[kCriValue - spec.value]));
            } else {
                text =
                    plat::ShownFormat(SixDigitRow(spec.value) ? "%.6g" : "%.4f", block->values[spec.value]);
            }
            // The cell is written even when the text is empty, so a value left from before does
            // not remain.
            ChartSetCell(c, chartprop::TableCells, rows, column, text.substr(0, kValueChars).c_str());
        }
        ++rows;
    }
    return rows;
}

// Rebuilds the whole table from the current flags: count the rows, size the table, write labels,
// then values, then show it. With the table switched off it is only hidden, and its cells are left
// alone.
void CViewAnalysis::SetupColorimetryTable() {
    ChartHandle c = m_View.AnalysisChart();
    if (!c) return;
    ChartSetInt(c, chartprop::TableSelector, kColourTable);
    if (!m_ColourTableShown) {
        ChartSetInt(c, chartprop::TableShown, 0);
        ChartRefreshTable(c, 1, 0);
        RedrawChart();
        return;
    }
    // The counting pass comes first because the table's row count must be known before labels and
    // values are written.
    const int rows = ShowColorimetry(nullptr, -1, 0);
    const int devices = EvaluatedDevices();
    ChartSetInt(c, chartprop::TableRows, rows);
    // The extra column holds the labels, so two devices need three columns.
    ChartSetInt(c, chartprop::TableColumns, devices + 1);
    ChartSetInt(c, chartprop::TableTextSize, m_ColourTextSize);
    const int widths[2] = {10, 13};
    ChartSetArray(c, chartprop::TableWidths, widths, 2);
    ShowColorimetry(nullptr, 0, 0);
    AnnotateColorimetry();
    ChartSetInt(c, chartprop::TableSelector, kColourTable);
    ChartSetInt(c, chartprop::TableShown, 1);
    ChartSetInt(c, chartprop::TablePosition, 2);
    ChartSetInt(c, chartprop::TableColour, m_ColourTableColour);
    ChartSetInt(c, chartprop::TablePrintStyle, ChartGetInt(c, chartprop::PrintStyle));
    ChartSetInt(c, chartprop::TableBorder, 3);
    RedrawChart();
}

void CViewAnalysis::OnGraphFileLoaded() {
    ChartHandle c = m_View.AnalysisChart();
    if (!c) return;
    // The view shows its devices' spectra again, not the one the file was saved with: that one's peaks go, and
    // the view's own peak search brings peaks back.
    ClearLoadedPeakDisplay();
    ChartSetInt(c, chartprop::TableSelector, kColourTable);
    // A file whose table is hidden leaves the view's table settings as they were.
    if (ChartGetInt(c, chartprop::TableShown) != 1) return;
    m_ColourTableShown = 1;
    m_ColourTextSize = ChartGetInt(c, chartprop::TableTextSize);
    m_ColourTableColour = ChartGetInt(c, chartprop::TableColour);
    // Reads the saved labels back into the row flags, and the values are then written over the
    // saved ones.
    ShowColorimetry(nullptr, -1, ChartGetInt(c, chartprop::TableRows));
    AnnotateColorimetry();
}

// Fills in the value columns only. Labels and table size must already stand, from
// SetupColorimetryTable or a loaded file.
void CViewAnalysis::AnnotateColorimetry() {
    ChartHandle c = m_View.AnalysisChart();
    if (!c) return;
    ChartSetInt(c, chartprop::TableSelector, kColourTable);
    if (!m_ColourTableShown || Saturated()) return;
    const int devices = EvaluatedDevices();
    for (int k = 0; k < devices; ++k) {
        const DeviceState* d = Device(k);
        // Only view kind 3 keeps a record per device, while the other kinds show the view's single
        // record. In kind 3 a missing device leaves its column untouched.
        if (m_View.ViewKind() != 3) {
            ShowColorimetry(&m_Colorimetry, k + 1, 0);
        } else if (d) {
            const ColorimetryRecord record = DeviceColorimetry(*d);
            ShowColorimetry(&record, k + 1, 0);
        }
    }
    ChartRefreshTable(c, 1, 0);
}
