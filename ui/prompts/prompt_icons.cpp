/*
 * Draws the prompt icons by hand into a transparent image: a filled circle coloured by kind, then
 * a white tick for success, or a bar and dot for error and warning. The image holds device pixels
 * while drawing uses logical coordinates.
 */
#include "ui/prompts/prompt_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "ui/widgets/skin_palette.h"

namespace vt::ui {

QImage promptIcon(PromptIcon icon, int side, const SkinScale& scale)
{
    // The pixel size is the logical side times the device ratio, rounded, at least 1; e.g. side 16
    // at ratio 1.5 gives 24.
    const int pixels = std::max(1, static_cast<int>(std::lround(side * scale.dpr)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the painter works in logical units, so s below is the logical side.
    image.setDevicePixelRatio(scale.dpr);
    image.fill(Qt::transparent);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = side;
    const uint32_t fill = icon == PromptIcon::Error     ? palette::kRed
                          : icon == PromptIcon::Success ? palette::kGreen
                                                        : 0xFFAA00;
    painter.setPen(Qt::NoPen);
    painter.setBrush(skinColor(fill));
    painter.drawEllipse(QRectF(0, 0, s, s));

    // The stroke is an eighth of the side, at least one pixel; e.g. 2 for a 16-pixel icon.
    QPen mark(Qt::white, std::max(1.0, s / 8), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(mark);
    painter.setBrush(Qt::NoBrush);
    if (icon == PromptIcon::Success) {
        QPainterPath tick;
        tick.moveTo(s * 0.27, s * 0.52);
        tick.lineTo(s * 0.44, s * 0.69);
        tick.lineTo(s * 0.74, s * 0.35);
        painter.drawPath(tick);
    } else {
        painter.drawLine(QPointF(s / 2, s * 0.25), QPointF(s / 2, s * 0.58));
        painter.setBrush(Qt::white);
        painter.setPen(Qt::NoPen);
        const double dot = s / 7;
        // The dot's radius is half a seventh of the side plus 0.4, filled with no outline.
        painter.drawEllipse(QPointF(s / 2, s * 0.75), dot / 2 + 0.4, dot / 2 + 0.4);
    }
    return image;
}

}  // namespace vt::ui
