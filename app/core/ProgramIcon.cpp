/*
 * Draws the icon as vector shapes between x 8 and x 56 and hands the drawing function to
 * ui::DrawnIcon, which makes the QIcon.
 */
#include "ProgramIcon.h"

#include <QLinearGradient>
#include <QPolygonF>

#include "ui/DrawnIcon.h"

namespace {

// A spectrum over its colour band.
void DrawLumo32(QPainter& p) {
    QLinearGradient band(8, 0, 56, 0);
    const char* colours[] = {"#6a0dad", "#1e40ff", "#00a86b", "#f2d400", "#ff7a00", "#d00000"};
    // The six colours get equal stops: index 0 at 0.0, index 3 at 0.6, index 5 at 1.0. Dividing by
    // the integer 5 would put the first five at 0.
    for (int i = 0; i < 6; ++i) band.setColorAt(i / 5.0, QColor(colours[i]));
    p.fillRect(QRectF(8, 50, 48, 6), band);
    p.setPen(QPen(QColor("#7d8899"), 1));
    p.drawLine(QPointF(8, 47), QPointF(56, 47));
    const QPolygonF trace({{8, 46},
                           {14, 44},
                           {18, 38},
                           {21, 20},
                           {24, 38},
                           {28, 42},
                           {33, 30},
                           {36, 14},
                           {39, 30},
                           {44, 40},
                           {50, 36},
                           {56, 44}});
    p.setPen(QPen(QColor("#e8eef7"), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(trace);
}

}  // namespace

QIcon Lumo32Icon() { return ui::DrawnIcon(DrawLumo32); }
