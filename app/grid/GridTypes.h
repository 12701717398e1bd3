#pragma once
// The small types every part of the grid shares: cell positions and spans, the item record that moves a
// cell's properties in and out, the notification records sent to the owner, cell state bits, and the colour,
// format, key and scroll codes the grid's arithmetic is written in.
#include <QColor>
#include <QFont>
#include <QString>
#include <cstdint>

#include "plat/MessageQueue.h"
#include "plat/Types.h"

class QWidget;

using plat::DWORD;
using plat::LPARAM;
using plat::LRESULT;
using plat::UINT;
using COLORREF = plat::DWORD;  // 0x00BBGGRR

// A colour that is not set: the cell takes its template's.
inline constexpr COLORREF kClrDefault = 0xFF000000;

inline QColor ColourToQt(COLORREF colour) {
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}
inline COLORREF ColourFromQt(const QColor& colour) {
    return static_cast<COLORREF>(colour.red()) | (static_cast<COLORREF>(colour.green()) << 8) |
           (static_cast<COLORREF>(colour.blue()) << 16);
}

// Cell state bits.
inline constexpr UINT GridStateFocused = 0x01;
inline constexpr UINT GridStateSelected = 0x02;
inline constexpr UINT GridStateMarked = 0x04;
inline constexpr UINT GridStateReadOnly = 0x08;
inline constexpr UINT GridStateFixed = 0x10;
inline constexpr UINT GridStateFixedRow = 0x20;
inline constexpr UINT GridStateFixedCol = 0x40;
inline constexpr UINT GridStateModified = 0x80;

// Mask bits of a GridItem: which fields it carries.
inline constexpr UINT GridItemText = 0x001;
inline constexpr UINT GridItemImage = 0x002;
inline constexpr UINT GridItemParam = 0x004;
inline constexpr UINT GridItemState = 0x008;
inline constexpr UINT GridItemBackColour = 0x010;
inline constexpr UINT GridItemTextColour = 0x020;
inline constexpr UINT GridItemFormat = 0x040;
inline constexpr UINT GridItemFont = 0x080;
inline constexpr UINT GridItemMargin = 0x100;

// Notification codes sent to the owner.
inline constexpr int GridNotifyClick = -2;
inline constexpr int GridNotifyDoubleClick = -3;
inline constexpr int GridNotifyRightClick = -5;
inline constexpr int GridNotifySelChanging = -100;
inline constexpr int GridNotifySelChanged = -101;
inline constexpr int GridNotifyBeginEdit = -105;
inline constexpr int GridNotifyEndEdit = -106;
inline constexpr int GridNotifyRangeHint = -113;
inline constexpr int GridNotifyGetDisplayInfo = -150;

// Text formats of the cells, with the values the cell formats are stored in.
inline constexpr UINT DT_LEFT = 0x0000;
inline constexpr UINT DT_CENTER = 0x0001;
inline constexpr UINT DT_RIGHT = 0x0002;
inline constexpr UINT DT_VCENTER = 0x0004;
inline constexpr UINT DT_BOTTOM = 0x0008;
inline constexpr UINT DT_WORDBREAK = 0x0010;
inline constexpr UINT DT_SINGLELINE = 0x0020;
inline constexpr UINT DT_NOPREFIX = 0x0800;
inline constexpr UINT DT_END_ELLIPSIS = 0x8000;

// Keys as the grid and its in-place edit record them (the key that ended an edit travels in lParam).
inline constexpr UINT VK_LBUTTON = 0x01;
inline constexpr UINT VK_BACK = 0x08;
inline constexpr UINT VK_TAB = 0x09;
inline constexpr UINT VK_RETURN = 0x0D;
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_SPACE = 0x20;
inline constexpr UINT VK_PRIOR = 0x21;
inline constexpr UINT VK_NEXT = 0x22;
inline constexpr UINT VK_END = 0x23;
inline constexpr UINT VK_HOME = 0x24;
inline constexpr UINT VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27;
inline constexpr UINT VK_DOWN = 0x28;
inline constexpr UINT VK_INSERT = 0x2D;
inline constexpr UINT VK_DELETE = 0x2E;
inline constexpr UINT VK_F2 = 0x71;

// Scroll requests.
inline constexpr int SB_LINEUP = 0;
inline constexpr int SB_LINELEFT = 0;
inline constexpr int SB_LINEDOWN = 1;
inline constexpr int SB_LINERIGHT = 1;
inline constexpr int SB_PAGEUP = 2;
inline constexpr int SB_PAGELEFT = 2;
inline constexpr int SB_PAGEDOWN = 3;
inline constexpr int SB_PAGERIGHT = 3;
inline constexpr int SB_THUMBPOSITION = 4;
inline constexpr int SB_THUMBTRACK = 5;
inline constexpr int SB_TOP = 6;
inline constexpr int SB_LEFT = 6;
inline constexpr int SB_BOTTOM = 7;
inline constexpr int SB_RIGHT = 7;
inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;
inline constexpr int SB_BOTH = 3;

// Edit commands the grid answers.
inline constexpr UINT ID_EDIT_COPY = 0xE122;
inline constexpr UINT ID_EDIT_CUT = 0xE123;
inline constexpr UINT ID_EDIT_PASTE = 0xE125;
inline constexpr UINT ID_EDIT_SELECT_ALL = 0xE12A;

// Control id of the in-place edit window.
inline constexpr UINT kInPlaceEditId = 8;

struct CellPos {
    int row = -1;
    int col = -1;
    bool IsValid() const { return row >= 0 && col >= 0; }
    bool operator==(const CellPos&) const = default;
};

// Inclusive on all four sides.
struct CellSpan {
    int minRow = -1;
    int minCol = -1;
    int maxRow = -1;
    int maxCol = -1;
    bool operator==(const CellSpan&) const = default;
};

// A rectangle the way the grid's arithmetic keeps it: a cell's rectangle is (x, y, x + width - 1,
// y + height - 1); a fill covers left .. right - 1 and top .. bottom - 1.
struct GridRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const GridRect&) const = default;
};

// A cell font as the grid keeps it: the font, and the angle of its text in tenths of a degree (900 runs the
// text upwards, -900 downwards).
struct GridFont {
    QFont font;
    int escapement = 0;
    bool operator==(const GridFont&) const = default;
};

// One cell's properties; `mask` says which of them are meant.
struct GridItem {
    int row = -1;
    int col = -1;
    UINT mask = 0;
    UINT state = 0;
    UINT format = 0;
    int image = -1;
    COLORREF backColour = kClrDefault;
    COLORREF textColour = kClrDefault;
    LPARAM lParam = 0;
    GridFont font;
    int margin = 0;
    QString text;
};

// Notification records. The owner's handler gets the header and casts by code.
struct GridNotifyHeader {
    QWidget* hwndFrom = nullptr;
    int idFrom = 0;
    int code = 0;
};

struct GridCellNotify : GridNotifyHeader {
    int row = -1;
    int col = -1;
};

struct GridDisplayRequest : GridNotifyHeader {
    GridItem item;
};

struct GridRangeHint : GridNotifyHeader {
    CellSpan range;
};
