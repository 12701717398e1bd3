/*
 * Shows the numbers of a spectrum view in a modal grid dialog, either trace values or a peak list,
 * with a menu that changes how the grid behaves. ShowTraces or ShowPeaks first stores the mode,
 * the counts and pointers to the data; OnInitDialog then has FillTable size the grid and write the
 * cells. Menu commands go through RunCommand, which flips a flag or acts on the grid, and
 * UpdateMenuChecks then sets the menu from what CommandState reports. Option state lives partly in
 * the dialog's int flags and partly in the grid, so a change to one has to keep the other in step.
 */
#include "DataTableDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSizeGrip>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <string_view>

#include "DeviceState.h"
#include "Lumo32View.h"
#include "Resource.h"
#include "TraceHeader.h"
#include "plat/NumberText.h"
#include "plat/Prompt.h"

namespace {

// Normal cells are light yellow (COLORREF 0x00BBGGRR).
constexpr COLORREF kBodyColour = 0x00E0FFFF;
// Cell values are "%.7g" as the original runtime printed them (three-digit exponents).
constexpr int kValueDigits = 7;

// The length goes along with the text, so the grid does not depend on a terminator. With seven
// digits, 1234.5678f appears as 1234.568.
void SetNumber(CGridCtrl& grid, int row, int col, float value) {
    char text[32];
    const int n = plat::CrtFormatG(text, static_cast<double>(value), kValueDigits);
    grid.SetCellLatin1(row, col, std::string_view(text, static_cast<size_t>(n)));
}

// Qt keeps override cursors on a stack, so each set needs exactly one restore. Doing the restore
// in the destructor covers both the normal and the early return of FillTable.
class WaitCursor {
  public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Qt reports the main Enter key as Key_Return and the keypad one as Key_Enter, so both are tested.
bool IsEnterOrEscape(const QKeyEvent* key) {
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape;
}

}  // namespace

// The grid is a value member that starts with no cells and no parent. Its real size is set later
// by FillTable, once the data source is known.
CDataTableDlg::CDataTableDlg(QWidget* parent) : ui::CDialog(parent), m_Grid(0, 0, 0, 0, nullptr) {
    setWindowTitle("Data Table");
    setSizeGripEnabled(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    menuBar_ = new QMenuBar(this);
    layout->setMenuBar(menuBar_);
    m_Grid.setParent(this);
    m_Grid.SetDlgCtrlID(IDC_DATA_GRID);
    // The handler's result goes back to the grid, which is how OnGridNotify can refuse an edit.
    m_Grid.SetNotifyHandler([this](GridNotifyHeader& header) { return OnGridNotify(header); });
    layout->addWidget(&m_Grid, 1);
    // The filter sees a key before the grid does, which lets Esc close the table even though the
    // grid has the focus.
    m_Grid.installEventFilter(this);
    // The table holds the program while it is up: a Close button and Esc let a user leave it without
    // finding the caption's close box.
    closeButton_ = new QPushButton("Close", this);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // Close.
    closeButton_->setAutoDefault(false);
    connect(closeButton_, &QPushButton::clicked, this, [this] { OnCancel(); });
    sizeGrip_ = new QSizeGrip(this);
    sizeGrip_->setObjectName("sizeGrip");
    note_ = new QLabel(this);
    note_->setObjectName("nothing shown");
    // Stays hidden until FillPeakTable finds nothing to list. NothingShown uses this hidden state
    // as its test, so the label must not be shown for another purpose.
    note_->hide();
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(note_);
    bottom->addStretch(1);
    bottom->addWidget(closeButton_);
    bottom->addWidget(sizeGrip_, 0, Qt::AlignRight | Qt::AlignBottom);
    layout->addLayout(bottom);
    resize(293 * 2, 177 * 2);

    QMenu* file = menuBar_->addMenu("&File");
    // The part of each text after the tab is not just a label: AddCommand turns it into a working
    // shortcut.
    AddCommand(file, tablecmd::Print, "&Print...\tCtrl+P");
    QMenu* edit = menuBar_->addMenu("&Edit");
    AddCommand(edit, tablecmd::Cut, "Cu&t\tCtrl+X");
    AddCommand(edit, tablecmd::Copy, "&Copy\tCtrl+C");
    AddCommand(edit, tablecmd::Paste, "&Paste\tCtrl+V");
    edit->addSeparator();
    AddCommand(edit, tablecmd::SelectAll, "Select All\tCtrl-A");
    edit->addSeparator();
    AddCommand(edit, tablecmd::RejectAttempts, "Reject Edit &Attempts");
    AddCommand(edit, tablecmd::RejectChanges, "Reject Editing &Changes");
    QMenu* select = menuBar_->addMenu("&Selection");
    AddCommand(select, tablecmd::AllowSelection, "Allow Cell &Selection");
    AddCommand(select, tablecmd::RowOnFixedClick, "Select Row on fixed cell click");
    AddCommand(select, tablecmd::ColumnOnHeadingClick, "Select Column on fixed cell click");
    AddCommand(select, tablecmd::SingleColumn, "Single Column Selection &Mode");
    QMenu* grid = menuBar_->addMenu("&Grid");
    AddCommand(grid, tablecmd::AutoFill, "&Auto-fill Grid with Cells");
    AddCommand(grid, tablecmd::AutoSizeCells, "Auto&size cells");
    AddCommand(grid, tablecmd::ExpandLast, "Expand Last Column");
    AddCommand(grid, tablecmd::FitToGrid, "&Fit Cells to Grid");
    AddCommand(grid, tablecmd::ResizeFixed, "Resize fixed cells?");
    grid->addSeparator();
    AddCommand(grid, tablecmd::HorizontalLines, "Show &Horizonal Lines");
    AddCommand(grid, tablecmd::VerticalLines, "Show &Vertical Lines");
    grid->addSeparator();
    AddCommand(grid, tablecmd::InsertRow, "Insert &Row at Cursor");
    AddCommand(grid, tablecmd::DeleteRow, "&Delete Row at Cursor");
    AddCommand(grid, tablecmd::FocusCell11, "Set Focus to cell (1,1)");
    QMenu* options = menuBar_->addMenu("&Options");
    AddCommand(options, tablecmd::ChangeFont, "Change &Font...");
    AddCommand(options, tablecmd::AllowEditing, "Allow &Editing");
    AddCommand(options, tablecmd::TitleTips, "Enable &TitleTips");
    AddCommand(options, tablecmd::TrackFocus, "Track Focus &Cell");
    AddCommand(options, tablecmd::FrameFocus, "&Frame Focus Cell");
    AddCommand(options, tablecmd::HeaderSort, "&Sort on Header Click");
    AddCommand(options, tablecmd::FixedItalic, "Fixed Cells &Italic");
    AddCommand(options, tablecmd::VerticalText, "Fixed cells have &Vertical Text");
    options->addSeparator();
    AddCommand(options, tablecmd::ListMode, "Use &List Mode");
    AddCommand(options, tablecmd::SingleSelection, "Single Selection &Mode");
    AddCommand(options, tablecmd::RowResize, "Allow &Row Resizing");
    AddCommand(options, tablecmd::ColumnResize, "Allow &Column Resizing");
    options->addSeparator();
    AddCommand(options, tablecmd::VirtualMode, "Use &Virtual Mode");
    AddCommand(options, tablecmd::Callback, "Use callback function");
    // Selection and clipboard can change without any command being run, so the checks and enabled
    // states are worked out again each time a menu opens.
    for (QMenu* menu : {file, edit, select, grid, options})
        connect(menu, &QMenu::aboutToShow, this, [this] { UpdateMenuChecks(); });
}

CDataTableDlg::~CDataTableDlg() {
    // The grid is a member: take it out of the widget tree before the dialog deletes its children.
    m_Grid.setParent(nullptr);
}

// Splits the text at the tab into label and shortcut: "Select All\tCtrl-A" gives the label "Select
// All" and the keys "Ctrl+A". Without a tab, find returns npos, substr keeps the whole text and no
// shortcut is set.
void CDataTableDlg::AddCommand(QMenu* menu, plat::UINT id, const char* text) {
    const std::string resourceText = text;
    const size_t tab = resourceText.find('\t');
    QAction* action = menu->addAction(QString::fromStdString(resourceText.substr(0, tab)));
    if (tab != std::string::npos) {
        std::string keys = resourceText.substr(tab + 1);
        // QKeySequence expects '+' between keys, while one menu text is written with '-'.
        std::replace(keys.begin(), keys.end(), '-', '+');
        action->setShortcut(QKeySequence(QString::fromStdString(keys)));
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // The shortcut context counts from the widgets that own the action. Adding it to the
        // dialog as well as the menu lets the keys work while the grid or another child has the
        // focus.
        addAction(action);
    }
    connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
    // The map is sorted by id and serves lookup and refresh; order_ keeps the order of the menus,
    // which the map loses.
    actions_[id] = action;
    order_.push_back(id);
}

std::vector<plat::UINT> CDataTableDlg::MenuCommandIds() const {
    return order_;
}

// Most options are set by running their menu command once, so each flag ends up as the opposite of
// its initial value in the class. m_VertLines goes from 0 to 1 and turns lines on; m_ListMode goes
// from 1 to 0 and turns list mode off. Changing an initial value in the header therefore reverses
// the option the user first sees.
bool CDataTableDlg::OnInitDialog() {
    setWindowIcon(QApplication::windowIcon());
    m_Grid.BodyTemplate().SetBackClr(kBodyColour);
    Toggle(m_Editable, tablecmd::AllowEditing);
    FillTable();
    // Runs after FillTable, so that commands which touch cells or sizes, such as VerticalText,
    // work on a filled grid.
    for (plat::UINT id :
         {tablecmd::ListMode, tablecmd::TrackFocus, tablecmd::FrameFocus, tablecmd::RowResize,
          tablecmd::ColumnResize, tablecmd::SingleSelection, tablecmd::SingleColumn, tablecmd::VerticalLines,
          tablecmd::HorizontalLines, tablecmd::AllowSelection, tablecmd::Callback, tablecmd::VerticalText})
        RunCommand(id);
    // Set to 1 just so that the toggle below ends at 0: sorting by header click starts switched
    // off.
    m_HeaderSort = 1;
    RunCommand(tablecmd::HeaderSort);
    RunCommand(tablecmd::ResizeFixed);
    // The same trick the other way round: from 0 the toggle ends at 1, so attempts to edit, and
    // below that finished edits, are refused at the start.
    m_RejectAttempts = 0;
    RunCommand(tablecmd::RejectAttempts);
    m_RejectChanges = 0;
    RunCommand(tablecmd::RejectChanges);
    // These two picks have no flag in the dialog. The grid holds them, and RunCommand inverts what
    // it reads back from there.
    m_Grid.SetHeaderColumnPick(false);
    m_Grid.SetHeaderRowPick(true);
    m_Grid.SetColumnsMayVanish(true);
    m_Grid.SetOffscreenPaint(true);
    UpdateMenuChecks();
    // Measured again because the VerticalText command replaced the heading fonts after FillTable
    // had sized the cells.
    m_Grid.AutoSize(3);
    m_Grid.SetCompareFunction(CGridCtrl::CompareText);
    return true;
}

// Works out rows and columns for the mode, sizes the grid, then lets one of the two fill methods
// write the cells. Row 0 is the heading row, so each row count is one more than the number of
// records or points.
bool CDataTableDlg::FillTable() {
    WaitCursor wait;
    m_VirtualMode = 0;
    m_Grid.SetVirtualMode(false);
    if (m_Mode == 0) {
        m_Cols = 4;
        // The clamp keeps a negative or too large count from reaching the grid. FillPeakTable
        // loops up to m_Rows and depends on it to stay inside the peak array.
        m_Rows = (m_Peaks ? std::clamp(m_Peaks->NumPeaks, 0, kMaxPeaks) : 0) + 1;
    } else if (!m_View || m_View->TraceCount() < 1) {
        // Without traces there is a single column; FillTraceTable writes its heading and leaves
        // the rows below blank.
        m_Cols = 1;
        m_Rows = (m_View ? m_View->PointsPerTrace() : 0) + 1;
    } else {
        const int points = m_View->PointsPerTrace();
        const float* x0 = m_View->GetTraceX(0);
        bool shared = true;
        // Compares the X values of each trace with those of trace 0 exactly, with no tolerance,
        // and stops at the first difference or null pointer. A single trace never enters the loop
        // and so counts as shared.
        for (int t = 1; t < m_View->TraceCount() && shared; ++t) {
            const float* x = m_View->GetTraceX(t);
            shared = x && x0 && std::equal(x0, x0 + points, x);
        }
        if (shared) {
            // One X column followed by one Y column per trace: 3 traces of 1024 points give 4
            // columns and 1025 rows.
            m_Cols = m_View->TraceCount() + 1;
            m_Rows = points + 1;
        } else {
            // With separate axes each trace takes an X and a Y column, so 3 traces give 6. The
            // counts are those passed to ShowTraces, not the ones read from the view.
            m_Cols = 2 * m_ColumnSource;
            m_Rows = m_RowSource + 1;
        }
    }
    m_FixedRows = 1;
    m_FixedCols = 0;
    // Painting stays off while the grid is resized and filled. Both ways out below must switch it
    // on again, or the grid would stay frozen.
    m_Grid.SetRedraw(false);
    // The totals are set before the fixed counts, which are part of them, and && stops at the
    // first call that fails.
    const bool sized = m_Grid.SetRowCount(m_Rows) && m_Grid.SetColumnCount(m_Cols) &&
                       m_Grid.SetFixedRowCount(m_FixedRows) && m_Grid.SetFixedColumnCount(m_FixedCols);
    if (!sized) {
        m_Grid.SetRedraw(true);
        plat::MessageBox("Out of memory.", QApplication::applicationName().toStdString(),
                         plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return false;
    }
    if (m_Mode == 0)
        FillPeakTable();
    else
        FillTraceTable();
    m_Grid.SetRedraw(true);
    m_Grid.AutoSize(3);
    UpdateMenuChecks();
    return true;
}

// Writes the headings and the note even when there is no peak block, so an empty table still
// explains itself. Row r shows record r - 1.
void CDataTableDlg::FillPeakTable() {
    static const char* const kHeadings[] = {"Peak Number", "FWHM Ctr Wav", "Centroid Wav", "Peak Wav"};
    for (int c = 0; c < 4; ++c) m_Grid.SetCellText(0, c, kHeadings[c]);
    // Headings alone looked like a broken table: the window says why it lists nothing.
    const bool none = !m_Peaks || m_Peaks->NumPeaks <= 0;
    note_->setText(none ? "No peaks to list: Analysis > Peak Detection... has found none." : "");
    note_->setVisible(none);
    // Must come after the note is updated, as the missing block is one of the cases the note
    // reports.
    if (!m_Peaks) return;
    // Record values: WaveLength is 0, FWHMCtrWav 11, CentroidWav 15.
    for (int r = 1; r < m_Rows; ++r) {
        const PeakRecord& peak = m_Peaks->peaks[r - 1];
        // Peak numbers count from 0, so the first row under the headings shows 0.
        m_Grid.SetCellText(r, 0, QString::number(r - 1));
        SetNumber(m_Grid, r, 1, peak.values[11]);
        SetNumber(m_Grid, r, 2, peak.values[15]);
        SetNumber(m_Grid, r, 3, peak.values[0]);
    }
}

// Writes the trace values in the layout FillTable chose, which it recognises from m_Cols and
// m_Rows. Cells without a value are skipped and not filled with a zero.
void CDataTableDlg::FillTraceTable() {
    if (!m_View || m_View->TraceCount() < 1) {
        m_Grid.SetCellText(0, 0, "Nm");
        return;
    }
    // Both pointers start at trace 0 but are indexed across all traces below, so the traces must
    // lie one after another in a single block. The limit bounds every such index.
    const float* x = m_View->GetTraceX(0);
    const float* y = m_View->GetTraceY(0);
    const size_t limit = static_cast<size_t>(kTraceValues);
    // Recovers the layout from the size. For n traces the paired layout has 2n columns and the
    // shared one n + 1; these are equal only for n = 1, which FillTable already treats as shared.
    const bool shared = m_Cols == m_View->TraceCount() + 1 && m_Rows == m_View->PointsPerTrace() + 1;
    if (shared) {
        const int stride = m_View->PointsPerTrace();
        m_Grid.SetCellText(0, 0, "Nm");
        for (int c = 1; c < m_Cols; ++c)
            m_Grid.SetCellText(0, c, QString::fromStdString(m_View->Slot(c - 1).name));
        for (int r = 1; r < m_Rows; ++r) {
            const float x0 = x[r - 1];
            if (x0 != kNoValueMarker) SetNumber(m_Grid, r, 0, x0);
            for (int c = 1; c < m_Cols; ++c) {
                // Column c belongs to trace c - 1 and row r to point r - 1. With a stride of 1024,
                // column 2 and row 3 read index 1024 + 2 = 1026.
                const size_t i = static_cast<size_t>(c - 1) * stride + (r - 1);
                // A marker in X means the point holds no value, so its Y is left out too, even
                // though the row itself remains.
                if (i >= limit || x[i] == kNoValueMarker) continue;
                SetNumber(m_Grid, r, c, y[i]);
            }
        }
        return;
    }
    // Even columns hold X and odd ones Y, and c / 2 is the trace: column 5 is the Y column of
    // trace 2.
    for (int c = 0; c < m_Cols; ++c) {
        const int t = c / 2;
        // The guard keeps Slot from being asked for a trace past kMaxTraces. Since one arm is a
        // temporary, the result is one too, and the const reference keeps it alive for this pass
        // of the loop.
        const std::string& name = t < kMaxTraces ? m_View->Slot(t).name : std::string();
        m_Grid.SetCellText(0, c, QString::fromStdString(c % 2 == 0 ? "Nm(" + name + ")" : name));
        for (int r = 1; r < m_Rows; ++r) {
            // The stride is the row count given to ShowTraces, so that count has to match the
            // spacing of the traces in the block.
            const size_t i = static_cast<size_t>(t) * m_RowSource + (r - 1);
            if (i >= limit || x[i] == kNoValueMarker) continue;
            SetNumber(m_Grid, r, c, c % 2 == 0 ? x[i] : y[i]);
        }
    }
}

// Turns 0 into 1 and anything else into 0. Only the flag changes; telling the grid is up to the
// caller.
void CDataTableDlg::Toggle(int& flag, plat::UINT id) {
    (void)id;
    flag = !flag;
}

// Handles menu clicks and shortcuts as well as the setup in OnInitDialog. Every known command ends
// in UpdateMenuChecks, while an unknown id returns without touching anything.
void CDataTableDlg::RunCommand(plat::UINT id) {
    using namespace tablecmd;
    switch (id) {
        case Print:
            m_Grid.Print(nullptr);
            break;
        case Cut:
            m_Grid.OnEditCut();
            break;
        case Copy:
            m_Grid.OnEditCopy();
            break;
        case Paste:
            m_Grid.OnEditPaste();
            break;
        case SelectAll:
            m_Grid.OnEditSelectAll();
            break;
        case RejectAttempts:
            Toggle(m_RejectAttempts, id);
            break;
        case RejectChanges:
            Toggle(m_RejectChanges, id);
            break;
        case AllowSelection:
            Toggle(m_Selectable, id);
            // The range is reset on both sides of the switch, so a selection made under the old
            // setting does not carry over.
            m_Grid.ResetSelectedRange();
            m_Grid.SetSelectable(m_Selectable != 0);
            m_Grid.ResetSelectedRange();
            break;
        case RowOnFixedClick:
            // The names cross over on purpose: a cell in the header column stands at the start of
            // a row, so picking it selects that row. CommandState uses the same pairing, and both
            // must change together.
            m_Grid.SetHeaderColumnPick(!m_Grid.IsHeaderColumnPick());
            break;
        case ColumnOnHeadingClick:
            m_Grid.SetHeaderRowPick(!m_Grid.IsHeaderRowPick());
            break;
        case SingleColumn:
            Toggle(m_SingleColumn, id);
            m_Grid.SetSingleColumnSelection(m_SingleColumn != 0);
            break;
        case AutoFill:
            // This drops the table's own values. They come back only when FillTable runs again,
            // for example through the VirtualMode command.
            m_Grid.DeleteAllItems();
            m_Grid.AutoFill();
            break;
        case AutoSizeCells:
            m_Grid.AutoSize(3);
            break;
        case ExpandLast:
            m_Grid.ExpandLastColumn();
            break;
        case FitToGrid:
            // ResizeFixed merely stores its flag; this is where the flag takes effect.
            m_Grid.ExpandToFit(m_ResizeFixed != 0);
            break;
        case ResizeFixed:
            Toggle(m_ResizeFixed, id);
            break;
        case HorizontalLines:
            Toggle(m_HorzLines, id);
            SetGridLines();
            break;
        case VerticalLines:
            Toggle(m_VertLines, id);
            SetGridLines();
            break;
        case InsertRow:
            // A negative row means no cell has the focus, and the command then does nothing.
            // Insertion changes the grid alone; m_Rows keeps the size FillTable computed.
            if (const CellPos focus = m_Grid.GetFocusCell(); focus.row >= 0) {
                m_Grid.InsertRow("Newest Row", focus.row);
                m_Grid.Refresh();
            }
            break;
        case DeleteRow:
            if (const CellPos focus = m_Grid.GetFocusCell(); focus.row >= 0) {
                m_Grid.DeleteRow(focus.row);
                m_Grid.Refresh();
            }
            break;
        case FocusCell11:
            OnFocusCell11();
            break;
        case ChangeFont:
            OnChangeFont();
            break;
        case AllowEditing:
            Toggle(m_Editable, id);
            // Allowing edits is not enough by itself: OnGridNotify still refuses them while
            // m_RejectAttempts or m_RejectChanges is set.
            m_Grid.SetEditable(m_Editable != 0);
            break;
        case TitleTips:
            Toggle(m_TitleTips, id);
            m_Grid.SetHoverInOwnerData(m_TitleTips != 0);
            break;
        case TrackFocus:
            Toggle(m_TrackFocus, id);
            m_Grid.SetHeadersFollowFocus(m_TrackFocus != 0);
            m_Grid.Refresh();
            break;
        case FrameFocus:
            Toggle(m_FrameFocus, id);
            m_Grid.SetFrameFocus(m_FrameFocus != 0);
            m_Grid.Refresh();
            break;
        case HeaderSort:
            Toggle(m_HeaderSort, id);
            m_Grid.SetHeaderSort(m_HeaderSort != 0);
            break;
        case FixedItalic:
            OnFixedItalic();
            break;
        case VerticalText:
            OnVerticalText();
            break;
        case ListMode:
            Toggle(m_ListMode, id);
            m_Grid.SetListMode(m_ListMode != 0);
            break;
        case SingleSelection:
            Toggle(m_SingleSelection, id);
            m_Grid.SetSingleRowSelection(m_SingleSelection != 0);
            break;
        case RowResize:
            Toggle(m_RowResize, id);
            m_Grid.SetRowDividersMove(m_RowResize != 0);
            break;
        case ColumnResize:
            Toggle(m_ColumnResize, id);
            m_Grid.SetColumnDividersMove(m_ColumnResize != 0);
            break;
        case VirtualMode:
            // The table is always rebuilt in normal mode.
            FillTable();
            break;
        case Callback:
            // Only meaningful in virtual mode, which the table never stays in: the demonstration callback is
            // installed or removed all the same.
            Toggle(m_CallbackFunction, id);
            if (m_CallbackFunction && m_Grid.IsVirtualMode()) {
                m_Grid.SetCellInfoCallback(
                    [](GridDisplayRequest* request, LPARAM) {
                        request->item.text =
                            QString("Callback %1,%2").arg(request->item.row).arg(request->item.col);
                    },
                    0);
            } else {
                m_Grid.SetCellInfoCallback(nullptr, 0);
            }
            m_Grid.Refresh();
            break;
        default:
            return;
    }
    UpdateMenuChecks();
}

// Works out whether a command is enabled and checked, without changing anything. Commands start
// enabled, and the cases narrow that. Where the grid can report a setting it is asked directly, so
// the menu shows what is really in force even if a flag differs.
ui::CCmdUI CDataTableDlg::CommandState(plat::UINT id) {
    using namespace tablecmd;
    ui::CCmdUI state(id);
    state.Enable(1);
    switch (id) {
        case Cut:
        case Copy:
            state.Enable(m_Grid.SelectedCount() > 0);
            break;
        case Paste: {
            const QMimeData* data = QApplication::clipboard()->mimeData();
            state.Enable(data && data->hasText());
            break;
        }
        case HorizontalLines:
            // Bit 1 stands for horizontal and bit 2 for vertical lines, matching what SetGridLines
            // writes.
            state.SetCheck((m_Grid.GetGridLines() & 1) != 0);
            break;
        case VerticalLines:
            state.SetCheck((m_Grid.GetGridLines() & 2) != 0);
            break;
        case SingleSelection:
            // The setting counts only in list mode, so outside it the command is disabled and
            // shown unchecked, though the grid may still remember it.
            state.SetCheck(m_Grid.IsSingleRowSelection() && m_Grid.IsListMode());
            state.Enable(m_Grid.IsListMode());
            break;
        case Callback:
            // Asks whether a callback is installed and not the flag, since RunCommand flips the
            // flag even when no callback goes in.
            state.SetCheck(m_Grid.HasCellInfoCallback());
            state.Enable(m_Grid.IsVirtualMode());
            break;
        case VirtualMode:
            state.SetCheck(m_Grid.IsVirtualMode());
            break;
        case FixedItalic:
            state.SetCheck(m_Italic);
            break;
        case VerticalText:
            state.SetCheck(m_VerticalText);
            break;
        case ResizeFixed:
            state.SetCheck(m_ResizeFixed);
            break;
        case RejectAttempts:
            state.SetCheck(m_RejectAttempts);
            break;
        case RejectChanges:
            state.SetCheck(m_RejectChanges);
            break;
        case AllowSelection:
            state.SetCheck(m_Grid.IsSelectable());
            break;
        case RowOnFixedClick:
            state.SetCheck(m_Grid.IsHeaderColumnPick());
            break;
        case ColumnOnHeadingClick:
            state.SetCheck(m_Grid.IsHeaderRowPick());
            break;
        case SingleColumn:
            state.SetCheck(m_Grid.IsSingleColumnSelection());
            break;
        case AllowEditing:
            state.SetCheck(m_Grid.IsEditable());
            break;
        case TitleTips:
            state.SetCheck(m_Grid.IsHoverInOwnerData());
            break;
        case TrackFocus:
            state.SetCheck(m_Grid.IsHeadersFollowFocus());
            break;
        case FrameFocus:
            state.SetCheck(m_Grid.IsFrameFocus());
            break;
        case HeaderSort:
            state.SetCheck(m_Grid.IsHeaderSort());
            break;
        case ListMode:
            state.SetCheck(m_Grid.IsListMode());
            break;
        case RowResize:
            state.SetCheck(m_RowResize);
            break;
        case ColumnResize:
            state.SetCheck(m_ColumnResize);
            break;
        default:
            break;
    }
    return state;
}

// Clicking a checkable action flips its mark by itself, even for plain commands such as Print, so
// the marks are set back to the real state after each command. setChecked does not emit triggered,
// so this cannot start RunCommand again.
void CDataTableDlg::UpdateMenuChecks() {
    for (auto& [id, action] : actions_) {
        const ui::CCmdUI state = CommandState(id);
        action->setEnabled(state.enabled);
        // Has to come before setChecked, because a mark only shows on a checkable action.
        action->setCheckable(true);
        action->setChecked(state.checked != 0);
    }
}

void CDataTableDlg::SetGridLines() {
    // Packs both flags into one value: horizontal alone gives 1, vertical alone 2, both 3 and
    // neither 0.
    m_Grid.SetGridLines((m_HorzLines ? 1 : 0) | (m_VertLines ? 2 : 0));
}

void CDataTableDlg::OnChangeFont() {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, m_Grid.GetGridFont(), this, "Font");
    // Cancelling leaves the font, the headings and the column sizes as they were.
    if (!ok) return;
    m_Grid.SetGridFont(chosen);
    m_Grid.Refresh();
    OnFixedItalic();
    m_Grid.AutoSize(0);
}

void CDataTableDlg::OnFixedItalic() {
    m_Italic = !m_Italic;
    // Starts from the grid's current font, so the headings take its family and size and differ
    // only in slant.
    GridFont font{m_Grid.GetGridFont(), 0};
    font.font.setItalic(m_Italic != 0);
    // Header row, header column and corner each have a template of their own; all three are set so
    // the fixed cells look alike.
    m_Grid.HeaderRowTemplate().SetFont(&font);
    m_Grid.HeaderColumnTemplate().SetFont(&font);
    m_Grid.CornerTemplate().SetFont(&font);
    m_Grid.Refresh();
    m_Grid.AutoSizeColumns(1);
    UpdateMenuChecks();
}

void CDataTableDlg::OnVerticalText() {
    m_VerticalText = !m_VerticalText;
    GridFont font{m_Grid.GetGridFont(), 0};
    if (m_VerticalText) {
        font.font.setFamily("Arial");
        // By the Windows convention escapement counts tenths of a degree, so 900 turns the text by
        // 90 degrees.
        font.escapement = 900;
    }
    m_Grid.HeaderRowTemplate().SetFont(&font);
    // Column 1's heading stays horizontal.
    font.escapement = 0;
    m_Grid.SetCellFont(0, 1, &font);
    m_Grid.AutoSize(1);
    // Turning the text vertical also switches title tips off. Turning it back does not restore
    // them, as m_TitleTips is 0 by then and this block is skipped.
    if (m_TitleTips) {
        m_TitleTips = !m_VerticalText;
        m_Grid.SetHoverInOwnerData(m_TitleTips != 0);
    }
    UpdateMenuChecks();
}

void CDataTableDlg::OnFocusCell11() {
    m_Grid.SetFocusCell(1, 1);
    // List mode selects whole rows, so the range runs from the first column that is not fixed to
    // the last. With no fixed columns and 4 in all, that is columns 0 to 3 of row 1.
    if (m_Grid.IsListMode())
        m_Grid.SetSelectedRange(1, m_Grid.GetFixedColumnCount(), 1, m_Grid.GetColumnCount() - 1, true);
    else
        m_Grid.SetSelectedRange(1, 1, 1, 1, true);
}

// Answers the grid's questions about editing: -1 refuses and 0 accepts. One flag stops an edit
// before it starts, the other discards it when it ends. Other notifications are accepted.
LRESULT CDataTableDlg::OnGridNotify(GridNotifyHeader& header) {
    if (header.code == GridNotifyBeginEdit) return m_RejectAttempts ? -1 : 0;
    if (header.code == GridNotifyEndEdit) return m_RejectChanges ? -1 : 0;
    return 0;
}

// The grid takes every key; an Esc it gets while no cell is being edited (the in-place edit has the focus
// then) closes the table.
bool CDataTableDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &m_Grid && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        OnCancel();
        // Returning true ends the event here, so the grid does not handle an Esc that has already
        // closed the table.
        return true;
    }
    return ui::CDialog::eventFilter(watched, event);
}

void CDataTableDlg::keyPressEvent(QKeyEvent* event) {
    // An Esc that no in-place edit took closes the table; Enter never does.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        OnCancel();
        return;
    }
    // Esc was dealt with above, so only the Enter keys get this far. Accepting them keeps the base
    // dialog from treating Enter as a press of a default button.
    if (IsEnterOrEscape(event)) {
        event->accept();
        return;
    }
    ui::CDialog::keyPressEvent(event);
}

namespace {

// Gives null when the view has no extension, which ShowPeaks and FillTable accept as an empty
// list.
const PeakBlock* ViewPeaks(CLumo32View& view) {
    return view.Extension() ? view.Extension()->Peaks() : nullptr;
}

}  // namespace

std::string CDataTableDlg::NothingShown() const {
    // Tests isHidden and not isVisible, because a child of a dialog that is not on screen counts
    // as not visible even when its text applies.
    return note_->isHidden() ? std::string() : note_->text().toStdString();
}

// Only records the source; call it before the dialog is initialised, or call FillTable afterwards.
// The view is kept as a pointer and must outlive the dialog's use of it.
void CDataTableDlg::ShowTraces(CLumo32View& view, int columns, int rows) {
    m_Mode = 1;
    m_ColumnSource = columns;
    m_RowSource = rows;
    m_View = &view;
}

// The peak block is neither copied nor owned, so it must stay in place while the table is open.
// m_RowSource keeps the raw count; FillTable does its own clamping.
void CDataTableDlg::ShowPeaks(CLumo32View& view, const PeakBlock* peaks) {
    m_Mode = 0;
    m_ColumnSource = 4;
    m_Peaks = peaks;
    m_RowSource = peaks ? peaks->NumPeaks : 0;
    m_View = &view;
}

void ShowTraceDataTable(CLumo32View& view) {
    // The trace and point counts are read from the chart, so without one no table opens.
    if (!view.Chart()) return;
    CDataTableDlg dlg(&view);
    dlg.ShowTraces(view, ChartGetInt(view.Chart(), chartprop::Subsets),
                   ChartGetInt(view.Chart(), chartprop::Points));
    dlg.DoModal();
}

// Opens even without peaks, unlike the trace table without a chart: the dialog then shows its
// headings and the note.
void ShowPeakDataTable(CLumo32View& view) {
    CDataTableDlg dlg(&view);
    dlg.ShowPeaks(view, ViewPeaks(view));
    dlg.DoModal();
}

void AddDataTableCommands(CLumo32View& view) {
    // The handlers capture the view by reference, so they must not be called once it is gone.
    view.OnCommand(ID_TRACE_DATA_TABLE, [&view] { ShowTraceDataTable(view); });
    view.OnCommand(ID_VIEW_ALL_PEAK_DATA, [&view] { ShowPeakDataTable(view); });
}
