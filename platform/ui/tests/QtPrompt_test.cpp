// The Qt prompt provider: Win32 box types as Qt buttons and back, and prompts from worker threads shown on
// the user-interface thread.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>

#include "TempHome.h"
#include "plat/Prompt.h"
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

// File dialogs start in the folder the request names; a request naming none starts in the folder the user last
// chose a file in, else in the user's documents, never in the programs' data root nor in the folder the process
// happened to be started from.
TEST(QtPromptProvider, FileDialogStartsInTheNamedFolderElseWhereTheUserKeepsFiles) {
    plat::testing::TempHome home;
    const std::string user = home / "user";
    const std::string documents = user + "/Documents";
    QDir().mkpath(QString::fromStdString(documents));
    const QByteArray keptHome = qgetenv("HOME"), keptConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QByteArray::fromStdString(user));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(user + "/.config"));
    QtPromptProvider provider;
    const std::string sub = home / "setups";
    const std::string chosenFolder = user + "/runs";
    QDir().mkpath(QString::fromStdString(sub));
    QDir().mkpath(QString::fromStdString(chosenFolder));
    struct Case {
        std::string initialDir, fileName;
        bool save;
        std::string expected;
        std::string choose;  // the file the user picks; none: cancelled
    };
    const Case cases[] = {{"", "*.stp", false, documents, ""},
                          {"", "unit.stp", true, documents, ""},
                          {"", sub + "/unit.stp", false, sub, ""},
                          {sub, "*.dat", false, sub, ""},
                          {"", "", true, documents, chosenFolder + "/first.dat"},
                          {"", "trace.dat", true, chosenFolder, ""},
                          {"", "*.dat", false, chosenFolder, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.initialDir + " | " + c.fileName);
        std::string shown;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            timer.stop();
            shown = dialog->directory().absolutePath().toStdString();
            if (c.choose.empty()) {
                dialog->reject();
            } else {
                dialog->selectFile(QString::fromStdString(c.choose));
                static_cast<QDialog*>(dialog)->accept();  // public on the base
            }
        });
        timer.start(5);
        plat::FileDialogRequest request;
        request.initialDir = c.initialDir;
        request.fileName = c.fileName;
        request.save = c.save;
        EXPECT_EQ(provider.ChooseFile(request).has_value(), !c.choose.empty());
        EXPECT_EQ(shown, c.expected);
    }
    qputenv("HOME", keptHome);
    if (keptConfig.isEmpty()) {
        qunsetenv("XDG_CONFIG_HOME");
    } else {
        qputenv("XDG_CONFIG_HOME", keptConfig);
    }
}

// A name typed without its extension is the file the dialog's default extension makes of it: the dialog asks
// before that file is replaced, as it asks for a name typed whole, and not for a name that names no file.
TEST(QtPromptProvider, SaveDialogAsksAboutTheFileItsDefaultExtensionNames) {
    plat::testing::TempHome home;
    const std::string folder = home / "calibrations";
    QDir().mkpath(QString::fromStdString(folder));
    const std::string existing = folder + "/usera.cal";
    QFile file(QString::fromStdString(existing));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QtPromptProvider provider;
    struct Case {
        std::string typed;
        bool asked;
        std::string chosen;  // with No to the question: none
    };
    const Case cases[] = {{"usera", true, ""}, {"usera.cal", true, ""}, {"userb", false, folder + "/userb.cal"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        BoxAnswerer answerer(QMessageBox::No);
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            timer.stop();
            dialog->selectFile(QString::fromStdString(c.typed));
            static_cast<QDialog*>(dialog)->accept();  // public on the base; returns once the question is answered
            if (dialog->isVisible()) dialog->reject();
        });
        timer.start(5);
        plat::FileDialogRequest request;
        request.save = true;
        request.initialDir = folder;
        request.filter = "Calibration Files (*.cal)|*.cal||";
        request.defaultExt = "cal";
        EXPECT_EQ(provider.ChooseFile(request).value_or(""), c.chosen);
        EXPECT_EQ(!answerer.seen.text.empty(), c.asked) << answerer.seen.text;
        if (c.asked) {
            EXPECT_NE(answerer.seen.text.find("usera.cal"), std::string::npos) << answerer.seen.text;
        }
    }
}

}  // namespace
}  // namespace ui
