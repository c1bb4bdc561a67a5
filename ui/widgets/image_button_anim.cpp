/*
 * Paints an image button whose image spins. A QTimer started by startAnimation fires advance,
 * which steps angle_ and asks for a repaint. paintEvent then draws the rounded background, the
 * optional text and, last, the image rotated by angle_ about its own centre. Each setter only
 * stores its value and schedules a repaint, so they may be called in any order, before or after
 * the animation starts.
 */
#include "ui/widgets/image_button_anim.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "ui/widgets/skin_paint.h"

namespace vt::ui {

CImageButtonAnim::CImageButtonAnim(QWidget* parent, int commandId) : CImageButton(parent, commandId)
{
    connect(&timer_, &QTimer::timeout, this, &CImageButtonAnim::advance);
}

void CImageButtonAnim::setAnimImage(const QImage& image, QSize size)
{
    image_ = image;
    imageSize_ = size;
    update();
}

void CImageButtonAnim::setImageCentered(bool centered)
{
    centered_ = centered;
    update();
}

void CImageButtonAnim::setShowText(bool show)
{
    showText_ = show;
    update();
}

void CImageButtonAnim::startAnimation(int periodMs) { timer_.start(periodMs); }

void CImageButtonAnim::stopAnimation() { timer_.stop(); }

void CImageButtonAnim::advance()
{
    // Wraps at a full turn: from 345 the next tick gives 360 % 360 = 0, so angle_ stays within
    // 0..345 in steps of 15.
    angle_ = (angle_ + 15) % 360;
    update();
}

void CImageButtonAnim::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const int state = currentState();
    const QRectF box = rect();
    const double radius = look_.diameter / 2.0;
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    // A disabled button skips the gradient and falls back to the normal-state colour, and that
    // colour is not painted at all when it is transparent.
    if (look_.gradient && state != kStateDisabled) {
        QLinearGradient fill(box.topLeft(), box.topRight());
        fill.setColorAt(0, look_.gradientLeft);
        fill.setColorAt(1, look_.gradientRight);
        painter.fillPath(path, fill);
    } else if (!isTransparentColor(look_.colors[kStateNormal])) {
        painter.fillPath(path, look_.colors[kStateNormal]);
    }
    if (showText_ && !shownText().isEmpty()) {
        painter.setFont(font());
        painter.setPen(textColorFor(state));
        painter.drawText(rect().translated(look_.textOffset), Qt::TextSingleLine | Qt::AlignVCenter |
                                                                  static_cast<int>(look_.alignment),
                         shownText());
    }
    // The image is drawn after the text because the translate and rotate below change the painter
    // for everything drawn after them.
    if (!image_.isNull()) {
        // Without an explicit size, the image's device pixels are divided by the ratio: a 48x48
        // image at ratio 2 is drawn at 24x24 logical pixels.
        const QSizeF size = imageSize_.isEmpty() ? QSizeF(image_.size()) / skinScale().dpr : QSizeF(imageSize_);
        const QPointF topLeft = centered_ ? QPointF((width() - size.width()) / 2, (height() - size.height()) / 2)
                                          : QPointF(look_.imagePosition);
        const QPointF centre = topLeft + QPointF(size.width() / 2, size.height() / 2);
        // The origin is moved to the image centre before rotating, so the image turns in place; it
        // is then drawn half its size back on each axis around that origin.
        painter.translate(centre);
        painter.rotate(angle_);
        painter.drawImage(QRectF(QPointF(-size.width() / 2, -size.height() / 2), size), image_);
    }
}

}  // namespace vt::ui
