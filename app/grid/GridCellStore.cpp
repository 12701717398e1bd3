/*
 * Stores grid cells compactly and lets the rest of the grid treat them as ordinary cell objects. A
 * slot holds short Latin-1 text, a few state bits and a format index, or else owns a full cell
 * object whose pointer lies in the text bytes; its length field tells which. CGridSlotCell is a
 * view of one position, set by Bind: it looks the slot up on each call, forwards to the object if
 * there is one, and otherwise uses the slot itself. A value the slot cannot hold makes the grid
 * promote the cell to an object first.
 */
#include "GridCellStore.h"

#include <cstring>

#include "GridCtrl.h"

// --- GridCellSlot ---

GridCellSlot::GridCellSlot(GridCellSlot&& other) noexcept
    : length_(other.length_), state_(other.state_), format_(other.format_) {
    // All the bytes are copied, whatever the length, because they may hold an object pointer
    // rather than text.
    std::memcpy(text_, other.text_, kInlineChars);
    // Clearing the length takes ownership away from the source, so the object is not deleted
    // twice.
    other.length_ = 0;
    other.state_ = 0;
    other.format_ = 0;
}

GridCellSlot& GridCellSlot::operator=(GridCellSlot&& other) noexcept {
    // Without this test, Reset would delete the object that is about to be taken over.
    if (this == &other) return *this;
    Reset();
    std::memcpy(text_, other.text_, kInlineChars);
    length_ = other.length_;
    state_ = other.state_;
    format_ = other.format_;
    other.length_ = 0;
    other.state_ = 0;
    other.format_ = 0;
    return *this;
}

void GridCellSlot::SetObject(std::unique_ptr<CGridCellBase> cell) {
    // Frees any earlier object and clears text, state and format, so whoever promotes a cell must
    // read those first. A null cell just leaves the slot empty.
    Reset();
    if (!cell) return;
    CGridCellBase* object = cell.release();
    // The pointer is copied bytewise because the text array need not be aligned for one.
    std::memcpy(text_, &object, sizeof object);
    length_ = kObject;
}

void GridCellSlot::Reset() {
    if (length_ == kObject) delete Object();
    length_ = 0;
    state_ = 0;
    format_ = 0;
}

QString GridCellSlot::Text() const {
    if (length_ == kObject) return {};
    return QString::fromLatin1(text_, length_);
}

bool GridCellSlot::SetText(const QString& text) {
    if (length_ == kObject || static_cast<size_t>(text.size()) > kInlineChars) return false;
    // Characters are gathered here first, so a misfit late in the text returns false with the old
    // text untouched.
    char buffer[kInlineChars];
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        // Latin-1 ends at 0xFF: U+00B5 fits in one byte, U+03BB does not.
        if (c > 0xFF) return false;
        buffer[i] = static_cast<char>(c);
    }
    std::memcpy(text_, buffer, static_cast<size_t>(n));
    length_ = static_cast<uint8_t>(n);
    return true;
}

// Takes the bytes as they are and does not promote: on false nothing was stored, and the caller
// must find another way.
bool GridCellSlot::SetLatin1(std::string_view text) {
    if (length_ == kObject || text.size() > kInlineChars) return false;
    std::memcpy(text_, text.data(), text.size());
    length_ = static_cast<uint8_t>(text.size());
    return true;
}

// --- CGridSlotCell ---

void CGridSlotCell::Bind(CGridCtrl* grid, int row, int col) {
    grid_ = grid;
    row_ = row;
    col_ = col;
}

GridCellSlot* CGridSlotCell::Slot() const {
    // Looked up afresh each time, so the view keeps no pointer to a slot that might move or
    // change.
    return grid_ ? grid_->SlotAt(row_, col_) : nullptr;
}

CGridCellBase* CGridSlotCell::Own() const {
    GridCellSlot* slot = Slot();
    return slot ? slot->Object() : nullptr;
}

CGridCellBase* CGridSlotCell::Promote() {
    return grid_ ? grid_->PromoteCell(row_, col_) : nullptr;
}

void CGridSlotCell::SetText(const QString& text) {
    if (CGridCellBase* own = Own()) return own->SetText(text);
    // The slot is tried first; text that is too long or outside Latin-1 falls through to
    // promotion.
    if (GridCellSlot* slot = Slot(); slot && slot->SetText(text)) return;
    if (CGridCellBase* own = Promote()) own->SetText(text);
}

void CGridSlotCell::SetImage(int image) {
    if (CGridCellBase* own = Own()) return own->SetImage(image);
    // A slot without an object already reports -1, so storing that value needs no promotion. The
    // setters below skip their own defaults in the same way.
    if (image != -1)
        if (CGridCellBase* own = Promote()) own->SetImage(image);
}

void CGridSlotCell::SetData(LPARAM data) {
    if (CGridCellBase* own = Own()) return own->SetData(data);
    if (data != 0)
        if (CGridCellBase* own = Promote()) own->SetData(data);
}

void CGridSlotCell::SetState(UINT state) {
    if (CGridCellBase* own = Own()) return own->SetState(state);
    // States made up only of bits the slot can keep stay in it; one bit beyond them promotes the
    // cell.
    if (GridCellSlot* slot = Slot(); slot && (state & ~GridCellSlot::kStateBits) == 0)
        return slot->SetState(state);
    if (CGridCellBase* own = Promote()) own->SetState(state);
}

void CGridSlotCell::SetFormat(UINT format) {
    if (CGridCellBase* own = Own()) return own->SetFormat(format);
    GridCellSlot* slot = Slot();
    if (!slot) return;
    // The slot keeps only an index into the grid's formats. A negative index means the format has
    // none, and the cell needs an object to hold it.
    if (const int index = grid_->FormatIndex(format); index >= 0)
        return slot->SetFormatIndex(static_cast<uint8_t>(index));
    if (CGridCellBase* own = Promote()) own->SetFormat(format);
}

void CGridSlotCell::SetTextClr(COLORREF colour) {
    if (CGridCellBase* own = Own()) return own->SetTextClr(colour);
    if (colour != kClrDefault)
        if (CGridCellBase* own = Promote()) own->SetTextClr(colour);
}

void CGridSlotCell::SetBackClr(COLORREF colour) {
    if (CGridCellBase* own = Own()) return own->SetBackClr(colour);
    if (colour != kClrDefault)
        if (CGridCellBase* own = Promote()) own->SetBackClr(colour);
}

void CGridSlotCell::SetFont(const GridFont* font) {
    if (CGridCellBase* own = Own()) return own->SetFont(font);
    if (font)
        if (CGridCellBase* own = Promote()) own->SetFont(font);
}

void CGridSlotCell::SetMargin(int margin) {
    if (CGridCellBase* own = Own()) return own->SetMargin(margin);
    // A negative margin means unset, which a plain slot expresses already.
    if (margin >= 0)
        if (CGridCellBase* own = Promote()) own->SetMargin(margin);
}

void CGridSlotCell::SetGrid(CGridCtrl* grid) {
    if (CGridCellBase* own = Own()) return own->SetGrid(grid);
    // A slot belongs to the grid it was found through, so only an object can name a different one.
    if (grid != grid_)
        if (CGridCellBase* own = Promote()) own->SetGrid(grid);
}

void CGridSlotCell::SetCoords(int row, int col) {
    // Without an object there is nothing to tell: the view's own position changes only through
    // Bind.
    if (CGridCellBase* own = Own()) own->SetCoords(row, col);
}

QString CGridSlotCell::GetText() const {
    if (CGridCellBase* own = Own()) return own->GetText();
    const GridCellSlot* slot = Slot();
    return slot ? slot->Text() : QString();
}

int CGridSlotCell::GetImage() const {
    if (CGridCellBase* own = Own()) return own->GetImage();
    return -1;
}

LPARAM CGridSlotCell::GetData() const {
    if (CGridCellBase* own = Own()) return own->GetData();
    return 0;
}

UINT CGridSlotCell::GetState() const {
    if (CGridCellBase* own = Own()) return own->GetState();
    const GridCellSlot* slot = Slot();
    return slot ? slot->State() : 0;
}

UINT CGridSlotCell::GetFormat() const {
    if (CGridCellBase* own = Own()) return own->GetFormat();
    const GridCellSlot* slot = Slot();
    // A slot is found only through grid_, so grid_ is not null where it is used here.
    const UINT format = slot ? grid_->FormatAt(slot->FormatIndex()) : kFormatDefault;
    if (format != kFormatDefault) return format;
    const CGridDefaultCell* tpl = TemplateCell();
    return tpl ? tpl->GetFormat() : 0;
}

COLORREF CGridSlotCell::GetTextClr() const {
    if (CGridCellBase* own = Own()) return own->GetTextClr();
    // Returns the unset mark, not the template's colour; Draw and PrintCell make that choice
    // themselves.
    return kClrDefault;
}

COLORREF CGridSlotCell::GetBackClr() const {
    if (CGridCellBase* own = Own()) return own->GetBackClr();
    return kClrDefault;
}

const GridFont* CGridSlotCell::GetFont() const {
    if (CGridCellBase* own = Own()) return own->GetFont();
    const CGridDefaultCell* tpl = TemplateCell();
    return tpl ? tpl->GetFont() : nullptr;
}

QFont CGridSlotCell::GetFontObject() const {
    if (CGridCellBase* own = Own()) return own->GetFontObject();
    return CGridCellBase::GetFontObject();
}

CGridCtrl* CGridSlotCell::GetGrid() const {
    if (CGridCellBase* own = Own()) return own->GetGrid();
    return grid_;
}

QWidget* CGridSlotCell::EditWindow() const {
    if (CGridCellBase* own = Own()) return own->EditWindow();
    return nullptr;
}

int CGridSlotCell::GetMargin() const {
    if (CGridCellBase* own = Own()) return own->GetMargin();
    const CGridDefaultCell* tpl = TemplateCell();
    return tpl ? tpl->GetMargin() : 0;
}

bool CGridSlotCell::IsDefaultFont() const {
    if (CGridCellBase* own = Own()) return own->IsDefaultFont();
    return true;
}

bool CGridSlotCell::IsEditing() const {
    if (CGridCellBase* own = Own()) return own->IsEditing();
    return false;
}

void CGridSlotCell::ResetCell() {
    // A reset cell has no grid, which only an object of its own can say.
    if (CGridCellBase* own = Own() ? Own() : Promote()) own->ResetCell();
}

bool CGridSlotCell::StartEdit(int row, int col, GridRect rect, QPoint point, UINT id, UINT key) {
    // Editing needs a flag and a window pointer, which a slot has no room for, so the cell is
    // promoted even if the edit then does not start.
    CGridCellBase* own = Own() ? Own() : Promote();
    return own && own->StartEdit(row, col, rect, point, id, key);
}

void CGridSlotCell::StopEdit() {
    // A cell without an object cannot have an edit open, so there is nothing to stop.
    if (CGridCellBase* own = Own()) own->StopEdit();
}

void CGridSlotCell::EditEnded() {
    if (CGridCellBase* own = Own()) own->EditEnded();
}
