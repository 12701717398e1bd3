/*
 * Connects the SPC file tools, the spreadsheet export and the trace header display to the view's
 * menu. A handler collects what its tool needs, namely the automation object, the trace sampling,
 * a file selector and a progress reporter, and leaves the file work to functions declared
 * elsewhere. Tools that need the object are skipped without a message when it is unavailable.
 * Selectors are passed as callbacks, so the tool decides when the file chooser opens. Tools that
 * return a text have it shown in the status bar.
 */
#include "SpcToolCommands.h"

#include "HeaderPages.h"
#include "Lumo32View.h"
#include "ProcedureRun.h"
#include "ProgressDlg.h"
#include "Resource.h"
#include "SpcFileSet.h"
#include "SpcToolDlgs.h"
#include "SpcTraceFile.h"
#include "StatusPane.h"
#include "Spreadsheet.h"
#include "TraceFile.h"
#include "TraceSampling.h"
#include "plat/NumberText.h"
#include "plat/Prompt.h"

namespace {

constexpr const char* kSpcFilter = "Spectrum (*.spc)|*.spc|All Files (*.*)|*.*||";
constexpr const char* kConvertFilter = "Tessaron SPC File (*.spc)|*.spc|\t\tAll Files (*.*)|*.*||";

// A tool's progress on the program's progress dialog.
class ProgressDialogTool : public ToolProgress {
  public:
    // Nothing is on screen until a tool calls this, so a reporter can be created before it is
    // known whether the tool will run. A second Start replaces the earlier run.
    void Start(int range, const std::string& status) override {
        run_ = std::make_unique<CProcedureRun>();
        run_->ShowProgress(status, 0, range, 1);
    }
    void Step(const std::string& text) override {
        // Tolerates calls before Start, after Finish or without a dialog; the step is then simply
        // ignored.
        CProgressDlg* dialog = run_ ? run_->Progress() : nullptr;
        if (!dialog) return;
        dialog->StepIt();
        dialog->SetStatus(text);
    }
    bool Cancelled() override {
        CProgressDlg* dialog = run_ ? run_->Progress() : nullptr;
        // Without a dialog there is no button to press, so the tool is told to carry on.
        return dialog && dialog->CheckCancelButton();
    }
    void Finish(const std::string& status) override {
        if (!run_) return;
        if (CProgressDlg* dialog = run_->Progress()) dialog->SetStatus(status);
        // Ends the run after the last status is set. A reporter destroyed without Finish releases
        // the run as well.
        run_.reset();
    }

  private:
    // Null except between Start and Finish.
    std::unique_ptr<CProcedureRun> run_;
};

// A tool that wrote something says what and where once its dialogs have closed.
void Said(const std::string& text) {
    // An empty text means there is nothing to announce and leaves the status bar as it is.
    if (!text.empty()) SayInStatusBar(text);
}

// Gives null both when the view has no object and when the object is not available, so callers
// need one test.
CTDatrixDispatch* Object(CLumo32View& view) {
    CTDatrixDispatch* datrix = view.Datrix();
    return datrix && datrix->Available() ? datrix : nullptr;
}

SelectSpcFiles Selector(CLumo32View& view, const char* tool) {
    // Keeps a reference to the view and the bare `tool` pointer, so both must last until the
    // selector is called; the callers pass string literals.
    return [&view, tool] { return SelectSpcToolFiles(view, kSpcFilter, tool); };
}

// Interpolation writes each file's resampled version over the file itself: the user says so first.
SelectSpcFiles ReplacingSelector(CLumo32View& view) {
    return [&view]() -> std::optional<std::vector<std::string>> {
        // Declining the replacement returns the same empty result as cancelling the chooser, so
        // the tool sees a single kind of refusal.
        auto paths = SelectSpcToolFiles(view, kSpcFilter, "Interpolate SPC Files");
        if (!paths) return std::nullopt;
        const std::string text = plat::CrtFormat(
            "Each of the %zu chosen files will be replaced by its spectra resampled onto the axis of trace 0.\r\n"
            "Replace the files?",
            paths->size());
        if (plat::MessageBox(text, "Interpolate SPC Files", plat::MB_YESNO | plat::MB_ICONQUESTION) != plat::IDYES)
            return std::nullopt;
        return paths;
    };
}

void OnConvertSpcToAscii(CLumo32View& view) {
    CTDatrixDispatch* datrix = Object(view);
    // Tested before the chooser opens, so nobody picks files for a conversion that can't run.
    if (!datrix) return;
    const auto paths = SelectSpcToolFiles(view, kConvertFilter, "Convert SPC Files to ASCII");
    if (!paths) return;
    ConvertSpcFilesToAscii(*datrix, *paths);
}

void OnAverageNumberedFiles(CLumo32View& view) {
    CTDatrixDispatch* datrix = Object(view);
    if (!datrix) return;
    CAverageSpcDlg dlg(&view);
    if (dlg.DoModal() != plat::IDOK) return;
    ProgressDialogTool progress;
    // The sampling is taken after the dialog has closed and therefore reflects the view's settings
    // at the moment the averaging starts.
    Said(AverageNumberedFiles(*datrix, view.MakeTraceSampling(), dlg.Settings(), &progress));
}

void OnCreateSpreadsheet(CLumo32View& view) {
    CSpreadsheetDlg dlg(&view);
    if (dlg.DoModal() != plat::IDOK) return;
    // Without the object only the SPC format has nothing to read; the text formats still work.
    CTDatrixDispatch fallback;
    // Taken directly rather than through Object, because here a missing object must not stop the
    // command.
    CTDatrixDispatch* datrix = view.Datrix();
    ProgressDialogTool progress;
    Said(CreateSpreadsheet(datrix ? *datrix : fallback, dlg.Settings(), progress));
}

// Trace 0 is the live trace: its header tells what the view's devices run with now, as saving it would
// record, rather than the empty header nothing acquired ever filled.
void TakeLiveAcquisition(const CLumo32View& view, TraceHeader& header) {
    const TraceSampling sampling = view.MakeTraceSampling();
    if (sampling.devices.empty()) return;
    TraceHeader live;
    // Builds the section text and parses it back as a "dat" header, so the fields pass through the
    // same parser as header text. Just identity and acquisition are copied; the header's other
    // parts stay as they were.
    ParseTraceHeader(live, SamplingSectionText(sampling, "", ""), "dat");
    header.identity = live.identity;
    header.acquisition = live.acquisition;
}

void OnTraceHeaderDisplay(CLumo32View& view, int trace) {
    // The index may come from a click in the trace list, so it is checked before it selects a
    // header.
    if (trace < 0 || trace >= kMaxTraces) return;
    TraceHeader& header = view.EditHeader(trace);
    // The live values are written into the view's header itself, before the sheet opens on it, and
    // remain there however the sheet is closed.
    if (trace == 0 && view.ViewDeviceCount() > 0) TakeLiveAcquisition(view, header);
    CTraceHeaderSheet sheet(trace, header, &view);
    sheet.DoModal();
}

}  // namespace

std::optional<std::vector<std::string>> SelectSpcToolFiles(CLumo32View& view, const char* filter,
                                                           const char* tool) {
    plat::TraceOpenRequest request;
    request.files.title = "Select Files";
    request.files.defaultExt = "spc";
    request.files.fileName = "*.spc";
    request.files.filter = filter;
    request.files.initialDir = view.LastTraceFolder();
    request.files.flags = plat::OFN_OVERWRITEPROMPT | plat::OFN_HIDEREADONLY | plat::OFN_ENABLETEMPLATE |
                          plat::OFN_ALLOWMULTISELECT | plat::OFN_EXPLORER | plat::OFN_NODEREFERENCELINKS;
    // At least 1, even for a view that has no traces yet.
    request.destinationLimit = std::max(view.TraceCount(), 1);
    const std::optional<plat::TraceOpenResult> chosen = plat::Prompts().ChooseTraceFiles(request);
    if (!chosen || chosen->paths.empty()) {
        // Backed out of, the chooser leaves the tool's pick without a word of its own.
        SayInStatusBar(std::string(tool) + " cancelled: no file was chosen.");
        return std::nullopt;
    }
    // The tools take the files after the first in selection order, then the first.
    std::vector<std::string> paths(chosen->paths.begin() + 1, chosen->paths.end());
    // A selection of a, b, c comes back as b, c, a, and a single file comes back alone. The check
    // for an empty selection above is what makes begin() + 1 and front() valid.
    paths.push_back(chosen->paths.front());
    return paths;
}

// The callbacks capture the view by reference, so it must outlive them.
void AddSpcToolCommands(CLumo32View& view) {
    view.OnCommand(ID_CHECK_SPC_FILE, [&view] {
        if (CTDatrixDispatch* datrix = Object(view)) CheckSpcFile(*datrix);
    });
    view.OnCommand(ID_CONVERT_SPC_TO_ASCII, [&view] { OnConvertSpcToAscii(view); });
    view.OnCommand(ID_AVERAGE_SPC_FILES, [&view] {
        // Lives in the callback for the length of the tool's run, so its dialog can't outlast the
        // command.
        ProgressDialogTool progress;
        if (CTDatrixDispatch* datrix = Object(view))
            Said(AverageSpcFiles(*datrix, view.MakeTraceSampling(), Selector(view, "Average SPC Files"),
                                 &progress));
    });
    view.OnCommand(ID_AVERAGE_NUMBERED_FILES, [&view] { OnAverageNumberedFiles(view); });
    view.OnCommand(ID_SAVE_SPC_TIMESTAMPS, [&view] {
        ProgressDialogTool progress;
        if (CTDatrixDispatch* datrix = Object(view))
            Said(SaveSpcTimestamps(*datrix, std::string(), Selector(view, "Save SPC Timestamps"), &progress));
    });
    // Uses trace 0's axis as the target and the selector that asks before files are replaced.
    // Unlike the averaging tools, its outcome is not passed on to Said.
    view.OnCommand(ID_INTERPOLATE_SPC_FILES, [&view] {
        ProgressDialogTool progress;
        if (CTDatrixDispatch* datrix = Object(view))
            InterpolateSpcFiles(*datrix, view.MakeTraceSampling(), view.GetTraceX(0), view.PointsPerTrace(),
                                ReplacingSelector(view), &progress);
    });
    view.OnCommand(ID_CONVERT_BINARY_TO_SPCS, [&view] {
        ProgressDialogTool progress;
        if (CTDatrixDispatch* datrix = Object(view))
            ConvertBinaryToSpcs(*datrix, view.MakeTraceSampling(), &progress);
    });
    view.OnCommand(ID_CREATE_SPREADSHEET, [&view] { OnCreateSpreadsheet(view); });
    // Fixed to the live trace, whereas the entries below look up the clicked trace each time they
    // run.
    view.OnCommand(ID_TRACE_HEADER_DISPLAY, [&view] { OnTraceHeaderDisplay(view, 0); });
    // The trace list's entries show the header of the trace chosen in the list.
    for (plat::UINT id : {ID_SHOW_RETRIEVED_TRACE, ID_ADD_TRACE_TO_PLS})
        view.OnCommand(id, [&view] { OnTraceHeaderDisplay(view, view.ClickedSubset()); });
}
