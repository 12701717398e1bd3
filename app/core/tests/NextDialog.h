#pragma once
// Answering a modal dialog from inside the command that opens it: a timer polls for the dialog while the
// command's own event loop runs.
#include <QApplication>
#include <QTimer>
#include <functional>

// Acts on the modal dialog of type D that opens next, once.
template <typename D>
class NextDialog {
  public:
    explicit NextDialog(std::function<void(D&)> act) {
        QObject::connect(&timer_, &QTimer::timeout, [this, act] {
            auto* dialog = dynamic_cast<D*>(QApplication::activeModalWidget());
            if (!dialog) return;
            timer_.stop();
            shown_ = true;
            act(*dialog);
        });
        timer_.start(1);
    }
    bool Shown() const { return shown_; }

  private:
    QTimer timer_;
    bool shown_ = false;
};
