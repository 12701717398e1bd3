#include "Menus.h"

#include "AppSettings.h"
#include "Resource.h"
#include "ui/CmdTarget.h"

using ui::MenuEntry;

namespace {

MenuEntry FileMenu(bool withDocument) {
    std::vector<MenuEntry> items = {
        MenuEntry::Command(ID_FILE_OPEN_CONFIGURATION, "&Open Configuration...\tCtrl+O"),
        MenuEntry::Command(ID_CREATE_CONFIGURATION, "Create Configuration..."),
    };
    if (withDocument) {
        items.push_back(MenuEntry::Command(ID_FILE_CLOSE_CONFIGURATION, "&Close"));
        items.push_back(MenuEntry::Command(ID_FILE_SAVE_CONFIGURATION, "&Save\tCtrl+S"));
        items.push_back(MenuEntry::Command(ID_FILE_SAVE_CONFIGURATION_AS, "Save Configuration..."));
        items.push_back(MenuEntry::Command(ID_LIST_DEVICES, "List Devices Connected"));
    }
    items.push_back(MenuEntry::Separator());
    items.push_back(MenuEntry::Command(ui::ID_APP_EXIT, "E&xit"));
    return MenuEntry::Popup("&File", items);
}

MenuEntry WindowMenu() {
    return MenuEntry::Popup("&Window", {
                                           MenuEntry::Command(ui::ID_WINDOW_CASCADE, "&Cascade"),
                                           MenuEntry::Command(ui::ID_WINDOW_TILE_HORZ, "&Tile"),
                                           MenuEntry::Command(ui::ID_WINDOW_ARRANGE, "&Arrange Icons"),
                                       });
}

MenuEntry HelpMenu() {
    return MenuEntry::Popup("&Help", {MenuEntry::Command(ID_APP_ABOUT_LUMO32, "&About Lumo32...")});
}

}  // namespace

void RegisterLumo32Menus() {
    ui::RegisterMenu(IDR_MAINFRAME, {FileMenu(false), HelpMenu()});
    for (plat::UINT id : {IDR_LUMO32TYPE, IDR_LUMO32TYPE_BASIS, IDR_LUMO32TYPE_CAL, IDR_CONTOURTYPE,
                          IDR_KINETICTYPE, IDR_BUFFERTYPE, IDR_REALTIMETYPE}) {
        ui::RegisterMenu(id, {FileMenu(true), WindowMenu(), HelpMenu()});
    }
}

plat::UINT MainTemplateMenu(int calversion, const std::string& basis) {
    if (calversion == kCalibrationEdition) return IDR_LUMO32TYPE_CAL;
    if (!basis.empty()) return IDR_LUMO32TYPE_BASIS;
    return IDR_LUMO32TYPE;
}
