// Small painting helpers shared by the skinned widgets.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRegion>
#include <QSize>

class QPainter;

namespace vt::ui {

// The region of a rounded rectangle of `size` with corner ellipse
// `ellipseWidth` × `ellipseHeight`, pixel-exact (no anti-aliasing), as a
// window clip.
QRegion roundRectRegion(QSize size, int ellipseWidth, int ellipseHeight);
// The 1-pixel border of a region: its pixels with a neighbour outside it.
QRegion regionFrame(const QRegion& region);
void fillRegion(QPainter& painter, const QRegion& region, const QColor& color);

// Draws an image scaled into `target` (logical pixels), smoothly.
void drawImageScaled(QPainter& painter, const QRectF& target, const QImage& image);

}  // namespace vt::ui
