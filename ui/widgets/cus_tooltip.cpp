/*
 * Builds a frameless tooltip window at a tip point. The text is wrapped to a width limit measured
 * with the skin's hint font and shown in a plain-text label. The window is shaped as a rounded
 * body plus a triangular pointer, placed by hintLayout; that region is both the window mask and
 * what paintEvent fills.
 */
#include "ui/widgets/cus_tooltip.h"

#include <QPainter>
#include <QPolygon>
#include <cmath>

#include "core/string_table.h"
#include "ui/widgets/hint_wrap.h"
#include "ui/widgets/skin_paint.h"
#include "ui/widgets/skin_palette.h"

namespace vt::ui {

CCusToolTip::CCusToolTip(const QString& text, QPoint tipPoint, QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint), scale_(skinScaleFor(owner))
{
    // The tooltip shows without taking focus from the owner window.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QStringLiteral("dialog-%1").arg(kDialogId));

    const std::string face = skinFontFace(uiLanguage(), 0);
    const QFont font = skinFont(this, hintFontHeight(face), scale_);
    const QFontMetrics metrics(font);

    // The 222-pixel limit is in device pixels and does not grow with the scale.
    const int limit = static_cast<int>(std::lround(kHintWrapWidth / scale_.dpr));
    const std::u16string source(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
    const std::u16string wrapped = wrapHintText(source, limit, [&metrics](std::u16string_view piece) {
        return metrics.horizontalAdvance(
            QString::fromUtf16(piece.data(), static_cast<qsizetype>(piece.size())));
    });
    wrapped_ = QString::fromUtf16(wrapped.data(), static_cast<qsizetype>(wrapped.size()));

    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("label-%1").arg(kLabelId));
    label_->setTextFormat(Qt::PlainText);
    label_->setFont(font);
    QPalette colors = label_->palette();
    colors.setColor(QPalette::WindowText, skinColor(palette::kText));
    label_->setPalette(colors);
    label_->setText(wrapped_);

    const QSize measured = metrics.size(0, wrapped_);
    // Widget geometry is in logical pixels, so the scale passed to hintLayout has the device pixel
    // ratio taken out.
    const Scale logical{scale_.x / scale_.dpr, scale_.y / scale_.dpr};
    layout_ = vt::ui::hintLayout(measured.width(), measured.height(), logical, tipPoint.x(), tipPoint.y());
    label_->setGeometry(layout_.labelX, layout_.labelY, measured.width(), measured.height());

    region_ = roundRectRegion(QSize(layout_.width, layout_.bodyBottom), layout_.corner, layout_.corner);
    const QPolygon pointer({QPoint(layout_.baseLeft, layout_.baseY), QPoint(layout_.baseRight, layout_.baseY),
                            QPoint(layout_.apexX, layout_.apexY)});
    region_ += QRegion(pointer);
    // The clip keeps any part of the pointer that falls outside the window size out of the mask.
    region_ &= QRegion(0, 0, layout_.width, layout_.height);

    resize(layout_.width, layout_.height);
    setMask(region_);
    move(layout_.left, layout_.top);
}

void CCusToolTip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    fillRegion(painter, region_, skinColor(palette::kWhite));
    // The outline is filled after the body so that it lies on top of the white fill.
    fillRegion(painter, regionFrame(region_), skinColor(palette::kOutline));
}

}  // namespace vt::ui
