#pragma once
// The edge between the framework and a command, a timer tick or a slot: an exception thrown by the work
// (an automation object refusing a call, a failed allocation) ends that piece of work with its text in a
// message box, and the program goes on.
#include <QApplication>
#include <functional>

namespace ui {

// Runs `work`; true when it ended normally, false after the error message was shown. `beforeMessage` runs
// first on a failure (a timer stops itself so that no tick piles up behind the message).
bool RunGuarded(const std::function<void()>& work, const std::function<void()>& beforeMessage = {});

// The programs' application object: an exception that leaves any event handler or slot (a dialog's button, a
// chart notification) ends that handler with its message instead of the program.
class CGuardedApplication : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace ui
