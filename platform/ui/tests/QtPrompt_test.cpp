// The Qt prompt provider: Win32 box types as Qt buttons and back, and prompts from worker threads shown on
// the user-interface thread.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>

#include "ui/QtPrompt.h"

namespace ui {
namespace {

struct SeenBox {
    std::string title;
    std::string text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    bool onGuiThread = false;
};

// Answers the next message box that comes up: clicks `button`, or closes the box when it is NoButton.
class BoxAnswerer {
  public:
    explicit BoxAnswerer(QMessageBox::StandardButton button) {
        QObject::connect(&timer_, &QTimer::timeout, [this, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || answered_) return;
            answered_ = true;
            seen.title = box->windowTitle().toStdString();
            seen.text = box->text().toStdString();
            seen.buttons = box->standardButtons();
            if (box->defaultButton()) seen.defaultButton = box->standardButton(box->defaultButton());
            seen.onGuiThread = box->thread() == QApplication::instance()->thread();
            if (button == QMessageBox::NoButton) {
                box->reject();
            } else {
                box->button(button)->click();
            }
        });
        timer_.start(5);
    }
    SeenBox seen;

  private:
    QTimer timer_;
    bool answered_ = false;
};

TEST(QtPromptProvider, BoxTypesMapToButtonsAndAnswers) {
    struct Case {
        plat::UINT type;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton press;
        int answer;
    };
    const Case cases[] = {
        {plat::MB_OK, QMessageBox::Ok, QMessageBox::NoButton, plat::IDOK},
        {plat::MB_OKCANCEL, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoButton, plat::IDCANCEL},
        {plat::MB_YESNO | plat::MB_ICONQUESTION, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes,
         plat::IDYES},
        {plat::MB_YESNOCANCEL, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No,
         plat::IDNO},
        {plat::MB_ABORTRETRYIGNORE, QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore,
         QMessageBox::Retry, plat::IDRETRY},
        {plat::MB_RETRYCANCEL, QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Cancel, plat::IDCANCEL},
    };
    QtPromptProvider provider;
    for (const Case& c : cases) {
        BoxAnswerer answerer(c.press);
        EXPECT_EQ(provider.MessageBox("Line one\r\nLine two", "Caption", c.type), c.answer) << c.type;
        EXPECT_EQ(answerer.seen.buttons, c.buttons) << c.type;
        EXPECT_EQ(answerer.seen.text, "Line one\nLine two");
        EXPECT_EQ(answerer.seen.title, "Caption");
    }
}

TEST(QtPromptProvider, SecondDefaultButtonIsTheDefault) {
    QtPromptProvider provider;
    BoxAnswerer answerer(QMessageBox::Cancel);
    EXPECT_EQ(provider.MessageBox("Save?", "Lumo32", plat::MB_YESNOCANCEL | plat::MB_DEFBUTTON2),
              plat::IDCANCEL);
    EXPECT_EQ(answerer.seen.defaultButton, QMessageBox::No);
}

TEST(QtPromptProvider, WorkerThreadPromptIsShownOnTheInterfaceThread) {
    QtPromptProvider provider;
    BoxAnswerer answerer(QMessageBox::Yes);
    std::atomic<int> answer{0};
    std::thread worker([&] { answer = provider.MessageBox("From a worker", "AutoCal", plat::MB_YESNO); });
    QElapsedTimer clock;
    clock.start();
    while (answer == 0 && clock.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_EQ(answer, plat::IDYES);
    EXPECT_TRUE(answerer.seen.onGuiThread);
    EXPECT_EQ(answerer.seen.text, "From a worker");
}

}  // namespace
}  // namespace ui
