#include "UserScript.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QRadioButton>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>
#include <vector>

#include "DialogBar.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "ProgressDlg.h"
#include "chart/Chart.h"
#include "plat/NumberText.h"

namespace {

constexpr int kDefaultTimeoutSeconds = 30;
constexpr int kPollMs = 50;
constexpr int kFailedExitCode = 3;

std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, inWord = false;
    for (char c : line) {
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == '"') {
            quoted = inWord = true;
        } else if (c == '#') {
            break;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

// Menu and button texts as shown, without the mnemonic marks.
QString Plain(QString text) {
    return text.remove('&').trimmed();
}

// A field typed in before the click, or a tab of a tabbed sheet clicked to bring its page to the front.
struct Field {
    bool tab = false;
    std::string label;  // the field's label (its start), or the tab's text
    std::string value;
};

struct Answer {
    std::string title;
    std::string button;  // empty for a file chooser
    std::string path;
    std::vector<Field> fields;  // in the order the user works them
};

constexpr char kTabMark[] = "tab:";

class UserScript : public QObject {
  public:
    // The answers at the head of the script are queued now and dialogs are answered from here on, so the
    // messages of the start-up itself can be answered; the other steps wait for Start.
    UserScript(std::vector<std::vector<std::string>> steps, std::string logPath)
        : QObject(QCoreApplication::instance()), steps_(std::move(steps)), log_(logPath, std::ios::app) {
        connect(&answerer_, &QTimer::timeout, this, [this] { AnswerDialogs(); });
        connect(&watchdog_, &QTimer::timeout, this, [this] { CheckDeadline(); });
        answerer_.start(kPollMs);
        watchdog_.start(kPollMs);
        for (current_ = 0; current_ < static_cast<int>(steps_.size()) && IsAnswer(steps_[current_]); ++current_)
            RunLoggedStep();
    }

    // The main frame is up: the rest of the steps run once the event loop does.
    void Start(CMainFrame& frame) {
        frame_ = &frame;
        QTimer::singleShot(0, this, [this] { RunSteps(); });
    }

  private:
    void Log(const std::string& line) {
        log_ << line << '\n';
        log_.flush();
    }

    [[noreturn]] void Fail(const std::string& why) {
        Log(plat::CrtFormat("step %d FAIL: %s", current_ + 1, why.c_str()));
        log_.close();
        std::_Exit(kFailedExitCode);
    }

    void CheckDeadline() {
        if (running_ && clock_.elapsed() > timeoutMs_) Fail("time-out");
    }

    static bool IsAnswer(const std::vector<std::string>& step) {
        return step[0] == "timeout" || step[0] == "answer" || step[0] == "answer-file" ||
               step[0] == "close-during";
    }

    // Runs the steps in order from the first one not yet run; a menu step returns only when its command has
    // run, while the answerer and the watchdog keep running in the command's own waits.
    void RunSteps() {
        for (; current_ < static_cast<int>(steps_.size()); ++current_) RunLoggedStep();
        Log("end");
    }

    void RunLoggedStep() {
        const std::vector<std::string>& step = steps_[current_];
        running_ = true;
        clock_.start();
        RunStep(step);
        running_ = false;
        std::string text;
        for (const std::string& word : step) text += (text.empty() ? "" : " ") + word;
        Log(plat::CrtFormat("step %d ok: %s", current_ + 1, text.c_str()));
    }

    void RunStep(const std::vector<std::string>& s) {
        const std::string& verb = s[0];
        auto need = [&](size_t n) {
            if (s.size() < n + 1) Fail("'" + verb + "' needs " + std::to_string(n) + " words");
        };
        if (verb == "timeout") {
            need(1);
            timeoutMs_ = std::atoi(s[1].c_str()) * 1000;
        } else if (verb == "answer") {
            need(2);
            Answer a{s[1], s[2], {}, {}};
            for (size_t i = 3; i < s.size(); ++i) {
                if (s[i].rfind(kTabMark, 0) == 0) {
                    a.fields.push_back({true, s[i].substr(sizeof kTabMark - 1), {}});
                    continue;
                }
                const size_t eq = s[i].find('=');
                if (eq == std::string::npos) Fail("field '" + s[i] + "' needs <label>=<text> or tab:<text>");
                a.fields.push_back({false, s[i].substr(0, eq), s[i].substr(eq + 1)});
            }
            answers_.push_back(std::move(a));
        } else if (verb == "answer-file") {
            need(2);
            answers_.push_back({s[1], {}, s[2], {}});
        } else if (verb == "close-during") {
            need(1);
            closes_.push_back(s[1]);
        } else if (verb == "menu") {
            need(2);
            PickMenu(std::vector<std::string>(s.begin() + 1, s.end()));
        } else if (verb == "window") {
            need(1);
            ActivateWindow(s[1]);
        } else if (verb == "wait-status") {
            need(1);
            while (!StatusHas(s[1])) Run(kPollMs);
        } else if (verb == "expect-status") {
            need(1);
            if (!StatusHas(s[1])) Fail("status is \"" + frame_->GetPaneText(kMessagePane) + "\"");
        } else if (verb == "select") {
            need(2);
            auto* combo = frame_->findChild<QComboBox*>(QString::fromStdString(s[1]));
            if (!combo) Fail("no combo box " + s[1]);
            const int index = std::atoi(s[2].c_str());
            combo->setCurrentIndex(index);
            emit combo->activated(index);
        } else if (verb == "sleep") {
            need(1);
            Run(std::atoi(s[1].c_str()));
        } else if (verb == "report") {
            need(1);
            Report(s[1]);
        } else if (verb == "grab") {
            need(1);
            if (!frame_->grab().save(QString::fromStdString(s[1]), "PNG")) Fail("cannot write " + s[1]);
        } else if (verb == "expect-enabled") {
            need(2);
            const bool wanted = s[2] == "1";
            bool found = false, enabled = false;
            for (QToolBar* bar : frame_->findChildren<QToolBar*>()) {
                for (QAction* a : bar->actions()) {
                    if (Plain(a->text()).toStdString() != s[1]) continue;
                    found = true;
                    enabled = a->isEnabled();
                }
            }
            if (QWidget* control = frame_->findChild<QWidget*>(QString::fromStdString(s[1]))) {
                found = true;
                enabled = control->isEnabled();
            }
            if (!found) Fail("no toolbar button or control " + s[1]);
            if (enabled != wanted) Fail(s[1] + (enabled ? " is enabled" : " is disabled"));
        } else if (verb == "expect-answered") {
            if (!answers_.empty()) Fail("answer for \"" + answers_.front().title + "\" was never used");
            if (!closes_.empty()) Fail("no progress \"" + closes_.front() + "\" came to close during");
        } else {
            Fail("unknown step '" + verb + "'");
        }
    }

    void Run(int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, kPollMs);
    }

    bool StatusHas(const std::string& text) const {
        return frame_->GetPaneText(kMessagePane).find(text) != std::string::npos;
    }

    // Picks the entry at the end of `path` (menu, submenus, entry), opening each menu on the way as a user
    // does, so the update handlers enable and check its entries.
    void PickMenu(const std::vector<std::string>& path) {
        for (QAction* top : frame_->menuBar()->actions()) {
            QMenu* menu = top->menu();
            if (!menu || Plain(top->text()).toStdString() != path.front()) continue;
            std::vector<QMenu*> opened;
            for (size_t i = 1; menu && i < path.size(); ++i) {
                emit menu->aboutToShow();
                opened.push_back(menu);
                QAction* entry = nullptr;
                for (QAction* a : menu->actions())
                    if (!entry && Plain(a->text()).toStdString() == path[i]) entry = a;
                if (!entry) break;
                if (!entry->isEnabled()) Fail("menu entry " + path[i] + " is disabled");
                if (i + 1 < path.size()) {
                    menu = entry->menu();
                    continue;
                }
                entry->trigger();
                for (auto it = opened.rbegin(); it != opened.rend(); ++it) emit (*it)->aboutToHide();
                return;
            }
        }
        std::string text;
        for (const std::string& word : path) text += (text.empty() ? "" : " > ") + word;
        Fail("no menu entry " + text);
    }

    // The window manager's close request for the main window once a progress dialog shows the queued status;
    // none while a modal dialog is up, which the window system would not let a close through to.
    void CloseDuringProgress() {
        if (closes_.empty() || closing_ || !frame_ || !frame_->windowHandle() ||
            QApplication::activeModalWidget())
            return;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* progress = qobject_cast<CProgressDlg*>(widget);
            if (!progress || !progress->isVisible() ||
                progress->Status().find(closes_.front()) == std::string::npos)
                continue;
            Log("closed during \"" + progress->Status() + "\"");
            closes_.pop_front();
            // From the event loop, as the window system's request comes: the answerer must run in the
            // question the close may ask.
            closing_ = true;
            QTimer::singleShot(0, frame_, [this] {
                closing_ = false;
                if (QWindow* window = frame_->windowHandle()) window->close();
            });
            return;
        }
    }

    // What a dialog with nothing to fill in says (the About box): its labels, lines joined by " | ". A dialog
    // with fields says nothing here.
    static std::string SaidText(const QWidget& dialog) {
        if (!dialog.findChildren<QLineEdit*>().isEmpty() || !dialog.findChildren<QComboBox*>().isEmpty() ||
            !dialog.findChildren<QCheckBox*>().isEmpty() || !dialog.findChildren<QRadioButton*>().isEmpty())
            return {};
        QStringList lines;
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            if (label->isVisible() && !label->text().isEmpty()) lines += label->text().split('\n');
        return lines.join(" | ").toStdString();
    }

    // Answers the modal dialog on top with the front queued answer; a dialog nobody expected fails the run.
    void AnswerDialogs() {
        CloseDuringProgress();
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || answering_) return;
        // A dialog is answered once it was on top for a whole poll: a dialog whose own message box was just
        // answered is on top for a moment before it goes on and closes.
        if (modal != onTop_) {
            onTop_ = modal;
            return;
        }
        onTop_ = nullptr;
        answering_ = true;
        const std::string title = modal->windowTitle().toStdString();
        std::string text;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            text = box->text().toStdString();
        } else {
            text = SaidText(*modal);
        }
        if (answers_.empty() || title.find(answers_.front().title) == std::string::npos)
            Fail("unexpected dialog \"" + title + "\" " + text);
        const Answer answer = answers_.front();
        answers_.pop_front();
        // A message box's text goes with it, so a test can tell what the program said.
        Log(plat::CrtFormat("answered \"%s\" %s", title.c_str(),
                            (answer.button.empty() ? answer.path : answer.button).c_str()) +
            (text.empty() ? "" : ": " + text));
        // The click is queued: a button that opens the next dialog must not run that dialog inside this
        // answer, or the answer timer could not fire for it.
        // The trace-open dialog holds its file chooser inside it: the answer goes to that chooser.
        auto* chooser = qobject_cast<QFileDialog*>(modal);
        if (!chooser && answer.button.empty()) chooser = modal->findChild<QFileDialog*>();
        if (chooser && answer.button.empty()) {
            // Typed whole into the name field, as a user types a path: selecting it would depend on the
            // chooser's folder listing, which fills in the background.
            const QString path = QString::fromStdString(answer.path);
            if (auto* name = chooser->findChild<QLineEdit*>("fileNameEdit")) {
                name->setText(path);
            } else {
                chooser->selectFile(path);
            }
            QDialog* dialog = chooser;  // accept() is public on QDialog
            QTimer::singleShot(0, chooser, [dialog] { dialog->accept(); });
        } else {
            for (const Field& field : answer.fields) {
                if (field.tab) {
                    PickTab(modal, field.label);
                } else {
                    TypeInto(modal, field.label, field.value);
                }
            }
            QAbstractButton* found = nullptr;
            for (QAbstractButton* button : modal->findChildren<QAbstractButton*>()) {
                if (button->isVisible() && Plain(button->text()).toStdString() == answer.button) found = button;
            }
            if (!found) Fail("dialog \"" + title + "\" has no button " + answer.button);
            QTimer::singleShot(0, found, [found] { found->click(); });
        }
        // The dialog goes away once the queued click has run.
        QTimer::singleShot(0, this, [this] { answering_ = false; });
    }

    // The child window whose title is `title` comes to the front, as a click on it brings it.
    void ActivateWindow(const std::string& title) {
        QMdiArea* area = frame_->MdiArea();
        for (QMdiSubWindow* window : area->subWindowList()) {
            if (window->windowTitle().toStdString() != title) continue;
            area->setActiveSubWindow(window);
            Run(kPollMs);
            return;
        }
        Fail("no window \"" + title + "\"");
    }

    // A click on the tab `text` of a tabbed sheet: the sheet leaves its page and brings that tab's page.
    void PickTab(QWidget* dialog, const std::string& text) {
        for (QTabBar* bar : dialog->findChildren<QTabBar*>()) {
            for (int i = 0; i < bar->count(); ++i) {
                if (Plain(bar->tabText(i)).toStdString() != text) continue;
                bar->setCurrentIndex(i);
                if (bar->currentIndex() != i) Fail("tab " + text + " did not come to the front");
                return;
            }
        }
        Fail("dialog \"" + dialog->windowTitle().toStdString() + "\" has no tab " + text);
    }

    // Only what the user can see is typed into: the pages behind a sheet's front tab are hidden.
    void TypeInto(QWidget* dialog, const std::string& label, const std::string& value) {
        for (QLabel* l : dialog->findChildren<QLabel*>()) {
            if (!l->isVisible() || !Plain(l->text()).startsWith(QString::fromStdString(label))) continue;
            // A field with its "Browse..." beside it is labelled as the pair.
            auto* edit = qobject_cast<QLineEdit*>(l->buddy());
            if (!edit && l->buddy() && l->buddy()->findChildren<QLineEdit*>().size() == 1)
                edit = l->buddy()->findChild<QLineEdit*>();
            if (edit) {
                edit->setText(QString::fromStdString(value));
                return;
            }
            // A list is answered with the start of the entry to choose, as a user picks it by its text.
            if (auto* combo = qobject_cast<QComboBox*>(l->buddy())) {
                for (int i = 0; i < combo->count(); ++i) {
                    if (!Plain(combo->itemText(i)).startsWith(QString::fromStdString(value))) continue;
                    combo->setCurrentIndex(i);
                    return;
                }
                Fail("list " + label + " has no entry " + value);
            }
        }
        // A check box carries its own label: "1" ticks it, anything else clears it.
        for (QCheckBox* box : dialog->findChildren<QCheckBox*>()) {
            if (!box->isVisible() || !Plain(box->text()).startsWith(QString::fromStdString(label))) continue;
            box->setChecked(value == "1");
            return;
        }
        // A radio button too, "1" choosing it.
        for (QRadioButton* radio : dialog->findChildren<QRadioButton*>()) {
            if (!radio->isVisible() || !Plain(radio->text()).startsWith(QString::fromStdString(label))) continue;
            if (value == "1") radio->setChecked(true);
            return;
        }
        Fail("dialog \"" + dialog->windowTitle().toStdString() + "\" has no field " + label);
    }

    void Report(const std::string& path) {
        std::ofstream out(path, std::ios::app);
        CLumo32View* view = frame_->GetActiveLumo32View();
        if (!out || !view || !view->Chart()) Fail("no spectrum view to report on");
        ChartHandle c = view->Chart();
        double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
        ChartGetDouble(c, chartprop::XMin, 0, &xmin);
        ChartGetDouble(c, chartprop::XMax, 0, &xmax);
        ChartGetDouble(c, chartprop::YMin, 0, &ymin);
        ChartGetDouble(c, chartprop::YMax, 0, &ymax);
        out << "status " << frame_->GetPaneText(kMessagePane) << '\n';
        out << "title " << ChartGetString(c, chartprop::Title) << '\n';
        out << "subtitle " << ChartGetString(c, chartprop::Subtitle) << '\n';
        out << "xlabel " << ChartGetString(c, chartprop::XLabel) << '\n';
        out << "ylabel " << ChartGetString(c, chartprop::YLabel) << '\n';
        if (CDialogBar* bar = FindDialogBar(*frame_)) {
            out << "unitsbox " << bar->CalCombo()->currentText().toStdString() << '\n';
            out << "inttime " << bar->TimeEdit()->text().toStdString() << '\n';
            out << "averages " << bar->AveragesEdit()->text().toStdString() << '\n';
        }
        out << plat::CrtFormat("xrange %g %g\n", xmin, xmax);
        out << plat::CrtFormat("yrange %g %g\n", ymin, ymax);
        out << "traces " << view->TraceCount() << '\n';
        const int points = view->CountTracePoints(0);
        const float* x = view->GetTraceX(0);
        const float* y = view->GetTraceY(0);
        out << "points " << points << '\n';
        for (int i = 0; x && y && i < points; ++i)
            out << plat::CrtFormat("xy %g %g\n", static_cast<double>(x[i]), static_cast<double>(y[i]));
        double left = 0, top = 0, right = 0, bottom = 0;
        ChartPlotArea(c, &left, &top, &right, &bottom);
        out << plat::CrtFormat("plot %g %g %g %g\n", left, top, right, bottom);
        for (ChartDrawnText& t : ChartDrawnTexts(c)) {
            for (char& ch : t.text)
                if (ch == '\n') ch = '|';
            out << plat::CrtFormat("text %06x %06x ", t.colour, t.background) << t.text << '\n';
            out << plat::CrtFormat("box %g %g %g %g\n", t.left, t.top, t.right, t.bottom);
        }
        if (!out) Fail("cannot write " + path);
    }

    CMainFrame* frame_ = nullptr;
    std::vector<std::vector<std::string>> steps_;
    std::ofstream log_;
    std::deque<Answer> answers_;
    // Status lines of progress dialogs to send the close request during, in order.
    std::deque<std::string> closes_;
    bool closing_ = false;
    QTimer answerer_, watchdog_;
    QElapsedTimer clock_;
    int timeoutMs_ = kDefaultTimeoutSeconds * 1000;
    int current_ = 0;
    bool running_ = false;
    bool answering_ = false;
    QPointer<QWidget> onTop_;
};

UserScript* g_UserScript = nullptr;

}  // namespace

bool PrepareUserScriptFromEnvironment() {
    const char* script = std::getenv("LUMO_USER_SCRIPT");
    if (!script || !*script) return true;
    std::ifstream in(script);
    if (!in) return false;
    std::vector<std::vector<std::string>> steps;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> words = SplitWords(line);
        if (!words.empty()) steps.push_back(std::move(words));
    }
    const char* log = std::getenv("LUMO_USER_SCRIPT_LOG");
    g_UserScript = new UserScript(std::move(steps), log && *log ? log : std::string(script) + ".log");
    return true;
}

void StartUserScript(CMainFrame& frame) {
    if (g_UserScript) g_UserScript->Start(frame);
}
