#pragma once
// The program's icon, drawn as its desktop entry's picture is (the picture's vector form cannot be read here:
// no image plug-in for it is installed), for the main window, the child windows and the dialogs.
#include <QIcon>

QIcon Lumo32Icon();
