// Command routing, posted commands, timers, documents and views, and the menu that follows the active child.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <memory>
#include <string>
#include <vector>

#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "ui/DocTemplate.h"
#include "ui/Frame.h"
#include "ui/MenuResource.h"
#include "ui/WinApp.h"

namespace ui {
namespace {

using plat::testing::ScriptedPrompt;
using plat::testing::TempHome;

constexpr UINT kCmd = 40001;
constexpr UINT kOther = 40002;
// The frame's own menu and the document menu share kCmd, but only the document menu has a second
// popup with kOther, which lets a test tell the two apart.
constexpr UINT kFrameMenu = 900;
constexpr UINT kDocMenu = 901;

// Records the sender and hint of each update it receives, in order of arrival.
class TestView : public CView {
  public:
    void OnUpdate(CView* sender, long hint, void*) override { updates.push_back({sender, hint}); }
    std::vector<std::pair<CView*, long>> updates;
};

// Builds a small program for each test: an application, a main frame and one template that
// produces plain documents, child frames and TestViews. The frame is a raw pointer deleted in
// TearDown, while the application and the temporary folder are members and so outlive it.
class Fixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // The text after the tab becomes the entry's shortcut, which
        // UpdateStateComesFromTheFirstTargetThatKnowsTheCommand checks as "Ctrl+R".
        RegisterMenu(kFrameMenu, {MenuEntry::Popup("&File", {MenuEntry::Command(kCmd, "&Run\tCtrl+R")})});
        RegisterMenu(kDocMenu, {MenuEntry::Popup("&File", {MenuEntry::Command(kCmd, "&Run")}),
                                MenuEntry::Popup("&View", {MenuEntry::Command(kOther, "&Other")})});
        frame = new CMDIFrameWnd;
        app.m_pMainWnd = frame;
        // A fatal failure here keeps the test body from running, but TearDown still runs.
        ASSERT_TRUE(frame->LoadFrame(kFrameMenu, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE));
        // The application owns the template; the fixture keeps only a borrowed pointer. The three
        // callables make the document, the child frame and the view.
        docTemplate = app.AddDocTemplate(std::make_unique<CDocTemplate>(
            kDocMenu, [] { return std::make_unique<CDocument>(); }, [] { return new CMDIChildWnd; },
            [] { return new TestView; }));
    }
    void TearDown() override {
        // Documents are closed while the main frame that holds their child frames still exists.
        // The events left over are then handled before the application object goes.
        app.CloseAllDocuments(true);
        delete frame;
        QApplication::processEvents();
    }
    std::string WriteFile(const std::string& name) {
        std::string path = home / name;
        plat::testing::WriteTextFile(path, "x\r\n");
        return path;
    }
    std::vector<std::string> MenuTitles() {
        std::vector<std::string> titles;
        for (QAction* a : frame->menuBar()->actions()) titles.push_back(a->text().toStdString());
        return titles;
    }

    TempHome home;
    CWinApp app{"Lumo32"};
    CMDIFrameWnd* frame = nullptr;
    CDocTemplate* docTemplate = nullptr;
};

// Handlers for the same id sit at four targets, and only the view's may run, since the view comes
// first and the document second in the route of five. kOther has no handler anywhere, so sending
// it reports false.
TEST_F(Fixture, CommandGoesToTheFirstTargetOfTheRoute) {
    CDocument* document = app.OpenDocumentFile(WriteFile("a.txt"));
    ASSERT_NE(document, nullptr);
    CView* view = document->Views().front();
    std::vector<std::string> calls;
    app.OnCommand(kCmd, [&] { calls.push_back("app"); });
    frame->OnCommand(kCmd, [&] { calls.push_back("frame"); });
    document->OnCommand(kCmd, [&] { calls.push_back("document"); });
    view->OnCommand(kCmd, [&] { calls.push_back("view"); });

    ASSERT_EQ(frame->CommandRoute().size(), 5u);
    EXPECT_EQ(frame->CommandRoute()[0], view);
    EXPECT_EQ(frame->CommandRoute()[1], document);
    EXPECT_TRUE(frame->SendCommand(kCmd));
    EXPECT_EQ(calls, std::vector<std::string>{"view"});
    EXPECT_FALSE(frame->SendCommand(kOther));
}

TEST_F(Fixture, UpdateStateComesFromTheFirstTargetThatKnowsTheCommand) {
    EXPECT_FALSE(frame->QueryCommandUI(kCmd).enabled) << "nobody handles it";
    app.OnCommand(kCmd, [] {});
    EXPECT_TRUE(frame->QueryCommandUI(kCmd).enabled);
    // The frame has an update handler but no command handler, and it still decides the state
    // although the application would run the command: it comes earlier in the route.
    frame->OnUpdateCommandUI(kCmd, [](CCmdUI& ui) {
        ui.Enable(0);
        ui.SetCheck(1);
    });
    CCmdUI state = frame->QueryCommandUI(kCmd);
    EXPECT_FALSE(state.enabled);
    EXPECT_EQ(state.checked, 1);

    QMenu* file = frame->MenuPopups(kFrameMenu).front();
    // Copies the route's answer into the menu's actions, as the checks on enabled and checked
    // show.
    frame->UpdateMenuState(file);
    EXPECT_FALSE(file->actions().front()->isEnabled());
    EXPECT_TRUE(file->actions().front()->isChecked());
    EXPECT_EQ(file->actions().front()->shortcut().toString().toStdString(), "Ctrl+R");

    int runs = 0;
    app.OnCommand(kCmd, [&] { ++runs; });
    file->actions().front()->trigger();
    EXPECT_EQ(runs, 0) << "a disabled command is not run from its menu or accelerator";
    file->actions().front()->setEnabled(true);  // as a stale menu state would leave it
    file->actions().front()->trigger();
    EXPECT_EQ(runs, 0) << "the route's state at the time of the pick decides";
    // Replaces the frame's earlier update handler; the command is enabled again and the same menu
    // entry now reaches the application's handler.
    frame->OnUpdateCommandUI(kCmd, [](CCmdUI& ui) { ui.Enable(1); });
    frame->UpdateMenuState(file);
    file->actions().front()->trigger();
    EXPECT_EQ(runs, 1);
}

// A rule of the program's frame over every target of the route: a command it refuses shows disabled and is
// dropped when it arrives all the same, whoever would take it.
class RefusingFrame : public CMDIFrameWnd {
  public:
    bool CommandRefused(UINT id) const override { return refusing && id == kCmd; }
    bool refusing = false;
};

TEST_F(Fixture, ARefusedCommandIsDisabledAndDroppedWhoeverWouldTakeIt) {
    // This second frame is not the application's main window, yet its route also ends in the
    // handlers registered on the application.
    RefusingFrame refusing;
    int runs = 0;
    bool handling = false;
    app.OnCommand(kCmd, [&] {
        ++runs;
        handling = refusing.CommandRunning();
    });
    EXPECT_TRUE(refusing.QueryCommandUI(kCmd).enabled);
    // Before anything is refused, the command must work normally, so that the later lack of runs
    // can only come from the refusal.
    EXPECT_TRUE(refusing.SendCommand(kCmd));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(handling) << "a command is known to run while its handler runs";
    EXPECT_FALSE(refusing.CommandRunning());

    // Its update handler reads what the command acts on: it does not run either, whoever shows the state.
    int updates = 0;
    app.OnUpdateCommandUI(kCmd, [&](CCmdUI& ui) {
        ++updates;
        ui.Enable();
        ui.SetCheck(1);
    });
    EXPECT_EQ(refusing.QueryCommandUI(kCmd).checked, 1);
    EXPECT_EQ(updates, 1);

    // From here the application's update handler must not run either: its count stays at 1, and
    // the state is marked both disabled and refused.
    refusing.refusing = true;
    const CCmdUI refused = refusing.QueryCommandUI(kCmd);
    EXPECT_FALSE(refused.enabled);
    EXPECT_TRUE(refused.refused);
    EXPECT_EQ(updates, 1);
    // True although nothing ran: a refused command counts as taken, so the sender does not see it
    // as unhandled.
    EXPECT_TRUE(refusing.SendCommand(kCmd));
    // The posted path is refused as well; a few passes of the event loop give it the chance to
    // arrive.
    refusing.PostCommand(kCmd);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    EXPECT_EQ(runs, 1);
    // Lifting the refusal restores the command, but the one posted earlier was dropped rather than
    // kept, so the count rises by just one.
    refusing.refusing = false;
    EXPECT_TRUE(refusing.SendCommand(kCmd));
    EXPECT_EQ(runs, 2);
}

TEST_F(Fixture, PostedCommandRunsFromTheEventLoopAndNeverInsideAnother) {
    std::vector<std::string> calls;
    frame->OnCommand(kCmd, [&] {
        calls.push_back("first begins");
        // A progress loop pumping events must not start the next posted command.
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        calls.push_back("first ends");
    });
    frame->OnCommand(kOther, [&] { calls.push_back("second"); });
    frame->PostCommand(kCmd);
    frame->PostCommand(kOther);
    // Posting only queues the command; nothing runs until the event loop does.
    EXPECT_TRUE(calls.empty());
    // The bound of five passes ends the test if the second command never arrives.
    for (int i = 0; i < 5 && calls.size() < 3; ++i) QApplication::processEvents();
    // "second" coming after "first ends" shows that the events pumped inside the first handler did
    // not start it.
    EXPECT_EQ(calls, (std::vector<std::string>{"first begins", "first ends", "second"}));
    EXPECT_EQ(frame->PostedCount(), 0u);
}

TEST_F(Fixture, BusyGuardHoldsPostedCommandsUntilItEnds) {
    int runs = 0;
    frame->OnCommand(kCmd, [&] { ++runs; });
    {
        // While the guard lives, the posted command stays queued even though events are processed.
        // Leaving the block ends the guard, and one later pass of the loop runs the command.
        CMDIFrameWnd::BusyGuard busy(frame);
        frame->PostCommand(kCmd);
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        EXPECT_EQ(runs, 0);
    }
    QApplication::processEvents();
    EXPECT_EQ(runs, 1);
}

// A pick made while a procedure runs waits for it, and is asked again then: one the procedure disabled is
// dropped, as a pick of a disabled entry is.
TEST_F(Fixture, APickThatWaitedRunsOnlyIfStillEnabled) {
    int runs = 0;
    bool enabled = true;
    frame->OnCommand(kCmd, [&] { ++runs; });
    frame->OnUpdateCommandUI(kCmd, [&](CCmdUI& ui) { ui.Enable(enabled); });
    // The command is enabled at the moment of the pick in both rounds; only its state at the end
    // of the guard differs, and that decides whether it runs.
    for (bool stillEnabled : {true, false}) {
        runs = 0;
        {
            CMDIFrameWnd::BusyGuard busy(frame);
            frame->PickCommand(kCmd);
            QApplication::processEvents();
            EXPECT_EQ(runs, 0);
            enabled = stillEnabled;
        }
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        EXPECT_EQ(runs, stillEnabled ? 1 : 0);
        // The queue is empty in both rounds: a dropped pick is removed, not kept for later.
        EXPECT_EQ(frame->PostedCount(), 0u);
        // The next round must start enabled again, or its pick would be refused at once.
        enabled = true;
    }
}

TEST_F(Fixture, TimersTickReplaceAndStop) {
    // Collects timer ids instead of acting on them, so the order and number of ticks can be
    // checked.
    struct TimerFrame : CMDIFrameWnd {
        void OnTimer(UINT id) override { ticks.push_back(id); }
        std::vector<UINT> ticks;
    } timed;
    // SetTimer returns the id it was given. The minimum period is 10 ms, so the 5 set next is
    // raised to 10, and an id that is not running reports a period of 0.
    EXPECT_EQ(timed.SetTimer(7, 0), 7u) << "a period of 0 is taken as the minimum";
    EXPECT_EQ(timed.SetTimer(7, 5), 7u) << "setting a running id replaces its period";
    EXPECT_EQ(timed.TimerPeriod(7), 10u) << "periods below the minimum are clamped";
    EXPECT_EQ(timed.TimerPeriod(6), 0u);
    QElapsedTimer clock;
    clock.start();
    while (timed.ticks.empty() && clock.elapsed() < 2000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(timed.ticks.empty());
    EXPECT_EQ(timed.ticks.front(), 7u);
    // KillTimer returns 1 when it stopped a running timer and 0 when there was none.
    EXPECT_EQ(timed.KillTimer(7), 1);
    EXPECT_EQ(timed.KillTimer(7), 0);
    EXPECT_FALSE(timed.HasTimer(7));

    // Held timers, set before or while held, keep their ids but tick only once let go.
    timed.ticks.clear();
    timed.SetTimer(8, 10);
    // Timer 8 is set before the hold and timer 9 during it, so both ways into the held state are
    // covered.
    timed.HoldTimers(true);
    timed.SetTimer(9, 10);
    // 100 ms is ten periods of either timer, long enough for a tick to show if the hold leaked.
    clock.restart();
    while (clock.elapsed() < 100) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(timed.ticks.empty());
    EXPECT_TRUE(timed.HasTimer(8) && timed.HasTimer(9));
    timed.HoldTimers(false);
    clock.restart();
    while (timed.ticks.size() < 2 && clock.elapsed() < 2000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_GE(timed.ticks.size(), 2u);
}

// The file does not exist, so opening fails after one message and returns null. Neither a child
// frame nor a document may be left behind.
TEST_F(Fixture, DocumentThatCannotBeOpenedLeavesNoFrame) {
    ScriptedPrompt prompts;
    prompts.ExpectMessage("Failed to open document.");
    EXPECT_EQ(app.OpenDocumentFile(home / "missing.txt"), nullptr);
    EXPECT_TRUE(frame->Children().empty());
    EXPECT_TRUE(docTemplate->Documents().empty());
}

TEST_F(Fixture, ViewsHearUpdatesExceptTheSender) {
    CDocument* document = app.OpenDocumentFile(WriteFile("a.txt"));
    ASSERT_NE(document, nullptr);
    // A second frame on the same document gives it a second view. InitialUpdateFrame completes the
    // frame after CreateNewFrame has built it.
    CMDIChildWnd* second = docTemplate->CreateNewFrame(document);
    ASSERT_NE(second, nullptr);
    docTemplate->InitialUpdateFrame(second, document);
    auto* first = static_cast<TestView*>(document->Views()[0]);
    auto* other = static_cast<TestView*>(document->Views()[1]);
    // Opening and first updates may already have been recorded, so both lists are emptied before
    // the call under test.
    first->updates.clear();
    other->updates.clear();
    // The sender is skipped, since it made the change itself; the other view receives the hint
    // unchanged.
    document->UpdateAllViews(first, 5);
    EXPECT_TRUE(first->updates.empty());
    ASSERT_EQ(other->updates.size(), 1u);
    EXPECT_EQ(other->updates[0].second, 5);
}

// Opening the first document replaces the frame's menu with the template's and adds the file name
// to the title; closing the document brings the frame's own menu back.
TEST_F(Fixture, MenuFollowsTheActiveChild) {
    EXPECT_EQ(frame->CurrentMenuId(), kFrameMenu);
    EXPECT_EQ(MenuTitles(), std::vector<std::string>{"&File"});
    CDocument* document = app.OpenDocumentFile(WriteFile("a.txt"));
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(frame->CurrentMenuId(), kDocMenu);
    EXPECT_EQ(MenuTitles(), (std::vector<std::string>{"&File", "&View"}));
    EXPECT_EQ(frame->windowTitle().toStdString(), "Lumo32 - a.txt");
    document->OnCloseDocument();
    EXPECT_EQ(frame->CurrentMenuId(), kFrameMenu);
}

TEST_F(Fixture, ClosingTheLastFrameClosesTheDocumentButNotAnEarlierOne) {
    CDocument* document = app.OpenDocumentFile(WriteFile("a.txt"));
    ASSERT_NE(document, nullptr);
    CMDIChildWnd* second = docTemplate->CreateNewFrame(document);
    docTemplate->InitialUpdateFrame(second, document);
    ASSERT_EQ(frame->Children().size(), 2u);
    // Closing through the system command removes this child frame only. The document stays because
    // its first frame is still open.
    second->OnSysCommand(SC_CLOSE, 0);
    EXPECT_EQ(frame->Children().size(), 1u);
    EXPECT_EQ(docTemplate->Documents().size(), 1u);
    // This was the last frame, so the document goes with it and the local pointer must not be used
    // afterwards.
    frame->Children().front()->close();
    EXPECT_TRUE(frame->Children().empty());
    EXPECT_TRUE(docTemplate->Documents().empty());
}

TEST_F(Fixture, OpeningAnOpenPathActivatesTheDocument) {
    std::string path = WriteFile("a.txt");
    CDocument* document = app.OpenDocumentFile(path);
    // Returns the same pointer instead of loading the file again, which the document count of 1
    // confirms.
    EXPECT_EQ(app.OpenDocumentFile(path), document);
    EXPECT_EQ(docTemplate->Documents().size(), 1u);
}

TEST(ProgramEnd, AMainWindowClosedOutsideAnyLoopLeavesNoQuitForTheNextProgram) {
    RegisterMenu(kFrameMenu, {MenuEntry::Popup("&File", {MenuEntry::Command(kCmd, "&Run")})});
    {
        // The block ends the first program: the frame is deleted by hand and the application's
        // destructor then runs, before any further event is handled.
        CWinApp app{"Lumo32"};
        auto* frame = new CMDIFrameWnd;
        app.m_pMainWnd = frame;
        ASSERT_TRUE(frame->LoadFrame(kFrameMenu, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE));
        // Closing the main window here queues a quit while no event loop is running to take it.
        frame->OnClose();
        delete frame;
    }
    QApplication::processEvents();
    // The next program in this process shows a dialog: it stays up until answered.
    QDialog dialog;
    bool shown = false;
    // The timer fires once the dialog's loop runs, notes that the dialog is visible and accepts
    // it. A quit left over would end the loop early, and exec would not return Accepted.
    QTimer::singleShot(0, &dialog, [&] {
        shown = dialog.isVisible();
        dialog.accept();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace ui
