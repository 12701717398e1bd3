/*
 * Implements a main window holding document windows, and the path a command takes through them.
 * Menus, titles and the command route follow the active child. A menu pick or posted command goes
 * to SendCommand, which offers it to view, document, child, main frame and application until one
 * takes it; while another command holds a BusyGuard, it waits in a queue. A destroyed child is
 * marked and hidden at once but deleted later by the event loop, so code that looks up children
 * has to skip marked ones.
 */
#include "ui/Frame.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <algorithm>

#include "ui/CommandBoundary.h"
#include "ui/DocTemplate.h"
#include "ui/Document.h"
#include "ui/MenuResource.h"
#include "ui/WinApp.h"

namespace ui {

namespace {

// Marks the entries of the Window menu's list of children, rebuilt each time the menu opens.
constexpr const char* kChildListEntry = "childListEntry";

// Minimise and maximise buttons come from their own style bits, while the system menu bit also
// brings the close button.
Qt::WindowFlags ChildFlags(DWORD style) {
    Qt::WindowFlags flags = Qt::SubWindow;
    if (style & WS_CAPTION) flags |= Qt::WindowTitleHint;
    if (style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
    if (style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

}  // namespace

// ---- child frame ----

CMDIChildWnd::CMDIChildWnd() {
    // Closing must not delete the window by itself: DestroyWindow does the detaching first and
    // then queues the deletion.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // A child that opened maximised has no size of its own yet: restored for the first time (by the user,
    // or behind a child opening maximised), it takes most of the area, not its size hint - for a chart
    // hardly more than the title bar.
    connect(this, &QMdiSubWindow::windowStateChanged, this, [this](Qt::WindowStates, Qt::WindowStates now) {
        if (now & (Qt::WindowMaximized | Qt::WindowMinimized)) return;
        // Happens once, on the first change to a normal state. In an area of 1200 by 800, a child
        // of 200 by 30 becomes 900 by 600; a larger side is kept. After that the user's own size
        // stands.
        if (!sized_ && mdiArea()) {
            const QSize area = mdiArea()->viewport()->size();
            resize(std::max(width(), area.width() * 3 / 4), std::max(height(), area.height() * 3 / 4));
        }
        sized_ = true;
    });
}

CMDIChildWnd::~CMDIChildWnd() {
    // The view may outlive the frame and must not keep a pointer to it.
    if (view_) view_->SetParentFrame(nullptr);
}

bool CMDIChildWnd::PreCreateWindow(CREATESTRUCT& cs) {
    cs.style = WS_CHILD | WS_VISIBLE | WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE;
    return true;
}

// Refusal comes from PreCreateWindow, before the view is linked to this frame, so the caller still
// owns both and can delete them separately.
bool CMDIChildWnd::Create(CMDIFrameWnd* mainFrame, CDocTemplate* docTemplate, CView* view) {
    CREATESTRUCT cs;
    if (!PreCreateWindow(cs)) return false;
    style_ = cs.style;
    mainFrame_ = mainFrame;
    template_ = docTemplate;
    view_ = view;
    view->SetParentFrame(this);
    setWidget(view);
    setWindowFlags(ChildFlags(style_));
    if (CDocument* document = view->GetDocument())
        setWindowTitle(QString::fromStdString(document->GetTitle()));
    mainFrame->MdiArea()->addSubWindow(this);
    return true;
}

// A command of -1 means that the child fits in with the others: it opens maximised if one of its
// siblings is maximised, and normal otherwise.
void CMDIChildWnd::ActivateFrame(int showCommand) {
    if (showCommand == -1) {
        bool othersMaximized = false;
        for (CMDIChildWnd* child : mainFrame_->Children()) {
            if (child != this && child->isMaximized()) othersMaximized = true;
        }
        showCommand = othersMaximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    }
    if (showCommand == SW_SHOWMAXIMIZED) {
        showMaximized();
    } else if (showCommand == SW_SHOWMINIMIZED) {
        showMinimized();
    } else {
        showNormal();
    }
    mainFrame_->MdiArea()->setActiveSubWindow(this);
    // The title is read again here because a document being opened gets its path, and with it its
    // title, only after Create.
    if (CDocument* document = GetActiveDocument())
        setWindowTitle(QString::fromStdString(document->GetTitle()));
    mainFrame_->RecalcMenu();
}

void CMDIChildWnd::OnSysCommand(UINT id, long) {
    // The system uses the low four bits of the command for itself, so they are masked off: 0xF063
    // is handled as 0xF060, SC_CLOSE.
    switch (id & 0xFFF0) {
        case SC_CLOSE:
            OnClose();
            break;
        case SC_MAXIMIZE:
            showMaximized();
            break;
        case SC_MINIMIZE:
            showMinimized();
            break;
        case SC_RESTORE:
            showNormal();
            break;
        default:
            break;
    }
}

// If all views of the document sit in this frame, closing the window closes the document, and the
// user may be asked to save first. If another frame still shows it, only this window goes and the
// document stays open without a question.
void CMDIChildWnd::OnClose() {
    CDocument* document = view_ ? view_->GetDocument() : nullptr;
    if (document) {
        bool onlyFrame = std::all_of(document->Views().begin(), document->Views().end(),
                                     [this](CView* v) { return v->GetParentFrame() == this; });
        if (onlyFrame) {
            // A refusal from SaveModified leaves window and document as they are. Otherwise
            // OnCloseDocument calls DestroyWindow for this frame.
            if (document->SaveModified()) document->OnCloseDocument();
            return;
        }
    }
    DestroyWindow();
}

// The flag makes a second call harmless, for instance when closing a document and closing its
// window lead here twice.
void CMDIChildWnd::DestroyWindow() {
    if (destroyed_) return;
    destroyed_ = true;
    // Detached at once, since the document may be deleted before the event loop gets to deleting
    // this frame and its view.
    if (view_) view_->SetDocument(nullptr);
    activeView_ = nullptr;
    // Opening this child maximised restored the one maximised before; that one gets the area back.
    const bool wasMaximized = isMaximized();
    hide();
    CMDIFrameWnd* main = mainFrame_;
    // Removed before the list is read below, so this window cannot be picked as its own successor.
    if (main) main->MdiArea()->removeSubWindow(this);
    if (main && wasMaximized) {
        // In activation order the last entry is the window used most recently.
        const QList<QMdiSubWindow*> recent = main->MdiArea()->subWindowList(QMdiArea::ActivationHistoryOrder);
        if (!recent.isEmpty()) {
            recent.last()->showMaximized();
            main->MdiArea()->setActiveSubWindow(recent.last());
        }
    }
    // The call may come from one of this window's own event handlers, which still has to return
    // into a living object.
    deleteLater();
    if (main) {
        main->RecalcMenu();
        main->UpdateFrameTitle();
    }
}

CDocument* CMDIChildWnd::GetActiveDocument() const {
    if (activeView_) return activeView_->GetDocument();
    return view_ ? view_->GetDocument() : nullptr;
}

void CMDIChildWnd::closeEvent(QCloseEvent* event) {
    // A close from the window system is the system command; the framework's own close goes by DestroyWindow.
    event->ignore();
    if (!destroyed_) OnSysCommand(SC_CLOSE, 0);
}

// ---- main frame ----

CMDIFrameWnd::CMDIFrameWnd() : mdiArea_(new QMdiArea(this)) {
    setCentralWidget(mdiArea_);
    // The active child decides both the menu and the title, so both are refreshed with each
    // activation.
    connect(mdiArea_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow*) {
        RecalcMenu();
        UpdateFrameTitle();
    });
    OnCommand(ID_WINDOW_CASCADE, [this] { MDICascade(); });
    OnCommand(ID_WINDOW_TILE_HORZ, [this] { MDITile(true); });
    OnCommand(ID_WINDOW_TILE_VERT, [this] { MDITile(false); });
    OnCommand(ID_WINDOW_ARRANGE, [this] { mdiArea_->tileSubWindows(); });
}

void CMDIFrameWnd::closeEvent(QCloseEvent* event) {
    // The close box is the frame's close command: documents are closed first, then the program ends.
    event->ignore();
    OnClose();
}

CMDIFrameWnd::~CMDIFrameWnd() {
    CWinApp* app = AfxGetApp();
    // Clears the application's pointer, which other code here reads to find the main window.
    if (app && app->m_pMainWnd == this) app->m_pMainWnd = nullptr;
}

bool CMDIFrameWnd::PreCreateWindow(CREATESTRUCT& cs) {
    cs.style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE;
    return true;
}

// The order matters: UpdateFrameTitle reads style_, and RecalcMenu falls back on defaultMenu_.
// OnCreate reports failure with -1, and the menu is then not built.
bool CMDIFrameWnd::LoadFrame(UINT menuId, DWORD style) {
    CREATESTRUCT cs{style};
    if (!PreCreateWindow(cs)) return false;
    style_ = cs.style;
    defaultMenu_ = menuId;
    UpdateFrameTitle();
    if (OnCreate() == -1) return false;
    RecalcMenu();
    return true;
}

void CMDIFrameWnd::OnClose() {
    CWinApp* app = AfxGetApp();
    if (app) {
        // If the user declines to close a modified document, nothing has been closed yet and the
        // program goes on.
        if (!app->SaveAllModified()) return;
        app->CloseAllDocuments(false);
    }
    // The frame lives on until the quit event is handled; a tick in between would work on closed
    // documents.
    for (auto& [id, timer] : timers_) timer->stop();
    setAttribute(Qt::WA_DeleteOnClose, false);
    hide();
    // Posted and not run directly, so that this handler can finish before the program ends.
    QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
}

CMDIChildWnd* CMDIFrameWnd::MDIGetActive() const {
    // The current subwindow stays known while the frame itself is not the active window (offscreen, tests).
    auto* child = qobject_cast<CMDIChildWnd*>(mdiArea_->currentSubWindow());
    // A child waiting for its deletion may still be found, and no command or menu should reach it.
    return child && !child->IsDestroyed() ? child : nullptr;
}

std::vector<CMDIChildWnd*> CMDIFrameWnd::Children() const {
    std::vector<CMDIChildWnd*> list;
    for (QMdiSubWindow* sub : mdiArea_->subWindowList()) {
        if (auto* child = qobject_cast<CMDIChildWnd*>(sub); child && !child->IsDestroyed())
            list.push_back(child);
    }
    return list;
}

void CMDIFrameWnd::MDITile(bool horizontal) {
    // QMdiArea tiles in a grid; a horizontal tile stacks the children one above the other.
    std::vector<CMDIChildWnd*> children = Children();
    if (children.empty()) return;
    QRect area = mdiArea_->viewport()->rect();
    int n = static_cast<int>(children.size());
    for (int i = 0; i < n; ++i) {
        children[i]->showNormal();
        if (horizontal) {
            // Each child gets an equal whole share: 1000 pixels for three children give 333 each,
            // leaving 1 pixel free at the bottom.
            int h = area.height() / n;
            children[i]->setGeometry(0, i * h, area.width(), h);
        } else {
            int w = area.width() / n;
            children[i]->setGeometry(i * w, 0, w, area.height());
        }
    }
}

void CMDIFrameWnd::MDICascade() {
    // Each child steps down and right by a title bar and keeps the rest of the area; the area's own cascade
    // sizes children by their size hints, which leaves a chart child no more than its title bar.
    std::vector<CMDIChildWnd*> children = Children();
    if (children.empty()) return;
    const QRect area = mdiArea_->viewport()->rect();
    const int step = std::max(mdiArea_->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, children[0]), 1);
    const int n = static_cast<int>(children.size());
    // The windows give up one step for each child after the first, but keep at least half the
    // area. With 1000 pixels and a step of 30, five children are 880 wide; twenty would leave 430,
    // so they get 500.
    const int width = std::max(area.width() - (n - 1) * step, area.width() / 2);
    const int height = std::max(area.height() - (n - 1) * step, area.height() / 2);
    for (int i = 0; i < n; ++i) {
        children[i]->showNormal();
        // The offset stops where the window would leave the area: at 500 wide in 1000, the
        // children from index 17 on all start at 500.
        children[i]->setGeometry(std::min(i * step, area.width() - width), std::min(i * step, area.height() - height),
                                 width, height);
        children[i]->raise();
    }
}

void CMDIFrameWnd::ListChildren(QMenu* windowMenu) {
    // actions() returns a list of its own, so entries can be removed during the loop. The mark
    // separates the old child entries from the menu's fixed commands.
    for (QAction* action : windowMenu->actions()) {
        if (action->property(kChildListEntry).toBool()) {
            windowMenu->removeAction(action);
            delete action;
        }
    }
    std::vector<CMDIChildWnd*> children = Children();
    if (children.empty()) return;
    QAction* separator = windowMenu->addSeparator();
    separator->setProperty(kChildListEntry, true);
    const CMDIChildWnd* active = MDIGetActive();
    int number = 1;
    for (CMDIChildWnd* child : children) {
        QAction* entry = windowMenu->addAction(QString("&%1 %2").arg(number++).arg(child->windowTitle()));
        entry->setProperty(kChildListEntry, true);
        entry->setCheckable(true);
        entry->setChecked(child == active);
        // The entry stays in the menu until the next opening, and the child may be gone by then;
        // QPointer turns null when that happens.
        QPointer<CMDIChildWnd> target = child;
        connect(entry, &QAction::triggered, this, [this, target] {
            if (target && !target->IsDestroyed()) target->ActivateFrame(-1);
        });
    }
}

// The order is the rule of precedence: the first target that takes a command ends the search, so a
// view can override its document, and the application comes last.
std::vector<CCmdTarget*> CMDIFrameWnd::CommandRoute() const {
    std::vector<CCmdTarget*> route;
    if (CMDIChildWnd* child = MDIGetActive()) {
        CView* view = child->GetActiveView();
        if (view) route.push_back(view);
        if (CDocument* document = child->GetActiveDocument()) route.push_back(document);
        route.push_back(child);
    }
    route.push_back(const_cast<CMDIFrameWnd*>(this));
    if (CWinApp* app = AfxGetApp()) route.push_back(app);
    return route;
}

// Returns true when the command was taken, refused or ended with an error message; false means
// that no target knew it.
bool CMDIFrameWnd::SendCommand(UINT id) {
    if (CommandRefused(id)) return true;
    ++handling_;
    // Lowers the count in its destructor, so every way out of the loop restores it, the early
    // returns included.
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{handling_};
    for (CCmdTarget* target : CommandRoute()) {
        bool taken = false;
        // A command that fails ends with its message; it was still taken.
        if (!RunGuarded([&] { taken = target->OnCmdMsg(id); })) return true;
        // Nothing further on the route is touched after a target took the command, which matters
        // because the command may have closed the active child.
        if (taken) return true;
    }
    return false;
}

// The first target that answers sets the state; the later ones are not asked.
CCmdUI CMDIFrameWnd::QueryCommandUI(UINT id) {
    CCmdUI state(id);
    // An update handler reads what the refused command would act on (a device a worker owns): none runs.
    if (CommandRefused(id)) {
        state.refused = true;
        return state;
    }
    for (CCmdTarget* target : CommandRoute()) {
        if (target->OnUpdateCmdMsg(state)) break;
    }
    return state;
}

void CMDIFrameWnd::PickCommand(UINT id) {
    if (busy_ > 0) {
        // Marked as picked, because the command may have become disabled by the time the queue
        // reaches it; ProcessPostedCommands asks again.
        posted_.push_back({id, true});
        SchedulePosted();
    } else {
        SendCommand(id);
    }
}

// Goes through the queue even when the frame is idle, and runs without asking whether the command
// is enabled.
void CMDIFrameWnd::PostCommand(UINT id) {
    posted_.push_back({id, false});
    SchedulePosted();
}

// At most one call is pending, and each call runs one command, so the event loop can handle other
// events between two commands.
void CMDIFrameWnd::SchedulePosted() {
    if (postScheduled_ || posted_.empty()) return;
    postScheduled_ = true;
    QMetaObject::invokeMethod(
        this, [this] { ProcessPostedCommands(); }, Qt::QueuedConnection);
}

void CMDIFrameWnd::ProcessPostedCommands() {
    // Cleared first, so that SchedulePosted can queue the next call. If the frame is busy this
    // call just ends, and the release of the last BusyGuard schedules a new one.
    postScheduled_ = false;
    // A posted command that arrives inside a running one's progress loop waits for it to end.
    if (busy_ > 0 || posted_.empty()) return;
    const Posted next = posted_.front();
    // Taken out before it runs, because the command may process events that add to the queue.
    posted_.pop_front();
    if (!next.picked || QueryCommandUI(next.id).enabled) {
        BusyGuard guard(this);
        SendCommand(next.id);
    }
    // Needed when a picked command was dropped as disabled, since no guard was then released to
    // schedule the rest.
    SchedulePosted();
}

CMDIFrameWnd::BusyGuard::BusyGuard(CMDIFrameWnd* frame) : frame_(frame) {
    if (frame_) ++frame_->busy_;
}

CMDIFrameWnd::BusyGuard::~BusyGuard() {
    if (!frame_) return;
    // Guards nest, and only the release of the outermost one lets waiting commands run.
    if (--frame_->busy_ == 0) frame_->SchedulePosted();
}

// A second call with the same id changes the interval of the existing timer and starts its wait
// again, without a second connection.
UINT CMDIFrameWnd::SetTimer(UINT id, UINT elapse) {
    elapse = std::clamp(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    QTimer*& timer = timers_[id];
    if (!timer) {
        timer = new QTimer(this);
        // The pointer is captured by value, so the handler still knows its own timer after the map
        // entry is gone.
        connect(timer, &QTimer::timeout, this, [this, id, timer] {
            // A failed tick stops its timer while the message is up; it runs on unless the handler killed it.
            ++handling_;
            const bool ran = RunGuarded([this, id] { OnTimer(id); }, [timer] { timer->stop(); });
            --handling_;
            if (ran) return;
            // Looked up again because the handler may have killed the timer, or set a new one
            // under this id; only the same timer, still stopped, is restarted.
            auto it = timers_.find(id);
            if (it != timers_.end() && it->second == timer && !timer->isActive()) timer->start();
        });
    }
    timer->setInterval(static_cast<int>(elapse));
    // A timer set during a hold keeps its interval and starts when HoldTimers(false) is called.
    if (!timersHeld_) timer->start();
    return id;
}

void CMDIFrameWnd::HoldTimers(bool hold) {
    timersHeld_ = hold;
    for (auto& [id, timer] : timers_) {
        if (hold) {
            timer->stop();
        } else {
            timer->start();
        }
    }
}

UINT CMDIFrameWnd::TimerPeriod(UINT id) const {
    auto it = timers_.find(id);
    return it == timers_.end() ? 0 : static_cast<UINT>(it->second->interval());
}

BOOL CMDIFrameWnd::KillTimer(UINT id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return 0;
    it->second->stop();
    // A handler may kill its own timer from inside its timeout signal, so the object has to live
    // until that signal returns.
    it->second->deleteLater();
    timers_.erase(it);
    return 1;
}

void CMDIFrameWnd::SetIndicators(const std::vector<std::string>& sizingTexts) {
    for (QLabel* pane : panes_) delete pane;
    panes_.clear();
    for (size_t i = 0; i < sizingTexts.size(); ++i) {
        auto* pane = new QLabel(this);
        // The first pane takes the free width and ignores its sizing text; the others are as wide
        // as their text plus 8 pixels.
        if (i == 0) {
            statusBar()->addWidget(pane, 1);
        } else {
            pane->setMinimumWidth(
                pane->fontMetrics().horizontalAdvance(QString::fromStdString(sizingTexts[i])) + 8);
            statusBar()->addPermanentWidget(pane);
        }
        panes_.push_back(pane);
    }
}

void CMDIFrameWnd::SetPaneText(int pane, const std::string& text) {
    if (pane >= 0 && pane < PaneCount()) panes_[pane]->setText(QString::fromStdString(text));
}

std::string CMDIFrameWnd::GetPaneText(int pane) const {
    if (pane < 0 || pane >= PaneCount()) return {};
    return panes_[pane]->text().toStdString();
}

std::vector<QMenu*> CMDIFrameWnd::MenuPopups(UINT menuId) {
    auto it = menus_.find(menuId);
    // Menus are built once per id and kept, so the connections below are made once. An id without
    // a resource is kept as an empty list.
    if (it != menus_.end()) return it->second;
    std::vector<QMenu*> popups;
    if (const MenuResource* resource = FindMenu(menuId)) {
        popups = BuildMenus(*resource, this);
        for (QMenu* popup : popups) {
            connect(popup, &QMenu::aboutToShow, this, [this, popup] { UpdateMenuState(popup); });
            // The menu that arranges the children lists them, as every multiple-document frame does.
            const QList<QAction*> entries = popup->actions();
            const bool windowMenu = std::any_of(entries.begin(), entries.end(),
                                                [](QAction* a) { return ActionCommandId(a) == ID_WINDOW_CASCADE; });
            if (windowMenu) connect(popup, &QMenu::aboutToShow, this, [this, popup] { ListChildren(popup); });
            // A menu pick or accelerator of a command its update handler disables is dropped.
            connect(popup, &QMenu::triggered, this, [this](QAction* action) {
                UINT id = ActionCommandId(action);
                if (id && QueryCommandUI(id).enabled) PickCommand(id);
            });
            // aboutToShow comes from the menu that opens, so a submenu needs its own connection to
            // refresh its entries.
            for (QAction* action : popup->actions()) {
                if (QMenu* sub = action->menu()) {
                    connect(sub, &QMenu::aboutToShow, this, [this, sub] { UpdateMenuState(sub); });
                }
            }
        }
    }
    menus_[menuId] = popups;
    return popups;
}

void CMDIFrameWnd::UpdateMenuState(QMenu* menu) {
    for (QAction* action : menu->actions()) {
        UINT id = ActionCommandId(action);
        if (id == 0) continue;
        CCmdUI state = QueryCommandUI(id);
        action->setEnabled(state.enabled);
        // No update handler ran for a refused command, so its check mark and text keep their last
        // values.
        if (state.refused) continue;
        // Set before setChecked, which has no effect on an action that is not checkable.
        action->setCheckable(state.checked != 0 || action->isCheckable());
        action->setChecked(state.checked != 0);
        if (state.text) action->setText(QString::fromStdString(MenuItemLabel(*state.text)));
    }
}

void CMDIFrameWnd::ShowMenu(UINT menuId) {
    // RecalcMenu runs at each activation; this avoids clearing and refilling a menu bar that
    // already shows the right menu.
    if (menuId == currentMenu_ && !menuBar()->actions().isEmpty()) return;
    currentMenu_ = menuId;
    menuBar()->clear();
    for (QMenu* popup : MenuPopups(menuId)) menuBar()->addMenu(popup);
}

// Uses the menu of the active child's template, or the frame's default when no child is active or
// it has no template.
void CMDIFrameWnd::RecalcMenu() {
    UINT menuId = defaultMenu_;
    if (CMDIChildWnd* child = MDIGetActive(); child && child->GetDocTemplate()) {
        menuId = child->GetDocTemplate()->MenuId();
    }
    ShowMenu(menuId);
}

// With the add-to-title style, an active document named run.txt gives the application name
// followed by " - run.txt"; an untitled document adds nothing.
void CMDIFrameWnd::UpdateFrameTitle() {
    QString title = QCoreApplication::applicationName();
    if (style_ & FWS_ADDTOTITLE) {
        if (CMDIChildWnd* child = MDIGetActive()) {
            if (CDocument* document = child->GetActiveDocument(); document && !document->GetTitle().empty()) {
                title += " - " + QString::fromStdString(document->GetTitle());
            }
        }
    }
    setWindowTitle(title);
}

}  // namespace ui
