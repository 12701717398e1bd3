/*
 * Supplies one fixed table of the command-line options that the toolkit itself understands, each
 * paired with a flag: true for one followed by a value, such as -platform, false for a bare
 * switch, such as -reverse.
 */
#include "ui/ToolkitOptions.h"

namespace ui {

// Built on the first call and kept until the program ends, so callers may hold the reference.
const std::vector<plat::PassedOnOption>& ToolkitOptions() {
    // QGuiApplication's and QApplication's own, and those of the X11 platform plugin.
    static const std::vector<plat::PassedOnOption> options = {
        {"-platform", true},        {"-platformpluginpath", true},
        {"-platformtheme", true},   {"-plugin", true},
        {"-qwindowgeometry", true}, {"-qwindowicon", true},
        {"-qwindowtitle", true},    {"-reverse", false},
        {"-session", true},         {"-style", true},
        {"-stylesheet", true},      {"-widgetcount", false},
        {"-qmljsdebugger", true},   {"-display", true},
        {"-geometry", true},        {"-name", true},
        {"-title", true},           {"-visual", true},
        {"-ncols", true},           {"-cmap", false},
        {"-nograb", false},         {"-dograb", false},
        {"-sync", false},
    };
    return options;
}

}  // namespace ui
