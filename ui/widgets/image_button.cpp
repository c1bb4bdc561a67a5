/*
 * A push button that paints everything itself in paintEvent, in a fixed order: the state
 * background, the state image, the badge dot, the text, the keyboard focus rectangle, and last the
 * underline bar or the outline. Setters only store into look_ or the image list and repaint.
 * currentState turns the forced, enabled, down and hover flags into the state index, which then
 * picks the colour, the image and the text colour. Hover comes from enter and leave events, and
 * keyboard focus from the focus reason.
 */
#include "ui/widgets/image_button.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "ui/widgets/plk_exception.h"
#include "ui/widgets/skin_images.h"
#include "ui/widgets/skin_metrics.h"
#include "ui/widgets/skin_paint.h"
#include "ui/widgets/skin_palette.h"

namespace vt::ui {

namespace {

// A lookup miss and an image that fails to load both throw, so a null image is never stored;
// `function` names the caller in the exception.
QImage iconOrThrow(int number, const char* function)
{
    const QString path = QStringLiteral("icons/%1.png").arg(number);
    if (!skinImageKnown(path))
        VT_THROW_PLK(kHrResourceNotFound, function);
    QImage image = loadSkinImage(path);
    if (image.isNull())
        VT_THROW_PLK(kHrResourceNotFound, function);
    return image;
}

}  // namespace

CImageButton::CImageButton(QWidget* parent, int commandId) : QPushButton(parent), commandId_(commandId) { init(); }

CImageButton::CImageButton(const QString& text, QWidget* parent, int commandId)
    : QPushButton(text, parent), commandId_(commandId)
{
    init();
}

void CImageButton::init()
{
    scale_ = skinScaleFor(parentWidget());
    const QColor transparent = skinColor(palette::kTransparent);
    // Every state colour and the outline start transparent, so a new button paints no background
    // or border until the owner sets colours.
    for (auto& color : look_.colors)
        color = transparent;
    look_.outline = transparent;
    look_.diameter = scale_.px(8);
    // max(1, …) keeps the underline and the badge at least one pixel even when the scale would
    // round them to 0.
    look_.underlineHeight = std::max(1, scale_.py(2));
    look_.badgeDiameter = std::max(1, scale_.px(5));
    look_.badgeInset = scale_.px(2);
    setAutoDefault(false);
    setFlat(true);
    setAttribute(Qt::WA_Hover, false);  // hover is tracked by enter/leave below
    setCursor(Qt::PointingHandCursor);
}

void CImageButton::AddIcon(int number)
{
    images_.push_back(iconOrThrow(number, "CImageButton::AddIcon"));
    update();
}

void CImageButton::replaceIcon(int number)
{
    // iconOrThrow runs before the list changes, so a failing number leaves the images as they
    // were.
    QImage image = iconOrThrow(number, "CImageButton::replaceIcon");
    // With no images yet the new one is appended, so image 0 exists afterwards either way.
    if (images_.isEmpty())
        images_.push_back(std::move(image));
    else
        images_[0] = std::move(image);
    update();
}

void CImageButton::addStateImage(const QImage& image)
{
    images_.push_back(image);
    update();
}

void CImageButton::replaceStateImage(const QImage& image)
{
    if (images_.isEmpty())
        images_.push_back(image);
    else
        images_[0] = image;
    update();
}

void CImageButton::clearStateImages()
{
    images_.clear();
    update();
}

void CImageButton::setUseStateImages(bool use)
{
    useImages_ = use;
    update();
}

void CImageButton::setStateImageSize(QSize size)
{
    look_.imageSize = size;
    update();
}

void CImageButton::setImagePosition(QPoint position)
{
    look_.imagePosition = position;
    update();
}

void CImageButton::setForcePressed(bool forced)
{
    forced_ = forced;
    update();
}

void CImageButton::setStateColors(const QColor& normal, const QColor& hover, const QColor& pressed,
                                  const QColor& disabled)
{
    look_.colors[kStateNormal] = normal;
    look_.colors[kStateHover] = hover;
    look_.colors[kStatePressed] = pressed;
    look_.colors[kStateDisabled] = disabled;
    update();
}

// The index is clamped to 0..3; for example, 7 reads the disabled colour and −1 the normal one.
QColor CImageButton::stateColor(int state) const { return look_.colors[std::clamp(state, 0, 3)]; }

void CImageButton::setOutlineColor(const QColor& color)
{
    look_.outline = color;
    update();
}

void CImageButton::setRounded(bool rounded, int diameter)
{
    look_.rounded = rounded;
    look_.diameter = diameter;
    update();
}

void CImageButton::setGradient(bool on, const QColor& left, const QColor& right)
{
    look_.gradient = on;
    look_.gradientLeft = left;
    look_.gradientRight = right;
    update();
}

void CImageButton::setTextColor(const QColor& color)
{
    look_.textColor = color;
    update();
}

void CImageButton::setTextAlignment(Qt::Alignment horizontal, bool singleLine)
{
    // Vertical bits are dropped because paintText picks the vertical placement from singleLine.
    look_.alignment = horizontal & Qt::AlignHorizontal_Mask;
    look_.singleLine = singleLine;
    update();
}

void CImageButton::setTextOffset(QPoint offset)
{
    look_.textOffset = offset;
    update();
}

void CImageButton::setHoverText(const QString& text)
{
    hoverText_ = text;
    update();
}

void CImageButton::setUnderline(bool on, int height, const QColor& color)
{
    look_.underline = on;
    look_.underlineHeight = height;
    look_.underlineColor = color;
    // This resets any underline gradient, so setUnderlineGradient must be called after
    // setUnderline to get a gradient bar.
    look_.underlineLeft = look_.underlineRight = QColor();
    update();
}

void CImageButton::setUnderlineGradient(const QColor& left, const QColor& right)
{
    look_.underlineLeft = left;
    look_.underlineRight = right;
    update();
}

void CImageButton::setBadge(bool shown)
{
    look_.badge = shown;
    update();
}

void CImageButton::setBadge(bool shown, int diameter, int inset, const QColor& color)
{
    look_.badge = shown;
    look_.badgeDiameter = diameter;
    look_.badgeInset = inset;
    look_.badgeColor = color;
    update();
}

void CImageButton::setHandCursor(bool hand)
{
    if (hand)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

int CImageButton::currentState() const { return buttonState(forced_, isEnabled(), isDown(), hovered_); }

QString CImageButton::shownText() const
{
    // The hover text replaces the label only while the pointer is over the button, and only if the
    // hover text is not empty.
    return hovered_ && !hoverText_.isEmpty() ? hoverText_ : text();
}

QColor CImageButton::textColorFor(int state) const
{
    if (look_.textColor.isValid())
        return look_.textColor;
    return palette().color(state == kStateDisabled ? QPalette::Disabled : QPalette::Active, QPalette::ButtonText);
}

void CImageButton::paintBackground(QPainter& painter, int state)
{
    const QColor color = look_.colors[state];
    // This early return also skips the gradient: a gradient shows only while the state's own
    // colour is not transparent.
    if (isTransparentColor(color))
        return;  // the parent's background shows through
    const QRectF box = rect();
    const double radius = look_.diameter / 2.0;
    if (look_.rounded) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(box, radius, radius);
        // A rounded button falls back to the flat state colour when disabled, while the square
        // branch below paints the gradient in every state.
        if (look_.gradient && state != kStateDisabled) {
            QLinearGradient fill(box.topLeft(), box.topRight());
            fill.setColorAt(0, look_.gradientLeft);
            fill.setColorAt(1, look_.gradientRight);
            painter.fillPath(path, fill);
        } else {
            painter.fillPath(path, color);
        }
        // Anti-aliasing is switched back off so that later square drawing stays on whole pixels.
        painter.setRenderHint(QPainter::Antialiasing, false);
        return;
    }
    if (look_.gradient) {
        QLinearGradient fill(box.topLeft(), box.topRight());
        fill.setColorAt(0, look_.gradientLeft);
        fill.setColorAt(1, look_.gradientRight);
        painter.fillRect(box, fill);
    } else {
        QRect area = rect();
        // The bottom strip is left for the underline bar painted last. For example, with height 30
        // and underline 2, bottom 29 becomes 27, so rows 28–29 are left for the bar.
        if (look_.underline)
            area.setBottom(area.bottom() - look_.underlineHeight);
        painter.fillRect(area, color);
    }
}

void CImageButton::paintText(QPainter& painter, int state)
{
    const QString label = shownText();
    if (label.isEmpty())
        return;
    QRect area = rect().translated(look_.textOffset);
    // A pressed button shifts its text 2 pixels right and down on top of the offset; for example,
    // an offset of (4, 0) becomes (6, 2).
    if (isDown())
        area.translate(2, 2);
    int flags = static_cast<int>(look_.alignment);
    flags |= look_.singleLine ? (Qt::TextSingleLine | Qt::AlignVCenter) : (Qt::TextWordWrap | Qt::AlignTop);
    painter.setFont(font());
    painter.setPen(textColorFor(state));
    painter.drawText(area, flags, label);
}

void CImageButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int state = currentState();
    paintBackground(painter, state);

    // With state images off the index is −1 and no image is drawn; otherwise stateImageIndex picks
    // one from the state and the image count, and a negative result draws none.
    const int index = useImages_ ? stateImageIndex(state, stateImageCount()) : -1;
    if (index >= 0) {
        // An empty image size stretches the image over the whole button, starting at
        // imagePosition.
        const QSize size = look_.imageSize.isEmpty() ? this->size() : look_.imageSize;
        drawImageScaled(painter, QRectF(look_.imagePosition, size), images_[index]);
    }
    if (look_.badge) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(look_.badgeColor);
        const int d = look_.badgeDiameter;
        // The dot sits in the top-right corner. With width 40, inset 2 and diameter 5 it covers x
        // 33–38 and y 2–7.
        painter.drawEllipse(QRectF(width() - look_.badgeInset - d, look_.badgeInset, d, d));
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
    paintText(painter, state);

    // The dotted rectangle is drawn after the text, 2 pixels inside the edge and in the text
    // colour, and only for keyboard focus.
    if (focusPolicy() != Qt::NoFocus && hasFocus() && keyboardFocus_) {
        QPen pen(textColorFor(state), 1, Qt::DotLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(2, 2, -3, -3));
    }

    // The underline and the outline exclude each other: with an underline on, no outline is drawn.
    if (look_.underline) {
        const QRect bar(0, height() - look_.underlineHeight, width(), look_.underlineHeight);
        // Both gradient ends must be valid for a gradient; otherwise the solid colour is used, and
        // a transparent one draws nothing.
        if (look_.underlineLeft.isValid() && look_.underlineRight.isValid()) {
            QLinearGradient fill(bar.topLeft(), bar.topRight());
            fill.setColorAt(0, look_.underlineLeft);
            fill.setColorAt(1, look_.underlineRight);
            painter.fillRect(bar, fill);
        } else if (!isTransparentColor(look_.underlineColor)) {
            painter.fillRect(bar, look_.underlineColor);
        }
    } else if (!isTransparentColor(look_.outline)) {
        painter.setPen(QPen(look_.outline, 1));
        painter.setBrush(Qt::NoBrush);
        if (look_.rounded) {
            painter.setRenderHint(QPainter::Antialiasing);
            const double radius = look_.diameter / 2.0;
            // Half-pixel insets put the 1-pixel line on pixel centres, so the anti-aliased border
            // is not smeared across two pixels.
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        } else {
            painter.drawRect(rect().adjusted(0, 0, -1, -1));
        }
    }
}

void CImageButton::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QPushButton::enterEvent(event);
}

void CImageButton::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QPushButton::leaveEvent(event);
}

void CImageButton::keyPressEvent(QKeyEvent* event)
{
    // Space is swallowed on both press and release, so the base button never goes down or clicks
    // because of it.
    if (event->key() == Qt::Key_Space) {
        event->accept();  // swallowed: the space key does not press the button
        return;
    }
    // Return and Enter press the focused button, as in any dialog: without
    // them a keyboard user could reach the button but never press it (the
    // skin's buttons are no dialog defaults).
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier &&
        isEnabled() && hasFocus()) {
        event->accept();
        // click() runs the normal press and release, so clicked reaches the owner as it does for a
        // mouse click.
        click();
        return;
    }
    // Any other key, and Return or Enter with a modifier, gets the base button's handling.
    QPushButton::keyPressEvent(event);
}

void CImageButton::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        event->accept();
        return;
    }
    QPushButton::keyReleaseEvent(event);
}

void CImageButton::focusInEvent(QFocusEvent* event)
{
    // Focus cues follow the keyboard: a click, the window's activation or
    // the program giving focus draw no focus rectangle.
    const Qt::FocusReason reason = event->reason();
    // The flag holds until the next focus-in and is read by paintEvent.
    keyboardFocus_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                     reason == Qt::ShortcutFocusReason;
    QPushButton::focusInEvent(event);
}

}  // namespace vt::ui
