#pragma once
// "Data Table": the numbers behind the spectrum view in a grid. Trace mode shows the X and Y values of every
// trace, one row per point (one X column when all traces share their axis, else an X and a Y column per
// trace); peak mode shows the view's peak list. The table only reads the view: nothing typed flows back.
#include <map>
#include <string>

#include "GridCtrl.h"
#include "ui/Dialog.h"

class CLumo32View;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QSizeGrip;
struct PeakBlock;

constexpr plat::UINT IDD_DATA_TABLE = 102;
constexpr plat::UINT IDR_DATA_TABLE_MENU = 132;
constexpr int IDC_DATA_GRID = 1004;
constexpr int IDC_DATA_SIZE_GRIP = 1021;

// The dialog's option commands (menu 132).
namespace tablecmd {
constexpr plat::UINT Print = 1000, ChangeFont = 1002, Cut = 57635, Copy = 57634, Paste = 57637,
                     SelectAll = 32771, AllowSelection = 33001, VerticalLines = 33013,
                     HorizontalLines = 33014, ListMode = 33015, AllowEditing = 33016, RowResize = 33017,
                     ColumnResize = 33018, HeaderSort = 33019, FixedItalic = 33022, TitleTips = 33023,
                     InsertRow = 33024, DeleteRow = 33025, SingleSelection = 33026, TrackFocus = 33027,
                     FrameFocus = 33028, FitToGrid = 33029, AutoSizeCells = 33030, AutoFill = 33031,
                     ExpandLast = 33033, FocusCell11 = 33036, VirtualMode = 33039, Callback = 33040,
                     RowOnFixedClick = 33041, VerticalText = 33042, ColumnOnHeadingClick = 33043,
                     SingleColumn = 33044, ResizeFixed = 33045, RejectAttempts = 33046, RejectChanges = 33047;
}

class CDataTableDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CDataTableDlg(QWidget* parent = nullptr);
    ~CDataTableDlg() override;

    bool OnInitDialog() override;
    // Rebuilds the table from the view; false when the grid could not be sized (the message was shown).
    bool FillTable();
    // Runs one of the dialog's menu commands.
    void RunCommand(plat::UINT id);
    ui::CCmdUI CommandState(plat::UINT id);
    // Every menu command id, in menu order.
    std::vector<plat::UINT> MenuCommandIds() const;

    // Trace mode over `view`: `columns` traces of `rows` points.
    void ShowTraces(CLumo32View& view, int columns, int rows);
    // Peak mode over `view`: the peak list `peaks` (none: headings only).
    void ShowPeaks(CLumo32View& view, const PeakBlock* peaks);
    int Mode() const { return m_Mode; }
    // What the table says when it has nothing to list (a peak table without peaks); empty otherwise.
    std::string NothingShown() const;
    CGridCtrl& Grid() { return m_Grid; }

    QMenuBar* MenuBar() const { return menuBar_; }

  protected:
    // Enter goes to the grid or its in-place edit and never closes the table; Escape closes it unless a cell is
    // being edited.
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void AddCommand(QMenu* menu, plat::UINT id, const char* text);
    void Toggle(int& flag, plat::UINT id);
    void UpdateMenuChecks();
    void SetGridLines();
    void OnChangeFont();
    void OnFixedItalic();
    void OnVerticalText();
    void OnFocusCell11();
    LRESULT OnGridNotify(GridNotifyHeader& header);
    void FillPeakTable();
    void FillTraceTable();

    int m_Mode = 1;  // 1 trace table, 0 peak table
    int m_ColumnSource = 0;
    int m_RowSource = 0;
    CLumo32View* m_View = nullptr;
    // Peak mode: the peak list shown (the view's).
    const PeakBlock* m_Peaks = nullptr;
    CGridCtrl m_Grid;

    int m_FixedCols = 1, m_FixedRows = 1, m_Cols = 8, m_Rows = 20;
    // Option flags, as the menu's check marks show them.
    int m_Editable = 0, m_HorzLines = 0, m_VertLines = 0, m_ListMode = 1, m_Selectable = 0,
        m_ColumnResize = 0, m_RowResize = 0, m_HeaderSort = 0, m_Italic = 0, m_TitleTips = 0,
        m_SingleSelection = 1, m_SingleColumn = 1, m_TrackFocus = 0, m_FrameFocus = 0, m_VirtualMode = 1,
        m_CallbackFunction = 1, m_VerticalText = 1, m_ResizeFixed = 0, m_RejectAttempts = 1,
        m_RejectChanges = 1;
    QMenuBar* menuBar_;
    QPushButton* closeButton_;
    QLabel* note_;
    QSizeGrip* sizeGrip_;
    std::map<plat::UINT, QAction*> actions_;
    std::vector<plat::UINT> order_;
};

// Opens the table on a spectrum view: trace mode with the chart's subset count and points per subset.
void ShowTraceDataTable(CLumo32View& view);
// Opens the peak table of the view.
void ShowPeakDataTable(CLumo32View& view);
// Puts "Trace Data Table" and "View all Peak Data" into the view's command map.
void AddDataTableCommands(CLumo32View& view);
