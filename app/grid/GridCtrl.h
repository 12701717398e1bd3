#pragma once
// CGridCtrl: the program's own spreadsheet-like window. A rectangle of rows and columns whose first rows and
// columns may be fixed heading rows and columns that never scroll; it keeps its own cells, focus cell and
// selection, draws every visible cell itself, edits cells in place, copies and pastes tab-separated text,
// sorts rows by a column and prints itself. In virtual mode it stores no cells and asks its owner for each
// cell it needs.
//
// Coordinates outside the grid make an operation return false, 0, -1 or null and change nothing.
#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QPixmap>
#include <functional>
#include <array>
#include <map>
#include <memory>
#include <vector>

#include "GridCell.h"
#include "GridCellStore.h"
#include "GridSelectionSet.h"
#include "GridTypes.h"
#include "ui/CmdTarget.h"

class QMimeData;
class QPrinter;

// What printing tells the page routines: the page range, the page being printed and the page's drawing
// rectangle in device pixels.
struct GridPrintInfo {
    int minPage = 1;
    int maxPage = 1;
    int currentPage = 1;
    GridRect drawRect;
};

class CGridCtrl : public QAbstractScrollArea, public ui::CCmdTarget {
    Q_OBJECT
  public:
    using CellFactory = std::function<std::unique_ptr<CGridCellBase>()>;
    // Called instead of the owner's display-info notification when set.
    using CellInfoCallback = std::function<void(GridDisplayRequest*, LPARAM)>;
    using CompareFunction = std::function<int(const CGridCellBase*, const CGridCellBase*, LPARAM)>;
    // The owner's answer to a notification; a negative answer to begin/end edit cancels the change.
    using NotifyHandler = std::function<LRESULT(GridNotifyHeader&)>;

    explicit CGridCtrl(int rows = 0, int cols = 0, int fixedRows = 0, int fixedCols = 0,
                       QWidget* parent = nullptr);
    ~CGridCtrl() override;

    // --- Owner, identity ---
    void SetNotifyHandler(NotifyHandler handler) { m_notify = std::move(handler); }
    void SetDlgCtrlID(int id) { m_controlId = id; }
    int GetDlgCtrlID() const { return m_controlId; }
    void SetCellInfoCallback(CellInfoCallback callback, LPARAM param = 0);
    bool HasCellInfoCallback() const { return static_cast<bool>(m_cellInfoCallback); }
    // Cells of an owner's class always get objects of their own; ordinary cells stay plain until they need one.
    void SetCellClass(CellFactory factory) {
        m_cellClass = std::move(factory);
        m_plainCells = false;
    }
    void SetImageList(const std::vector<QPixmap>* images) { m_images = images; }
    const std::vector<QPixmap>* GetImageList() const { return m_images; }

    // --- Counts ---
    int GetRowCount() const { return m_rowCount; }
    int GetColumnCount() const { return m_columnCount; }
    int GetFixedRowCount() const { return m_headerRowCount; }
    int GetFixedColumnCount() const { return m_headerColumnCount; }
    bool SetRowCount(int n);
    bool SetColumnCount(int n);
    bool SetFixedRowCount(int n);
    bool SetFixedColumnCount(int n);
    int InsertRow(const QString& heading, int index = -1);
    bool DeleteRow(int row);
    void DeleteAllItems();
    void AutoFill();

    // --- Cells ---
    virtual std::unique_ptr<CGridCellBase> MakeCell(int row, int col);
    // The storage of a cell (null outside the grid or in virtual mode); the cell's own object, made when a
    // plain cell needs more than text and state; and the table of formats plain cells refer to by index
    // (-1 when it is full).
    GridCellSlot* SlotAt(int row, int col);
    CGridCellBase* PromoteCell(int row, int col);
    int FormatIndex(UINT format);
    UINT FormatAt(uint8_t index) const;
    virtual void DropCell(int row, int col);
    CGridCellBase* CellAt(int row, int col);
    CGridCellBase* FillOwnerDataCell(int row, int col);
    CGridDefaultCell* TemplateFor(bool fixedRow, bool fixedCol);
    CGridDefaultCell* TemplateFor(bool fixedRow, bool fixedCol) const;
    bool IsInside(int row, int col) const;
    bool IsInside(CellPos cell) const { return IsInside(cell.row, cell.col); }
    bool IsInside(const CellSpan& span) const;
    bool SetItem(const GridItem* item);
    bool SetCellText(int row, int col, const QString& text);
    // SetCellText for Latin-1 text: a table of millions of numbers is filled without a string object per cell.
    bool SetCellLatin1(int row, int col, std::string_view text);
    bool SetCellBackColour(int row, int col, COLORREF colour);
    bool SetCellTextColour(int row, int col, COLORREF colour);
    bool SetCellFont(int row, int col, const GridFont* font);
    bool SetCellState(int row, int col, UINT state);
    UINT CellState(int row, int col);
    bool IsCellInEdit(int row, int col);
    QString GetItemText(int row, int col);
    QSize GetTextExtent(int row, int col, const QString& text);

    // --- Templates and colours ---
    CGridDefaultCell& BodyTemplate() { return m_tplBody; }
    CGridDefaultCell& HeaderColumnTemplate() { return m_tplHeaderColumn; }
    CGridDefaultCell& HeaderRowTemplate() { return m_tplHeaderRow; }
    CGridDefaultCell& CornerTemplate() { return m_tplCorner; }
    // The font given to the window: the four templates take it, with horizontal text.
    void SetGridFont(const QFont& font);
    QFont GetGridFont() const;
    COLORREF GetLinesColour() const { return m_colourLines; }
    void SetLinesColour(COLORREF colour) { m_colourLines = colour; }
    COLORREF GetOutsideColour() const { return m_colourOutside; }
    void SetOutsideColour(COLORREF colour) { m_colourOutside = colour; }

    // --- Options ---
    int GetGridLines() const { return m_lineMode; }
    bool IsEditable() const { return m_canEdit; }
    void SetEditable(bool on) { m_canEdit = on; }
    bool IsListMode() const { return m_rowPick; }
    bool IsSingleRowSelection() const { return m_oneRowOnly; }
    void SetSingleRowSelection(bool on) { m_oneRowOnly = on; }
    bool IsSingleColumnSelection() const { return m_oneColumnOnly; }
    void SetSingleColumnSelection(bool on) { m_oneColumnOnly = on; }
    bool IsRedrawOn() const { return m_paintOn; }
    // Painting and single-cell redraws happen only while on; switching it on repaints everything.
    void SetRedraw(bool on);
    bool IsSelectable() const { return m_canSelect; }
    void SetSelectable(bool on) { m_canSelect = on; }
    bool IsHeaderRowPick() const { return m_headerRowPick; }
    void SetHeaderRowPick(bool on) { m_headerRowPick = on; }
    bool IsHeaderColumnPick() const { return m_headerColumnPick; }
    void SetHeaderColumnPick(bool on) { m_headerColumnPick = on; }
    bool IsHeaderSort() const { return m_headerSorts; }
    void SetHeaderSort(bool on) { m_headerSorts = on; }
    bool IsTabMoves() const { return m_tabMoves; }
    void SetTabMoves(bool on) { m_tabMoves = on; }
    bool IsOffscreenPaint() const { return m_offscreenPaint; }
    void SetOffscreenPaint(bool on) { m_offscreenPaint = on; }
    bool IsHoverInOwnerData() const { return m_hoverInOwnerData; }
    void SetHoverInOwnerData(bool on) { m_hoverInOwnerData = on; }
    bool IsPageScaleToScreen() const { return m_pageScaleToScreen; }
    void SetPageScaleToScreen(bool on) { m_pageScaleToScreen = on; }
    bool IsPageColours() const { return m_pageColours; }
    void SetPageColours(bool on) { m_pageColours = on; }
    void SetHiddenColumnsDraggable(bool on) { m_hiddenColumnsDraggable = on; }
    void SetHiddenRowsDraggable(bool on) { m_hiddenRowsDraggable = on; }
    bool IsColumnsMayVanish() const { return m_columnsMayVanish; }
    void SetColumnsMayVanish(bool on) { m_columnsMayVanish = on; }
    void SetRowsMayVanish(bool on) { m_rowsMayVanish = on; }
    bool IsHeadersFollowFocus() const { return m_headersFollowFocus; }
    void SetHeadersFollowFocus(bool on) { m_headersFollowFocus = on; }
    bool IsFrameFocus() const { return m_frameFocus; }
    void SetFrameFocus(bool on) { m_frameFocus = on; }
    int GetFitRowsStyle() const { return m_fitRowsStyle; }
    void SetFitRowsStyle(int style) { m_fitRowsStyle = style; }
    void SetRowDividersMove(bool on) { m_rowDividersMove = on; }
    void SetColumnDividersMove(bool on) { m_columnDividersMove = on; }
    int GetWheelLines() const { return m_wheelLines; }
    void SetWheelLines(int lines) { m_wheelLines = lines; }
    bool IsVirtualMode() const { return m_ownerData; }
    bool IsModified() const { return m_changed; }
    int GetSortColumn() const { return m_sortColumn; }
    bool IsSortAscending() const { return m_sortUp; }

    // --- Sizes, positions, scrolling ---
    int RowHeight(int row) const;
    int ColumnWidth(int col) const;
    bool SetRowHeight(int row, int height);
    bool SetColumnWidth(int col, int width);
    int TotalHeight() const;
    int TotalWidth() const;
    int HeaderRowsHeight() const;
    int HeaderColumnsWidth() const;
    CellPos FirstScrolledCell(bool force = false);
    CellSpan VisibleCellSpan(GridRect* rect = nullptr, bool force = false);
    bool CellOrigin(int row, int col, QPoint& origin);
    bool CellRect(int row, int col, GridRect& rect);
    CellPos GetCellFromPt(QPoint point, bool allowFixed = true);
    bool IsOnRowDivider(QPoint point);
    bool IsOnColumnDivider(QPoint point);
    int ScrollPos32(int bar, bool track = false) const;
    void SetScrollPos32(int bar, int position);
    void UpdateScrollBars();
    int HorzRange() const { return m_horzRange; }
    int VertRange() const { return m_vertRange; }
    int BarsShown() const { return m_barsShown; }
    void OnHScroll(int code);
    void OnVScroll(int code);
    bool DrawCellNow(int row, int col);
    void Refresh();

    // --- Fitting ---
    bool FitColumn(int col, int style = 0, bool updateBars = true);
    bool FitRow(int row, bool updateBars = true);
    void AutoSizeColumns(int style = 0);
    void AutoSize(int style = 0);
    void ExpandColumnsToFit(bool expandFixed = true);
    void ExpandRowsToFit(bool expandFixed = true);
    void ExpandToFit(bool expandFixed = true);
    void ExpandLastColumn();

    // --- Mode switches ---
    void SetGridLines(int value);
    void SetListMode(bool on);
    void SetVirtualMode(bool on);

    // --- Focus and selection ---
    CellPos GetFocusCell() const { return m_focusCell; }
    CellPos SetFocusCell(int row, int col);
    CellPos SetFocusCell(CellPos cell) { return SetFocusCell(cell.row, cell.col); }
    void SetSelectedRange(int minRow, int minCol, int maxRow, int maxCol, bool redrawNow = false,
                          bool select = true);
    void SetSelectedRange(const CellSpan& span, bool redrawNow = false, bool select = true) {
        SetSelectedRange(span.minRow, span.minCol, span.maxRow, span.maxCol, redrawNow, select);
    }
    void SelectAllCells();
    void SelectColumns(CellPos cell, bool redrawNow = false, bool select = true);
    void SelectRows(CellPos cell, bool redrawNow = false, bool select = true);
    void SelectCells(CellPos cell, bool redrawNow = false, bool select = true);
    CellSpan SelectedCellSpan() const;
    int SelectedCount() const { return static_cast<int>(m_selection.Count()); }
    void ResetSelectedRange();
    bool IsCellSelected(int row, int col);
    bool IsCellSelected(CellPos cell) { return IsCellSelected(cell.row, cell.col); }
    bool IsCellVisible(int row, int col);
    bool IsCellVisible(CellPos cell) { return IsCellVisible(cell.row, cell.col); }
    void EnsureVisible(int row, int col);
    void EnsureVisible(CellPos cell) { EnsureVisible(cell.row, cell.col); }
    bool RedrawCell(int row, int col);
    bool RedrawCell(CellPos cell) { return RedrawCell(cell.row, cell.col); }

    // --- Editing ---
    bool IsCellEditable(int row, int col);
    bool IsCellEditable(CellPos cell) { return IsCellEditable(cell.row, cell.col); }
    virtual void OnEditCell(int row, int col, QPoint point, UINT key);
    virtual void OnEndEditCell(int row, int col, const QString& text);
    virtual bool ValidateEdit(int row, int col, const QString& text);
    virtual int EndEditing();
    void SetModified(bool modified = true, int row = -1, int col = -1);
    void SetSortColumn(int col);
    // The end-edit notification of the in-place edit (control id 8); the record's lParam is the key that
    // ended the edit.
    LRESULT OnEndInPlaceEdit(GridDisplayRequest& request);

    // --- Clipboard, text replacement, sorting ---
    void ReplaceCellText(int row, int col, const QString& text);
    void ClearCells(int minRow, int minCol, int maxRow, int maxCol);
    virtual void ClearSelectedText();
    // The clipboard text of the selection's bounding range, or null; owned by the caller.
    virtual QMimeData* MakeClipboardData();
    virtual bool PasteTextAt(int row, int col, const QMimeData* data);
    virtual void OnEditCut();
    virtual void OnEditCopy();
    virtual void OnEditPaste();
    virtual void OnEditSelectAll();
    void OnUpdateEditCopy(ui::CCmdUI& state);
    void OnUpdateEditCut(ui::CCmdUI& state);
    void OnUpdateEditPaste(ui::CCmdUI& state);
    void OnUpdateEditSelectAll(ui::CCmdUI& state);
    void SetCompareFunction(CompareFunction compare) { m_compare = std::move(compare); }
    bool SortItems(int col, bool ascending, LPARAM data = 0);
    bool SortItems(const CompareFunction& compare, int col, bool ascending, LPARAM data = 0);
    static int CompareText(const CGridCellBase* a, const CGridCellBase* b, LPARAM data);
    static int CompareNumbers(const CGridCellBase* a, const CGridCellBase* b, LPARAM data);

    // --- Printing ---
    // Prints the whole grid on `printer`; without one, asks for a printer first. False when nothing was
    // printed or the printer refused a page.
    bool Print(QPrinter* printer = nullptr);
    void SetPrintMargins(int header, int footer, int left, int right, int top, int bottom, int gap);
    // For the page routines, after BeginPrinting.
    int PrintPageCount() const { return m_pagesDown * m_pagesAcross; }
    int PrintPagesAcross() const { return m_pagesAcross; }
    int PrintPagesDown() const { return m_pagesDown; }
    virtual void BeginPrinting(QPainter* dc, GridPrintInfo& info);
    virtual void PrintPage(QPainter* dc, GridPrintInfo& info);
    virtual void EndPrinting(QPainter* dc, GridPrintInfo& info);
    // The caption of the nearest titled window above the grid.
    QString CaptionAbove() const;

  signals:
    // The owner's notice after every left-button release over a cell, queued (posted) with the control id.
    void Command(int controlId);

  protected:
    // Message handlers.
    void OnDraw(QPainter* dc, const GridRect& clip);
    void EraseAreas(QPainter* dc, const GridRect& clip);
    void OnKeyDown(UINT key, Qt::KeyboardModifiers modifiers);
    void OnChar(UINT ch, Qt::KeyboardModifiers modifiers);
    void OnTimer();
    void OnLButtonDown(QPoint point, Qt::KeyboardModifiers modifiers);
    void OnLButtonUp(QPoint point);
    void OnMouseMove(QPoint point, bool leftHeld);
    void OnLButtonDblClk(QPoint point);
    void OnRButtonUp(QPoint point);
    void OnMouseWheel(int delta);
    void OnSysColorChange();
    void OnSelecting(CellPos cell);
    virtual void OnFixedColumnClick(CellPos cell);
    virtual void OnFixedRowClick(CellPos cell);

    virtual void PrintRowSegment(int firstCol, int endCol, int row, GridRect& rect, QPainter* dc,
                                 bool firstCell);
    virtual void PrintFixedRows(QPainter* dc, GridPrintInfo& info);
    virtual void PrintHeader(QPainter* dc, GridPrintInfo& info);
    virtual void PrintFooter(QPainter* dc, GridPrintInfo& info);
    virtual void PrintFixedColumns(QPainter* dc, GridPrintInfo& info);

    LRESULT NotifyOwner(int row, int col, int code);
    void AskOwnerForCell(GridDisplayRequest& request);
    void HintOwnerRange(const CellSpan& range);
    bool IsFixedCell(int row, int col) const { return row < m_headerRowCount || col < m_headerColumnCount; }

    // Qt events.
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool event(QEvent* event) override;

  private:
    using CellRow = std::vector<GridCellSlot>;
    // A new cell's storage: plain with its fixed bits and its template's format, or an object of the cell
    // class.
    GridCellSlot MakeSlot(int row, int col);

    void SetUpTemplates();
    GridRect ClientRect() const;
    void ShowBars(int bar, bool show);
    void OnScrollAction(int bar, int action);
    void SwapRows(int a, int b);
    void SetCellTextRaw(int row, int col, const QString& text);
    void ResetFixedBits(int row, int col, UINT add, UINT remove);
    void DrawTrackBand(QPainter* dc);
    void StopScrollTimer();
    int ColumnLeft(int col);
    int RowTop(int row);
    // The printing pieces.
    int SkipRows(int band) const;
    int SkipColumns(int slice) const;
    void PrintGridLines(QPainter* dc, const GridRect& rect, bool firstRow, bool firstCol);
    // The widest cell of column `col` in firstRow..lastRow (rows of height 0 passed over when skipHidden); with
    // `heights`, each row's entry is raised to its cell's height.
    int MeasureColumn(int col, int firstRow, int lastRow, QPainter* dc, bool skipHidden, std::vector<int>* heights);

    // Colours and options (initial values as the grid is built).
    COLORREF m_colourOutside;
    COLORREF m_colourLines = 0xC0C0C0;
    COLORREF m_sysTextColour, m_sysWindowColour, m_sysFaceColour, m_sysShadowColour;
    bool m_ownerData = false;
    LPARAM m_callbackParam = 0;
    CellInfoCallback m_cellInfoCallback;
    int m_lineMode = 3;
    bool m_canEdit = true;
    bool m_changed = false;
    bool m_rowPick = false;
    bool m_oneRowOnly = false;
    bool m_oneColumnOnly = false;
    bool m_paintOn = true;
    bool m_canSelect = true;
    bool m_headerRowPick = true;
    bool m_headerColumnPick = true;
    bool m_headerSorts = false;
    bool m_tabMoves = true;
    bool m_offscreenPaint = true;
    bool m_hoverInOwnerData = true;
    int m_barsShown = 0;
    bool m_pageScaleToScreen = true;
    bool m_hiddenColumnsDraggable = true;
    bool m_hiddenRowsDraggable = true;
    bool m_columnsMayVanish = true;
    bool m_rowsMayVanish = true;
    bool m_headersFollowFocus = true;
    bool m_frameFocus = true;
    int m_fitRowsStyle = 3;

    // Counts, sizes, cells.
    int m_rowCount = 0;
    int m_headerRowCount = 0;
    int m_columnCount = 0;
    int m_headerColumnCount = 0;
    std::vector<int> m_rowHeights;
    std::vector<int> m_columnWidths;
    int m_vertRange = 0;
    int m_horzRange = 0;
    CellFactory m_cellClass;
    CGridDefaultCell m_tplBody;
    CGridDefaultCell m_tplHeaderColumn;
    CGridDefaultCell m_tplHeaderRow;
    CGridDefaultCell m_tplCorner;
    const std::vector<QPixmap>* m_images = nullptr;
    std::vector<CellRow> m_rows;
    bool m_plainCells = true;
    std::vector<UINT> m_slotFormats{kFormatDefault};
    // Plain cells handed out as cell objects; a few in turn, as callers hold two or three at once.
    std::array<CGridSlotCell, 64> m_slotCells;
    size_t m_nextSlotCell = 0;

    // Mouse and keyboard state.
    int m_dragMode = 0;
    bool m_leftDown = false;
    QPoint m_pressPoint;
    QPoint m_lastPoint;
    CellPos m_pressCell;
    CellPos m_anchorCell;
    CellPos m_focusCell;
    CellPos m_firstScrolledCache;
    QBasicTimer m_scrollTimer;
    int m_scrollPeriod = 25;
    int m_dividerSlack = 3;
    bool m_rowDividersMove = true;
    bool m_columnDividersMove = true;
    int m_wheelLines;
    GridSelectionSet m_selection;
    GridSelectionSet m_keptSelection;

    // Printing.
    QFont m_pageFont;
    int m_charWidth = 0;
    int m_charHeight = 0;
    int m_printRowHeight = 0;
    int m_logicalPageWidth = 0;
    int m_logicalPageHeight = 0;
    int m_physicalPageWidth = 0;
    int m_physicalPageHeight = 0;
    int m_printColumnWidth = 0;
    int m_pageStartColumn = -1;
    int m_pageStartRow = -1;
    int m_pagesDown = 0;
    int m_pagesAcross = 0;
    int m_headerLines = 2, m_footerLines = 2, m_leftMargin = 4, m_rightMargin = 4, m_topMargin = 1,
        m_bottomMargin = 1, m_gapLines = 1;

    bool m_sortUp = true;
    int m_sortColumn = -1;
    CompareFunction m_compare;
    bool m_pageColours = true;

    // Virtual mode: the cell that every owner-data access refills, and its request record.
    CGridCell m_ownerDataCell;
    GridDisplayRequest m_displayRequest;

    NotifyHandler m_notify;
    int m_controlId = 0;
    bool m_inResize = false;
    bool m_inUpdateBars = false;
    // Shift or Ctrl held with the key that ended the last in-place edit.
    Qt::KeyboardModifiers m_editEndModifiers;

    friend class CGridInPlaceEdit;
};
