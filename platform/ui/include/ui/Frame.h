#pragma once
// The MDI main frame and its child frames. The main frame routes commands (active view -> its document ->
// child frame -> main frame -> application), queues posted commands, shows the menu of the active child's
// template, owns the status-bar panes and runs window timers.
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QPointer>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "ui/CmdTarget.h"

class QLabel;
class QMdiArea;
class QMenu;
class QTimer;

namespace ui {

class CDocTemplate;
class CDocument;
class CView;

// Window styles and show commands with the values the programs store and compare.
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr DWORD FWS_ADDTOTITLE = 0x00008000;

constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;

constexpr UINT SC_MINIMIZE = 0xF020;
constexpr UINT SC_MAXIMIZE = 0xF030;
constexpr UINT SC_CLOSE = 0xF060;
constexpr UINT SC_RESTORE = 0xF120;

constexpr UINT USER_TIMER_MINIMUM = 10;
constexpr UINT USER_TIMER_MAXIMUM = 0x7FFFFFFF;

struct CREATESTRUCT {
    DWORD style = 0;
};

class CMDIFrameWnd;

class CMDIChildWnd : public QMdiSubWindow, public CCmdTarget {
    Q_OBJECT
  public:
    CMDIChildWnd();
    ~CMDIChildWnd() override;

    // Puts the view into the frame and the frame into the main frame's MDI area; false when
    // PreCreateWindow refuses.
    bool Create(CMDIFrameWnd* mainFrame, CDocTemplate* docTemplate, CView* view);
    // Fixes the window style before creation; the base gives a child with the overlapped-window look.
    virtual bool PreCreateWindow(CREATESTRUCT& cs);
    // Shows and activates the frame; -1 keeps the look of the other children (maximised when they are).
    virtual void ActivateFrame(int showCommand = -1);
    // System-menu commands: the close box, the system menu and the MDI close accelerator arrive as SC_CLOSE.
    virtual void OnSysCommand(UINT id, long param);
    // A close of the frame: the last frame of a document closes the document, others only themselves.
    virtual void OnClose();
    // Takes the frame away at once (the object itself is deleted later by the event loop).
    void DestroyWindow();

    CView* View() const { return view_; }
    CView* GetActiveView() const { return activeView_; }
    void SetActiveView(CView* view) { activeView_ = view; }
    CDocument* GetActiveDocument() const;
    CDocTemplate* GetDocTemplate() const { return template_; }
    CMDIFrameWnd* GetMDIFrame() const { return mainFrame_; }
    DWORD Style() const { return style_; }
    bool IsDestroyed() const { return destroyed_; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    CMDIFrameWnd* mainFrame_ = nullptr;
    CDocTemplate* template_ = nullptr;
    CView* view_ = nullptr;
    CView* activeView_ = nullptr;
    DWORD style_ = 0;
    bool destroyed_ = false;
    bool sized_ = false;  // shown normal once: a later restore keeps the size it had
};

class CMDIFrameWnd : public QMainWindow, public CCmdTarget {
    Q_OBJECT
  public:
    CMDIFrameWnd();
    ~CMDIFrameWnd() override;

    // Creates the frame with the menu shown while no child is open; false when PreCreateWindow or OnCreate
    // refuses.
    bool LoadFrame(UINT menuId, DWORD style);
    virtual bool PreCreateWindow(CREATESTRUCT& cs);
    // After the window exists: bars and panes. -1 fails the creation.
    virtual int OnCreate() { return 0; }
    // The frame's close: saves and closes every document, then the window goes.
    virtual void OnClose();

    QMdiArea* MdiArea() const { return mdiArea_; }
    CMDIChildWnd* MDIGetActive() const;
    std::vector<CMDIChildWnd*> Children() const;
    void MDITile(bool horizontal);
    void MDICascade();
    // Appends to the Window menu one entry per open child, numbered, the active one checked; picking one
    // activates that child.
    void ListChildren(QMenu* windowMenu);

    // Sends a command along the route now; true when a handler took it. A command the frame refuses is
    // dropped (and counts as taken).
    bool SendCommand(UINT id);
    // Queues a command; it runs from the event loop once no other posted command is running.
    void PostCommand(UINT id);
    // A user's pick (menu, toolbar, button): sent now, or, while a long operation waits with the window
    // left to the user, queued to run once it has ended rather than inside it.
    void PickCommand(UINT id);
    // The enable/check state the route gives a command; disabled when nobody handles it or the frame
    // refuses it.
    CCmdUI QueryCommandUI(UINT id);
    // A rule of the program over every target of the route: a refused command is disabled wherever it shows
    // and dropped when it arrives all the same (a posted command, an accelerator). None is refused here.
    virtual bool CommandRefused(UINT id) const {
        (void)id;
        return false;
    }
    // A command or a timer tick is being handled: code further down the stack may still hold what it
    // reached.
    bool CommandRunning() const { return handling_ > 0; }
    std::vector<CCmdTarget*> CommandRoute() const;

    // Keeps posted commands waiting while a long operation runs (nested event loops included).
    class BusyGuard {
      public:
        explicit BusyGuard(CMDIFrameWnd* frame);
        ~BusyGuard();
        BusyGuard(const BusyGuard&) = delete;
        BusyGuard& operator=(const BusyGuard&) = delete;

      private:
        QPointer<CMDIFrameWnd> frame_;
    };
    bool IsBusy() const { return busy_ > 0; }
    size_t PostedCount() const { return posted_.size(); }
    std::vector<UINT> PostedCommands() const {
        std::vector<UINT> ids;
        for (const Posted& p : posted_) ids.push_back(p.id);
        return ids;
    }

    // Window timers: setting an id that runs replaces its period; periods are clamped to 10 ms ..
    // 0x7FFFFFFF ms. Returns the id.
    UINT SetTimer(UINT id, UINT elapse);
    BOOL KillTimer(UINT id);
    bool HasTimer(UINT id) const { return timers_.count(id) != 0; }
    // The period of a running timer in ms; 0 when none runs by that id.
    UINT TimerPeriod(UINT id) const;
    // Held timers keep their ids and periods but do not run: code that calls OnTimer itself (a test stepping
    // the scan) gets no tick of its own between its steps however long a dialog's event loop runs.
    void HoldTimers(bool hold);
    virtual void OnTimer(UINT id) { (void)id; }

    // Status-bar panes: pane 0 takes the message; the others are sized by their texts.
    void SetIndicators(const std::vector<std::string>& sizingTexts);
    void SetPaneText(int pane, const std::string& text);
    std::string GetPaneText(int pane) const;
    int PaneCount() const { return static_cast<int>(panes_.size()); }

    // Menus: the one shown now, by id, and its popups (for code that adds or removes entries).
    UINT CurrentMenuId() const { return currentMenu_; }
    std::vector<QMenu*> MenuPopups(UINT menuId);
    void RecalcMenu();
    // Applies the route's enable/check state to a popup's actions.
    void UpdateMenuState(QMenu* menu);
    DWORD Style() const { return style_; }
    void UpdateFrameTitle();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void ShowMenu(UINT menuId);
    void ProcessPostedCommands();
    void SchedulePosted();

    QMdiArea* mdiArea_;
    UINT defaultMenu_ = 0;
    UINT currentMenu_ = 0;
    DWORD style_ = 0;
    std::map<UINT, std::vector<QMenu*>> menus_;
    std::map<UINT, QTimer*> timers_;
    bool timersHeld_ = false;
    std::vector<QLabel*> panes_;
    // A user's pick that had to wait is asked again when its turn comes: what ran before it may have
    // disabled it (the configuration closed, a worker took the device).
    struct Posted {
        UINT id;
        bool picked;
    };
    std::deque<Posted> posted_;
    bool postScheduled_ = false;
    int busy_ = 0;
    int handling_ = 0;
};

}  // namespace ui
