/*
 * Pixel-exact helpers for skinned widgets: a rounded-rectangle region drawn into a 1-bit bitmap,
 * the one-pixel border of any region, a region filled rectangle by rectangle, and a smoothly
 * scaled image draw that restores the painter afterwards.
 */
#include "ui/widgets/skin_paint.h"

#include <QBitmap>
#include <QPainter>

namespace vt::ui {

QRegion roundRectRegion(QSize size, int ellipseWidth, int ellipseHeight)
{
    if (size.isEmpty())
        return {};
    QBitmap bitmap(size);
    bitmap.fill(Qt::color0);
    QPainter painter(&bitmap);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    // drawRoundedRect takes radii, so the ellipse sizes are halved.
    painter.drawRoundedRect(QRect(QPoint(0, 0), size), ellipseWidth / 2.0, ellipseHeight / 2.0);
    painter.end();
    return QRegion(bitmap);
}

QRegion regionFrame(const QRegion& region)
{
    // These are the pixels whose four neighbours all lie inside the region. A 3×3 square leaves
    // only its centre, so its frame is the other 8 pixels.
    const QRegion inner = region & region.translated(1, 0) & region.translated(-1, 0) & region.translated(0, 1) &
                          region.translated(0, -1);
    return region - inner;
}

void fillRegion(QPainter& painter, const QRegion& region, const QColor& color)
{
    for (const QRect& rect : region)
        painter.fillRect(rect, color);
}

void drawImageScaled(QPainter& painter, const QRectF& target, const QImage& image)
{
    if (image.isNull() || target.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    painter.restore();
}

}  // namespace vt::ui
