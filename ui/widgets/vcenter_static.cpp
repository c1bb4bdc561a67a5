/*
 * Paints word-wrapped text centred vertically. The setters store text, colour or horizontal
 * alignment and schedule a repaint, and paintEvent draws into textRect with the same flags it
 * measured with.
 */
#include "ui/widgets/vcenter_static.h"

#include <QPainter>

#include "ui/widgets/skin_accessible.h"
#include "ui/widgets/skin_palette.h"
#include "ui/widgets/skin_scale.h"

namespace vt::ui {

CVCenterStatic::CVCenterStatic(QWidget* parent) : QWidget(parent), color_(skinColor(palette::kText))
{
    installSkinAccessibility();
}

void CVCenterStatic::setText(const QString& text)
{
    text_ = text;
    update();
    notifyAccessibleNameChanged(this);
}

void CVCenterStatic::setTextColor(const QColor& color)
{
    color_ = color;
    update();
}

void CVCenterStatic::setAlignment(Qt::Alignment horizontal)
{
    // Vertical flags are dropped, because textRect does the vertical centring.
    alignment_ = horizontal & Qt::AlignHorizontal_Mask;
    update();
}

QRect CVCenterStatic::textRect() const
{
    const int flags = static_cast<int>(alignment_) | Qt::TextWordWrap;
    const QRect measured = fontMetrics().boundingRect(QRect(0, 0, std::max(1, width()), 1 << 20), flags, text_);
    // Example: a 30-pixel-high widget with 50 pixels of text gets top 0 and height 30, keeping the
    // first lines in view.
    const int top = std::max(0, (height() - measured.height()) / 2);
    return QRect(0, top, width(), std::min(measured.height(), height() - top));
}

void CVCenterStatic::paintEvent(QPaintEvent*)
{
    if (text_.isEmpty())
        return;
    QPainter painter(this);
    painter.setPen(color_);
    painter.setFont(font());
    painter.drawText(textRect(), static_cast<int>(alignment_) | Qt::TextWordWrap, text_);
}

}  // namespace vt::ui
