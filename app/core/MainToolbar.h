#pragma once
// The main frame's toolbar (resource 163): buttons for the configuration, printing, scanning, the stored
// background and reference, zoom and pan, the data cursor and closing the last trace. Each button sends its
// command along the frame's route and shows the enable and check state the route gives it.
#include <vector>

#include "plat/Types.h"

class CMainFrame;
class QToolBar;

// The commands of the buttons in order; 0 marks a separator.
const std::vector<plat::UINT>& MainToolbarCommands();

// Creates the toolbar at the top of the frame and registers "Toolbar Visible" on it.
QToolBar* CreateMainToolbar(CMainFrame& frame);
// Brings the buttons' enable and check state in line with the route (the framework does this when idle).
void UpdateMainToolbar(CMainFrame& frame, QToolBar& toolbar);
