// Drawing, measuring, printing and editing of one grid cell.
#include "GridCell.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>
#include <QPolygon>
#include <algorithm>

#include "GridCtrl.h"
#include "GridInPlaceEdit.h"

namespace {

// Built from a width and height rather than two corners, because QRect's own right() is left +
// width - 1.
QRect FillArea(const GridRect& rect) {
    return QRect(rect.left, rect.top, rect.Width(), rect.Height());
}

void FillRect(QPainter* dc, const GridRect& rect, const QColor& colour) {
    if (!rect.IsEmpty()) dc->fillRect(FillArea(rect), colour);
}

// A one-pixel frame just inside the rectangle.
void FrameRect(QPainter* dc, const GridRect& rect, const QColor& colour) {
    // FillRect's own test is not enough here: in a rectangle of width 0 the left strip, from left
    // to left + 1, would still be painted.
    if (rect.IsEmpty()) return;
    FillRect(dc, {rect.left, rect.top, rect.right, rect.top + 1}, colour);
    FillRect(dc, {rect.left, rect.bottom - 1, rect.right, rect.bottom}, colour);
    FillRect(dc, {rect.left, rect.top, rect.left + 1, rect.bottom}, colour);
    FillRect(dc, {rect.right - 1, rect.top, rect.right, rect.bottom}, colour);
}

void Line(QPainter* dc, const QColor& colour, int x1, int y1, int x2, int y2) {
    // A pen of width 0 is cosmetic in Qt: it stays one device pixel wide whatever scale the
    // painter has.
    dc->setPen(QPen(colour, 0));
    dc->drawLine(x1, y1, x2, y2);
}

bool IsPrinter(QPainter* dc) {
    return dc->device() && dc->device()->devType() == QInternal::Printer;
}

// Tenths of a degree, counted anticlockwise. Only these two angles turn the text; another value,
// such as 450, is drawn level.
constexpr int kUpwards = 900;
constexpr int kDownwards = -900;

// Draws the text in the rectangle; upward or downward text runs along the rectangle's height.
void DrawCellText(QPainter* dc, const GridRect& rect, const QString& text, UINT format, int escapement) {
    if (rect.IsEmpty() || text.isEmpty()) return;
    // Qt's own clipping is turned off because the clip rectangle set below does that work for
    // level and turned text alike.
    int flags = Qt::TextDontClip;
    if (format & DT_RIGHT)
        flags |= Qt::AlignRight;
    else if (format & DT_CENTER)
        flags |= Qt::AlignHCenter;
    else
        flags |= Qt::AlignLeft;
    // Vertical centring and bottom alignment count only for single-line text, as in the Win32
    // DrawText; text of several lines starts at the top.
    const bool singleLine = format & DT_SINGLELINE;
    if (singleLine && (format & DT_VCENTER))
        flags |= Qt::AlignVCenter;
    else if (singleLine && (format & DT_BOTTOM))
        flags |= Qt::AlignBottom;
    else
        flags |= Qt::AlignTop;
    if (!singleLine && (format & DT_WORDBREAK)) flags |= Qt::TextWordWrap;
    const bool turned = escapement == kUpwards || escapement == kDownwards;
    // The length the text may run along: the cell's height once it is turned. It decides where the
    // ellipsis falls.
    const int run = turned ? rect.Height() : rect.Width();
    // Qt would break the line at a newline, so single-line text gets a space in its place.
    QString shown = singleLine ? QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')) : text;
    if (format & DT_END_ELLIPSIS && singleLine)
        shown = dc->fontMetrics().elidedText(shown, Qt::ElideRight, run);
    dc->save();
    // Set before the painter is turned, so the rectangle is still in cell coordinates.
    // Intersecting keeps any clip the caller already had.
    dc->setClipRect(FillArea(rect), Qt::IntersectClip);
    if (escapement == kUpwards) {
        // With the origin at the bottom left and a turn of -90 degrees, x runs up the cell and y
        // runs to the right. A box of height by width from (0, 0) then covers the cell exactly.
        dc->translate(rect.left, rect.bottom);
        dc->rotate(-90);
        dc->drawText(QRect(0, 0, rect.Height(), rect.Width()), flags, shown);
    } else if (escapement == kDownwards) {
        // The mirror case: from the top right, x runs down and y runs to the left, so the same box
        // covers the cell.
        dc->translate(rect.right, rect.top);
        dc->rotate(90);
        dc->drawText(QRect(0, 0, rect.Height(), rect.Width()), flags, shown);
    } else {
        dc->drawText(FillArea(rect), flags, shown);
    }
    dc->restore();
}

// Null when there is no grid or image list, the index is out of range or the pixmap is null. The
// pointer leads into the grid's own list, so use it at once and do not keep it.
const QPixmap* ImageOf(const CGridCellBase& cell) {
    const CGridCtrl* grid = cell.GetGrid();
    if (!grid || !grid->GetImageList()) return nullptr;
    const auto& images = *grid->GetImageList();
    const int image = cell.GetImage();
    if (image < 0 || image >= static_cast<int>(images.size()) || images[image].isNull()) return nullptr;
    return &images[image];
}

}  // namespace

QFont CGridCellBase::GetFontObject() const {
    const CGridDefaultCell* tpl = TemplateCell();
    return tpl ? tpl->GetFontObject() : QFont();
}

CGridDefaultCell* CGridCellBase::TemplateCell() const {
    CGridCtrl* grid = GetGrid();
    if (!grid) return nullptr;
    const UINT state = GetState();
    // The two fixed bits together choose among the four templates; other state bits play no part.
    return grid->TemplateFor(state & GridStateFixedRow, state & GridStateFixedCol);
}

// For a CGridCell source, GetFormat and GetMargin give values already resolved through its
// template, so the copy holds them as its own and no longer follows the template. Unset colours
// are copied as kClrDefault and a default font as null, so those still follow it.
void CGridCellBase::TakeProperties(const CGridCellBase& other) {
    SetGrid(other.GetGrid());
    SetText(other.GetText());
    SetImage(other.GetImage());
    SetData(other.GetData());
    SetState(other.GetState());
    SetFormat(other.GetFormat());
    SetTextClr(other.GetTextClr());
    SetBackClr(other.GetBackClr());
    SetFont(other.IsDefaultFont() ? nullptr : other.GetFont());
    SetMargin(other.GetMargin());
}

void CGridCellBase::ResetCell() {
    m_state = 0;
}

// Shrinks the caller's rectangle to what is left inside the border. GetGrid() must not be null;
// Draw and PrintCell test that first.
void CGridCellBase::DrawFixedBorder(QPainter* dc, GridRect& rect, bool sunken) const {
    const QPalette& palette = GetGrid()->palette();
    if (sunken) {
        // Grown first, so the light lines fall on the same right and bottom pixels as the raised
        // border's shadow. From (0, 0, 10, 10) both draw at x = 10 and y = 10, but this branch
        // leaves (1, 1, 10, 10) and the raised one (1, 1, 9, 9).
        rect.right++;
        rect.bottom++;
        const QColor dark = palette.color(QPalette::Dark);
        const QColor light = palette.color(QPalette::Light);
        Line(dc, dark, rect.left, rect.top, rect.right - 1, rect.top);
        Line(dc, dark, rect.left, rect.top, rect.left, rect.bottom - 1);
        Line(dc, light, rect.right - 1, rect.top, rect.right - 1, rect.bottom - 1);
        Line(dc, light, rect.left, rect.bottom - 1, rect.right - 1, rect.bottom - 1);
        rect = {rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1};
        return;
    }
    const QColor light = palette.color(QPalette::Light);
    const QColor shadow = palette.color(QPalette::Shadow);
    Line(dc, light, rect.right, rect.top, rect.left, rect.top);
    Line(dc, light, rect.left, rect.top, rect.left, rect.bottom);
    // Drawn after the light lines, so the shadow takes the corner pixels they share.
    Line(dc, shadow, rect.right, rect.top, rect.right, rect.bottom);
    Line(dc, shadow, rect.right, rect.bottom, rect.left, rect.bottom);
    rect = {rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1};
}

bool CGridCellBase::Draw(QPainter* dc, int row, int col, GridRect rect, bool eraseBackground) {
    CGridCtrl* grid = GetGrid();
    // Every early false comes before save(), so the painter's state stack stays balanced.
    if (!grid || !dc || rect.Width() <= 0 || rect.Height() <= 0) return false;
    CGridDefaultCell* tpl = TemplateCell();
    if (!tpl) return false;
    dc->save();
    const QPalette& palette = grid->palette();

    QColor text = ColourToQt(GetTextClr() != kClrDefault ? GetTextClr() : tpl->GetTextClr());
    QColor back;
    if (GetBackClr() != kClrDefault) {
        back = ColourToQt(GetBackClr());
        // A cell with a colour of its own is filled even if the caller asked for no erasing.
        eraseBackground = true;
    } else {
        back = ColourToQt(tpl->GetBackClr());
    }

    const bool lines = grid->GetGridLines() != 0;
    if (IsFocused() || IsMarked()) {
        if (IsSelected()) {
            back = palette.color(QPalette::Highlight);
            text = palette.color(QPalette::HighlightedText);
            eraseBackground = true;
        }
        // The rectangle is inclusive while FillRect leaves out the right and bottom edges, hence
        // the extra pixel. With grid lines it is taken back before the focus frame is drawn,
        // without them afterwards. For (0, 0, 9, 9) the fill reaches pixel 9, the frame reaches 8
        // with lines and 9 without, and the contents get (1, 1, 8, 8) either way.
        rect.right++;
        rect.bottom++;
        if (eraseBackground) FillRect(dc, rect, back);
        if (lines) {
            rect.right--;
            rect.bottom--;
        }
        if (grid->IsFrameFocus()) FrameRect(dc, rect, text);
        if (!lines) {
            rect.right--;
            rect.bottom--;
        }
        rect = {rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1};
    } else {
        const GridRect grown{rect.left, rect.top, rect.right + 1, rect.bottom + 1};
        if (IsSelected()) {
            // A selected cell is filled even when eraseBackground is false, as the highlighted
            // text colour needs its background.
            FillRect(dc, grown, palette.color(QPalette::Highlight));
            text = palette.color(QPalette::HighlightedText);
        } else if (eraseBackground) {
            FillRect(dc, grown, back);
        }
    }

    if (IsFixed() && lines) {
        const CellPos focus = grid->GetFocusCell();
        // A heading sinks only if the grid option is on, the focus cell is valid and it shares
        // this heading's row or column.
        const bool sunken =
            grid->IsHeadersFollowFocus() && focus.IsValid() && (focus.row == row || focus.col == col);
        DrawFixedBorder(dc, rect, sunken);
    }

    // On a printer the font already set on the painter stays in use.
    if (!IsPrinter(dc)) dc->setFont(GetFontObject());
    const int margin = GetMargin();
    rect.left += margin;
    rect.right -= margin;

    if (const QPixmap* image = ImageOf(*this)) {
        // An image that does not fit is left out, not cut. The margins just removed are added
        // back: a cell from 0 to 40 with margin 3 is now 3 to 37, and 37 + 6 >= 3 + width admits
        // images up to 40 wide.
        if (rect.right + 2 * margin >= rect.left + image->width() &&
            rect.bottom + 2 * margin >= rect.top + image->height())
            dc->drawPixmap(rect.left, rect.top, *image);
    }

    if (row == 0 && col == grid->GetSortColumn()) {
        // The arrow's size follows the font height but leaves at least 4 pixels of the cell's
        // height free. In a very low cell it drops to 0 or less and no arrow is drawn.
        int t = QFontMetrics(dc->font()).height() - 4;
        if (t > rect.Height() - 4) t = rect.Height() - 4;
        if (t > 0 && rect.left + t < rect.right + 2 * margin) {
            int x = rect.right - t;
            // With upward text the arrow sits midway across the cell instead of at its right edge.
            if (Escapement() == kUpwards) x = (x + rect.left) / 2;
            const int y = rect.bottom - t - 2;
            QPolygon arrow;
            if (grid->IsSortAscending())
                arrow << QPoint(x + t / 2, y) << QPoint(x, y + t) << QPoint(x + t, y + t);
            else
                arrow << QPoint(x + t / 2, y + t) << QPoint(x, y) << QPoint(x + t, y);
            dc->setBrush(Qt::NoBrush);
            dc->setPen(QPen(palette.color(QPalette::Light), 0));
            // The light copy goes one pixel down and right, then the dark outline over it, which
            // gives an etched look.
            dc->drawPolygon(arrow.translated(1, 1));
            dc->setPen(QPen(palette.color(QPalette::Dark), 0));
            dc->drawPolygon(arrow);
            // Level text must end before the arrow, so its area loses the arrow's width.
            if (Escapement() != kUpwards) rect.right -= t;
        }
    }

    TextArea(rect);
    // Set only now, because the border and the arrow leave their own pens behind.
    dc->setPen(text);
    DrawCellText(dc, rect, GetText(), GetFormat() | DT_NOPREFIX, Escapement());
    dc->restore();
    return true;
}

bool CGridCellBase::TextArea(GridRect& rect) const {
    // Text starts after the image plus one more margin, which keeps the two apart.
    if (const QPixmap* image = ImageOf(*this)) rect.left += GetMargin() + image->width();
    return true;
}

QSize CGridCellBase::MeasureText(const QString& text, QPainter* dc) const {
    const CGridDefaultCell* tpl = TemplateCell();
    // With neither text nor painter, the template's default size stands in, so an empty cell does
    // not shrink to its margins. Otherwise the cell's own font is measured and the painter is not
    // used.
    if (!dc && text.isEmpty()) return tpl ? QSize(tpl->GetWidth(), tpl->GetHeight()) : QSize(0, 0);
    const QFontMetrics metrics(GetFontObject());
    const UINT format = GetFormat();
    QSize size;
    if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE)) {
        size = QSize(metrics.horizontalAdvance(text), metrics.height());
    } else {
        int widest = 0;
        for (const QString& line : text.split(QLatin1Char('\n')))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        // The box is one pixel wider than the widest line, so wrapping breaks the text only at its
        // own newlines.
        const QRect bounds = metrics.boundingRect(QRect(0, 0, widest + 1, 0), Qt::TextWordWrap, text);
        size = QSize(bounds.width(), bounds.height());
    }
    const int margin = GetMargin();
    // Text of 50 by 16 with margin 3 gives 62 by 22. Turned text swaps the sides and adds four
    // more margins along its run, giving 22 by 74.
    size = QSize(size.width() + 4 * margin, size.height() + 2 * margin);
    if (Escapement() == kUpwards || Escapement() == kDownwards)
        size = QSize(size.height(), size.width() + 4 * margin);
    return size;
}

QSize CGridCellBase::MeasureCell(QPainter* dc) const {
    QSize size = MeasureText(GetText(), dc);
    if (const QPixmap* image = ImageOf(*this)) {
        size.setWidth(size.width() + image->width());
        // Image and text stand side by side: widths add up, while the taller one sets the height.
        size.setHeight(std::max(size.height(), image->height()));
    }
    return size;
}

bool CGridCellBase::StartEdit(int, int, GridRect, QPoint, UINT, UINT) {
    return false;
}

bool CGridCellBase::PrintCell(QPainter* dc, int row, int col, GridRect rect) {
    (void)row;
    (void)col;
    CGridCtrl* grid = GetGrid();
    if (!grid || !dc || rect.Width() <= 0 || rect.Height() <= 0) return false;
    dc->save();
    // Without page colours, text prints black and no background is filled.
    QColor text(Qt::black);
    if (grid->IsPageColours()) {
        const CGridDefaultCell* tpl = TemplateCell();
        if (!tpl) {
            // The painter was saved above, so this early exit must restore it.
            dc->restore();
            return false;
        }
        COLORREF back = kClrDefault;
        COLORREF fore = kClrDefault;
        if (IsFixed()) {
            // A fixed cell prints its background even when it comes from the template. With a
            // background of its own but no text colour, its text stays black.
            back = GetBackClr() != kClrDefault ? GetBackClr() : tpl->GetBackClr();
            if (GetTextClr() != kClrDefault)
                fore = GetTextClr();
            else if (GetBackClr() == kClrDefault)
                fore = tpl->GetTextClr();
        } else {
            // A body cell fills only when its own colour differs from the template's, which leaves
            // the paper bare for ordinary cells.
            if (GetBackClr() != kClrDefault && GetBackClr() != tpl->GetBackClr()) back = GetBackClr();
            if (GetBackClr() != kClrDefault ||
                (GetTextClr() != kClrDefault && GetTextClr() != tpl->GetTextClr()))
                fore = GetTextClr() != kClrDefault ? GetTextClr() : tpl->GetTextClr();
        }
        if (fore != kClrDefault) text = ColourToQt(fore);
        const bool twoColours = dc->device() && dc->device()->colorCount() == 2;
        if (twoColours && back == kClrDefault) {
            // On a two-colour device, text without a background is darkened channel by channel:
            // white (255, 255, 255) becomes (76, 150, 28).
            text = QColor(static_cast<int>(text.red() * 0.3), static_cast<int>(text.green() * 0.59),
                          static_cast<int>(text.blue() * 0.11));
        }
        if (back != kClrDefault)
            FillRect(dc, {rect.left, rect.top, rect.right + 1, rect.bottom + 1}, ColourToQt(back));
    }
    // The page is laid out in screen-sized units: the cell's font goes on in screen pixels too.
    QFont font = GetFontObject();
    // pixelSize() is -1 for a font set in points. At 96 dots per inch, 9 points become 9 * 96 / 72
    // = 12 pixels.
    if (font.pixelSize() <= 0) font.setPixelSize(qRound(font.pointSizeF() * grid->logicalDpiY() / 72.0));
    dc->setFont(font);
    // Printed headings are always raised; the focus cell has no effect on paper.
    if (IsFixed() && grid->GetGridLines() != 0) DrawFixedBorder(dc, rect, false);
    const int margin = GetMargin();
    rect.left += margin;
    rect.right -= margin;
    if (const QPixmap* image = ImageOf(*this)) {
        dc->drawPixmap(rect.left, rect.top, *image);
        // The text area is moved past the image here, since printing does not go through TextArea.
        rect.left += image->width() + margin;
    }
    dc->setPen(text);
    DrawCellText(dc, rect, GetText(), GetFormat() | DT_NOPREFIX, Escapement());
    dc->restore();
    return true;
}

bool CGridCellBase::OnSetCursor(QWidget* target) {
    if (target) target->setCursor(Qt::ArrowCursor);
    return true;
}

// --- CGridCell ---

CGridCell::~CGridCell() {
    // The edit must not report back into a cell that is gone.
    if (m_editWnd) m_editWnd->Abandon();
}

// The cell keeps a copy, so the caller's font may go away afterwards. Null drops the copy and the
// template's font applies again.
void CGridCell::SetFont(const GridFont* font) {
    if (!font)
        m_font.reset();
    else
        m_font = std::make_unique<GridFont>(*font);
}

UINT CGridCell::GetFormat() const {
    if (m_format != kFormatDefault) return m_format;
    const CGridDefaultCell* tpl = TemplateCell();
    return tpl ? tpl->GetFormat() : 0;
}

// The pointer belongs to this cell or to its template, and setting a font there can make it
// invalid.
const GridFont* CGridCell::GetFont() const {
    if (m_font) return m_font.get();
    const CGridDefaultCell* tpl = TemplateCell();
    return tpl ? tpl->GetFont() : nullptr;
}

QFont CGridCell::GetFontObject() const {
    if (m_font) return m_font->font;
    return CGridCellBase::GetFontObject();
}

QWidget* CGridCell::EditWindow() const {
    return m_editWnd.data();
}

int CGridCell::GetMargin() const {
    // Only a negative margin means unset; 0 is a real margin and is not replaced by the
    // template's.
    if (m_margin >= 0) return m_margin;
    const CGridDefaultCell* tpl = TemplateCell();
    return tpl ? tpl->GetMargin() : 0;
}

void CGridCell::ResetCell() {
    m_state = 0;
    m_text.clear();
    m_image = -1;
    m_format = kFormatDefault;
    m_margin = -1;
    // Without a grid there is no template, and Draw, PrintCell and StartEdit return false until
    // SetGrid is called again.
    m_grid = nullptr;
    m_editing = false;
    m_editWnd = nullptr;
    m_textColour = kClrDefault;
    m_backColour = kClrDefault;
    m_font.reset();
}

bool CGridCell::StartEdit(int row, int col, GridRect rect, QPoint point, UINT id, UINT key) {
    (void)point;
    // A second start while editing opens no new window; the key goes to the one already open.
    if (m_editing) {
        if (m_editWnd) m_editWnd->TypeCharacter(key);
        return true;
    }
    if (!m_grid) return false;
    const UINT format = GetFormat();
    Qt::Alignment align = Qt::AlignLeft;
    if (format & DT_RIGHT)
        align = Qt::AlignRight;
    else if (format & DT_CENTER)
        align = Qt::AlignHCenter;
    m_editing = true;
    m_editWnd = new CGridInPlaceEdit(m_grid, rect, align, id, row, col, GetText(), key);
    return true;
}

void CGridCell::StopEdit() {
    // The editing flag and window pointer are not cleared here; EditEnded does that.
    if (m_editWnd) m_editWnd->EndEdit();
}

void CGridCell::EditEnded() {
    m_editing = false;
    m_editWnd = nullptr;
}

// --- CGridDefaultCell ---

CGridDefaultCell::CGridDefaultCell() {
    m_format = DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
    // Font metrics need a running application, so without one fixed sizes are used. Inside the
    // constructor this call reaches the class's own SetFont, which also measures.
    if (qApp) {
        const GridFont font{QApplication::font()};
        SetFont(&font);
    } else {
        m_margin = 3;
        m_defaultWidth = 40;
        m_defaultHeight = 16;
    }
}

void CGridDefaultCell::SetFont(const GridFont* font) {
    // Null is ignored, unlike in CGridCell, because a template has no further template to take a
    // font from.
    if (!font) return;
    m_fontObject = font->font;
    CGridCell::SetFont(font);
    if (!qApp) {
        m_margin = 3;
        m_defaultWidth = 40;
        m_defaultHeight = 16;
        return;
    }
    const QFontMetrics metrics(font->font);
    // The margin is one space wide and the default height one and a half lines, rounded down: a
    // line of 15 gives 22. Sizes set earlier through SetWidth or SetHeight are overwritten.
    m_margin = metrics.horizontalAdvance(QStringLiteral(" "));
    m_defaultWidth = metrics.horizontalAdvance(QStringLiteral(" XXXXXXXXXXXX "));
    m_defaultHeight = metrics.height() * 3 / 2;
}
