/*
 * Turns the blocks of a trace header into text and shows them on four read-only pages of a
 * property sheet. The sheet gives each page pointers into the header, and the page builds its text
 * from them when its data is loaded. Tab stops are set separately when a page becomes active,
 * since they depend on the font's character width. Nothing is copied from the header beforehand,
 * so it must outlive the sheet.
 */
#include "HeaderPages.h"

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextOption>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <variant>

#include "TextFields.h"
#include "TraceFile.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"

namespace {

using plat::CrtFormat;

// Pages 1-3: one stop every 50 dialog units. Page 4: a stop after each column, widths in characters.
const PageTabStops kEvery50DialogUnits{50, {}};
// The leading 0 switches off even spacing, so OnSetActive uses the list. The entries are widths,
// not positions; ScaleTabStops adds them up.
const PageTabStops kPredictColumns{
    0, {10, 10, 10, 10, 30, 20, 10, 10, 10, 15, 15, 15, 10, 10, 10, 10, 25, 10, 10, 10}};

// Page lines are joined by CR LF.
std::string Lines(const std::vector<std::string>& lines) {
    return Joined(lines, "\r\n");
}

// A keyed value of a page: a text as it is, a whole number in decimal, another number as "%g" prints it.
using PageValue = std::variant<std::string, int64_t, double>;

// Exactly one alternative is held, so the last branch can take the double without a test. The
// int64_t value 3 under "Device Number" gives "Device Number: 3".
std::string KeyLine(const char* key, const PageValue& value) {
    std::string text;
    if (const auto* s = std::get_if<std::string>(&value))
        text = *s;
    else if (const auto* n = std::get_if<int64_t>(&value))
        text = std::to_string(*n);
    else
        text = G(std::get<double>(value));
    return std::string(key) + ": " + text;
}

// The type of the field put into value picks the printed form: an int is stored as int64_t and a
// float as double, with no cast needed. The key is only a pointer, so it must outlive the entry,
// as a literal does.
struct PageEntry {
    const char* key;
    PageValue value;
};

std::vector<std::string> KeyLines(std::initializer_list<PageEntry> entries) {
    std::vector<std::string> lines;
    for (const PageEntry& e : entries) lines.push_back(KeyLine(e.key, e.value));
    return lines;
}

}  // namespace

// Changes widths into running positions in place: 10, 10, 30 with a character width of 6 become
// 60, 120, 300. A second call on the same list would add them up again, so pass a fresh copy.
void ScaleTabStops(std::vector<int>& stops, int charWidth) {
    int sum = 0;
    for (int& stop : stops) {
        sum += stop;
        stop = sum * charWidth;
    }
}

std::string Header1Text(const TraceIdentity& id, const TraceAcquisitionInfo& a) {
    // The order of the entries is the order on the page. The serial number passes through
    // unsigned, so a stored -1 would print as 4294967295 and not as a negative number.
    return Lines(KeyLines({
        {"TraceFile", id.TraceFile},
        {"Comment", id.Comment},
        {"Date Recorded", id.Date},
        {"Time Recorded", id.Time},
        {"ApplicationName", id.FileCreatedBy},
        {"UserName", id.Username},
        {"ComputerName", id.Computername},
        {"Device Number", a.DeviceNum},
        {"Device Serial Number", static_cast<unsigned>(a.SerialNo)},
        {"Setup Filename", a.SetupFile},
        {"BoardDegC", a.BoardDegC},
        {"ArrayDegC", a.ArrayDegC},
        {"TEC Amps", a.TECA},
        {"ExtV", a.ExtV},
        {"DAC offset", a.DacOffset},
        {"Integration Time", a.IntTime},
        {"Processing", a.Processing},
        {"Calibration Units", a.CalUnits},
        {"Trig Mode", a.TrigMode},
        {"Sample Ave", a.SampleAvg},
        {"Scans Ave", a.ScansAveraged},
        {"Wavelength Units", a.WaveUnits},
        {"Wavelength Start", a.WaveStart},
        {"Wavelength End", a.WaveEnd},
        {"Wavelength Step", a.WaveStep},
    }));
}

std::string Header2Text(const ColorimetryBlock& c, const TraceHeaderNotes& n) {
    std::vector<std::string> lines;
    for (int i = 0; i < kColorimetryKeyedDoubles; ++i)
        lines.push_back(KeyLine(ColorimetryBlock::KeyedName(i), c.values[ColorimetryBlock::KeyedIndex(i)]));
    for (std::string& line : KeyLines({
             {"CIE_Observer", n.CIEObserver},
             {"Ref_Illum", n.RefIllum},
             {"ref_illum_degK", c.ref_illum_degK()},
             {"CRI_RefIll", n.CRIRefIll},
             {"CRI_RefDegK", n.CRIRefDegK},
             {"c_i", c.c_i()},
             {"d_i", c.d_i()},
             {"lumens", c.lumens()},
         }))
        lines.push_back(std::move(line));
    for (int i = 0; i < 9; ++i)
        lines.push_back(CrtFormat("R_i[%d]\t%g\t\n", i, static_cast<double>(n.R_i[i])));
    return Lines(lines);
}

std::string Header3Text(const PeakBlock& p) {
    std::vector<std::string> lines = KeyLines({
        {"NumPeaks", p.NumPeaks},
        {"pkThresh", p.pkThresh},
        {"BaseType", p.BaseType},
        {"BaseThresh", p.BaseThresh},
        {"DyDxMin", p.DyDxMin},
        {"CentroidRes", p.CentroidRes},
        {"wCenter", p.wCenter},
        {"smoothpts", p.smoothpts},
        {"SubBaseLine", p.SubBaseLine},
    });
    std::string names;
    for (const char* name : kPeakColumnNames) names += std::string(name) + "\t";
    lines.push_back(names + "\n");
    // The count comes from a file: never more rows than the table holds.
    const int rows = std::clamp(p.NumPeaks, 0, kMaxPeaks);
    // Only the rows are limited. The NumPeaks line above shows the stored count as it is, so a
    // count of -1 prints as -1 with no rows below it.
    for (int i = 0; i < rows; ++i) {
        std::string row = CrtFormat("%i", i) + "\t";
        for (float v : p.peaks[i].values) row += CrtFormat("%g", static_cast<double>(v)) + "\t";
        lines.push_back(row + "\n");
    }
    return Lines(lines);
}

std::string Header4Text(const PlsResults& p) {
    std::vector<std::string> lines = KeyLines({
        {"# of Constituents", p.NumConstituents},
        {"CalFilename", p.CalFilename},
        {"VEVFilename", p.VEVFilename},
        {"PredictTraceSelected", p.TraceSelected},
    });
    std::string names;
    for (size_t i = 0; i < kPlsColumnNames.size(); ++i)
        names += std::string(i ? "\t" : "") + kPlsColumnNames[i];
    lines.push_back(names + "\n");
    // Keeps k within the table for PlsRowText, and a negative count gives no rows.
    const int rows = std::clamp(p.NumConstituents, 0, kMaxConstituents);
    for (int k = 0; k < rows; ++k) lines.push_back(PlsRowText(p, k));
    return Lines(lines);
}

CTraceHdrPage::CTraceHdrPage(const std::string& caption, PageTabStops tabStops)
    : ui::CPropertyPage(caption), edit_(new QPlainTextEdit(this)), tabStops_(std::move(tabStops)) {
    edit_->setObjectName("1172");
    edit_->setReadOnly(true);
    // A wrapped row would continue at the left edge and break the columns made by the tabs.
    edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edit_);
}

// Works in the loading direction only, as a read-only page has nothing to save. The page's
// pointers must be set by then, or BuildText returns an empty text.
void CTraceHdrPage::DoDataExchange(ui::CDataExchange* pDX) {
    if (!pDX->m_bSaveAndValidate) edit_->setPlainText(QString::fromStdString(BuildText()));
}

bool CTraceHdrPage::OnSetActive() {
    // A dialog unit is a quarter of the font's average character width.
    const int charWidth = std::max(QFontMetrics(edit_->font()).averageCharWidth(), 1);
    // Four dialog units make one character width: at 8 pixels per character, 50 units become 50 *
    // 8 / 4 = 100 pixels.
    if (tabStops_.dialogUnits > 0) edit_->setTabStopDistance(tabStops_.dialogUnits * charWidth / 4.0);
    if (!tabStops_.columns.empty()) {
        // A copy is scaled because this runs each time the page is activated; scaling the member
        // would make the stops grow with every visit.
        std::vector<int> stops = tabStops_.columns;
        ScaleTabStops(stops, charWidth);
        // Starts from the document's current option, so that setting the tabs leaves its other
        // settings, such as wrapping, alone.
        QTextOption option = edit_->document()->defaultTextOption();
        option.setTabArray(QList<qreal>(stops.begin(), stops.end()));
        edit_->document()->setDefaultTextOption(option);
    }
    return ui::CPropertyPage::OnSetActive();
}

CTraceHdr1Page::CTraceHdr1Page() : CTraceHdrPage("Header1 Parameters", kEvery50DialogUnits) {}
std::string CTraceHdr1Page::BuildText() const {
    // Both blocks are needed; if either pointer is missing the page stays empty instead of showing
    // half its lines.
    return m_Identity && m_Acquisition ? Header1Text(*m_Identity, *m_Acquisition) : std::string();
}

CTraceHdr2Page::CTraceHdr2Page() : CTraceHdrPage("Header2 Colorimetry", kEvery50DialogUnits) {}
std::string CTraceHdr2Page::BuildText() const {
    return m_Colorimetry && m_Notes ? Header2Text(*m_Colorimetry, *m_Notes) : std::string();
}

CTraceHdr3Page::CTraceHdr3Page() : CTraceHdrPage("Header3 Peak", kEvery50DialogUnits) {}
std::string CTraceHdr3Page::BuildText() const {
    return m_Peaks ? Header3Text(*m_Peaks) : std::string();
}

CTraceHdr4Page::CTraceHdr4Page() : CTraceHdrPage("Header4 Predict", kPredictColumns) {}
std::string CTraceHdr4Page::BuildText() const {
    return m_Pls ? Header4Text(*m_Pls) : std::string();
}

// The title shows the file name without its folder: trace 2 from a path ending in lamp.dat reads
// Trace 2, File:"lamp.dat". The strings behind c_str() live until the whole CrtFormat call is
// done.
CTraceHeaderSheet::CTraceHeaderSheet(int trace, const TraceHeader& header, QWidget* parent)
    : ui::CPropertySheet(
          CrtFormat("Trace %i, File:\"%s%s\"", trace, plat::SplitPath(header.name).fname.c_str(),
                    plat::SplitPath(header.name).ext.c_str()),
          parent) {
    // Every pointer is set before AddPage, so a page has its data by the time it is first loaded.
    m_Page1.m_Identity = &header.identity;
    m_Page1.m_Acquisition = &header.acquisition;
    m_Page2.m_Colorimetry = &header.colorimetry;
    m_Page2.m_Notes = &header.notes;
    m_Page3.m_Peaks = &header.peaks;
    m_Page4.m_Pls = &header.pls;
    // The casts give the list entries one common type, which the braces need in order to form a
    // list. Their order is the order of the tabs.
    for (ui::CPropertyPage* page :
         {static_cast<ui::CPropertyPage*>(&m_Page1), static_cast<ui::CPropertyPage*>(&m_Page2),
          static_cast<ui::CPropertyPage*>(&m_Page3), static_cast<ui::CPropertyPage*>(&m_Page4)})
        AddPage(page);
}
