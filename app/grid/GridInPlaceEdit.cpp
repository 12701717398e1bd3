// The in-place edit of a grid cell.
#include "GridInPlaceEdit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>

#include "GridCtrl.h"

// Lays a line edit over a cell and hands its text to the grid when editing ends. Finishing keys
// pass through EndWith, which records the key and gives focus back to the grid; plain loss of
// focus goes straight to EndEdit. EndEdit reports at most once per edit, guarded by ended_, while
// s_ending is shared by all edits and blocks a second ending during the first. Abandon closes
// without reporting.
bool CGridInPlaceEdit::s_ending = false;

namespace {

UINT NavigationKey(int qtKey) {
    switch (qtKey) {
        case Qt::Key_PageUp:
            return VK_PRIOR;
        case Qt::Key_PageDown:
            return VK_NEXT;
        case Qt::Key_Left:
            return VK_LEFT;
        case Qt::Key_Up:
            return VK_UP;
        case Qt::Key_Right:
            return VK_RIGHT;
        case Qt::Key_Down:
            return VK_DOWN;
        default:
            // Zero stands for "not a navigation key", which keyPressEvent tests directly.
            return 0;
    }
}

}  // namespace

CGridInPlaceEdit::CGridInPlaceEdit(CGridCtrl* grid, GridRect rect, Qt::Alignment align, UINT id, int row,
                                   int col, const QString& text, UINT key)
    : QLineEdit(grid->viewport()),
      grid_(grid),
      row_(row),
      col_(col),
      initialText_(text),
      exitOnArrows_(key != VK_LBUTTON),
      rect_(rect),
      id_(id) {
    setAlignment(align | Qt::AlignVCenter);
    setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
    setFont(grid->GetGridFont());
    setText(text);
    show();
    setFocus(Qt::OtherFocusReason);

    // A click or Enter keeps the text and puts the caret at its end.
    if (key == VK_LBUTTON || key == VK_RETURN) {
        deselect();
        setCursorPosition(text.size());
    } else if (key == VK_BACK) {
        deselect();
        setCursorPosition(text.size());
        // Replaying the key deletes the last character: "abc" opens as "ab".
        TypeCharacter(key);
    } else if (key == VK_TAB || (key >= VK_SPACE && key <= VK_DOWN)) {
        selectAll();
    } else {
        // With everything selected, the replayed character replaces the old text: "x" typed over
        // "abc" leaves "x".
        selectAll();
        TypeCharacter(key);
    }
}

void CGridInPlaceEdit::TypeCharacter(UINT key) {
    const int qtKey = key == VK_BACK ? Qt::Key_Backspace : 0;
    const QString text = key == VK_BACK ? QString() : QString(QChar(static_cast<char16_t>(key)));
    QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, text);
    // sendEvent delivers at once, so the key takes the same path through event and keyPressEvent
    // as a real press.
    QApplication::sendEvent(this, &press);
}

bool CGridInPlaceEdit::event(QEvent* event) {
    // Tab, Enter and Escape belong to the edit, never to the dialog or the focus chain.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // QWidget's own event handling would spend Tab on moving the focus, so it is passed on by
        // hand.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    if (event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            // Accepting the override makes Qt deliver the key as a normal press instead of firing
            // a shortcut.
            event->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void CGridInPlaceEdit::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (const UINT nav = NavigationKey(event->key())) {
        // An edit opened by a click keeps the arrows for the caret, and Ctrl is then needed to
        // leave the cell with them.
        if (exitOnArrows_ || (modifiers & Qt::ControlModifier)) {
            EndWith(nav, modifiers);
            return;
        }
        QLineEdit::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
        case Qt::Key_Tab:
            EndWith(VK_TAB, modifiers);
            return;
        case Qt::Key_Backtab:
            // Backtab is reported as Tab with Shift, since the grid is told only of VK_TAB.
            EndWith(VK_TAB, modifiers | Qt::ShiftModifier);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            EndWith(VK_RETURN, modifiers);
            return;
        case Qt::Key_Escape:
            // Escape ends like Enter, but the text handed over is the initial one.
            setText(initialText_);
            EndWith(VK_ESCAPE, modifiers);
            return;
        default:
            break;
    }
    QLineEdit::keyPressEvent(event);
    if (!event->text().isEmpty()) Grow();
}

void CGridInPlaceEdit::Grow() {
    if (!grid_) return;
    const int width = fontMetrics().horizontalAdvance(text() + QStringLiteral("  "));
    if (width <= this->width()) return;
    const int clientRight = grid_->viewport()->width();
    // Widens up to the viewport's right edge: left 100, needed width 250 and a viewport of 300
    // give a width of 200.
    const int right = std::min(geometry().left() + width, clientRight);
    setGeometry(geometry().left(), geometry().top(), right - geometry().left(), geometry().height());
    update();
}

void CGridInPlaceEdit::EndWith(UINT key, Qt::KeyboardModifiers modifiers) {
    // Key and modifiers must be set before the focus moves, because setFocus can run
    // focusOutEvent, and with it EndEdit, before returning. The later EndEdit call then does
    // nothing.
    lastKey_ = key;
    lastModifiers_ = modifiers;
    if (grid_) grid_->setFocus(Qt::OtherFocusReason);
    EndEdit();
}

void CGridInPlaceEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    EndEdit();
}

void CGridInPlaceEdit::EndEdit() {
    if (s_ending || ended_) return;
    s_ending = true;
    ended_ = true;
    if (grid_) {
        GridDisplayRequest request;
        request.hwndFrom = this;
        request.idFrom = static_cast<int>(id_);
        request.code = GridNotifyEndEdit;
        request.item.row = row_;
        request.item.col = col_;
        request.item.mask = GridItemText | GridItemParam;
        request.item.lParam = lastKey_;
        request.item.text = text();
        // Set before the call, as OnEndInPlaceEdit passes these modifiers on to OnKeyDown.
        grid_->m_editEndModifiers = lastModifiers_;
        grid_->OnEndInPlaceEdit(request);
    }
    hide();
    // Deletion is deferred because this object's own event handlers may still be on the stack.
    deleteLater();
    s_ending = false;
}

void CGridInPlaceEdit::Abandon() {
    // Set before hide, which can take the focus away and so reach EndEdit; the flag keeps the
    // dropped text from being reported.
    ended_ = true;
    hide();
    deleteLater();
}
