#pragma once
// Answering the modal dialogs a command opens, in order, from inside the command's own event loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ValueDlg.h"

// Answers the modal dialogs a command opens, in order, by acting on each as it comes up.
class DialogScript {
  public:
    using Action = std::function<void(QDialog&)>;
    DialogScript() {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // Dialogs on the stack may come up at the address of the one before: mark each one handled.
            if (!dialog || dialog->property("scripted").toBool()) return;
            dialog->setProperty("scripted", true);
            if (actions_.empty()) {
                ADD_FAILURE() << "unexpected dialog " << dialog->windowTitle().toStdString();
                dialog->reject();
                return;
            }
            Action action = std::move(actions_.front());
            actions_.pop_front();
            action(*dialog);
        });
        timer_.start();
    }
    ~DialogScript() { EXPECT_TRUE(actions_.empty()) << actions_.size() << " dialogs never came"; }
    DialogScript& Then(Action action) {
        actions_.push_back(std::move(action));
        return *this;
    }
    DialogScript& Cancel() {
        return Then([](QDialog& d) { d.reject(); });
    }
    // Sets line edits by object name, then OK.
    DialogScript& Fill(std::vector<std::pair<const char*, std::string>> fields) {
        return Then([fields](QDialog& d) {
            for (const auto& [name, text] : fields)
                if (auto* edit = d.findChild<QLineEdit*>(name)) edit->setText(QString::fromStdString(text));
            d.accept();
        });
    }
    DialogScript& Value(float value) {
        return Then([value](QDialog& d) {
            static_cast<CValueDlg&>(d).Edit()->setText(QString::number(value));
            d.accept();
        });
    }

  private:
    QTimer timer_;
    std::deque<Action> actions_;
};
