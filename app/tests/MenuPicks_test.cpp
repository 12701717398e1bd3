// Lumo32 assembled as its main() assembles it, every enabled entry of the spectrum window picked as a user
// picks it - each menu, the toolbar, the trace popup, then the frame's own menu once the configuration is
// closed - with every dialog and question backed out of (Cancel, No, nothing chosen). Each pick must change
// something the user sees (a dialog or message opened, the status bar, a trace, a check mark, a window, the
// graph) or say why not. The timers are held and the clock is manual: nothing moves between two looks but
// what the pick did.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "AppSettings.h"
#include "CalibratedProgram.h"
#include "DataTableDlg.h"
#include "DeviceState.h"
#include "DialogBar.h"
#include "Lumo32App.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "MainToolbar.h"
#include "ProgressDlg.h"
#include "Resource.h"
#include "SecondaryViews.h"
#include "chart/Chart.h"
#include "chart/ChartProperties.h"
#include "plat/Clock.h"
#include "plat/Prompt.h"
#include "ui/MenuResource.h"

namespace {

// Entries not picked, each with why.
const std::map<plat::UINT, const char*> kNotPicked = {
    {ui::ID_APP_EXIT, "ends the program"},
    {ID_FILE_CLOSE_CONFIGURATION, "closes the spectrum window: picked on its own after the window's walk"},
};

// Picks that may change nothing and say nothing, each with why a user expects that.
const std::map<plat::UINT, const char*> kQuietWhenIdle = {
    {ID_ABORT_SCAN,
     "with no scan running the graph already stands still; the program sends it itself before "
     "it opens, saves or closes a configuration, where a word of its own would cover theirs"},
    {ID_ZOOM_FIT_X, "the spectrum fills the x axis from the first look on: fitting it again changes nothing"},
};

// Picks that show what may already hold: the walk first sends what undoes it, as a user picks them when it
// does not hold.
const std::map<plat::UINT, plat::UINT> kUndoneFirst = {
    {ID_ZOOM_FIT_Y, ID_ZOOM_DEFAULT},
};

// With no configuration open, picking it opens the last one: walked after the frame's other entries.
constexpr plat::UINT kWalkedLast = ID_FILE_OPEN_CONFIGURATION;

// Every question answered as a user backing out does (No, Cancel, nothing chosen), each one noted.
class BackOut : public plat::PromptProvider {
  public:
    BackOut() : previous_(plat::SetPromptProvider(this)) {}
    ~BackOut() override { plat::SetPromptProvider(previous_); }
    BackOut(const BackOut&) = delete;
    BackOut& operator=(const BackOut&) = delete;

    int MessageBox(const std::string& text, const std::string& caption, plat::UINT type) override {
        Note("message \"" + caption + "\": " + text);
        if (confirmCancel && text.find(kCancelQuestion) != std::string::npos) {
            confirmCancel = false;
            return plat::IDYES;
        }
        return plat::SafeAnswer(type);
    }
    std::optional<std::string> ChooseFile(const plat::FileDialogRequest& request) override {
        Note("file chooser \"" + request.title + "\"");
        return std::nullopt;
    }
    std::optional<std::string> PromptValue(const plat::ValueRequest& request) override {
        Note("value \"" + request.caption + "\"");
        return std::nullopt;
    }
    std::optional<plat::TraceOpenResult> ChooseTraceFiles(const plat::TraceOpenRequest& request) override {
        Note("trace files \"" + request.files.title + "\"");
        return std::nullopt;
    }
    std::optional<std::string> ChooseFolder(const plat::FolderRequest&) override {
        Note("folder chooser");
        return std::nullopt;
    }
    std::vector<std::string> Take() {
        std::lock_guard lock(mutex_);
        return std::exchange(said_, {});
    }
    // The user pressed a progress dialog's Cancel: its question is answered Yes.
    bool confirmCancel = false;
    static constexpr const char* kCancelQuestion = "Are you sure you want to Cancel?";

  private:
    void Note(const std::string& what) {
        std::lock_guard lock(mutex_);
        said_.push_back(what);
    }
    std::mutex mutex_;
    std::vector<std::string> said_;
    plat::PromptProvider* previous_;
};

// Every modal dialog cancelled as it comes up, its caption noted. One that will not go is closed and named. A
// progress dialog is noted, and cancelled as a user gives up on it after a long wait: the stand-in unit never
// finishes some of what a real one does.
class CancelDialogs {
  public:
    explicit CancelDialogs(BackOut& backOut) {
        QObject::connect(&timer_, &QTimer::timeout, [this, &backOut] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* progress = qobject_cast<CProgressDlg*>(w);
                if (!progress || !progress->isVisible()) continue;
                if (progress != progress_) {
                    progress_ = progress;
                    since_ = plat::CurrentClock().MonotonicMs();
                    opened_.push_back("progress \"" + progress->windowTitle().toStdString() +
                                      "\": " + progress->Status());
                } else if (plat::CurrentClock().MonotonicMs() - since_ > kGiveUpMs &&
                           !backOut.confirmCancel) {
                    gaveUp_.push_back(progress->Status());
                    backOut.confirmCancel = true;
                    since_ = plat::CurrentClock().MonotonicMs();
                    progress->CancelButton()->click();
                }
            }
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) return;
            if (modal != last_) {
                last_ = modal;
                tries_ = 0;
                opened_.push_back("dialog \"" + modal->windowTitle().toStdString() + "\"");
                if (look) look(*modal);
            }
            auto* dialog = qobject_cast<QDialog*>(modal);
            if (dialog && answerNext) {
                // A dialog the test answers as a user who goes on does.
                std::exchange(answerNext, nullptr)(*dialog);
                return;
            }
            if (dialog && acceptAll && tries_++ == 0) {
                dialog->accept();
                return;
            }
            if (++tries_ > kTries) {
                stuck_.push_back(modal->windowTitle().toStdString());
                if (dialog)
                    dialog->done(QDialog::Rejected);
                else
                    modal->close();
            } else if (dialog) {
                dialog->reject();
            } else {
                modal->close();
            }
        });
        timer_.start(1);
    }
    // Answers the next dialog instead of cancelling it.
    std::function<void(QDialog&)> answerNext;
    // Every dialog taken as it comes (OK) instead of cancelled; one that stays is cancelled after all.
    bool acceptAll = false;
    // Shown each dialog once, as it comes up, before it is answered.
    std::function<void(QWidget&)> look;
    std::vector<std::string> Take() { return std::exchange(opened_, {}); }
    std::vector<std::string> TakeStuck() { return std::exchange(stuck_, {}); }
    std::vector<std::string> TakeGivenUp() { return std::exchange(gaveUp_, {}); }

  private:
    static constexpr int kTries = 20;
    // Of the manual clock, which a procedure's waits move on.
    static constexpr uint64_t kGiveUpMs = 10'000;
    QTimer timer_;
    QPointer<QWidget> last_;
    QPointer<CProgressDlg> progress_;
    uint64_t since_ = 0;
    int tries_ = 0;
    std::vector<std::string> opened_, stuck_, gaveUp_;
};

// The first line of `after` that `before` lacks.
std::string Changed(const std::string& before, const std::string& after) {
    std::istringstream a(before), b(after);
    std::string x, y;
    while (std::getline(b, y)) {
        if (!std::getline(a, x) || x != y) return y;
    }
    return "(fewer lines)";
}

size_t Hash(const void* data, size_t size) {
    return std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(data), size));
}

// A menu entry as the user reaches it: the titles of the menus opened on the way, and its command.
struct Entry {
    std::vector<std::string> menus;
    plat::UINT id = 0;
    std::string text;
    std::string Name() const {
        std::string name;
        for (const std::string& m : menus) name += m + " > ";
        return name + text;
    }
};

std::string Plain(const QString& text) {
    return QString(text).remove('&').split('\t').front().trimmed().toStdString();
}

void CollectEntries(QMenu* menu, std::vector<std::string> path, std::vector<Entry>& out) {
    path.push_back(Plain(menu->title()));
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        if (QMenu* sub = a->menu()) {
            CollectEntries(sub, path, out);
        } else if (plat::UINT id = ui::ActionCommandId(a)) {
            out.push_back({path, id, Plain(a->text())});
        }
    }
}

// The unit stores the reference or background it was asked for, as a real one does.
void RefBgStored(float* refMean, float* refDelta, int16_t* refStored, float* bgMean, float* bgDelta,
                 int16_t* bgStored) {
    *refMean = *bgMean = 1000.0f;
    *refDelta = *bgDelta = 0.0f;
    *refStored = *bgStored = 1;
}

// What a window shows against what its name says: a curve on its graph with its x axis named and its y axis
// named by its label or its legend, or a word of what it waits for. Empty when it does; otherwise what it
// lacks.
std::string LacksWhatItsNameSays(const CChartView& v) {
    if (!v.WaitingFor().empty()) return {};
    if (!v.m_Chart) return "no graph, and no word of what it waits for";
    if (ChartGetString(v.m_Chart, chartprop::XLabel).empty()) return "an x axis without its name";
    if (ChartGetString(v.m_Chart, chartprop::YLabel).empty() &&
        ChartGetIndexedString(v.m_Chart, chartprop::SubsetLabel, 0).empty())
        return "a y axis without its name or a legend";
    std::vector<float> y(
        static_cast<size_t>(std::max(ChartGetArray(v.m_Chart, chartprop::YData, nullptr), 0)));
    ChartGetArray(v.m_Chart, chartprop::YData, y.data());
    const int points = ChartGetInt(v.m_Chart, chartprop::Points);
    for (int i = 0; i < points && i < static_cast<int>(y.size()); ++i)
        if (std::isfinite(y[static_cast<size_t>(i)]) && y[static_cast<size_t>(i)] != kChartNoValue) return {};
    return "an empty graph, and no word of what it waits for";
}

// What a table shows against what its name says: a value under its headings, or a word of why it has none.
std::string TableLacksValues(CDataTableDlg& table) {
    if (!table.NothingShown().empty()) return {};
    CGridCtrl& grid = table.Grid();
    for (int r = grid.GetFixedRowCount(); r < grid.GetRowCount(); ++r)
        for (int c = 0; c < grid.GetColumnCount(); ++c)
            if (!grid.GetItemText(r, c).isEmpty()) return {};
    return "headings only, and no word of why";
}

class MenuPicks : public CalibratedProgram {
  protected:
    // The program as installed: the spectrum-file library registered.
    MenuPicks() {
        spectrumFiles = true;
        dialogs.look = [this](QWidget& w) {
            if (auto* table = dynamic_cast<CDataTableDlg*>(&w))
                Looked(w.windowTitle().toStdString(), TableLacksValues(*table));
        };
    }
    void Started() override { Driver(0).VRN_GetRefBgStatus = RefBgStored; }

    // What the user sees: the frame's title and status panes, the windows, each spectrum graph and its
    // traces, the menus' and toolbar's states, the dialog bar and the signal bar.
    std::string Shown() {
        std::ostringstream s;
        s << "title " << frame->windowTitle().toStdString() << '\n';
        for (int i = 0; i < frame->PaneCount(); ++i)
            s << "pane " << i << ' ' << frame->GetPaneText(i) << '\n';
        for (ui::CMDIChildWnd* child : frame->Children()) {
            const QRect at = child->geometry();
            s << "window " << child->windowTitle().toStdString() << (child->isVisible() ? "" : " hidden")
              << ' ' << at.x() << ',' << at.y() << ' ' << at.width() << 'x' << at.height()
              << (child == frame->MDIGetActive() ? " active" : "") << '\n';
            if (auto* v = dynamic_cast<CLumo32View*>(child->GetActiveView())) {
                s << " traces " << v->TraceCount();
                for (int t = 0; t < v->TraceCount(); ++t) {
                    const int n = v->CountTracePoints(t);
                    const float* x = v->GetTraceX(t);
                    const float* y = v->GetTraceY(t);
                    s << ' ' << n << ':' << (x ? Hash(x, sizeof(float) * n) : 0) << ':'
                      << (y ? Hash(y, sizeof(float) * n) : 0);
                }
                if (v->Chart()) {
                    const std::vector<unsigned char> image = ChartSaveImage(v->Chart());
                    s << " graph " << Hash(image.data(), image.size());
                }
                s << '\n';
            } else if (auto* other = dynamic_cast<CChartView*>(child->GetActiveView());
                       other && other->m_Chart) {
                const std::vector<unsigned char> image = ChartSaveImage(other->m_Chart);
                s << " graph " << Hash(image.data(), image.size()) << '\n';
            }
        }
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != frame && w->isVisible())
                s << "top " << w->metaObject()->className() << ' ' << w->windowTitle().toStdString() << '\n';
        std::function<void(QMenu*)> menu = [&](QMenu* m) {
            emit m->aboutToShow();
            for (QAction* a : m->actions()) {
                if (a->isSeparator()) continue;
                s << "entry " << a->text().toStdString() << ' ' << a->isEnabled() << a->isChecked() << '\n';
                if (a->menu()) menu(a->menu());
            }
        };
        for (QAction* top : frame->menuBar()->actions())
            if (top->menu()) menu(top->menu());
        for (QToolBar* bar : frame->findChildren<QToolBar*>()) {
            UpdateMainToolbar(*frame, *bar);
            s << "toolbar " << bar->isVisibleTo(frame) << '\n';
            for (QAction* a : bar->actions())
                s << "button " << a->text().toStdString() << ' ' << a->isEnabled() << a->isChecked() << '\n';
        }
        if (CDialogBar* bar = FindDialogBar(*frame))
            s << "bar " << bar->TimeEdit()->isVisibleTo(frame) << ' '
              << bar->CalCombo()->currentText().toStdString() << ' ' << bar->TimeEdit()->text().toStdString()
              << ' ' << bar->AveragesEdit()->text().toStdString() << '\n';
        if (QProgressBar* signal = frame->SignalBar()) s << "signal " << signal->value() << '\n';
        if (QLabel* signal = frame->SignalText()) s << "signal " << signal->text().toStdString() << '\n';
        return s.str();
    }

    // Lets queued picks and posted commands run.
    void Settle() {
        for (int i = 0; i < 200 && (i < 3 || frame->PostedCount() > 0); ++i) QApplication::processEvents();
    }

    // The scan steps a pick started, as the scan timer would run them: until it stops by itself or for a
    // few ticks of a continuous scan.
    void Scan() {
        for (int tick = 0; tick < kTicks && frame->ScanTimer(); ++tick) {
            frame->OnTimer(kScanTimer);
            clock.Advance(100);
            Settle();
        }
    }

    // Picks `id` as its menu entry or toolbar button sends it; false when it is disabled. A scan it started
    // runs a few ticks before the look; then the user stops it.
    std::string Pick(plat::UINT id, const std::string& name, const std::function<bool()>& pick) {
        if (auto undo = kUndoneFirst.find(id); undo != kUndoneFirst.end()) frame->SendCommand(undo->second);
        Settle();
        backOut.Take();
        dialogs.Take();
        // The message pane back at its idle text: a pick that says what the pick before said is seen saying
        // it.
        frame->SetPaneText(kMessagePane, "Ready");
        const std::string before = Shown();
        picking = name;
        if (!pick()) return {};
        Settle();
        Scan();
        LookAtWindows();
        std::vector<std::string> said = backOut.Take();
        for (std::string& d : dialogs.Take()) said.push_back(d);
        const std::string after = Shown();
        for (const std::string& stuck : dialogs.TakeStuck())
            ADD_FAILURE() << name << ": dialog \"" << stuck << "\" would not close on Cancel";
        for (const std::string& status : dialogs.TakeGivenUp())
            said.push_back("cancelled at \"" + status + "\"");
        if (frame->ScanTimer()) {
            frame->PickCommand(ID_ABORT_SCAN);
            Settle();
            Scan();
            EXPECT_EQ(frame->ScanTimer(), 0u) << name << ": Stop did not stop the scan";
        }
        EXPECT_FALSE(frame->ProcedureRunning()) << name << ": still running";
        ++picked;
        std::ostringstream outcome;
        for (const std::string& s : said) outcome << "\n    " << s;
        if (said.empty() && before == after) {
            if (kQuietWhenIdle.count(id))
                quietUsed.insert(id);
            else
                silent.push_back(name);
        }
        log << name << ":" << outcome.str()
            << (before == after ? "" : "\n    shown: " + Changed(before, after)) << '\n';
        return outcome.str();
    }

    // Picks an entry through the menu bar as the user opens it; false when it is disabled. An entry the menu
    // bar no longer has is named.
    bool PickMenuEntry(const Entry& e) {
        QMenu* menu = nullptr;
        for (QAction* top : frame->menuBar()->actions())
            if (top->menu() && Plain(top->text()) == e.menus.front()) menu = top->menu();
        for (size_t i = 1; menu && i < e.menus.size(); ++i) {
            emit menu->aboutToShow();
            QMenu* sub = nullptr;
            for (QAction* a : menu->actions())
                if (a->menu() && Plain(a->menu()->title()) == e.menus[i]) sub = a->menu();
            menu = sub;
        }
        if (menu) {
            emit menu->aboutToShow();
            for (QAction* a : menu->actions()) {
                if (ui::ActionCommandId(a) != e.id || a->menu()) continue;
                if (!a->isEnabled()) return false;
                a->trigger();
                return true;
            }
        }
        gone.push_back(e.Name());
        return false;
    }

    // A pick that opened another window leaves it in front: the user comes back to the spectrum window to
    // pick from its menus.
    void BackToTheSpectrumWindow() {
        ui::CMDIChildWnd* window = walkedWindow ? walkedWindow.data()
                                   : view       ? view->GetParentFrame()
                                                : nullptr;
        if (!window || frame->MDIGetActive() == window) return;
        window->ActivateFrame(-1);
        Settle();
        frame->RecalcMenu();
    }

    // The other windows the walk opened, each with a menu of its own: their entries the spectrum window's
    // menu lacks, picked in that window.
    void WalkOtherWindows() {
        std::set<plat::UINT> spectrum;
        std::vector<Entry> entries;
        for (QAction* top : frame->menuBar()->actions())
            if (top->menu()) CollectEntries(top->menu(), {}, entries);
        for (const Entry& e : entries) spectrum.insert(e.id);
        std::set<plat::UINT> walked = {frame->CurrentMenuId()};
        std::vector<QPointer<ui::CMDIChildWnd>> windows;
        for (ui::CMDIChildWnd* child : frame->Children()) windows.emplace_back(child);
        for (QPointer<ui::CMDIChildWnd>& window : windows) {
            if (!window || window->IsDestroyed()) continue;
            window->ActivateFrame(-1);
            Settle();
            frame->RecalcMenu();
            if (!walked.insert(frame->CurrentMenuId()).second) continue;
            walkedWindow = window;
            std::vector<Entry> own;
            for (QAction* top : frame->menuBar()->actions())
                if (top->menu()) CollectEntries(top->menu(), {}, own);
            for (const Entry& e : own) {
                if (spectrum.count(e.id) || kNotPicked.count(e.id)) continue;
                BackToTheSpectrumWindow();
                if (!walkedWindow) break;
                Pick(e.id, window->windowTitle().toStdString() + ": " + e.Name(),
                     [&] { return PickMenuEntry(e); });
            }
        }
        walkedWindow = nullptr;
    }

    void WalkMenus(const std::set<std::string>& titles) {
        std::vector<Entry> entries;
        for (QAction* top : frame->menuBar()->actions())
            if (top->menu() && (titles.empty() || titles.count(Plain(top->text()))))
                CollectEntries(top->menu(), {}, entries);
        ASSERT_FALSE(entries.empty());
        std::stable_partition(entries.begin(), entries.end(),
                              [](const Entry& e) { return e.id != kWalkedLast; });
        for (const Entry& e : entries) {
            if (kNotPicked.count(e.id)) continue;
            BackToTheSpectrumWindow();
            Pick(e.id, e.Name(), [&] { return PickMenuEntry(e); });
            if (HasFatalFailure()) return;
        }
    }

    void WalkToolbar() {
        for (QToolBar* bar : frame->findChildren<QToolBar*>()) {
            for (QAction* a : bar->actions()) {
                const plat::UINT id = ui::ActionCommandId(a);
                // Open is walked through its menu entry, last.
                if (!id || kNotPicked.count(id) || id == kWalkedLast) continue;
                Pick(id, "toolbar " + Plain(a->text()), [&] {
                    UpdateMainToolbar(*frame, *bar);
                    if (!a->isEnabled()) return false;
                    a->trigger();
                    return true;
                });
            }
        }
    }

    // The trace popup opens over a trace, here the first, and sends its pick to the frame as a user's pick.
    void WalkTracePopup() {
        view->SetClickedSubset(0);
        std::vector<ui::MenuEntry> items = ui::FindMenu(IDR_TRACE_POPUP)->front().items;
        for (const ui::MenuEntry& e : items) {
            if (e.IsSeparator() || e.IsPopup()) continue;
            Pick(e.id, "trace popup > " + e.text, [&] {
                if (!frame->QueryCommandUI(e.id).enabled) return false;
                frame->PickCommand(e.id);
                return true;
            });
        }
    }

    void ExpectNoSilentPick() {
        std::ostringstream list;
        for (const std::string& s : silent) list << "\n  " << s;
        EXPECT_TRUE(silent.empty()) << "picks that changed nothing shown and said nothing:" << list.str();
        std::ostringstream lacking;
        for (const std::string& b : blank) lacking << "\n  " << b;
        EXPECT_TRUE(blank.empty()) << "windows that show nothing of what their name says and say nothing:"
                                   << lacking.str();
        std::ostringstream missing;
        for (const std::string& g : gone) missing << "\n  " << g;
        EXPECT_TRUE(gone.empty()) << "entries the menu bar no longer had when their turn came:"
                                  << missing.str();
        // What each pick showed or said, for the reader of a failure.
        if (HasFailure()) std::printf("%d picks\n%s", picked, log.str().c_str());
    }

    // A window a pick opened, looked at once: what it lacks of what its name says, if anything.
    void Looked(const std::string& window, const std::string& lacks) {
        opened.insert(window);
        if (!lacks.empty()) blank.push_back(picking + " opened \"" + window + "\": " + lacks);
    }
    // The graph windows the last pick opened.
    void LookAtWindows() {
        for (ui::CMDIChildWnd* child : frame->Children()) {
            auto* v = dynamic_cast<CChartView*>(child->View());
            if (!v || child->IsDestroyed() || !lookedAt.insert(v).second) continue;
            Looked(v->Shows(), LacksWhatItsNameSays(*v));
        }
    }

    static constexpr int kTicks = 40;
    BackOut backOut;
    CancelDialogs dialogs{backOut};
    std::vector<std::string> silent, gone, blank;
    // The windows opened, by what they show; the pick being made.
    std::set<std::string> opened;
    std::set<const CChartView*> lookedAt;
    std::string picking;
    // The window whose menus are walked; the spectrum window when none.
    QPointer<ui::CMDIChildWnd> walkedWindow;
    std::set<plat::UINT> quietUsed;
    std::ostringstream log;
    int picked = 0;
};

TEST_F(MenuPicks, EveryPickOfTheSpectrumWindowChangesWhatIsShownOrSaysWhyNot) {
    frame->RecalcMenu();
    ASSERT_EQ(frame->CurrentMenuId(), IDR_LUMO32TYPE);
    // The extended "Process" entries are walked with the rest.
    ASSERT_TRUE(frame->SendCommand(ID_SHOW_SUBMENU));
    WalkMenus({});
    WalkToolbar();
    WalkTracePopup();
    WalkOtherWindows();
    BackToTheSpectrumWindow();
    // Close Trace once only the measured trace is left.
    for (int i = 0; i < 40 && view->TraceCount() > 1; ++i) frame->SendCommand(ID_CLOSE_LAST_TRACE);
    ASSERT_EQ(view->TraceCount(), 1);
    Pick(ID_CLOSE_LAST_TRACE, "toolbar Close Trace, one trace left", [&] {
        frame->PickCommand(ID_CLOSE_LAST_TRACE);
        return true;
    });
    // Closing the configuration leaves the frame's own menu.
    Pick(ID_FILE_CLOSE_CONFIGURATION, "File > Close", [&] {
        frame->PickCommand(ID_FILE_CLOSE_CONFIGURATION);
        return true;
    });
    view = nullptr;
    frame->RecalcMenu();
    ASSERT_EQ(frame->CurrentMenuId(), IDR_MAINFRAME);
    WalkToolbar();
    WalkMenus({});
    ExpectNoSilentPick();
    EXPECT_GT(picked, 100);
    // An exception no pick needs any more is taken off the list.
    for (const auto& [id, why] : kQuietWhenIdle) EXPECT_TRUE(quietUsed.count(id)) << id << " (" << why << ")";
}

// Window > View Statistics picked as a user picks it: Cancel at its settings opens no window; taken as they
// come, the window says how much of its population is in until the curve comes, then shows the curve on named
// axes; its Save Trace then saves.
TEST_F(MenuPicks, TheStatisticsWindowSaysWhatItWaitsForThenShowsItsCurve) {
    frame->RecalcMenu();
    std::vector<Entry> entries;
    for (QAction* top : frame->menuBar()->actions())
        if (top->menu()) CollectEntries(top->menu(), {}, entries);
    const auto statistics = std::find_if(entries.begin(), entries.end(),
                                         [](const Entry& e) { return e.id == ID_VIEW_STATISTICS; });
    ASSERT_NE(statistics, entries.end());
    const auto statisticsWindow = [this]() -> CChartView* {
        for (ui::CMDIChildWnd* child : frame->Children())
            if (auto* v = dynamic_cast<CChartView*>(child->View());
                v && !child->IsDestroyed() && std::string(v->Shows()) == "Statistics")
                return v;
        return nullptr;
    };
    Pick(ID_VIEW_STATISTICS, "cancelled", [&] { return PickMenuEntry(*statistics); });
    Settle();
    EXPECT_EQ(statisticsWindow(), nullptr) << "Cancel at the settings opened the window";

    // A population of 2, so that two scans fill it.
    dialogs.answerNext = [](QDialog& d) {
        if (auto* edit = d.findChild<QLineEdit*>("1088")) edit->setText("2");
        d.accept();
    };
    Pick(ID_VIEW_STATISTICS, "taken", [&] { return PickMenuEntry(*statistics); });
    Settle();
    CChartView* window = statisticsWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(LacksWhatItsNameSays(*window), "");
    EXPECT_NE(window->WaitingFor().find("0 of 2 spectra in"), std::string::npos) << window->WaitingFor();
    // The stand-in unit hands over no buffered spectra: they come in as a unit in fill-buffer mode gives
    // them.
    DeviceState& device = *view->CurrentDevice();
    for (int spectra : {1, 2}) {
        device.FillCount = spectra;
        view->GetDocument()->UpdateAllViews(nullptr);
        Settle();
        if (spectra == 1) {
            EXPECT_NE(window->WaitingFor().find("1 of 2 spectra in"), std::string::npos)
                << window->WaitingFor();
        }
    }
    EXPECT_EQ(window->WaitingFor(), "") << "the population never came in";
    EXPECT_EQ(LacksWhatItsNameSays(*window), "");
}

// The windows of the spectrum window's picks, each opened with its dialogs taken as they come: each shows
// what its name says - a curve on named axes, values in its table - or says in words what it waits for.
// Kinetic Data opens no window without a kinetic file, and says so.
TEST_F(MenuPicks, EveryWindowShowsWhatItsNameSaysOrWhatItWaitsFor) {
    frame->RecalcMenu();
    std::vector<Entry> entries;
    for (QAction* top : frame->menuBar()->actions())
        if (top->menu()) CollectEntries(top->menu(), {}, entries);
    const struct {
        plat::UINT id;
        const char* window;  // what it shows; none: no window opens
    } windows[] = {
        {ID_OPEN_3D_VIEW, "3D View"},        {ID_VIEW_STATISTICS, "Statistics"},
        {ID_VIEW_REALTIME, "Realtime"},      {ID_OPEN_KINETIC_DATA, nullptr},
        {ID_TRACE_DATA_TABLE, "Data Table"}, {ID_VIEW_ALL_PEAK_DATA, "Data Table"},
    };
    dialogs.acceptAll = true;
    for (const auto& w : windows) {
        const auto entry =
            std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.id == w.id; });
        ASSERT_NE(entry, entries.end()) << w.id;
        SCOPED_TRACE(entry->Name());
        BackToTheSpectrumWindow();
        opened.clear();
        Pick(w.id, entry->Name(), [&] { return PickMenuEntry(*entry); });
        if (w.window) {
            EXPECT_TRUE(opened.count(w.window)) << "no window";
        } else {
            EXPECT_TRUE(opened.empty());
        }
    }
    ExpectNoSilentPick();
}

// The editions' own menus: "Rexid" with a basis set, "Calibration" in the calibration edition.
class RexidMenuPicks : public MenuPicks {
  protected:
    RexidMenuPicks() { withRexid = true; }
    void Configure() override {
        app->SetRegistryKey("VRN Lumo32");
        app->WriteProfileString("Settings", "Basis", home / "first.bas");
    }
};

TEST_F(RexidMenuPicks, EveryPickOfTheRexidMenuChangesWhatIsShownOrSaysWhyNot) {
    frame->RecalcMenu();
    ASSERT_EQ(frame->CurrentMenuId(), IDR_LUMO32TYPE_BASIS);
    WalkMenus({"Rexid"});
    ExpectNoSilentPick();
}

class CalibrationMenuPicks : public MenuPicks {
  protected:
    void Configure() override {
        app->SetRegistryKey("VRN Lumo32");
        app->WriteProfileInt("Settings", "Calversion", kCalibrationEdition);
    }
};

TEST_F(CalibrationMenuPicks, EveryPickOfTheCalibrationMenuChangesWhatIsShownOrSaysWhyNot) {
    frame->RecalcMenu();
    ASSERT_EQ(frame->CurrentMenuId(), IDR_LUMO32TYPE_CAL);
    WalkMenus({"Calibration"});
    ExpectNoSilentPick();
}

}  // namespace
