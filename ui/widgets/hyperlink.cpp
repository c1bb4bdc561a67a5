/*
 * Draws one line of link text and turns clicks and keys into activation. The font is rebuilt by
 * linkFont on every paint and size query, and hover and focus changes only flip state and repaint.
 * activate marks the link visited and emits activated. Then, unless opening is off or the address
 * is empty, it hands the address to the platform opener and logs a warning when the opener reports
 * an error code.
 */
#include "ui/widgets/hyperlink.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "core/client_log.h"
#include "core/text.h"
#include "platform/address_opener.h"
#include "ui/widgets/skin_accessible.h"
#include "ui/widgets/skin_palette.h"
#include "ui/widgets/skin_scale.h"

namespace vt::ui {

CHyperlink::CHyperlink(QWidget* parent) : QWidget(parent)
{
    installSkinAccessibility();
    // By default the visited and normal colours are the same, so a visited link looks unchanged
    // until setLinkColors sets them apart.
    normal_ = skinColor(palette::kLinkBlue);
    hover_ = skinColor(palette::kBrandBlue);
    visited_color_ = skinColor(palette::kLinkBlue);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void CHyperlink::setText(const QString& text)
{
    text_ = text;
    updateGeometry();
    update();
    notifyAccessibleNameChanged(this);
}

void CHyperlink::setAddress(const QString& address) { address_ = address; }

void CHyperlink::setAlignment(Qt::Alignment horizontal)
{
    // Vertical bits are dropped because paintEvent always adds its own vertical centring.
    alignment_ = horizontal & Qt::AlignHorizontal_Mask;
    update();
}

void CHyperlink::setLinkColors(const QColor& normal, const QColor& hover, const QColor& visited)
{
    normal_ = normal;
    hover_ = hover;
    visited_color_ = visited;
    update();
}

QFont CHyperlink::linkFont(bool underlined) const
{
    // Built from the dialog's font: same face and size, bold when the
    // dialog's own font is heavier than normal.
    QFont font = parentWidget() ? parentWidget()->font() : this->font();
    if (font.weight() > QFont::Normal)
        font.setWeight(QFont::Bold);
    font.setUnderline(underlined);
    return font;
}

QSize CHyperlink::sizeHint() const
{
    const QFontMetrics metrics(linkFont(false));
    return {metrics.horizontalAdvance(text_), metrics.height()};
}

void CHyperlink::sizeToContent(bool centreVertically, bool centreHorizontally)
{
    const SkinScale scale = skinScaleFor(this);
    const QFontMetrics metrics(linkFont(false));
    const QRect old = geometry();
    // The width is the text's advance and the height adds py(6) above and below. For example, with
    // a font 16 high and py(6) giving 6, the height is 28, and centring in an old rectangle at top
    // 10 with height 40 gives a top of 10 + (40 − 28) / 2 = 16.
    QRect fitted(old.topLeft(), QSize(metrics.horizontalAdvance(text_), metrics.height() + 2 * scale.py(6)));
    if (centreVertically)
        fitted.moveTop(old.top() + (old.height() - fitted.height()) / 2);
    if (centreHorizontally)
        fitted.moveLeft(old.left() + (old.width() - fitted.width()) / 2);
    setGeometry(fitted);
}

void CHyperlink::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Underlined while hovered or focused; the focus handlers below repaint so this takes effect.
    painter.setFont(linkFont(hovered_ || hasFocus()));
    // The hover colour wins over the visited colour, and the visited colour wins over the normal
    // one.
    painter.setPen(hovered_ ? hover_ : (visited_ ? visited_color_ : normal_));
    painter.drawText(rect(), static_cast<int>(alignment_ | Qt::AlignVCenter) | Qt::TextSingleLine, text_);
}

void CHyperlink::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void CHyperlink::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

void CHyperlink::activate()
{
    visited_ = true;
    update();
    // The signal goes out before any opening, so it fires even when opening is off or the address
    // is empty.
    emit activated(address_);
    if (!opensAddress_ || address_.isEmpty())
        return;
    // The browser through the one door that opens web pages only.
    if (const uint32_t error = platform::addressOpener().open(address_.toStdString()); error != 0)
        ClientLog::write(format("The link was not opened (%s), error code: %u",
                                platform::isWebAddress(address_.toStdString()) ? "no browser" : "not a web address",
                                error),
                         LogLevel::Warn);
}

void CHyperlink::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a left-button release inside the label activates it, so pressing and then dragging off
    // cancels.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        activate();
}

void CHyperlink::keyPressEvent(QKeyEvent* event)
{
    // Space activates the link as well as Return and Enter.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        activate();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CHyperlink::focusInEvent(QFocusEvent* event)
{
    update();
    QWidget::focusInEvent(event);
}

void CHyperlink::focusOutEvent(QFocusEvent* event)
{
    update();
    QWidget::focusOutEvent(event);
}

}  // namespace vt::ui
