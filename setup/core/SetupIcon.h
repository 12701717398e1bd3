#pragma once
// The installer's icon, drawn as its desktop entry's picture is (the picture's vector form cannot be read
// here: no image plug-in for it is installed).
#include <QIcon>

QIcon VrnsetupIcon();
