#include "SetupIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// The picture on its 64-unit square, at `size` pixels: a chip with its pins.
QPixmap DrawVrnsetup(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    QPainterPath frame;
    frame.addRoundedRect(2, 2, 60, 60, 8, 8);
    p.fillPath(frame, QColor("#1c2330"));
    const QPen light(QColor("#e8eef7"), 2);
    p.setPen(light);
    for (double x : {22.0, 32.0, 42.0}) {
        p.drawLine(QPointF(x, 10), QPointF(x, 18));
        p.drawLine(QPointF(x, 46), QPointF(x, 54));
    }
    p.setBrush(QColor("#3a4a63"));
    p.drawRoundedRect(QRectF(16, 18, 32, 28), 3, 3);
    p.fillRect(QRectF(22, 29, 20, 6), QColor("#00a86b"));
    return pixmap;
}

}  // namespace

QIcon VrnsetupIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(DrawVrnsetup(size));
    return icon;
}
