#include "ProgramIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

namespace {

// The picture on its 64-unit square, at `size` pixels.
QPixmap DrawLumo32(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    QPainterPath frame;
    frame.addRoundedRect(2, 2, 60, 60, 8, 8);
    p.fillPath(frame, QColor("#1c2330"));
    QLinearGradient band(8, 0, 56, 0);
    const char* colours[] = {"#6a0dad", "#1e40ff", "#00a86b", "#f2d400", "#ff7a00", "#d00000"};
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
    return pixmap;
}

}  // namespace

QIcon Lumo32Icon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(DrawLumo32(size));
    return icon;
}
