/*
 * Draws the tick box itself on a checkable button: the white square and its outline on every
 * paint, then the tick only while checked, its three points taken from tickMarkPoints for the
 * box's full width and height.
 */
#include "ui/widgets/custom_checkbox.h"

#include <QPainter>

#include "ui/widgets/skin_metrics.h"
#include "ui/widgets/skin_palette.h"
#include "ui/widgets/skin_scale.h"

namespace vt::ui {

CCustomCheckbox::CCustomCheckbox(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
}

QSize CCustomCheckbox::sizeHint() const
{
    const SkinScale scale = skinScaleFor(this);
    return {scale.px(15), scale.py(15)};
}

void CCustomCheckbox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), skinColor(palette::kWhite));
    painter.setPen(QPen(skinColor(palette::kOutline), 1));
    // The rectangle is shrunk by one pixel on the right and bottom so the 1-pixel outline lands
    // inside the widget instead of being clipped there.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    if (!isChecked())
        return;
    const auto points = tickMarkPoints(0, 0, width(), height());
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(skinColor(palette::kBrandBlue), 2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    const QPointF line[3] = {{points[0].x, points[0].y}, {points[1].x, points[1].y}, {points[2].x, points[2].y}};
    painter.drawPolyline(line, 3);
}

}  // namespace vt::ui
