#pragma once
// Small fixtures for the grid tests: a shown grid of known cell sizes without a frame (so the client area is
// the widget), direct mouse and key events to it, and a recorder of the owner notifications.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <memory>
#include <vector>

#include "GridCtrl.h"

namespace gridtest {

// Every cell gets the text "r,c"; rows `rowHeight` high, columns `colWidth` wide.
inline std::unique_ptr<CGridCtrl> MakeGrid(int rows, int cols, int fixedRows, int fixedCols, int width = 400,
                                           int height = 300, int rowHeight = 20, int colWidth = 50) {
    auto grid = std::make_unique<CGridCtrl>(rows, cols, fixedRows, fixedCols);
    grid->setFrameStyle(QFrame::NoFrame);
    grid->resize(width, height);
    for (int r = 0; r < rows; ++r) {
        grid->SetRowHeight(r, rowHeight);
        for (int c = 0; c < cols; ++c) grid->SetCellText(r, c, QString("%1,%2").arg(r).arg(c));
    }
    for (int c = 0; c < cols; ++c) grid->SetColumnWidth(c, colWidth);
    grid->show();
    QApplication::processEvents();
    grid->UpdateScrollBars();
    return grid;
}

inline void Mouse(CGridCtrl& grid, QEvent::Type type, QPoint point, Qt::MouseButton button = Qt::LeftButton,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(point), grid.viewport()->mapToGlobal(QPointF(point)), button, held,
                      modifiers);
    QApplication::sendEvent(grid.viewport(), &event);
}

inline void Click(CGridCtrl& grid, QPoint point, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    Mouse(grid, QEvent::MouseButtonPress, point, Qt::LeftButton, modifiers);
    Mouse(grid, QEvent::MouseButtonRelease, point, Qt::LeftButton, modifiers);
}

inline void Hover(CGridCtrl& grid, QPoint point) {
    QMouseEvent event(QEvent::MouseMove, QPointF(point), grid.viewport()->mapToGlobal(QPointF(point)),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(grid.viewport(), &event);
}

inline void Drag(CGridCtrl& grid, QPoint point, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent event(QEvent::MouseMove, QPointF(point), grid.viewport()->mapToGlobal(QPointF(point)),
                      Qt::NoButton, Qt::LeftButton, modifiers);
    QApplication::sendEvent(grid.viewport(), &event);
}

// A key press as the focused widget gets it; `text` is what the key types.
inline void Key(QWidget& target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                const QString& text = QString()) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(&target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(&target, &release);
}

struct Notice {
    int code;
    int row;
    int col;
};

// Records what the grid tells its owner and answers begin/end edit as told.
struct Owner {
    std::vector<Notice> seen;
    LRESULT beginEditAnswer = 0;
    LRESULT endEditAnswer = 0;

    void Attach(CGridCtrl& grid) {
        grid.SetNotifyHandler([this](GridNotifyHeader& header) -> LRESULT {
            if (header.code == GridNotifyGetDisplayInfo || header.code == GridNotifyRangeHint) return 0;
            const auto& cell = static_cast<GridCellNotify&>(header);
            seen.push_back({header.code, cell.row, cell.col});
            if (header.code == GridNotifyBeginEdit) return beginEditAnswer;
            if (header.code == GridNotifyEndEdit) return endEditAnswer;
            return 0;
        });
    }
    int Count(int code) const {
        int n = 0;
        for (const Notice& notice : seen) n += notice.code == code;
        return n;
    }
};

}  // namespace gridtest
