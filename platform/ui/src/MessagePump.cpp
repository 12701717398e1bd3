#include "ui/MessagePump.h"

#include <QSocketNotifier>
#include <QTimer>

#include "plat/MessageQueue.h"

namespace ui {

namespace {

// Win32's shortest timer: polling the queue's timers any faster gains nothing.
constexpr int kTimerPollMs = static_cast<int>(plat::USER_TIMER_MINIMUM);
// A window procedure that keeps re-posting must not starve the Qt events of one turn of the loop.
constexpr int kMaxMessagesPerDrain = 1000;

}  // namespace

void DispatchPlatformMessages() {
    plat::MSG msg;
    for (int i = 0; i < kMaxMessagesPerDrain && plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE); ++i) {
        // Nothing here ends the program on WM_QUIT: the Qt loop decides when the program ends.
        if (msg.message != plat::WM_QUIT) plat::DispatchMessage(&msg);
    }
}

ScopedPlatformMessagePump::ScopedPlatformMessagePump()
    : posted_(new QSocketNotifier(plat::MessageQueueFd(), QSocketNotifier::Read, this)), timers_(new QTimer(this)) {
    connect(posted_, &QSocketNotifier::activated, this, [this] { Drain(); });
    connect(timers_, &QTimer::timeout, this, [this] { Drain(); });
    timers_->start(kTimerPollMs);
}

ScopedPlatformMessagePump::~ScopedPlatformMessagePump() = default;

void ScopedPlatformMessagePump::Drain() {
    DispatchPlatformMessages();
}

}  // namespace ui
