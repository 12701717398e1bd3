/*
 * Predicts constituent values from a trace through outside COM components and shows them in a
 * table on the chart. CreateComponents obtains the three objects once; PredictPls hands the
 * trace's SPC image and the VEV file's path to the prediction object, which answers through the
 * shared recordset, and copies the records into m_Results. OnPlsPredict takes the user's choices
 * and may run one prediction, while OnViewUpdate predicts again on each update as long as
 * TableShown() is set. PredictPls lets component errors through as exceptions, so its callers here
 * catch them. ShowPlsTable lays the table out and FillPlsTable writes its values.
 */
#include "PlsPredict.h"

#include <algorithm>
#include <vector>

#include "AppSettings.h"
#include "IniReaders.h"
#include "PlsExperimentDlg.h"
#include "PlsPredictDlg.h"
#include "PlsRecordset.h"
#include "ViewAnalysis.h"
#include "chart/ChartProperties.h"
#include "plat/Module.h"
#include "plat/NumberText.h"
#include "plat/Profile.h"
#include "plat/Prompt.h"

using namespace plat;

namespace {

// A component's class, the library that serves it and the name the message gives the class.
struct Component {
    // Looked up in the registry by CLSIDFromProgID, which takes wide text; the two narrow names
    // below serve only the message.
    const char16_t* progId;
    const char* library;
    const char* className;
};
const Component kPredictComponent{u"RIDavuzar.PLSPredict", "PlsPredict", "RIDavuzar.PLSPredict"};
const Component kAutomationComponent{u"RIDavuzar.RIDavuzarAutomation", "PlsPredict",
                                     "RIDavuzar.RIDavuzarAutomation"};
const Component kRecordsetComponent{u"ADODB.Recordset", "msado15.dll", "ADODB.Recordset"};

// The library's real file, and what to do here to have it registered again.
std::string MissingMessage(const Component& c) {
    return "Library " + LibraryFile(c.library) + " could not be accessed - " + c.className +
           " unavailable. Reinstall Lumo32: it registers the library when it starts.";
}

// The components' members are called by dispatch number, not by name, so these must agree with the
// installed type library.
constexpr DISPID kAutomationMode = 0x68030000, kPredict = 0x60030011;
// The same field that ReadRecord stores as Error.
constexpr int kErrorField = 16;
// A model's path as the VEV file holds it.
constexpr size_t kVevValueChars = 260;
// Records past this are not read: the results hold ten constituents.
constexpr long kMaxRecords = kMaxConstituents;
constexpr const char* kHint = " \n * Hint:Verify Graph Units Match Scale used for Calibration Samples";

constexpr int kPlsTable = 2;
const char* const kPlsColumns[] = {"Constituent", "PredValue", "Residual", "Match"};

// Running object of the class, else a new one; null when neither.
IDispatch* CreateByProgId(const Component& c) {
    // The caller owns the reference returned; CPlsPrediction releases it in its destructor.
    CLSID clsid;
    IDispatch* d = nullptr;
    if (SUCCEEDED(CLSIDFromProgID(c.progId, &clsid))) {
        IUnknown* running = nullptr;
        if (SUCCEEDED(GetActiveObject(clsid, nullptr, &running)) && running) {
            // QueryInterface adds a reference of its own, so the one from GetActiveObject is
            // released whether or not it succeeds. If it fails, d stays null and a new object is
            // tried.
            running->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d));
            running->Release();
        }
        if (!d)
            CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&d));
    }
    // Reached for an unregistered class as well as for one that cannot be started.
    if (!d) MessageBox(MissingMessage(c), "", MB_OK);
    return d;
}

// The current record into slot k of the results, by the component's field layout.
void ReadRecord(RecordsetReader& rs, PlsResults& p, int k) {
    // k is not checked here; PredictPls keeps it below kMaxRecords, the size of the result arrays.
    // Fields 17 and 18 are not read.
    const size_t s = static_cast<size_t>(k);
    p.SampleFile[s] = rs.Text(0);
    p.Calibration[s] = rs.Text(1);
    p.Match[s] = rs.Text(2);
    p.Constituent[s] = rs.Text(3);
    p.PredValue[s] = rs.Double(4);
    p.ActualValue[s] = rs.Double(5);
    p.PercentDiff[s] = rs.Double(6);
    p.M_Distance[s] = rs.Double(7);
    p.LimitTests[s] = rs.Text(8);
    p.ScoresTest[s] = rs.Text(9);
    p.ResidualTest[s] = rs.Text(10);
    p.M_DistTest[s] = rs.Text(11);
    p.ConcTest[s] = rs.Text(12);
    p.Residual[s] = rs.Double(13);
    p.F_Ratio[s] = rs.Double(14);
    p.F_Test[s] = rs.Double(15);
    p.Error[s] = rs.Text(16);
    p.SampleOrder[s] = rs.Int(19);
    p.CalibrationOrder[s] = rs.Int(20);
    p.ConstituentOrder[s] = rs.Int(21);
}

void ShowReport(CViewAnalysis& analysis, const std::string& text) {
    CPlsReportDlg dialog(text);
    analysis.RunDialog(dialog);
}

}  // namespace

CPlsPrediction::CPlsPrediction(CViewAnalysis& analysis) : m_Analysis(analysis) {}

CPlsPrediction::~CPlsPrediction() {
    // A component that could not be created is still null here.
    for (IDispatch* d : {m_Predict, m_Automation, m_Recordset})
        if (d) d->Release();
}

// The stored calibration name is taken first, so the model named in the VEV file is only a
// fallback in the other overload. Without program settings no component is created.
void CPlsPrediction::CreateComponents() {
    // The calibration file chosen before, as the view's configuration keeps it.
    if (m_Results.CalFilename.empty()) m_Results.CalFilename = m_Analysis.m_View.StoredPredictCalFilename();
    const AppSettings* settings = m_Analysis.m_View.ProgramSettings();
    if (settings) CreateComponents(settings->PredictConfig);
}

void CPlsPrediction::CreateComponents(const std::string& predictConfig) {
    // One attempt per object: a missing component is reported once and not looked for again. An
    // empty path does not use up the attempt, so a later call with a path still works.
    if (m_ComponentsTried || predictConfig.empty()) return;
    m_ComponentsTried = true;
    m_Results.VEVFilename = predictConfig;
    // With no name of its own the view starts from the model the VEV file names.
    if (m_Results.CalFilename.empty()) {
        // Holds 259 characters and the terminator; a longer value is cut off.
        char cal[kVevValueChars] = {};
        GetPrivateProfileString("Settings", "CalFile", "", cal, static_cast<DWORD>(sizeof cal),
                                predictConfig.c_str());
        m_Results.CalFilename = cal;
    }
    m_Predict = CreateByProgId(kPredictComponent);
    m_Automation = CreateByProgId(kAutomationComponent);
    m_Recordset = CreateByProgId(kRecordsetComponent);
}

namespace {

// The model's name into the VEV file, the user's: the key lands by the writer's rule (a link written
// through, a file he protected kept); whether it did.
bool WriteVevCalFile(const std::string& vev, const std::string& cal) {
    return !lumo32ini::EditConfigFile(vev, "PLS Predict", [&] {
        return WritePrivateProfileString("Settings", "CalFile", cal.c_str(), vev.c_str()) != 0;
    });
}

}  // namespace

// Needs all three objects and a trace that yields an SPC image. Each return of 0 leaves m_Results
// as it was.
int CPlsPrediction::PredictPls(int trace, bool interactive) {
    if (!m_Predict || !m_Automation || !m_Recordset) return 0;
    const std::vector<uint8_t> image = m_Analysis.m_View.TraceSpcImage(trace);
    if (image.empty()) return 0;
    VARIANT two;
    two.vt = VT_I2;
    two.iVal = 2;
    AutomationCall(m_Automation, kAutomationMode, DISPATCH_PROPERTYPUT, {two}, nullptr);

    AutomationValue blob, path;
    blob.v.vt = VT_ARRAY | VT_UI1;
    // A one-dimensional byte array with lower bound 0, the size of the image.
    blob.v.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(image.size()));
    void* data = nullptr;
    if (!blob.v.parray || FAILED(SafeArrayAccessData(blob.v.parray, &data))) return 0;
    std::copy(image.begin(), image.end(), static_cast<uint8_t*>(data));
    // The data pointer is valid, and the array locked, only until this call, so it comes after the
    // copy and before the array is passed on.
    SafeArrayUnaccessData(blob.v.parray);
    path.v.vt = VT_BSTR;
    path.v.bstrVal = AnsiToBstr(m_Results.VEVFilename);
    // A local copy is passed by reference, so m_Recordset keeps its own pointer whatever the
    // component writes there.
    IDispatch* target = m_Recordset;
    BSTR report = nullptr;
    VARIANT rsArg, reportArg;
    rsArg.vt = VT_BYREF | VT_DISPATCH;
    rsArg.ppdispVal = &target;
    reportArg.vt = VT_BYREF | VT_BSTR;
    reportArg.pbstrVal = &report;
    try {
        AutomationCall(m_Predict, kPredict, DISPATCH_METHOD, {blob.v, path.v, rsArg, reportArg}, nullptr);
    } catch (...) {
        // The report text may already be allocated when the call fails; it is freed before the
        // error goes on to the caller.
        SysFreeString(report);
        throw;
    }
    const std::string reportText = BstrToAnsi(report);
    SysFreeString(report);
    // Shown before the recordset is looked at, so the user sees the report even when no record
    // follows.
    if (interactive) ShowReport(m_Analysis, reportText);

    RecordsetReader rs(m_Recordset);
    rs.MoveFirst();
    // Either end reached right after MoveFirst means there is no record to read; the previous
    // results stay.
    if (rs.Bof() || rs.Eof()) return 0;
    // Taken from the first record only.
    const std::string errorText = rs.Text(kErrorField);
    if (interactive) {
        if (!errorText.empty()) {
            MessageBox(errorText + kHint, "", MB_OK | MB_ICONWARNING);
        } else {
            m_Analysis.ShowPlsGrid(m_Recordset);
            // The grid was given this same recordset, so the position is set back to the first
            // record for the loop below.
            rs.MoveFirst();
        }
    }
    // A count the recordset does not know (-1) is found by walking to the end.
    long count = rs.RecordCount();
    const bool walk = count < 0;
    // The upper limit for the loop: a count of 3 stays 3, 25 becomes 10, and an unknown count
    // becomes 10 with Eof() ending the loop sooner.
    count = walk ? kMaxRecords : std::clamp<long>(count, 0, kMaxRecords);
    // Read into a copy, so an error halfway through leaves m_Results whole. The copy also carries
    // over the file names, the selected trace and the table flag.
    PlsResults results = m_Results;
    int k = 0;
    for (; k < count && !rs.Eof(); ++k) {
        ReadRecord(rs, results, k);
        rs.MoveNext();
    }
    // Slots from k on may still hold values of an earlier prediction; readers must stop at this
    // number.
    results.NumConstituents = k;
    m_Results = results;
    return 1;
}

// For callers that must go on after a failure. Only exceptions derived from std::exception are
// turned into a message.
int CPlsPrediction::PredictPlsGuarded(int trace, bool interactive) {
    try {
        return PredictPls(trace, interactive);
    } catch (const std::exception& e) {
        MessageBox(e.what(), "", MB_OK | MB_ICONWARNING);
        return 0;
    }
}

// Sets up the size, look and heading row, or hides the table; the values come from FillPlsTable.
void CPlsPrediction::ShowPlsTable() {
    ChartHandle c = m_Analysis.m_View.AnalysisChart();
    if (!c) return;
    ChartSetInt(c, chartprop::TableSelector, kPlsTable);
    if (TableShown()) {
        // One row more for the headings: three constituents need four rows.
        ChartSetInt(c, chartprop::TableRows, m_Results.NumConstituents + 1);
        ChartSetInt(c, chartprop::TableColumns, 4);
        ChartSetInt(c, chartprop::TableTextSize, m_Analysis.m_TableTextSize);
        const int widths[4] = {14, 12, 12, 12};
        ChartSetArray(c, chartprop::TableWidths, widths, 4);
        for (int col = 0; col < 4; ++col) ChartSetCell(c, chartprop::TableCells, 0, col, kPlsColumns[col]);
        ChartSetInt(c, chartprop::TableShown, 1);
        ChartSetInt(c, chartprop::TablePosition, 0);
        ChartSetInt(c, chartprop::TableColour, m_Analysis.m_AnnotationColour);
        ChartSetInt(c, chartprop::TablePrintStyle, ChartGetInt(c, chartprop::PrintStyle));
        ChartSetInt(c, chartprop::TableBorder, 3);
    } else {
        ChartSetInt(c, chartprop::TableShown, 0);
    }
    // Lets FillPlsTable skip the layout while the number of constituents stays the same.
    m_LastFilled = m_Results.NumConstituents;
    m_Analysis.m_View.Redraw();
}

void CPlsPrediction::FillPlsTable() {
    ChartHandle c = m_Analysis.m_View.AnalysisChart();
    if (!c) return;
    const PlsResults& p = m_Results;
    ChartSetInt(c, chartprop::TableSelector, kPlsTable);
    // The flag that TableShown() returns.
    if (!m_Results.reserved1) {
        ChartSetInt(c, chartprop::TableShown, 0);
    } else {
        // The chart's own row count is checked too, as the layout may have been changed there
        // while the number of constituents stayed the same.
        if (p.NumConstituents != m_LastFilled ||
            ChartGetInt(c, chartprop::TableRows) != p.NumConstituents + 1)
            ShowPlsTable();
        // ShowPlsTable ends with a redraw of the view, so the table is selected again before its
        // cells are written.
        ChartSetInt(c, chartprop::TableSelector, kPlsTable);
        const bool saturated = m_Analysis.m_View.SpectrumSaturated();
        for (int k = 0; k < p.NumConstituents; ++k) {
            const size_t s = static_cast<size_t>(k);
            std::string cells[4];
            if (saturated) {
                // Blanks overwrite the values of the last scan. Saturation is tested first, so it
                // hides an error row as well.
                std::fill(std::begin(cells), std::end(cells), std::string(12, ' '));
            } else if (p.Match[s] != "Error") {
                cells[0] = CrtFormat("%-14s", p.Constituent[s].c_str());
                // Six significant digits: 12.3456789 is formatted as 12.3457.
                cells[1] = plat::ShownFormat("%-6.6g", p.PredValue[s]);
                cells[2] = plat::ShownFormat("%-.5e", p.Residual[s]);
                cells[3] = CrtFormat("%-12s", p.Match[s].c_str());
            } else {
                cells[0] = CrtFormat("%-14s", "ERROR");
                cells[1] = CrtFormat("%-12s", "Check");
                cells[2] = CrtFormat("%-12s", "Graph");
                cells[3] = CrtFormat("%-12s", "Scale/Units");
            }
            // Row 0 holds the headings, so constituent k goes to row k + 1.
            for (int col = 0; col < 4; ++col)
                ChartSetCell(c, chartprop::TableCells, k + 1, col, cells[col].c_str());
        }
    }
    m_Analysis.m_View.Redraw();
}

void CPlsPrediction::OnPlsPredict() {
    CPlsPredictDlg dialog;
    ChartHandle c = m_Analysis.m_View.AnalysisChart();
    // The last index, not the count: four traces give 3. With no traces it is -1, which the dialog
    // raises to 0.
    dialog.m_LastTrace = (c ? ChartGetInt(c, chartprop::Subsets) : m_Analysis.m_View.TraceCount()) - 1;
    dialog.m_CalFilename = m_Results.CalFilename;
    dialog.m_ShowTable = TableShown();
    dialog.m_Trace = m_Results.TraceSelected;
    // Cancel changes nothing, as all choices are still in the dialog.
    if (m_Analysis.RunDialog(dialog) != IDOK) return;
    m_Results.CalFilename = dialog.m_CalFilename;
    TableShown() = dialog.m_ShowTable;
    m_Results.TraceSelected = dialog.m_Trace;
    m_SectionWanted = true;
    if (!m_Results.CalFilename.empty()) m_Analysis.m_View.StorePredictCalFilename(m_Results.CalFilename);
    // An empty box names no model: the VEV file keeps the one it names.
    if (!m_Results.CalFilename.empty() && !WriteVevCalFile(m_Results.VEVFilename, m_Results.CalFilename)) {
        MessageBox("Error writing to VEV file " + m_Results.VEVFilename, "", MB_OK);
        // The table is turned off when the model could not be stored, and the single prediction is
        // skipped with it.
        TableShown() = 0;
    } else if (TableShown() && m_Analysis.m_PeakTableRows > 0) {
        MessageBox("Peak Display Table and Predict Table Cannot Co-Exist", "", MB_OK);
        TableShown() = 0;
    } else {
        // Set before the table is drawn; the assignment after the branches repeats it for the two
        // that clear the flag.
        m_Analysis.m_PlsTableShown = TableShown();
        ShowPlsTable();
        if (dialog.m_SinglePredict) PredictPlsGuarded(m_Results.TraceSelected, true);
    }
    m_Analysis.m_PlsTableShown = TableShown();
    if (dialog.m_BuildCsv) SetupExperiment();
}

// Works on a copy of the kept experiment, so the rows added for the current traces are dropped as
// well when the dialog is discarded.
void CPlsPrediction::SetupExperiment() {
    CPlsExperimentDlg dialog;
    dialog.m_Experiment = m_Experiment;
    std::vector<std::string> files;
    for (int t = 0; t < m_Analysis.m_View.TraceCount(); ++t)
        files.push_back(m_Analysis.m_View.TraceFileName(t));
    dialog.m_Experiment.AddSpcFiles(files);
    // The number is used to index a fixed array, so it is held within its size.
    const int known = std::clamp(m_Results.NumConstituents, 0, kMaxConstituents);
    for (int k = 0; k < known; ++k)
        dialog.m_OfferedConstituents.push_back(m_Results.Constituent[static_cast<size_t>(k)]);
    dialog.m_RunDialog = [this](ui::CDialog& d) { return m_Analysis.RunDialog(d); };
    if (m_Analysis.RunDialog(dialog) == IDOK) m_Experiment = dialog.m_Experiment;
}

void CPlsPrediction::OnViewUpdate() {
    if (!TableShown()) return;
    try {
        // A result of 0 is not an error here: FillPlsTable then shows the last values read.
        PredictPls(m_Results.TraceSelected, false);
    } catch (const std::exception& e) {
        // Told once: online prediction stops rather than raise the same message on every scan.
        TableShown() = 0;
        // Both flags are cleared before the message, so an update that arrives while it is open
        // returns at the top.
        m_Analysis.m_PlsTableShown = 0;
        MessageBox(e.what(), "", MB_OK | MB_ICONWARNING);
    }
    // After an error the flag is 0, and this call hides the table.
    FillPlsTable();
}
