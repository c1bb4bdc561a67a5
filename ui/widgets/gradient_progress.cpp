/*
 * Paints a rounded progress bar into an off-screen surface, then copies that surface to the widget
 * in one step. The setters store a value and schedule a repaint, and setPos also tells
 * accessibility clients the new position. Each paint asks progressFillWidth for the done width; no
 * value means nothing is drawn, not even the track.
 */
#include "ui/widgets/gradient_progress.h"

#include <QAccessible>
#include <QLinearGradient>
#include <QPainter>

#include "ui/widgets/skin_accessible.h"
#include "ui/widgets/skin_metrics.h"
#include "ui/widgets/skin_palette.h"
#include "ui/widgets/skin_scale.h"

namespace vt::ui {

CGradientProgressCtrl::CGradientProgressCtrl(QWidget* parent)
    : QWidget(parent), track_(skinColor(palette::kDisabledPrimary)), from_(skinColor(palette::kLinkBlue)),
      to_(skinColor(palette::kBrandBlue))
{
    installSkinAccessibility();
}

void CGradientProgressCtrl::setRange(int lower, int upper)
{
    lower_ = lower;
    upper_ = upper;
    update();
}

void CGradientProgressCtrl::setPos(int position)
{
    position_ = position;
    update();
    QAccessibleValueChangeEvent event(this, position);
    QAccessible::updateAccessibility(&event);
}

void CGradientProgressCtrl::setRadius(int radius)
{
    radius_ = radius;
    update();
}

void CGradientProgressCtrl::setTrackColor(const QColor& color)
{
    track_ = color;
    update();
}

void CGradientProgressCtrl::setGradientColors(const QColor& from, const QColor& to)
{
    from_ = from;
    to_ = to;
    update();
}

void CGradientProgressCtrl::paintEvent(QPaintEvent*)
{
    const auto fill = progressFillWidth(lower_, upper_, position_, width());
    if (!fill)
        return;
    surface_.ensure(size(), devicePixelRatioF());
    // If the surface could not be made for this size and pixel ratio, the paint is skipped rather
    // than drawn straight onto the widget.
    if (!surface_.isValid())
        return;
    // Cleared to transparent first so the corners outside the rounded track keep no pixels from an
    // earlier frame.
    surface_.pixmap().fill(Qt::transparent);
    {
        QPainter painter(&surface_.pixmap());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(track_);
        painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
        // A done width of 0 leaves just the track; the gradient spans only the done width, so its
        // end colour always sits at the fill's right edge.
        if (*fill > 0) {
            QLinearGradient gradient(0, 0, *fill, 0);
            gradient.setColorAt(0, from_);
            gradient.setColorAt(1, to_);
            painter.setBrush(gradient);
            painter.drawRoundedRect(QRectF(0, 0, *fill, height()), radius_, radius_);
        }
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, surface_.pixmap());
}

}  // namespace vt::ui
