#pragma once
// The window a dialog belongs to. A dialog shown without a visible owner is given the window system's hidden
// group leader instead, and falls behind the main window: the program then looks hung with its dialog out of
// sight. Every dialog, box and chooser takes its owner here.
class QWidget;

namespace ui {

// The visible window a dialog shown now serves: `preferred`'s window when it is visible, else the active modal
// dialog, the active window or the program's main window, the first of them that is visible; null when no
// window is visible (a program that has not shown one yet).
QWidget* DialogOwner(QWidget* preferred = nullptr);

// Test builds stop the program at a dialog shown without a visible owner while the main window is up, so a
// new dialog that skips the rule fails the test that opens it. Installed by the application object.
void InstallDialogOwnerCheck();

}  // namespace ui
