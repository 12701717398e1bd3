#pragma once
// A program's icon drawn as its desktop entry's picture is (the picture's vector form cannot be read here: no
// image plug-in for it is installed): the suite's dark rounded square, then `picture` on the same 64-unit
// square, at each size a desktop asks for.
#include <QIcon>
#include <QPainter>

namespace ui {

QIcon DrawnIcon(void (*picture)(QPainter&));

}  // namespace ui
