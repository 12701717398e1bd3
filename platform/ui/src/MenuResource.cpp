/*
 * Keeps menus and command prompts in two process-wide maps keyed by id, and turns a menu into Qt
 * popups. BuildMenus makes a popup for each top entry and AddItems fills it, storing the command
 * id on each action for ActionCommandId to read back. Prompts are copied into the actions at that
 * point, so they must be registered before the menu is built.
 */
#include "ui/MenuResource.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <map>

namespace ui {

namespace {

std::map<plat::UINT, MenuResource>& Catalog() {
    // Built on first use, so a static initialiser in another file can register a menu whatever the
    // initialisation order.
    static std::map<plat::UINT, MenuResource> catalog;
    return catalog;
}

std::map<plat::UINT, std::string>& Prompts() {
    static std::map<plat::UINT, std::string> prompts;
    return prompts;
}

void AddItems(QMenu* menu, const std::vector<MenuEntry>& items) {
    for (const MenuEntry& item : items) {
        if (item.IsSeparator()) {
            menu->addSeparator();
        } else if (item.IsPopup()) {
            QMenu* sub = menu->addMenu(QString::fromStdString(item.text));
            AddItems(sub, item.items);
        } else {
            QAction* action = menu->addAction(QString::fromStdString(MenuItemLabel(item.text)));
            action->setData(QVariant::fromValue<uint>(item.id));
            if (const std::string prompt = CommandPrompt(item.id); !prompt.empty())
                action->setStatusTip(QString::fromStdString(prompt));
            std::string shortcut = MenuItemShortcut(item.text);
            if (!shortcut.empty()) action->setShortcut(QKeySequence(QString::fromStdString(shortcut)));
        }
    }
}

}  // namespace

void RegisterMenu(plat::UINT menuId, MenuResource menu) {
    Catalog()[menuId] = std::move(menu);
}

void RegisterCommandPrompt(plat::UINT id, std::string prompt) {
    Prompts()[id] = std::move(prompt);
}

std::string CommandPrompt(plat::UINT id) {
    auto it = Prompts().find(id);
    return it == Prompts().end() ? std::string() : it->second;
}

// The pointer refers into the map: registering other ids leaves it valid, registering the same id
// replaces the menu it points to.
const MenuResource* FindMenu(plat::UINT menuId) {
    auto it = Catalog().find(menuId);
    return it == Catalog().end() ? nullptr : &it->second;
}

std::vector<QMenu*> BuildMenus(const MenuResource& menu, QWidget* parent) {
    std::vector<QMenu*> popups;
    for (const MenuEntry& top : menu) {
        auto* popup = new QMenu(QString::fromStdString(top.text), parent);
        AddItems(popup, top.items);
        popups.push_back(popup);
    }
    return popups;
}

// 0 stands for no command: a null action, or one without data such as a separator.
plat::UINT ActionCommandId(const QAction* action) {
    if (!action || !action->data().isValid()) return 0;
    return action->data().toUInt();
}

std::string MenuItemLabel(const std::string& resourceText) {
    return resourceText.substr(0, resourceText.find('\t'));
}

std::string MenuItemShortcut(const std::string& resourceText) {
    size_t tab = resourceText.find('\t');
    if (tab == std::string::npos) return {};
    std::string shortcut = resourceText.substr(tab + 1);
    // "Save\tShft+F3" gives "Shift+F3", a spelling QKeySequence can parse.
    if (size_t at = shortcut.find("Shft"); at != std::string::npos) shortcut.replace(at, 4, "Shift");
    return shortcut;
}

}  // namespace ui
