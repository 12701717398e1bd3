#pragma once
// The road tests' driver, built only into test builds (LUMO_USER_SCRIPT): when the environment variable
// LUMO_USER_SCRIPT names a file, the program walks that script the way a user walks the program - menu picks
// through the menu bar and the frame's command route, the buttons of the dialogs and message boxes that come
// up, file choosers answered with a path - and writes one line per step to the file named by
// LUMO_USER_SCRIPT_LOG (the script's name + ".log" without it). A step that does not finish within its
// time-out, or a dialog that comes up with no answer waiting, ends the program with exit code 3. The
// "timeout", "answer", "answer-file" and "close-during" steps at the head of the script are taken before the
// program starts up.
//
// One step per line; words separated by blanks, "..." quotes a word with blanks; '#' starts a comment:
//   timeout <seconds>                  time-out of the steps that follow (30 at the start)
//   answer <title part> <button> [<label>=<text>...]
//                                      queue a click on <button> of the next modal dialog whose title
//                                      contains <title part> (message boxes included), after typing <text>
//                                      into the fields whose labels start with <label> (a list's entry
//                                      starting with <text> is chosen; a check box whose text starts with
//                                      <label> is ticked by "1", cleared otherwise;
//                                      a radio button's by "1" chosen);
//                                      a word tab:<text> clicks the sheet's tab <text> first, and the fields
//                                      after it are those of that tab's page
//   answer-file <title part> <path>    queue a file chooser's answer (also the one inside
//                                      the trace-open dialog)
//   close-during <status part>         queue the window manager's close request for the main window, sent
//                                      once a progress dialog shows a status containing <status part> (""
//                                      for any) and no modal dialog is up
//   menu <menu> [<submenu>...] <entry> pick a menu entry, through its submenus; returns when its command
//                                      has run
//   window <title>                     bring the child window titled <title> to the front
//   wait-status <text>                 wait until the status bar's message pane contains <text>
//   expect-status <text>               fail unless the message pane contains <text> now
//   select <control> <index>           choose entry <index> of the dialog bar's combo box named <control>
//   sleep <milliseconds>               let the program run
//   report <path>                      append the active spectrum view as it is shown (below)
//   grab <path>                        save a picture of the main window (PNG)
//   expect-enabled <name> <0|1>        fail unless the toolbar button with the text <name>, or the control
//                                      with that object name, is enabled (1) or disabled (0) now
//   expect-answered                    fail when queued answers or closes were never used
//
// A report holds "status <text>", "title <graph title>", "subtitle <text>", "xlabel <text>", "ylabel <text>",
// the dialog bar's "unitsbox <text>", "inttime <text>" and "averages <text>", "yrange <min> <max>", "traces
// <n>", "points <n>", one "xy <x> <y>" line per point of the view's first trace, the graph's "plot <left>
// <top> <right> <bottom>", and one "text <colour> <background> <text>" line per label or table as drawn
// (colours 0x00BBGGRR in hex; table lines joined with '|'), each followed by the "box <left> <top> <right>
// <bottom>" it covers (the graph's pixels).
#include <string>

class CMainFrame;

// Reads the script named by LUMO_USER_SCRIPT, if any, before the program starts up: the answers at its head
// are queued and dialogs are answered from then on, so the start-up's own messages can be answered. False
// when the variable is set but the script cannot be read.
bool PrepareUserScriptFromEnvironment();
// The rest of the script runs once the main frame is up and the event loop runs.
void StartUserScript(CMainFrame& frame);
