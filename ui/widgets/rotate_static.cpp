/*
 * A spinner picture. A QTimer started by start() calls advance, which steps angle_ by 15 degrees
 * modulo 360 and repaints; paintEvent fills the background and draws the image rotated about the
 * widget's centre.
 */
#include "ui/widgets/rotate_static.h"

#include <QPainter>

#include "ui/widgets/skin_accessible.h"
#include "ui/widgets/skin_images.h"
#include "ui/widgets/skin_palette.h"
#include "ui/widgets/skin_scale.h"

namespace vt::ui {

CRotateStatic::CRotateStatic(QWidget* parent) : QWidget(parent), background_(skinColor(palette::kWhite))
{
    installSkinAccessibility();
    connect(&timer_, &QTimer::timeout, this, &CRotateStatic::advance);
}

bool CRotateStatic::setImageFile(const QString& fileName)
{
    setImage(skinLooseImage(fileName));
    // The result reflects the loaded image, so an unknown name also clears any image shown before.
    return !image_.isNull();
}

void CRotateStatic::setImage(const QImage& image)
{
    image_ = image;
    update();
}

void CRotateStatic::setBackgroundColor(const QColor& color)
{
    background_ = color;
    update();
}

void CRotateStatic::start(int periodMs) { timer_.start(periodMs); }

void CRotateStatic::stop() { timer_.stop(); }

void CRotateStatic::advance()
{
    angle_ = (angle_ + 15) % 360;
    update();
}

void CRotateStatic::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), background_);
    if (image_.isNull())
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A 32x32 image at ratio 2 covers 16x16 logical pixels.
    const QSizeF size = QSizeF(image_.size()) / skinScaleFor(this).dpr;
    const QPointF centre(width() / 2.0, height() / 2.0);
    painter.translate(centre);
    painter.rotate(angle_);
    // Turning about the centre means moving there, rotating and moving back, so the drawing below
    // can use plain widget coordinates.
    painter.translate(-centre);
    painter.drawImage(QRectF(QPointF(0, (height() - size.height()) / 2.0), size), image_);
}

}  // namespace vt::ui
