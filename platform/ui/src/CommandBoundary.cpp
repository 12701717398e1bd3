/*
 * Runs a piece of work so that a standard exception ends in a message box and a false return. Qt's
 * event delivery goes through the same guard, so an exception from an event handler is reported
 * here and does not unwind into the event loop.
 */
#include "ui/CommandBoundary.h"

#include <QCoreApplication>
#include <exception>
#include <new>
#include <string>

#include "plat/Prompt.h"

namespace ui {

namespace {

void ShowError(const std::string& text) {
    plat::MessageBox(text.empty() ? std::string("An unknown error occurred.") : text,
                     QCoreApplication::applicationName().toStdString(),
                     plat::MB_OK | plat::MB_ICONEXCLAMATION);
}

}  // namespace

bool RunGuarded(const std::function<void()>& work, const std::function<void()>& beforeMessage) {
    std::string text;
    try {
        work();
        return true;
    } catch (const std::bad_alloc&) {
        text = "Out of memory.";
    } catch (const std::exception& e) {
        text = e.what();
    }
    // Runs before the message, so a caller can stop whatever would fail again while the box is up.
    if (beforeMessage) beforeMessage();
    ShowError(text);
    return false;
}

// The result stays false when a handler throws, so the event counts as not handled.
bool CGuardedApplication::notify(QObject* receiver, QEvent* event) {
    bool result = false;
    RunGuarded([&] { result = QApplication::notify(receiver, event); });
    return result;
}

}  // namespace ui
