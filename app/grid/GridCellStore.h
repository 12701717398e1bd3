#pragma once
// Where a grid keeps its cells. A plain cell - short text and state, nothing else of its own - lives in place
// in a 24-byte slot; a cell with anything more (colours, font, data, image, an edit running, a cell class of
// the owner's) gets an object of its own. A table of 4 million numbers then costs 24 bytes per cell instead
// of a heap object with a string of its own.
//
// Code that works on cells through CGridCellBase gets, for a plain cell, a CGridSlotCell standing for the
// slot: it reads the slot, keeps text and state in it, and moves the cell into an object of its own when
// anything else is set.
#include <QString>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "GridCell.h"

class GridCellSlot {
  public:
    GridCellSlot() { text_[0] = 0; }
    ~GridCellSlot() { Reset(); }
    GridCellSlot(GridCellSlot&& other) noexcept;
    GridCellSlot& operator=(GridCellSlot&& other) noexcept;
    GridCellSlot(const GridCellSlot&) = delete;
    GridCellSlot& operator=(const GridCellSlot&) = delete;

    // The cell's own object; null for a plain cell.
    CGridCellBase* Object() const {
        if (length_ != kObject) return nullptr;
        CGridCellBase* object;
        std::memcpy(&object, text_, sizeof object);
        return object;
    }
    void SetObject(std::unique_ptr<CGridCellBase> cell);
    // Back to an empty plain cell, releasing an object.
    void Reset();

    // Plain cells only.
    QString Text() const;
    // The text in place as Latin-1 bytes (empty for a cell with an object).
    std::string_view Latin1() const {
        return length_ == kObject ? std::string_view() : std::string_view(text_, length_);
    }
    bool TextEmpty() const { return length_ == 0; }
    // False when the text cannot be kept in place (too long, or not Latin-1).
    bool SetText(const QString& text);
    bool SetLatin1(std::string_view text);
    UINT State() const { return state_; }
    void SetState(UINT state) { state_ = static_cast<uint8_t>(state); }
    uint8_t FormatIndex() const { return format_; }
    void SetFormatIndex(uint8_t index) { format_ = index; }

    static constexpr size_t kInlineChars = 21;
    // Every state bit of a cell fits in the slot's byte.
    static constexpr UINT kStateBits = 0xFF;

  private:
    static constexpr uint8_t kObject = 0xFF;
    // The text in place, or (length kObject) the address of the cell's object in its first bytes.
    char text_[kInlineChars];
    uint8_t length_ = 0;
    uint8_t state_ = 0;
    uint8_t format_ = 0;
};
static_assert(sizeof(GridCellSlot) == 24);

// A plain cell seen as a cell object. Bound to one (row, column) of one grid at a time.
class CGridSlotCell : public CGridCellBase {
  public:
    void Bind(CGridCtrl* grid, int row, int col);

    void SetText(const QString& text) override;
    void SetImage(int image) override;
    void SetData(LPARAM data) override;
    void SetState(UINT state) override;
    void SetFormat(UINT format) override;
    void SetTextClr(COLORREF colour) override;
    void SetBackClr(COLORREF colour) override;
    void SetFont(const GridFont* font) override;
    void SetMargin(int margin) override;
    void SetGrid(CGridCtrl* grid) override;
    void SetCoords(int row, int col) override;

    QString GetText() const override;
    int GetImage() const override;
    LPARAM GetData() const override;
    UINT GetState() const override;
    UINT GetFormat() const override;
    COLORREF GetTextClr() const override;
    COLORREF GetBackClr() const override;
    const GridFont* GetFont() const override;
    QFont GetFontObject() const override;
    CGridCtrl* GetGrid() const override;
    QWidget* EditWindow() const override;
    int GetMargin() const override;
    bool IsDefaultFont() const override;
    bool IsEditing() const override;

    void ResetCell() override;
    bool StartEdit(int row, int col, GridRect rect, QPoint point, UINT id, UINT key) override;
    void StopEdit() override;
    void EditEnded() override;

  private:
    // The cell's own object once it has one.
    CGridCellBase* Own() const;
    // Gives the cell an object of its own and returns it.
    CGridCellBase* Promote();
    GridCellSlot* Slot() const;

    CGridCtrl* grid_ = nullptr;
    int row_ = -1;
    int col_ = -1;
};
