#pragma once
// The platform message queue of the user-interface thread, run by the Qt event loop. Driver libraries acquire
// on hidden-window timers of the thread that loaded them (the program's user-interface thread); on the
// original system the program's message loop dispatched those timers along with its own messages, so a Qt
// program must do the same or a driver's timer never fires.
#include <QObject>

class QSocketNotifier;
class QTimer;

namespace ui {

// Dispatches the posted messages and due timers of the calling thread's platform queue, and returns. A modal
// wait that pumps its own messages (the progress dialog's) calls this as the original's did.
void DispatchPlatformMessages();

// Hooks the calling thread's platform queue into the Qt event loop for the life of the object.
class ScopedPlatformMessagePump : public QObject {
  public:
    ScopedPlatformMessagePump();
    ~ScopedPlatformMessagePump() override;
    ScopedPlatformMessagePump(const ScopedPlatformMessagePump&) = delete;
    ScopedPlatformMessagePump& operator=(const ScopedPlatformMessagePump&) = delete;

  private:
    void Drain();

    QSocketNotifier* posted_;
    QTimer* timers_;
};

}  // namespace ui
