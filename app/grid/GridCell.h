#pragma once
// The cells of a CGridCtrl. The grid keeps one cell object per (row, column) and asks it to draw, measure,
// print and edit itself. CGridCell is the ordinary cell; CGridDefaultCell is the template a grid owns four
// of (body, fixed column, fixed row, corner), supplying format, colours, font, margin and default size to
// cells that have none of their own.
#include <QFont>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <memory>

#include "GridTypes.h"

class CGridCtrl;
class CGridDefaultCell;
class CGridInPlaceEdit;
class QPainter;
class QWidget;

// Format "not set": the cell takes its template's.
inline constexpr UINT kFormatDefault = 0xFFFFFFFF;

class CGridCellBase {
  public:
    CGridCellBase() = default;
    CGridCellBase(const CGridCellBase&) = delete;
    CGridCellBase& operator=(const CGridCellBase&) = delete;
    virtual ~CGridCellBase() = default;

    // The base stores nothing but its state: setters do nothing, getters return empty values.
    virtual void SetText(const QString&) {}
    virtual void SetImage(int) {}
    virtual void SetData(LPARAM) {}
    virtual void SetState(UINT state) { m_state = state; }
    virtual void SetFormat(UINT) {}
    virtual void SetTextClr(COLORREF) {}
    virtual void SetBackClr(COLORREF) {}
    virtual void SetFont(const GridFont*) {}
    virtual void SetMargin(int) {}
    virtual void SetGrid(CGridCtrl*) {}
    virtual void SetCoords(int, int) {}

    virtual QString GetText() const { return {}; }
    virtual QString DisplayText() const { return GetText(); }
    virtual int GetImage() const { return -1; }
    virtual LPARAM GetData() const { return 0; }
    virtual UINT GetState() const { return m_state; }
    virtual UINT GetFormat() const { return 0; }
    virtual COLORREF GetTextClr() const { return 0; }
    virtual COLORREF GetBackClr() const { return 0; }
    virtual const GridFont* GetFont() const { return nullptr; }
    virtual QFont GetFontObject() const;
    // The text angle of the cell's font, tenths of a degree.
    int Escapement() const {
        const GridFont* font = GetFont();
        return font ? font->escapement : 0;
    }
    virtual CGridCtrl* GetGrid() const { return nullptr; }
    virtual QWidget* EditWindow() const { return nullptr; }
    virtual int GetMargin() const { return 0; }

    // The grid's template for this cell's kind, by the fixed-row and fixed-column bits; null without a grid.
    virtual CGridDefaultCell* TemplateCell() const;

    virtual bool IsDefaultFont() const { return true; }
    virtual bool IsEditing() const { return false; }
    bool IsFocused() const { return GetState() & GridStateFocused; }
    bool IsFixed() const { return GetState() & GridStateFixed; }
    bool IsFixedCol() const { return GetState() & GridStateFixedCol; }
    bool IsFixedRow() const { return GetState() & GridStateFixedRow; }
    bool IsSelected() const { return GetState() & GridStateSelected; }
    bool IsReadOnly() const { return GetState() & GridStateReadOnly; }
    bool IsModified() const { return GetState() & GridStateModified; }
    bool IsMarked() const { return GetState() & GridStateMarked; }

    virtual void TakeProperties(const CGridCellBase& other);
    virtual void ResetCell();

    // rect is inclusive: (x, y, x + width - 1, y + height - 1).
    virtual bool Draw(QPainter* dc, int row, int col, GridRect rect, bool eraseBackground = true);
    virtual bool TextArea(GridRect& rect) const;
    virtual bool DisplayTextArea(GridRect& rect) const { return TextArea(rect); }
    virtual QSize MeasureText(const QString& text, QPainter* dc = nullptr) const;
    virtual QSize MeasureCell(QPainter* dc = nullptr) const;

    virtual bool StartEdit(int row, int col, GridRect rect, QPoint point, UINT id, UINT key);
    virtual bool CheckEdit(const QString&) { return true; }
    virtual void StopEdit() {}
    virtual bool PrintCell(QPainter* dc, int row, int col, GridRect rect);
    virtual void EditEnded() {}

    // Hooks for the grid's mouse handling; points are relative to the cell's top-left.
    virtual void OnMouseEnter() {}
    virtual void OnMouseOver() {}
    virtual void OnMouseLeave() {}
    virtual void OnClick(QPoint) {}
    virtual void OnClickDown(QPoint) {}
    virtual void OnRClick(QPoint) {}
    virtual void OnDblClick(QPoint) {}
    // Sets the cursor shown over the cell on `target`.
    virtual bool OnSetCursor(QWidget* target);

  protected:
    // The raised border of a fixed cell, or the sunken one of a heading in the focus row or column.
    void DrawFixedBorder(QPainter* dc, GridRect& rect, bool sunken) const;

    UINT m_state = 0;
};

class CGridCell : public CGridCellBase {
  public:
    CGridCell() = default;
    ~CGridCell() override;

    void SetText(const QString& text) override { m_text = text; }
    void SetImage(int image) override { m_image = image; }
    void SetData(LPARAM data) override { m_data = data; }
    void SetFormat(UINT format) override { m_format = format; }
    void SetTextClr(COLORREF colour) override { m_textColour = colour; }
    void SetBackClr(COLORREF colour) override { m_backColour = colour; }
    void SetFont(const GridFont* font) override;
    void SetMargin(int margin) override { m_margin = margin; }
    void SetGrid(CGridCtrl* grid) override { m_grid = grid; }

    QString GetText() const override { return m_text; }
    int GetImage() const override { return m_image; }
    LPARAM GetData() const override { return m_data; }
    UINT GetFormat() const override;
    COLORREF GetTextClr() const override { return m_textColour; }
    COLORREF GetBackClr() const override { return m_backColour; }
    const GridFont* GetFont() const override;
    QFont GetFontObject() const override;
    CGridCtrl* GetGrid() const override { return m_grid; }
    QWidget* EditWindow() const override;
    int GetMargin() const override;

    bool IsDefaultFont() const override { return !m_font; }
    bool IsEditing() const override { return m_editing; }

    void ResetCell() override;
    bool StartEdit(int row, int col, GridRect rect, QPoint point, UINT id, UINT key) override;
    void StopEdit() override;
    void EditEnded() override;

  protected:
    QString m_text;
    LPARAM m_data = 0;
    int m_image = -1;
    UINT m_format = kFormatDefault;
    COLORREF m_textColour = kClrDefault;
    COLORREF m_backColour = kClrDefault;
    std::unique_ptr<GridFont> m_font;
    int m_margin = -1;
    bool m_editing = false;
    CGridCtrl* m_grid = nullptr;
    QPointer<CGridInPlaceEdit> m_editWnd;
};

class CGridDefaultCell : public CGridCell {
  public:
    CGridDefaultCell();

    // A template is never edited and carries no data or state of its own.
    UINT GetState() const override { return m_state | GridStateReadOnly; }
    void SetState(UINT) override {}
    void SetData(LPARAM) override {}
    // Also measures the margin and the default cell size with the new font.
    void SetFont(const GridFont* font) override;
    UINT GetFormat() const override { return m_format; }
    int GetMargin() const override { return m_margin; }
    const GridFont* GetFont() const override { return m_font.get(); }
    QFont GetFontObject() const override { return m_fontObject; }

    int GetWidth() const { return m_defaultWidth; }
    int GetHeight() const { return m_defaultHeight; }
    void SetWidth(int width) { m_defaultWidth = width; }
    void SetHeight(int height) { m_defaultHeight = height; }

  private:
    int m_defaultWidth = 30;
    int m_defaultHeight = 10;
    QFont m_fontObject;
};
