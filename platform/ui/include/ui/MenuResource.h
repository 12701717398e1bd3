#pragma once
// Menus as resources: each menu id names a menu bar of popups whose items carry command ids. A document
// template brings its menu by id; the main frame shows the menu of the active child's template.
#include <string>
#include <vector>

#include "plat/Types.h"

class QAction;
class QMenu;
class QWidget;

namespace ui {

// One entry: a command (id and text), a popup (text and items) or, with an empty text, a separator.
// Texts are written as the resources wrote them: "&Open Configuration...\tCtrl+O".
struct MenuEntry {
    std::string text;
    plat::UINT id = 0;
    std::vector<MenuEntry> items;

    static MenuEntry Command(plat::UINT id, std::string text) { return {std::move(text), id, {}}; }
    static MenuEntry Popup(std::string text, std::vector<MenuEntry> items) {
        return {std::move(text), 0, std::move(items)};
    }
    static MenuEntry Separator() { return {}; }
    bool IsSeparator() const { return text.empty(); }
    bool IsPopup() const { return id == 0 && !text.empty(); }
};

using MenuResource = std::vector<MenuEntry>;

// The programs register their menus once at start.
void RegisterMenu(plat::UINT menuId, MenuResource menu);
const MenuResource* FindMenu(plat::UINT menuId);

// The status-bar prompt of a command, shown while its menu entry is under the pointer; the programs register
// theirs at start, before their menus are built.
void RegisterCommandPrompt(plat::UINT id, std::string prompt);
std::string CommandPrompt(plat::UINT id);

// Builds the popups of a menu resource; each command action carries its id as data.
std::vector<QMenu*> BuildMenus(const MenuResource& menu, QWidget* parent);
// The command id an action carries, 0 for none.
plat::UINT ActionCommandId(const QAction* action);
// The menu text without the accelerator part, and the accelerator in Qt's form ("Shft+Ctrl+D" ->
// "Shift+Ctrl+D").
std::string MenuItemLabel(const std::string& resourceText);
std::string MenuItemShortcut(const std::string& resourceText);

}  // namespace ui
