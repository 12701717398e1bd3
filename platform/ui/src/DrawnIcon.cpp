/*
 * Renders one drawing routine into an icon at six sizes, on a dark rounded background.
 */
#include "ui/DrawnIcon.h"

#include <QPainterPath>
#include <QPixmap>

namespace ui {

QIcon DrawnIcon(void (*picture)(QPainter&)) {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Pictures are drawn in a 64 by 64 space whatever the size: at 16 pixels the factor is
        // 0.25.
        p.scale(size / 64.0, size / 64.0);
        QPainterPath frame;
        frame.addRoundedRect(2, 2, 60, 60, 8, 8);
        p.fillPath(frame, QColor("#1c2330"));
        picture(p);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace ui
