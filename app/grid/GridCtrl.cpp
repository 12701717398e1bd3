// The grid's construction, row and column counts, cell storage and access, virtual (owner-data) mode and
// the notifications to its owner.
#include "GridCtrl.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <new>

// Holds the grid's counts, row and column sizes and cells, and lends cells to other code. In
// normal mode MakeSlot fills the slots, and CellAt hands out either a cell's own object or a
// reusable view bound to its slot. In owner-data mode CellAt fills one shared cell from a
// template, the selection and the owner's answer. Counts, size arrays and stored rows must agree,
// so methods that remove cells drop them before lowering the counts. Selection lives in
// m_selection, and SetCellState copies it into the state of stored cells.
CGridCtrl::CGridCtrl(int rows, int cols, int fixedRows, int fixedCols, QWidget* parent)
    : QAbstractScrollArea(parent) {
    m_cellClass = [] { return std::make_unique<CGridCell>(); };
    const QPalette& colours = palette();
    // Read before SetUpTemplates, which copies these colours, and kept so that OnSysColorChange
    // can tell which template colours still match the palette.
    m_sysTextColour = ColourFromQt(colours.color(QPalette::WindowText));
    m_sysWindowColour = ColourFromQt(colours.color(QPalette::Base));
    m_sysFaceColour = ColourFromQt(colours.color(QPalette::Button));
    m_sysShadowColour = ColourFromQt(colours.color(QPalette::Dark));
    m_wheelLines = QApplication::wheelScrollLines();
    SetUpTemplates();
    m_colourOutside = m_sysShadowColour;

    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this](int action) { OnScrollAction(SB_HORZ, action); });
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this](int action) { OnScrollAction(SB_VERT, action); });

    // Rows and columns are made before the header counts are set, so SetFixedRowCount and
    // SetFixedColumnCount find cells to mark and grow the grid only when more headers than rows or
    // columns are asked for.
    SetRowCount(rows);
    SetColumnCount(cols);
    SetFixedRowCount(fixedRows);
    SetFixedColumnCount(fixedCols);
    m_selection.Clear();
    m_keptSelection.Clear();
    m_pageColours = true;
    SetPrintMargins(2, 2, 4, 4, 1, 1, 1);

    OnCommand(ID_EDIT_CUT, [this] { OnEditCut(); });
    OnCommand(ID_EDIT_COPY, [this] { OnEditCopy(); });
    OnCommand(ID_EDIT_PASTE, [this] { OnEditPaste(); });
    OnCommand(ID_EDIT_SELECT_ALL, [this] { OnEditSelectAll(); });
    OnUpdateCommandUI(ID_EDIT_CUT, [this](ui::CCmdUI& state) { OnUpdateEditCut(state); });
    OnUpdateCommandUI(ID_EDIT_COPY, [this](ui::CCmdUI& state) { OnUpdateEditCopy(state); });
    OnUpdateCommandUI(ID_EDIT_PASTE, [this](ui::CCmdUI& state) { OnUpdateEditPaste(state); });
    OnUpdateCommandUI(ID_EDIT_SELECT_ALL, [this](ui::CCmdUI& state) { OnUpdateEditSelectAll(state); });
}

CGridCtrl::~CGridCtrl() {
    // Cuts off the owner first, so that clearing the cells does not call back into it while the
    // grid is going away.
    m_notify = nullptr;
    DeleteAllItems();
}

void CGridCtrl::SetUpTemplates() {
    for (CGridDefaultCell* tpl : {&m_tplBody, &m_tplHeaderColumn, &m_tplHeaderRow, &m_tplCorner}) {
        tpl->SetGrid(this);
        tpl->SetTextClr(m_sysTextColour);
    }
    m_tplBody.SetBackClr(m_sysWindowColour);
    m_tplHeaderColumn.SetBackClr(m_sysFaceColour);
    m_tplHeaderRow.SetBackClr(m_sysFaceColour);
    m_tplCorner.SetBackClr(m_sysFaceColour);
}

void CGridCtrl::SetCellInfoCallback(CellInfoCallback callback, LPARAM param) {
    m_cellInfoCallback = std::move(callback);
    m_callbackParam = param;
}

// --- Counts ---

bool CGridCtrl::SetRowCount(int n) {
    if (n < 0) return false;
    if (n == m_rowCount) return true;
    m_firstScrolledCache.col = -1;
    if (m_headerRowCount > n) m_headerRowCount = n;
    if (m_focusCell.row >= n) SetFocusCell(-1, -1);
    bool ok = true;
    // The cells go while m_rowCount still covers them, because DropCell clears their selection
    // through SetCellState, which ignores positions outside the grid.
    if (!m_ownerData && n < m_rowCount) {
        for (int row = n; row < m_rowCount; ++row)
            for (int col = 0; col < m_columnCount; ++col) DropCell(row, col);
        m_rows.resize(n);
        m_rowCount = n;
    }
    const int height = m_tplBody.GetHeight();
    try {
        if (m_ownerData) {
            m_rowHeights.resize(n, height);
            m_rowCount = n;
        } else {
            m_rowHeights.resize(std::min<size_t>(m_rowHeights.size(), n));
            m_rows.reserve(n);
            // m_rowCount goes up only after both the row and its height are stored, so a failed
            // allocation leaves it at the last whole row. Growing from 3 to 10 and failing on the
            // fifth new row keeps 7 rows, and the handler cuts both arrays to 7.
            while (m_rowCount < n) {
                CellRow cells;
                cells.reserve(m_columnCount);
                for (int col = 0; col < m_columnCount; ++col) cells.push_back(MakeSlot(m_rowCount, col));
                m_rows.push_back(std::move(cells));
                m_rowHeights.push_back(height);
                ++m_rowCount;
            }
        }
    } catch (const std::bad_alloc&) {
        // The rows made so far stay; every size array keeps to them.
        ok = false;
        m_rowHeights.resize(m_rowCount, height);
        if (!m_ownerData) m_rows.resize(m_rowCount);
    }
    SetModified(true, -1, -1);
    UpdateScrollBars();
    Refresh();
    return ok;
}

bool CGridCtrl::SetColumnCount(int n) {
    if (n < 0) return false;
    if (n == m_columnCount) return true;
    m_firstScrolledCache.col = -1;
    if (m_headerColumnCount > n) m_headerColumnCount = n;
    if (m_focusCell.col >= n) SetFocusCell(-1, -1);
    if (!m_ownerData && n < m_columnCount) {
        for (int row = 0; row < m_rowCount; ++row)
            for (int col = n; col < m_columnCount; ++col) DropCell(row, col);
    }
    const int old = m_columnCount;
    const int width = m_tplHeaderColumn.GetWidth();
    bool ok = true;
    try {
        m_columnWidths.resize(n, width);
        if (!m_ownerData) {
            for (int row = 0; row < m_rowCount; ++row) {
                m_rows[row].reserve(n);
                for (int col = old; col < n; ++col) m_rows[row].push_back(MakeSlot(row, col));
                m_rows[row].resize(n);
            }
        }
        m_columnCount = n;
    } catch (const std::bad_alloc&) {
        // Every row must keep the same length as the column count, or a cell access would run past a row.
        ok = false;
        // A failed growth goes back to the old count, even for rows already extended: from 4 to 9
        // with a failure halfway, the longer rows are cut to 4 again.
        const int kept = std::min(old, n);
        m_columnWidths.resize(kept);
        for (CellRow& cells : m_rows) cells.resize(kept);
        m_columnCount = kept;
    }
    SetModified(true, -1, -1);
    UpdateScrollBars();
    Refresh();
    return ok;
}

// Changes the state bits of a cell that passes between header and body, and sets both its colours
// back to the default value. Owner-data mode needs none of this, as FillOwnerDataCell works out
// the fixed bits on each call.
void CGridCtrl::ResetFixedBits(int row, int col, UINT add, UINT remove) {
    if (m_ownerData) return;
    CGridCellBase* cell = CellAt(row, col);
    if (!cell) return;
    cell->SetState((cell->GetState() & ~remove) | add);
    cell->SetBackClr(kClrDefault);
    cell->SetTextClr(kClrDefault);
}

bool CGridCtrl::SetFixedRowCount(int n) {
    if (n < 0) return false;
    if (n == m_headerRowCount) return true;
    ResetSelectedRange();
    m_firstScrolledCache.col = -1;
    // Asking for more header rows than there are rows grows the grid first; if that fails, the
    // header count stays as it was.
    if (n > m_rowCount && !SetRowCount(n)) return false;
    if (m_focusCell.row < n) SetFocusCell(-1, -1);
    if (!m_ownerData) {
        // Just the rows between the old and the new count change: going from 1 to 3 marks rows 1
        // and 2, going from 3 to 1 releases them.
        for (int row = m_headerRowCount; row < n; ++row)
            for (int col = 0; col < m_columnCount; ++col)
                ResetFixedBits(row, col, GridStateFixed | GridStateFixedRow, 0);
        for (int row = n; row < m_headerRowCount; ++row) {
            for (int col = 0; col < m_columnCount; ++col) {
                // A cell in a header column stays fixed when its row stops being a header, so it
                // loses the row bit but keeps GridStateFixed and its colours.
                if (col < m_headerColumnCount) {
                    if (CGridCellBase* cell = CellAt(row, col))
                        cell->SetState(cell->GetState() & ~GridStateFixedRow);
                } else {
                    ResetFixedBits(row, col, 0, GridStateFixed | GridStateFixedRow);
                }
            }
        }
    }
    m_headerRowCount = n;
    UpdateScrollBars();
    Refresh();
    return true;
}

bool CGridCtrl::SetFixedColumnCount(int n) {
    if (n < 0) return false;
    if (n == m_headerColumnCount) return true;
    if (n > m_columnCount && !SetColumnCount(n)) return false;
    if (m_focusCell.col < n) SetFocusCell(-1, -1);
    if (!m_ownerData) {
        for (int row = 0; row < m_rowCount; ++row) {
            for (int col = m_headerColumnCount; col < n; ++col)
                ResetFixedBits(row, col, GridStateFixed | GridStateFixedCol, 0);
            for (int col = n; col < m_headerColumnCount; ++col) {
                if (row < m_headerRowCount) {
                    if (CGridCellBase* cell = CellAt(row, col))
                        cell->SetState(cell->GetState() & ~GridStateFixedCol);
                } else {
                    ResetFixedBits(row, col, 0, GridStateFixed | GridStateFixedCol);
                }
            }
        }
    }
    m_headerColumnCount = n;
    m_firstScrolledCache.col = -1;
    ResetSelectedRange();
    UpdateScrollBars();
    Refresh();
    return true;
}

// Inserts a row before index, or appends it for -1, and returns its position, or -1 on failure. An
// index inside the header rows or equal to the row count is refused: with 1 header row and 5 rows,
// the accepted values are -1 and 1 to 4.
int CGridCtrl::InsertRow(const QString& heading, int index) {
    if (index != -1 && (index < m_headerRowCount || index >= m_rowCount)) return -1;
    m_firstScrolledCache = {};
    ResetSelectedRange();
    if (m_columnCount == 0 && !SetColumnCount(1)) return -1;
    const int at = index == -1 ? m_rowCount : index;
    try {
        // The new cells are built before either array is touched, so running out of memory here
        // leaves the existing rows as they were.
        CellRow cells;
        if (!m_ownerData) {
            cells.reserve(m_columnCount);
            for (int col = 0; col < m_columnCount; ++col) cells.push_back(MakeSlot(at, col));
        }
        m_rowHeights.insert(m_rowHeights.begin() + at, m_tplHeaderRow.GetHeight());
        if (!m_ownerData) {
            // Heights and rows must stay the same length, so a failed row insertion takes the new
            // height out again before passing the failure on.
            try {
                m_rows.insert(m_rows.begin() + at, std::move(cells));
            } catch (const std::bad_alloc&) {
                m_rowHeights.erase(m_rowHeights.begin() + at);
                throw;
            }
        }
    } catch (const std::bad_alloc&) {
        // A failure is not a row index.
        return -1;
    }
    // Raised before the heading is stored, because SetCellText refuses a position outside the
    // counts.
    ++m_rowCount;
    SetCellText(at, 0, heading);
    m_rowHeights[at] =
        heading.isEmpty() ? m_tplHeaderRow.GetHeight() : GetTextExtent(at, 0, heading).height();
    UpdateScrollBars();
    SetModified(true, -1, -1);
    return at;
}

bool CGridCtrl::DeleteRow(int row) {
    if (row < 0 || row >= m_rowCount) return false;
    ResetSelectedRange();
    if (!m_ownerData) {
        for (int col = 0; col < m_columnCount; ++col) DropCell(row, col);
        m_rows.erase(m_rows.begin() + row);
    }
    m_rowHeights.erase(m_rowHeights.begin() + row);
    --m_rowCount;
    // Deleting a header row shrinks the header; otherwise the first body row would move up into
    // it.
    if (row < m_headerRowCount) --m_headerRowCount;
    m_firstScrolledCache = {};
    UpdateScrollBars();
    SetModified(true, -1, -1);
    return true;
}

void CGridCtrl::DeleteAllItems() {
    ResetSelectedRange();
    m_rowHeights.clear();
    m_columnWidths.clear();
    if (!m_ownerData) {
        // The loops follow the stored sizes, while the counts are kept until afterwards so that
        // DropCell can still clear selection.
        for (int row = 0; row < static_cast<int>(m_rows.size()); ++row)
            for (int col = 0; col < static_cast<int>(m_rows[row].size()); ++col) DropCell(row, col);
        m_rows.clear();
    }
    m_focusCell = {};
    m_rowCount = m_headerRowCount = m_columnCount = m_headerColumnCount = 0;
    m_firstScrolledCache = {};
    UpdateScrollBars();
    SetModified(true, -1, -1);
}

void CGridCtrl::AutoFill() {
    const GridRect client = ClientRect();
    // The extra column covers the remainder: a client width of 450 with columns of 100 gives 4 + 1
    // = 5. The lower limit of 1 prevents a division by zero.
    SetColumnCount(client.Width() / std::max(1, m_tplBody.GetWidth()) + 1);
    SetRowCount(client.Height() / std::max(1, m_tplBody.GetHeight()) + 1);
    SetFixedRowCount(1);
    SetFixedColumnCount(1);
    ExpandToFit(true);
}

// --- Cells ---

GridCellSlot CGridCtrl::MakeSlot(int row, int col) {
    // Makes a plain slot where possible. The cell gets an object instead when plain cells are
    // turned off, or when the format table is full and has no index for the template's format.
    GridCellSlot slot;
    if (!m_plainCells) {
        slot.SetObject(MakeCell(row, col));
        return slot;
    }
    const bool fixedRow = row < m_headerRowCount, fixedCol = col < m_headerColumnCount;
    UINT state = 0;
    if (fixedCol) state |= GridStateFixed | GridStateFixedCol;
    if (fixedRow) state |= GridStateFixed | GridStateFixedRow;
    slot.SetState(state);
    const int format = FormatIndex(TemplateFor(fixedRow, fixedCol)->GetFormat());
    if (format >= 0) {
        slot.SetFormatIndex(static_cast<uint8_t>(format));
    } else {
        slot.SetObject(MakeCell(row, col));
    }
    return slot;
}

GridCellSlot* CGridCtrl::SlotAt(int row, int col) {
    if (m_ownerData || !IsInside(row, col) || static_cast<size_t>(row) >= m_rows.size() ||
        static_cast<size_t>(col) >= m_rows[row].size())
        return nullptr;
    return &m_rows[row][col];
}

// Moves a plain cell into an object and returns it; an object the cell already has is returned
// unchanged. The new object is a CGridCell, whatever class m_cellClass makes.
CGridCellBase* CGridCtrl::PromoteCell(int row, int col) {
    GridCellSlot* slot = SlotAt(row, col);
    if (!slot) return nullptr;
    if (CGridCellBase* own = slot->Object()) return own;
    // An ordinary cell with the plain cell's text, state and format.
    auto cell = std::make_unique<CGridCell>();
    cell->SetGrid(this);
    cell->SetCoords(row, col);
    cell->SetState(slot->State());
    cell->SetFormat(FormatAt(slot->FormatIndex()));
    // Text, state and format have to be read before SetObject, because the object's address is
    // kept in the bytes that held the text.
    cell->SetText(slot->Text());
    CGridCellBase* own = cell.get();
    slot->SetObject(std::move(cell));
    return own;
}

int CGridCtrl::FormatIndex(UINT format) {
    // Equal formats share one entry, so a slot needs just one byte for its format. Entries are
    // appended and not removed here, which keeps the indexes held by slots valid.
    for (size_t i = 0; i < m_slotFormats.size(); ++i)
        if (m_slotFormats[i] == format) return static_cast<int>(i);
    // The table stops at 255 entries, indexes 0 to 254. A further new format gives -1, and
    // MakeSlot then makes an object that holds the format itself.
    if (m_slotFormats.size() >= 255) return -1;
    m_slotFormats.push_back(format);
    return static_cast<int>(m_slotFormats.size() - 1);
}

UINT CGridCtrl::FormatAt(uint8_t index) const {
    return index < m_slotFormats.size() ? m_slotFormats[index] : kFormatDefault;
}

std::unique_ptr<CGridCellBase> CGridCtrl::MakeCell(int row, int col) {
    if (!m_cellClass) return nullptr;
    std::unique_ptr<CGridCellBase> cell = m_cellClass();
    if (!cell) return nullptr;
    cell->SetGrid(this);
    cell->SetCoords(row, col);
    // The fixed bits are added to the state the cell class starts with, so bits it sets itself are
    // kept.
    UINT state = cell->GetState();
    if (col < m_headerColumnCount) state |= GridStateFixed | GridStateFixedCol;
    if (row < m_headerRowCount) state |= GridStateFixed | GridStateFixedRow;
    cell->SetState(state);
    if (const CGridDefaultCell* tpl = cell->TemplateCell()) cell->SetFormat(tpl->GetFormat());
    return cell;
}

void CGridCtrl::DropCell(int row, int col) {
    if (m_ownerData || row < 0 || row >= static_cast<int>(m_rows.size()) || col < 0 ||
        col >= static_cast<int>(m_rows[row].size()))
        return;
    // Has to come before Reset, which empties the slot but knows nothing of m_selection; without
    // this the position would stay selected after its cell is gone.
    SetCellState(row, col, 0);
    m_rows[row][col].Reset();
}

CGridCellBase* CGridCtrl::CellAt(int row, int col) {
    if (!IsInside(row, col)) return nullptr;
    // One shared cell serves owner-data mode, so a second call overwrites what the first one
    // returned.
    if (m_ownerData) return FillOwnerDataCell(row, col);
    GridCellSlot* slot = SlotAt(row, col);
    if (!slot) return nullptr;
    if (CGridCellBase* own = slot->Object()) return own;
    // Plain cells are lent a view from a ring, so the returned pointer is for short use: after as
    // many further calls for plain cells as the ring has entries, it stands for another position.
    // Code that holds two cells at once, as the comparison in SortItems does, relies on the ring
    // having at least two.
    CGridSlotCell& cell = m_slotCells[m_nextSlotCell];
    m_nextSlotCell = (m_nextSlotCell + 1) % m_slotCells.size();
    cell.Bind(this, row, col);
    return &cell;
}

CGridDefaultCell* CGridCtrl::TemplateFor(bool fixedRow, bool fixedCol) {
    if (fixedRow && fixedCol) return &m_tplCorner;
    if (fixedRow) return &m_tplHeaderRow;
    if (fixedCol) return &m_tplHeaderColumn;
    return &m_tplBody;
}

CGridDefaultCell* CGridCtrl::TemplateFor(bool fixedRow, bool fixedCol) const {
    return const_cast<CGridCtrl*>(this)->TemplateFor(fixedRow, fixedCol);
}

CGridCellBase* CGridCtrl::FillOwnerDataCell(int row, int col) {
    if (!IsInside(row, col)) return nullptr;
    const bool fixedRow = row < m_headerRowCount;
    const bool fixedCol = col < m_headerColumnCount;
    const CGridDefaultCell* tpl = TemplateFor(fixedRow, fixedCol);
    // The request starts from the template's values and the grid's own selection, focus and header
    // state, so the owner needs to fill in just what differs.
    GridDisplayRequest& request = m_displayRequest;
    request = GridDisplayRequest();
    GridItem& item = request.item;
    item.row = row;
    item.col = col;
    item.mask = 0xFFFFFFFF;
    item.state = 0;
    item.format = tpl->GetFormat();
    item.image = tpl->GetImage();
    item.backColour = tpl->GetBackClr();
    item.textColour = tpl->GetTextClr();
    item.lParam = tpl->GetData();
    item.font = tpl->GetFont() ? *tpl->GetFont() : GridFont{tpl->GetFontObject()};
    item.margin = tpl->GetMargin();
    if (m_selection.Contains(row, col)) item.state |= GridStateSelected;
    if (fixedRow) item.state |= GridStateFixed | GridStateFixedRow;
    if (fixedCol) item.state |= GridStateFixed | GridStateFixedCol;
    if (m_focusCell == CellPos{row, col}) item.state |= GridStateFocused;
    if (m_cellInfoCallback)
        m_cellInfoCallback(&request, m_callbackParam);
    else
        AskOwnerForCell(request);

    CGridCell& cell = m_ownerDataCell;
    cell.SetGrid(this);
    cell.SetState(item.state);
    cell.SetImage(item.image);
    cell.SetFormat(item.format);
    cell.SetTextClr(item.textColour);
    cell.SetBackClr(item.backColour);
    cell.SetData(item.lParam);
    cell.SetFont(&item.font);
    cell.SetMargin(item.margin);
    cell.SetText(item.text);
    return &cell;
}

bool CGridCtrl::IsInside(int row, int col) const {
    return row >= 0 && row < m_rowCount && col >= 0 && col < m_columnCount;
}

bool CGridCtrl::IsInside(const CellSpan& span) const {
    return span.minRow >= 0 && span.minCol >= 0 && span.maxRow >= 0 && span.maxCol >= 0 &&
           span.maxRow < m_rowCount && span.maxCol < m_columnCount && span.maxRow >= span.minRow &&
           span.maxCol >= span.minCol;
}

bool CGridCtrl::SetItem(const GridItem* item) {
    if (m_ownerData || !item || !IsInside(item->row, item->col)) return false;
    CGridCellBase* cell = CellAt(item->row, item->col);
    if (!cell) return false;
    SetModified(true, item->row, item->col);
    if (item->mask & GridItemText) cell->SetText(item->text);
    if (item->mask & GridItemParam) cell->SetData(item->lParam);
    if (item->mask & GridItemImage) cell->SetImage(item->image);
    // State goes through SetCellState and not straight to the cell, so that m_selection follows
    // the selected bit.
    if (item->mask & GridItemState) SetCellState(item->row, item->col, item->state);
    if (item->mask & GridItemFormat) cell->SetFormat(item->format);
    if (item->mask & GridItemBackColour) cell->SetBackClr(item->backColour);
    if (item->mask & GridItemTextColour) cell->SetTextClr(item->textColour);
    if (item->mask & GridItemFont) cell->SetFont(&item->font);
    if (item->mask & GridItemMargin) cell->SetMargin(item->margin);
    return true;
}

bool CGridCtrl::SetCellText(int row, int col, const QString& text) {
    if (m_ownerData || !IsInside(row, col)) return false;
    GridCellSlot* slot = SlotAt(row, col);
    if (!slot) return false;
    // The common case, a short text into a plain cell, touches nothing but the slot.
    if (slot->Object() || !slot->SetText(text)) {
        // Reached when the cell has an object or the slot cannot take the text. A slot holds 21
        // characters, so a text of 22 moves a plain cell into an object.
        CGridCellBase* cell = CellAt(row, col);
        if (!cell) return false;
        cell->SetText(text);
    }
    SetModified(true, row, col);
    return true;
}

bool CGridCtrl::SetCellLatin1(int row, int col, std::string_view text) {
    GridCellSlot* slot = SlotAt(row, col);
    if (!slot) return false;
    // The fallback needs no marking here, as SetCellText does its own.
    if (slot->Object() || !slot->SetLatin1(text))
        return SetCellText(row, col, QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
    // As SetModified marks one cell.
    if (col == m_sortColumn) SetSortColumn(-1);
    slot->SetState(slot->State() | GridStateModified);
    m_changed = true;
    return true;
}

// Does no marking of its own, which lets ReplaceCellText try a text and put the old one back.
// Owner-data mode is left out because the shared cell is refilled on the next access.
void CGridCtrl::SetCellTextRaw(int row, int col, const QString& text) {
    if (m_ownerData || !IsInside(row, col)) return;
    if (CGridCellBase* cell = CellAt(row, col)) cell->SetText(text);
}

bool CGridCtrl::SetCellBackColour(int row, int col, COLORREF colour) {
    // In owner-data mode a colour set on the shared cell would be lost at the next fill, so the
    // call is refused. SetCellTextColour and SetCellFont follow the same rule.
    CGridCellBase* cell = m_ownerData ? nullptr : CellAt(row, col);
    if (!cell) return false;
    cell->SetBackClr(colour);
    return true;
}

bool CGridCtrl::SetCellTextColour(int row, int col, COLORREF colour) {
    CGridCellBase* cell = m_ownerData ? nullptr : CellAt(row, col);
    if (!cell) return false;
    cell->SetTextClr(colour);
    return true;
}

bool CGridCtrl::SetCellFont(int row, int col, const GridFont* font) {
    CGridCellBase* cell = m_ownerData ? nullptr : CellAt(row, col);
    if (!cell) return false;
    cell->SetFont(font);
    return true;
}

bool CGridCtrl::SetCellState(int row, int col, UINT state) {
    if (!IsInside(row, col)) return false;
    // Updated before the mode is looked at, because in owner-data mode the selection is not stored
    // in cells. A false result there does not mean that the selection stayed as it was.
    m_selection.Set(row, col, (state & GridStateSelected) != 0);
    if (m_ownerData) return false;
    GridCellSlot* slot = SlotAt(row, col);
    if (!slot) return false;
    // A state that fits the slot's byte stays in place. A higher bit, such as 0x100, would be lost
    // in the cast to a byte, so such a cell is given an object.
    if (CGridCellBase* own = slot->Object())
        own->SetState(state);
    else if ((state & ~GridCellSlot::kStateBits) == 0)
        slot->SetState(state);
    else if (CGridCellBase* cell = PromoteCell(row, col))
        cell->SetState(state);
    return true;
}

UINT CGridCtrl::CellState(int row, int col) {
    CGridCellBase* cell = CellAt(row, col);
    return cell ? cell->GetState() : 0;
}

bool CGridCtrl::IsCellInEdit(int row, int col) {
    CGridCellBase* cell = CellAt(row, col);
    return cell && cell->IsEditing();
}

// --- Fonts and system colours ---

void CGridCtrl::SetGridFont(const QFont& font) {
    const GridFont templateFont{font};
    for (CGridDefaultCell* tpl : {&m_tplBody, &m_tplHeaderColumn, &m_tplHeaderRow, &m_tplCorner})
        tpl->SetFont(&templateFont);
    Refresh();
}

QFont CGridCtrl::GetGridFont() const {
    return m_tplBody.GetFontObject();
}

void CGridCtrl::OnSysColorChange() {
    const QPalette& colours = palette();
    const COLORREF text = ColourFromQt(colours.color(QPalette::WindowText));
    const COLORREF window = ColourFromQt(colours.color(QPalette::Base));
    const COLORREF face = ColourFromQt(colours.color(QPalette::Button));
    const COLORREF shadow = ColourFromQt(colours.color(QPalette::Dark));
    // A template colour follows the palette as long as it equals the old system colour. If the old
    // base colour was white, a white background takes the new colour and a yellow one stays. The
    // remembered colours are therefore replaced after these tests.
    auto follow = [&](CGridDefaultCell& tpl, COLORREF oldBack, COLORREF newBack) {
        if (tpl.GetTextClr() == m_sysTextColour) tpl.SetTextClr(text);
        if (tpl.GetBackClr() == oldBack) tpl.SetBackClr(newBack);
    };
    follow(m_tplBody, m_sysWindowColour, window);
    follow(m_tplHeaderColumn, m_sysFaceColour, face);
    follow(m_tplHeaderRow, m_sysFaceColour, face);
    follow(m_tplCorner, m_sysFaceColour, face);
    if (m_colourOutside == m_sysShadowColour) m_colourOutside = shadow;
    m_sysTextColour = text;
    m_sysWindowColour = window;
    m_sysFaceColour = face;
    m_sysShadowColour = shadow;
}

void CGridCtrl::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        OnSysColorChange();
        Refresh();
    } else if (event->type() == QEvent::FontChange) {
        // A font given to the window (or passed down from its dialog) goes to all four templates.
        SetGridFont(font());
    }
}

// --- Notifications ---

LRESULT CGridCtrl::NotifyOwner(int row, int col, int code) {
    // Without an owner the answer is 0, which ReplaceCellText takes as consent; a negative value
    // is a refusal.
    if (!m_notify) return 0;
    GridCellNotify record;
    record.hwndFrom = this;
    record.idFrom = m_controlId;
    record.code = code;
    record.row = row;
    record.col = col;
    return m_notify(record);
}

void CGridCtrl::AskOwnerForCell(GridDisplayRequest& request) {
    request.hwndFrom = this;
    request.idFrom = m_controlId;
    request.code = GridNotifyGetDisplayInfo;
    if (m_notify) m_notify(request);
}

void CGridCtrl::HintOwnerRange(const CellSpan& range) {
    if (!m_notify) return;
    GridRangeHint record;
    record.hwndFrom = this;
    record.idFrom = m_controlId;
    record.code = GridNotifyRangeHint;
    record.range = range;
    m_notify(record);
}

bool CGridCtrl::event(QEvent* event) {
    // Tab and Shift+Tab move between cells instead of leaving the grid.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Caught here because QWidget's own event handling can use Tab to move the focus out of
        // the grid. Ctrl with Tab, and Tab while m_tabMoves is off, take the normal path.
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && m_tabMoves &&
            !(key->modifiers() & Qt::ControlModifier)) {
            keyPressEvent(key);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}
