#pragma once
// The single-line edit window a grid cell opens over itself. It ends on Enter, Tab, Escape, the page and
// arrow keys (when editing began by typing, or with Ctrl) or when it loses the focus, reports the final text
// and the key that ended it to the grid, and then closes itself.
#include <QLineEdit>
#include <QPointer>

#include "GridTypes.h"

class CGridCtrl;

class CGridInPlaceEdit : public QLineEdit {
    Q_OBJECT
  public:
    // `key` is the character or key that started editing; VK_LBUTTON means the mouse.
    CGridInPlaceEdit(CGridCtrl* grid, GridRect rect, Qt::Alignment align, UINT id, int row, int col,
                     const QString& text, UINT key);

    // Reports the result to the grid once and closes the window.
    void EndEdit();
    // Closes the window without reporting (its cell is going away).
    void Abandon();
    // A further character typed into the grid while this edit is open.
    void TypeCharacter(UINT key);

    int Row() const { return row_; }
    int Column() const { return col_; }
    UINT LastKey() const { return lastKey_; }
    bool ExitOnArrows() const { return exitOnArrows_; }

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void EndWith(UINT key, Qt::KeyboardModifiers modifiers);
    void Grow();

    QPointer<CGridCtrl> grid_;
    int row_;
    int col_;
    QString initialText_;
    UINT lastKey_ = 0;
    Qt::KeyboardModifiers lastModifiers_;
    bool exitOnArrows_;
    GridRect rect_;
    UINT id_;
    bool ended_ = false;
    // Ending one edit may open the next; an end must not run inside another.
    static bool s_ending;
};
