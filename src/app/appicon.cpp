#include "appicon.h"

#include <QPainter>
#include <QPixmap>

QImage appIconImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x2b, 0x6c, 0xd6));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(0, 0, size, size), size / 5.0, size / 5.0);
    painter.setPen(QPen(Qt::white, size / 8.0));
    const double m = size / 4.0;
    painter.drawPolyline(
        QPolygonF({ { m, size - m }, { m, m }, { size / 2.0, size / 2.0 }, { size - m, m }, { size - m, size - m } }));
    painter.end();
    return image;
}

QIcon appIcon()
{
    static const QIcon icon = []() {
        QIcon result;
        for (int size : { 16, 32, 64 })
            result.addPixmap(QPixmap::fromImage(appIconImage(size)));
        return result;
    }();
    return icon;
}
