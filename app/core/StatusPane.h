#pragma once
// The main window's message pane, where a command says what it did when it needs no box of its own.
#include <string>

// Shows `text` in the message pane; nothing when the program has no main window (a test of a view alone).
void SayInStatusBar(const std::string& text);
