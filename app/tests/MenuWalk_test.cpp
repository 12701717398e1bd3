// Lumo32 assembled as its main() assembles it, walked entry by entry: every menu of every document template,
// the frame's own menu, the toolbar and the trace popup must reach a handler on the route of the window that
// shows them. An entry may be disabled by its update rule; it may not be dead.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "BufferStatsView.h"
#include "CalibratedProgram.h"
#include "CalibrationEdition.h"
#include "ContourView.h"
#include "DeviceState.h"
#include "KineticView.h"
#include "Lumo32App.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "MainToolbar.h"
#include "RealTimeView.h"
#include "Resource.h"
#include "ViewAnalysis.h"
#include "ui/Frame.h"
#include "ui/MenuResource.h"

namespace {

// Commands whose issues are still open, by the text the menus show them with. Remove an entry when its
// command lands.
const std::map<plat::UINT, const char*> kOpenIssues = {};

struct Walk {
    std::vector<ui::CCmdTarget*> route;
    std::set<plat::UINT> exceptionsUsed;
    std::vector<std::string> dead;

    bool Handled(plat::UINT id) const {
        for (ui::CCmdTarget* target : route)
            if (target && target->HasHandler(id)) return true;
        return false;
    }
    void Entry(const std::string& where, plat::UINT id, const std::string& text) {
        if (Handled(id)) return;
        if (kOpenIssues.count(id)) {
            exceptionsUsed.insert(id);
            return;
        }
        std::ostringstream s;
        s << where << " > " << text << " (" << id << ")";
        dead.push_back(s.str());
    }
    void Menu(const std::string& where, const std::vector<ui::MenuEntry>& items) {
        for (const ui::MenuEntry& e : items) {
            if (e.IsSeparator()) continue;
            if (e.IsPopup()) {
                Menu(where + " > " + e.text, e.items);
                continue;
            }
            Entry(where, e.id, e.text);
        }
    }
};

class MenuWalk : public CalibratedProgram {
  protected:
    // The walk reads the menus and routes only; the frame's timers run as in the program.
    MenuWalk() { holdTimers = false; }
    std::vector<ui::CCmdTarget*> SpectrumRoute() const {
        return {static_cast<ui::CCmdTarget*>(view), static_cast<ui::CCmdTarget*>(view->GetDocument()),
                static_cast<ui::CCmdTarget*>(view->GetParentFrame()), static_cast<ui::CCmdTarget*>(frame),
                static_cast<ui::CCmdTarget*>(app.get())};
    }
};

TEST_F(MenuWalk, EveryMenuToolbarAndPopupEntryReachesAHandler) {
    Walk walk;
    walk.route = {static_cast<ui::CCmdTarget*>(frame), static_cast<ui::CCmdTarget*>(app.get())};
    walk.Menu("frame menu", *ui::FindMenu(IDR_MAINFRAME));

    walk.route = SpectrumRoute();
    for (plat::UINT id : {IDR_LUMO32TYPE, IDR_LUMO32TYPE_BASIS, IDR_LUMO32TYPE_CAL}) {
        const ui::MenuResource* menu = ui::FindMenu(id);
        ASSERT_NE(menu, nullptr) << id;
        walk.Menu("menu " + std::to_string(id), *menu);
    }
    for (plat::UINT id : MainToolbarCommands())
        if (id != 0) walk.Entry("toolbar", id, "button");
    walk.Menu("popup 214", *ui::FindMenu(IDR_TRACE_POPUP));

    // The secondary views' windows route to their own view and the configuration document.
    struct Secondary {
        plat::UINT menu;
        std::unique_ptr<ui::CView> view;
    };
    Secondary secondaries[] = {{IDR_CONTOURTYPE, std::make_unique<CContourView>()},
                               {IDR_KINETICTYPE, std::make_unique<CKineticView>()},
                               {IDR_BUFFERTYPE, std::make_unique<CBufferView>()},
                               {IDR_REALTIMETYPE, std::make_unique<CRealTimeView>()}};
    for (Secondary& s : secondaries) {
        walk.route = {static_cast<ui::CCmdTarget*>(s.view.get()),
                      static_cast<ui::CCmdTarget*>(view->GetDocument()), static_cast<ui::CCmdTarget*>(frame),
                      static_cast<ui::CCmdTarget*>(app.get())};
        const ui::MenuResource* menu = ui::FindMenu(s.menu);
        ASSERT_NE(menu, nullptr) << s.menu;
        walk.Menu("menu " + std::to_string(s.menu), *menu);
    }

    // The extended entries of the "Process" menu, as "Show Submenu" puts them in.
    walk.route = SpectrumRoute();
    frame->RecalcMenu();
    ASSERT_TRUE(frame->SendCommand(ID_SHOW_SUBMENU));
    for (QMenu* popup : frame->MenuPopups(frame->CurrentMenuId()))
        for (QAction* a : popup->actions())
            if (plat::UINT id = ui::ActionCommandId(a)) walk.Entry("shown menu", id, a->text().toStdString());

    std::ostringstream dead;
    for (const std::string& d : walk.dead) dead << "\n  " << d;
    EXPECT_TRUE(walk.dead.empty()) << "entries without a handler:" << dead.str();
    // An exception nobody needs any more is taken off the list.
    for (const auto& [id, text] : kOpenIssues)
        EXPECT_TRUE(walk.exceptionsUsed.count(id)) << text << " has landed";
}

// Commands the program's classes register that no menu, toolbar button, popup or dialog-bar control carries,
// each with why it has none.
const std::map<plat::UINT, const char*> kWithoutEntry = {
    {ui::ID_WINDOW_TILE_VERT, "the frame's own MDI tiling; the Window menu lists the program's commands only"},
    {ID_FILE_CREATE, "reached only as a way into Open Configuration, after its \"Call OnFileOpen\" message"},
    {ID_PLS_PREDICT_DISPLAY, "the prediction with display has no menu text; the prediction steps run it"},
};

void MenuIds(const std::vector<ui::MenuEntry>& items, std::set<plat::UINT>& ids) {
    for (const ui::MenuEntry& e : items) {
        if (e.IsPopup())
            MenuIds(e.items, ids);
        else if (!e.IsSeparator())
            ids.insert(e.id);
    }
}

TEST_F(MenuWalk, EveryRegisteredCommandHasAnEntry) {
    // What the spectrum view's window offers: its menus, the toolbar, the trace popup, the dialog bar's command
    // button and the extended "Process" entries.
    std::set<plat::UINT> spectrum;
    for (plat::UINT id : {IDR_MAINFRAME, IDR_LUMO32TYPE, IDR_LUMO32TYPE_BASIS, IDR_LUMO32TYPE_CAL, IDR_TRACE_POPUP})
        MenuIds(*ui::FindMenu(id), spectrum);
    for (plat::UINT id : MainToolbarCommands()) spectrum.insert(id);
    spectrum.insert(IDC_AUTO_CONFIGURE);
    frame->RecalcMenu();
    ASSERT_TRUE(frame->SendCommand(ID_SHOW_SUBMENU));
    for (QMenu* popup : frame->MenuPopups(frame->CurrentMenuId()))
        for (QAction* a : popup->actions()) spectrum.insert(ui::ActionCommandId(a));

    // A secondary view's commands are reached from its own window's menu, and from the main toolbar, which
    // sends to the active view whichever it is.
    auto menuOf = [](plat::UINT id) {
        std::set<plat::UINT> ids;
        MenuIds(*ui::FindMenu(id), ids);
        for (plat::UINT command : MainToolbarCommands()) ids.insert(command);
        return ids;
    };
    std::set<plat::UINT> everywhere = spectrum;
    for (plat::UINT id : {IDR_CONTOURTYPE, IDR_KINETICTYPE, IDR_BUFFERTYPE, IDR_REALTIMETYPE})
        for (plat::UINT command : menuOf(id)) everywhere.insert(command);

    CContourView contour;
    CKineticView kinetic;
    CBufferView buffer;
    CRealTimeView realTime;
    struct Target {
        const char* name;
        const ui::CCmdTarget* target;
        std::set<plat::UINT> reached;
    };
    const Target targets[] = {{"frame", frame, everywhere},
                              {"application", app.get(), everywhere},
                              {"document", view->GetDocument(), everywhere},
                              {"spectrum view", view, spectrum},
                              {"child frame", view->GetParentFrame(), spectrum},
                              {"contour view", &contour, menuOf(IDR_CONTOURTYPE)},
                              {"kinetic view", &kinetic, menuOf(IDR_KINETICTYPE)},
                              {"buffer view", &buffer, menuOf(IDR_BUFFERTYPE)},
                              {"real-time view", &realTime, menuOf(IDR_REALTIMETYPE)}};
    std::ostringstream missing;
    std::set<plat::UINT> registered;
    for (const Target& t : targets) {
        for (plat::UINT id : t.target->CommandIds()) {
            registered.insert(id);
            if (!t.reached.count(id) && !kWithoutEntry.count(id)) missing << "\n  " << t.name << ": " << id;
        }
    }
    EXPECT_EQ(missing.str(), "") << "commands no entry reaches";
    // The list holds only commands that are registered and still have no entry.
    for (const auto& [id, reason] : kWithoutEntry) {
        EXPECT_TRUE(registered.count(id)) << id << " (" << reason << ") is not registered";
        EXPECT_FALSE(everywhere.count(id)) << id << " (" << reason << ") has an entry now";
    }
}

TEST_F(MenuWalk, TheProcessMenuTakesAndDropsItsExtendedEntries) {
    // The frame shows the spectrum template's menu while its view is active.
    frame->RecalcMenu();
    auto processEntries = [this]() -> std::vector<std::string> {
        for (QMenu* popup : frame->MenuPopups(frame->CurrentMenuId())) {
            if (popup->title().remove('&') != "Process") continue;
            std::vector<std::string> texts;
            for (QAction* a : popup->actions())
                texts.push_back(a->isSeparator() ? "-" : a->text().toStdString());
            return texts;
        }
        return {};
    };
    const std::vector<std::string> before = processEntries();
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.front(), "Revert (No Processing)");
    ASSERT_TRUE(frame->SendCommand(ID_SHOW_SUBMENU));
    const std::vector<std::string> shown = processEntries();
    ASSERT_EQ(shown.size(), before.size() + 9);
    EXPECT_EQ(shown[1], "-");
    EXPECT_EQ(shown[2], "View Pixel Noise");
    EXPECT_EQ(shown[6], "Raw Unfiltered ArrayC") << "no \"Internal Source\": nothing would answer it";
    EXPECT_EQ(shown[9], "Hide Submenu");
    // Asked again (the start-up posts it too), it finds its entries there.
    ASSERT_TRUE(frame->SendCommand(ID_SHOW_SUBMENU));
    EXPECT_EQ(processEntries(), shown);
    ASSERT_TRUE(frame->SendCommand(ID_HIDE_SUBMENU));
    EXPECT_EQ(processEntries(), before);
    // Hiding what is not shown takes none of the menu's own entries.
    ASSERT_TRUE(frame->SendCommand(ID_HIDE_SUBMENU));
    EXPECT_EQ(processEntries(), before);
}

// "DB Ref" takes the reference time of the dual-beam reference, which only a unit in dual-beam mode has.
TEST_F(MenuWalk, DualbeamReferenceNeedsAUnitInDualbeamMode) {
    DeviceState& d = *view->GetDocument()->Device(0);
    for (const int16_t mode : {0, 1, 0}) {
        d.DualbeamMode = mode;
        EXPECT_EQ(frame->QueryCommandUI(ID_DUALBEAM_REF_AT_REFINTTIME).enabled, mode != 0) << mode;
    }
}

// Qt fires neither of two actions that share a shortcut, so each menu gives each accelerator once.
TEST_F(MenuWalk, NoTwoEntriesOfAMenuShareAnAccelerator) {
    for (plat::UINT id : {IDR_MAINFRAME, IDR_LUMO32TYPE, IDR_LUMO32TYPE_BASIS, IDR_LUMO32TYPE_CAL,
                          IDR_CONTOURTYPE, IDR_KINETICTYPE, IDR_BUFFERTYPE, IDR_REALTIMETYPE}) {
        std::map<std::string, std::string> seen;
        std::function<void(const std::vector<ui::MenuEntry>&)> walk =
            [&](const std::vector<ui::MenuEntry>& items) {
                for (const ui::MenuEntry& e : items) {
                    if (e.IsPopup()) {
                        walk(e.items);
                        continue;
                    }
                    const std::string keys = ui::MenuItemShortcut(e.text);
                    if (keys.empty()) continue;
                    auto [it, fresh] = seen.emplace(keys, e.text);
                    EXPECT_TRUE(fresh) << "menu " << id << ": " << keys << " on \"" << it->second
                                       << "\" and \"" << e.text << "\"";
                }
            };
        walk(*ui::FindMenu(id));
    }
    // Scan Single keeps Ctrl+S; the configuration's Save has none.
    const ui::MenuResource& menu = *ui::FindMenu(IDR_LUMO32TYPE);
    EXPECT_EQ(menu.front().text, "&File");
    for (const ui::MenuEntry& e : menu.front().items)
        if (e.id == ID_FILE_SAVE_CONFIGURATION) {
            EXPECT_EQ(e.text, "&Save");
        }
}

}  // namespace
