/*
 * Lets the user pick a run of traces in the view and show, hide, delete, duplicate or save them.
 * The selection lives in m_StartTrace, m_NumberOfTraces and m_SelectAll, with traceCount_ as a
 * copy of the view's count that ShowRanges refreshes. Typing or spinning updates the selection at
 * once, then the spin ranges, the Predict Header box and the preview. A command button first reads
 * and checks the widgets with UpdateData(true) and does nothing if that fails, then calls the
 * view.
 */
#include "TraceDisplayDlg.h"

#include <strings.h>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>
#include <cctype>

#include "GraphFile.h"
#include "Lumo32View.h"
#include "TracePreview.h"
#include "TraceFileNames.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"

namespace {

using ui::Named;

// What the save dialog needs for one file format; the extension is without its dot and also
// completes a name typed without one.
struct SaveFormat {
    const char* filter;
    const char* extension;
    const char* title;
};
// Indexed by m_FileFormat, so the rows must stay in the order of the radio buttons in
// DoDataExchange: ASCII, SPC, Binary.
const SaveFormat kFormats[] = {
    {"Trace (*.dat)|*.dat|All Files (*.*)|*.*||", "dat", "Save ASCII Trace(s)"},
    {"SPC (*.spc)|*.spc|All Files (*.*)|*.*||", "spc", "Save Trace(s) as SPC"},
    {"Graph (*.g0*)|*.g0*|Graph (*.g1*)|*.g1*|Graph (*.g2*)|*.g2*|Graph (*.g3*)|*.g3*|Graph (*.g4*)|*.g4*|"
     "Graph (*.g5*)|*.g5*|Graph (*.g6*)|*.g6*|Graph (*.g7*)|*.g7*|Graph (*.g8*)|*.g8*|Graph (*.g9*)|*.g9*|"
     "All Files (*.*)|*.*||",
     "g0*", "Save Binary Trace(s) with Graph"},
};
// Index of the binary row, and the highest valid format number.
constexpr int kBinary = 2;

constexpr plat::UINT kSaveFlags = 0x2 | 0x800;  // overwrite prompt, existing folder

}  // namespace

// The dialog keeps the view pointer without owning it, so the view must outlive the dialog. The
// radio buttons share the dialog as parent and so exclude one another.
CTraceDisplayDlg::CTraceDisplayDlg(CLumo32View* view, QWidget* parent)
    : ui::CDialog(parent),
      m_StartEdit(Named(new QLineEdit(this), "1005")),
      m_NumberEdit(Named(new QLineEdit(this), "1003")),
      m_DestinationEdit(Named(new QLineEdit(this), "1002")),
      m_SelectAllCheck(Named(new QCheckBox("Select all traces", this), "1012")),
      m_PredictCheck(Named(new QCheckBox("Predict Header", this), "1126")),
      m_PreviewCheck(Named(new QCheckBox("Show Preview", this), "1008")),
      m_StartSpin(Named(new QSpinBox(this), "1006")),
      m_NumberSpin(Named(new QSpinBox(this), "1004")),
      m_DestinationSpin(Named(new QSpinBox(this), "1001")),
      m_Ascii(Named(new QRadioButton("ASCII", this), "1055")),
      m_Spc(Named(new QRadioButton("SPC", this), "1056")),
      m_Binary(Named(new QRadioButton("Binary", this), "198")),
      view_(view),
      instrument_(Named(new QCheckBox("Instrument Settings Header", this), "1122")),
      peak_(Named(new QCheckBox("Peak Detection Header", this), "1123")),
      colorimetry_(Named(new QCheckBox("Colorimetry Header", this), "1124")),
      comment_(Named(new QLineEdit(this), "1125")) {
    setWindowTitle("Trace Display");
    auto* grid = new QGridLayout(this);
    int row = 0;
    grid->addWidget(new QLabel("Start Trace", this), row, 0);
    grid->addWidget(m_StartEdit, row, 1);
    grid->addWidget(m_StartSpin, row++, 2);
    grid->addWidget(new QLabel("Number of traces", this), row, 0);
    grid->addWidget(m_NumberEdit, row, 1);
    grid->addWidget(m_NumberSpin, row++, 2);
    grid->addWidget(new QLabel("Destination Trace", this), row, 0);
    grid->addWidget(m_DestinationEdit, row, 1);
    grid->addWidget(m_DestinationSpin, row++, 2);
    grid->addWidget(m_SelectAllCheck, row++, 0, 1, 2);
    grid->addWidget(m_Ascii, row, 0);
    grid->addWidget(m_Spc, row, 1);
    grid->addWidget(m_Binary, row++, 2);
    for (QCheckBox* box : {instrument_, peak_, colorimetry_, m_PredictCheck})
        grid->addWidget(box, row++, 0, 1, 2);
    grid->addWidget(comment_, row++, 0, 1, 3);
    grid->addWidget(m_PreviewCheck, row++, 0, 1, 3);
    auto* preview = Named(new QWidget(this), "1010");
    preview->setMinimumSize(320, 180);
    grid->addWidget(preview, row++, 0, 1, 3);
    m_Preview = std::make_unique<CTracePreview>(preview);
    const std::pair<const char*, const char*> buttons[] = {{"1011", "Show"},    {"1019", "Hide"},
                                                           {"1013", "Delete"},  {"1014", "Duplicate"},
                                                           {"1015", "Save..."}, {"2", "Close Dialog"}};
    int column = 0;
    for (const auto& [id, text] : buttons) {
        auto* button = Named(new QPushButton(text, this), id);
        // Fills three buttons to a row: "Save..." has index 4 and lands in the second button row,
        // middle column.
        grid->addWidget(button, row + column / 3, column % 3);
        ++column;
    }
    // The buttons are looked up by the object names given in the table above, so an id changed
    // there must be changed here too.
    connect(findChild<QPushButton*>("1011"), &QPushButton::clicked, this, [this] { OnShow(); });
    connect(findChild<QPushButton*>("1019"), &QPushButton::clicked, this, [this] { OnHide(); });
    connect(findChild<QPushButton*>("1013"), &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(findChild<QPushButton*>("1014"), &QPushButton::clicked, this, [this] { OnDuplicate(); });
    connect(findChild<QPushButton*>("1015"), &QPushButton::clicked, this, [this] { OnSave(); });
    connect(findChild<QPushButton*>("2"), &QPushButton::clicked, this, [this] { OnCancel(); });
    // textEdited fires for typing but not for setText, so the handlers can write to the edits
    // without calling themselves again.
    connect(m_StartEdit, &QLineEdit::textEdited, this, [this] { OnChangeStart(); });
    connect(m_NumberEdit, &QLineEdit::textEdited, this, [this] { OnChangeNumber(); });
    // clicked is not emitted by setChecked; code that changes the box has to call OnSelectAll
    // itself, as OnDelete does.
    connect(m_SelectAllCheck, &QCheckBox::clicked, this, [this] { OnSelectAll(); });
    connect(m_PreviewCheck, &QCheckBox::clicked, this, [this] { OnShowPreview(); });
    // A spin button writes its edit and counts as typing there.
    connect(m_StartSpin, qOverload<int>(&QSpinBox::valueChanged), this, [this](int v) {
        m_StartEdit->setText(QString::number(v));
        OnChangeStart();
    });
    connect(m_NumberSpin, qOverload<int>(&QSpinBox::valueChanged), this, [this](int v) {
        m_NumberEdit->setText(QString::number(v));
        OnChangeNumber();
    });
    connect(m_DestinationSpin, qOverload<int>(&QSpinBox::valueChanged), this,
            [this](int v) { m_DestinationEdit->setText(QString::number(v)); });
}

// Defined here, where TracePreview.h is included, because destroying m_Preview needs the complete
// type.
CTraceDisplayDlg::~CTraceDisplayDlg() = default;

void CTraceDisplayDlg::DoDataExchange(ui::CDataExchange* pDX) {
    // The traces named must exist: a start or count the view does not hold is refused with its range.
    const int count = std::max(traceCount_, 1);
    ui::DDX_Text(pDX, m_StartEdit, m_StartTrace);
    // Traces count from 0, so 10 traces allow a start of 0 to 9. With no traces, count is 1 and
    // the range is 0 to 0 instead of ending below its start.
    ui::DDV_MinMaxInt(pDX, m_StartTrace, 0, count - 1);
    ui::DDX_Text(pDX, m_NumberEdit, m_NumberOfTraces);
    // Uses the start just read, so the start must be exchanged first. With 10 traces and a start
    // of 3, the count may be 1 to 7.
    ui::DDV_MinMaxInt(pDX, m_NumberOfTraces, 1, std::max(count - m_StartTrace, 1));
    ui::DDX_Check(pDX, m_SelectAllCheck, m_SelectAll);
    ui::DDX_Text(pDX, m_DestinationEdit, m_DestinationTrace);
    // The upper limit is one past the last trace: with 10 traces, numbered 0 to 9, destination 10
    // is allowed. Trace 0 is refused as a destination.
    ui::DDV_MinMaxInt(pDX, m_DestinationTrace, 1, count);
    // Gives 0 for ASCII, 1 for SPC and 2 for Binary, the numbers that OnSave uses.
    ui::DDX_Radio(pDX, {m_Ascii, m_Spc, m_Binary}, m_FileFormat);
    ui::DDX_Check(pDX, peak_, m_PeakHeader);
    ui::DDX_Check(pDX, instrument_, m_InstrumentHeader);
    ui::DDX_Check(pDX, colorimetry_, m_ColorimetryHeader);
    ui::DDX_Text(pDX, comment_, m_Comment);
    ui::DDX_Check(pDX, m_PredictCheck, m_PredictHeader);
    ui::DDX_Check(pDX, m_PreviewCheck, m_ShowPreview);
}

// ShowRanges comes first because it reads the trace count and sets the selection that the later
// steps work from.
bool CTraceDisplayDlg::OnInitDialog() {
    ShowRanges();
    ui::CDialog::OnInitDialog();
    m_Spc->setEnabled(view_->Datrix() != nullptr);
    UpdatePredictHeader();
    RedrawPreview();
    return true;
}

void CTraceDisplayDlg::SetSpinRanges() {
    // Without the blockers, setRange and setValue would emit valueChanged, whose handlers rewrite
    // the edits and come back here through OnChangeStart or OnChangeNumber.
    const QSignalBlocker start(m_StartSpin), number(m_NumberSpin), destination(m_DestinationSpin);
    m_StartSpin->setRange(0, std::max(traceCount_ - 1, 0));
    m_StartSpin->setValue(m_StartTrace);
    // The largest count depends on the start: 10 traces with a start of 7 leave 1 to 3.
    m_NumberSpin->setRange(1, std::max(traceCount_ - m_StartTrace, 1));
    m_NumberSpin->setValue(m_NumberOfTraces);
    m_DestinationSpin->setRange(1, std::max(traceCount_, 1));
    m_DestinationSpin->setValue(m_DestinationTrace);
}

// Trace 0 alone may always have a predict header. For another selection the box is cleared and
// disabled if the view restricts it, and left as it is otherwise.
void CTraceDisplayDlg::UpdatePredictHeader() {
    if (m_StartTrace == 0 && m_NumberOfTraces == 1) {
        m_PredictCheck->setEnabled(true);
    } else if (view_->PredictHeaderRestricted() == 1) {
        m_PredictCheck->setChecked(false);
        m_PredictCheck->setEnabled(false);
        // Cleared along with the box, so that the member does not keep the old choice until the
        // next exchange.
        m_PredictHeader = 0;
    }
}

// Asks the box itself rather than m_ShowPreview. With all traces selected, the range is taken from
// traceCount_ and not from the start and number members.
void CTraceDisplayDlg::RedrawPreview() {
    if (m_PreviewCheck->isChecked()) {
        m_Preview->Show(*view_, m_SelectAll ? 0 : m_StartTrace, m_SelectAll ? traceCount_ : m_NumberOfTraces);
    } else {
        m_Preview->Clear();
    }
}

void CTraceDisplayDlg::OnShowPreview() {
    m_ShowPreview = m_PreviewCheck->isChecked() ? 1 : 0;
    RedrawPreview();
}

// Resets the selection to trace 0 alone, with the destination one past the last trace. It has to
// run after a change in the view's traces, since traceCount_ is not updated anywhere else here.
// The members are set before UpdateData(false), which shows them.
void CTraceDisplayDlg::ShowRanges() {
    traceCount_ = view_->TraceCount();
    m_StartTrace = 0;
    m_NumberOfTraces = 1;
    m_DestinationTrace = traceCount_;
    UpdateData(false);
    SetSpinRanges();
}

// Text that does not parse, such as an edit just emptied, leaves the current value in force, so
// the selection survives while the user is typing.
int CTraceDisplayDlg::Typed(QLineEdit* edit, int current) const {
    int value = current;
    return ui::ParseDialogInt(edit->text().toStdString(), value) ? value : current;
}

// Trims the count to the traces left from the start: 10 traces, start 8 and count 5 give 2. The
// lower bound of 0 covers a view with no traces and a negative entry.
void CTraceDisplayDlg::CutNumber() {
    m_NumberOfTraces = std::max(std::min(m_NumberOfTraces, traceCount_ - m_StartTrace), 0);
    m_NumberEdit->setText(QString::number(m_NumberOfTraces));
}

void CTraceDisplayDlg::OnChangeNumber() {
    m_NumberOfTraces = Typed(m_NumberEdit, m_NumberOfTraces);
    CutNumber();
    SetSpinRanges();
    UpdatePredictHeader();
    RedrawPreview();
}

void CTraceDisplayDlg::OnChangeStart() {
    // The start is limited before CutNumber, which relies on it: with 10 traces, typing 50 selects
    // trace 9 and cuts the count to 1. The edit keeps the typed text.
    m_StartTrace = std::clamp(Typed(m_StartEdit, m_StartTrace), 0, std::max(traceCount_ - 1, 0));
    CutNumber();
    SetSpinRanges();
    UpdatePredictHeader();
    RedrawPreview();
}

// Checking the box selects from 0 through the last trace and locks the start and number fields.
// Unchecking unlocks them but keeps that full range as the selection.
void CTraceDisplayDlg::OnSelectAll() {
    m_SelectAll = m_SelectAllCheck->isChecked() ? 1 : 0;
    if (m_SelectAll) {
        m_NumberOfTraces = traceCount_;
        m_StartTrace = 0;
        m_StartEdit->setText("0");
        m_NumberEdit->setText(QString::number(traceCount_));
    }
    m_StartEdit->setEnabled(!m_SelectAll);
    m_NumberEdit->setEnabled(!m_SelectAll);
    m_StartSpin->setEnabled(!m_SelectAll);
    m_NumberSpin->setEnabled(!m_SelectAll);
    SetSpinRanges();
    UpdatePredictHeader();
    RedrawPreview();
}

// Needs no case for "Select all traces", because OnSelectAll has already written the full range
// into the edits that are read here.
void CTraceDisplayDlg::OnShow() {
    if (UpdateData(true)) view_->ShowTraces(m_StartTrace, m_NumberOfTraces);
}

void CTraceDisplayDlg::OnHide() {
    if (UpdateData(true)) view_->HideTraces(m_StartTrace, m_NumberOfTraces);
}

void CTraceDisplayDlg::OnDelete() {
    if (!UpdateData(true)) return;
    // A range typed to cover everything counts as all, even with the box unchecked. With 10
    // traces, start 0 and count 10 deletes all of them, while start 0 and count 3 does nothing.
    const bool all = m_SelectAll || (m_StartTrace == 0 && m_NumberOfTraces >= traceCount_);
    // Trace 0 goes only together with all the others.
    if (!all && m_StartTrace == 0) return;
    view_->DeleteTraces(all ? 0 : m_StartTrace, all ? traceCount_ : m_NumberOfTraces);
    ShowRanges();
    // Comes after ShowRanges, whose UpdateData(false) puts the old m_SelectAll back into the box.
    // OnSelectAll then clears the member, unlocks the fields and redraws the preview.
    m_SelectAllCheck->setChecked(false);
    OnSelectAll();
}

void CTraceDisplayDlg::OnDuplicate() {
    if (!UpdateData(true)) return;
    view_->CopyTraces(m_SelectAll ? 0 : m_StartTrace, m_DestinationTrace,
                      m_SelectAll ? traceCount_ : m_NumberOfTraces, false);
    // Picks up the new trace count and moves the destination behind the last trace again.
    ShowRanges();
}

// Ends without saving if the exchange fails or no format is picked. Otherwise it asks for a name,
// completes or checks its extension, settles an overwrite and writes the file.
void CTraceDisplayDlg::OnSave() {
    if (!UpdateData(true) || m_FileFormat < 0 || m_FileFormat > kBinary) return;
    const SaveFormat& format = kFormats[m_FileFormat];
    const std::string traceName =
        m_StartTrace >= 0 && m_StartTrace < kMaxTraces ? view_->Slot(m_StartTrace).name : std::string();
    plat::FileDialogRequest request;
    request.save = true;
    request.title = format.title;
    request.filter = format.filter;
    request.defaultExt = format.extension;
    // Suggests a name from the view's caption: "Run" with view definition 3 gives Run.g03 for
    // binary, and Run_name.dat for an ASCII trace called "name".
    request.fileName =
        m_FileFormat == kBinary
            ? plat::CrtFormat("%s.g%02d", view_->Caption().c_str(), view_->ViewDefinitionIndex())
            : plat::CrtFormat("%s_%s.%s", view_->Caption().c_str(), traceName.c_str(), format.extension);
    request.flags = kSaveFlags;
    std::optional<std::string> chosen = plat::Prompts().ChooseFile(request);
    if (!chosen) return;
    plat::PathParts parts = plat::SplitPath(*chosen);
    const std::string ext = parts.ext.empty() ? std::string() : parts.ext.substr(1);
    const bool binary = m_FileFormat == kBinary;
    // A name without an extension gets the format's own, so "run" becomes run.g00, run.dat or
    // run.spc. A wrong one, such as run.txt for ASCII, is reported and nothing is saved. Letter
    // case does not matter for .dat and .spc.
    if (ext.empty()) {
        parts.ext = binary ? ".g00" : std::string(".") + format.extension;
    } else if (!AllDigits(ext) &&
               !(binary ? IsGraphExtension(ext) : strcasecmp(ext.c_str(), format.extension) == 0)) {
        plat::MessageBox(
            plat::CrtFormat(
                "Illegal extension.\r\n%s: %s traces are saved as %s.", plat::ResolvePath(*chosen).c_str(),
                binary ? "binary" : format.extension,
                binary
                    ? "a graph, .g00-.g99"
                    : (std::string(".") + format.extension + " or a numbered extension, .000-.999").c_str()),
            "error", plat::MB_OK);
        return;
    }
    std::string path = plat::MakePath(parts.drive, parts.dir, parts.fname, parts.ext);
    // The file dialog asked about the name it gave; only a name the program completed is asked about here.
    if (path != *chosen && plat::FileExists(path)) {
        const int answer =
            plat::MessageBox(plat::CrtFormat("File %s exists. Do you wish to overwrite?", path.c_str()),
                             "File Exists", plat::MB_YESNOCANCEL);
        if (answer == plat::IDCANCEL) return;
        if (answer == plat::IDNO) {
            // The second dialog keeps the filter and flags of the first, overwrite prompt
            // included, and starts from the refused name.
            plat::FileDialogRequest again = request;
            again.title = "Save File";
            again.fileName = path;
            chosen = plat::Prompts().ChooseFile(again);
            if (!chosen) return;
            path = *chosen;
        }
    }
    // A binary save takes the whole chart with the view's full trace count; the selection, the
    // header boxes and the comment play no part in it.
    if (binary) {
        WriteGraphFile(view_->Chart(), path, view_->TraceCount(), view_->Headers());
        return;
    }
    const int first = m_SelectAll ? 0 : m_StartTrace;
    const int count = m_SelectAll ? traceCount_ : m_NumberOfTraces;
    // The section flags go by position: instrument, peak, colorimetry, predict. The last argument
    // is true for SPC and false for ASCII.
    view_->SaveTraceFile(path, first, count,
                         TraceSections{m_InstrumentHeader != 0, m_PeakHeader != 0, m_ColorimetryHeader != 0,
                                       m_PredictHeader != 0},
                         m_Comment, m_FileFormat == 1);
}
