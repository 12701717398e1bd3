#pragma once
// The program's icon, for the main window, the child windows and the dialogs.
#include <QIcon>

QIcon Lumo32Icon();
