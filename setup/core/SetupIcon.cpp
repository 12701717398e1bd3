/*
 * Draws the installer's icon in code, through a painter function handed to ui::DrawnIcon.
 */
#include "SetupIcon.h"

#include "ui/DrawnIcon.h"

namespace {

// A chip with its pins.
void DrawVrnsetup(QPainter& p) {
    const QPen light(QColor("#e8eef7"), 2);
    p.setPen(light);
    for (double x : {22.0, 32.0, 42.0}) {
        p.drawLine(QPointF(x, 10), QPointF(x, 18));
        p.drawLine(QPointF(x, 46), QPointF(x, 54));
    }
    p.setBrush(QColor("#3a4a63"));
    // Spans y 18 to 46, where the upper pins end and the lower ones begin.
    p.drawRoundedRect(QRectF(16, 18, 32, 28), 3, 3);
    p.fillRect(QRectF(22, 29, 20, 6), QColor("#00a86b"));
}

}  // namespace

QIcon VrnsetupIcon() { return ui::DrawnIcon(DrawVrnsetup); }
