/*
 * Builds the frameless, skinned dialog. The constructor fixes the scale and window flags, then
 * creates and places one image button per caption bit; every resize places them again and reshapes
 * the window mask. The background, including subclass extras and the outline, is painted into an
 * off-screen surface. It is repainted only when that surface reports a change or
 * invalidateBackground() marks it dirty, while the caption icon is drawn on top at each paint.
 * Caption clicks go through onCommand, which emits commandTriggered before acting. Body drags use
 * the system move when one is available and otherwise move the window by hand.
 */
#include "ui/widgets/skin_dialog.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "core/string_table.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/skin_images.h"
#include "ui/widgets/skin_metrics.h"
#include "ui/widgets/skin_paint.h"
#include "ui/widgets/skin_palette.h"

namespace vt::ui {

namespace {

// Follows the order of the caption table in skin_metrics, and each bit here has a row there, so
// captionButtonSpec always finds them. Bit 16, the caption icon, is painted rather than made a
// button.
constexpr uint32_t kCaptionBits[] = {kCaptionClose, kCaptionMinimize, kCaptionAbout, kCaptionCloseLight,
                                     kCaptionCloseSmall};

// Numbered texts naming the caption buttons for screen readers.
constexpr uint32_t kTextClose = 9001;
constexpr uint32_t kTextMinimize = 9002;
constexpr uint32_t kTextAbout = 9003;

QString accessibleCaptionName(int command)
{
    // Any command other than minimise or about, including cancel from every close variant, is
    // named as close. A missing string gives an empty name.
    const uint32_t number = command == kCommandMinimize ? kTextMinimize
                            : command == kCommandAbout  ? kTextAbout
                                                        : kTextClose;
    const auto text = numberedText(number);
    return text ? QString::fromStdString(*text) : QString();
}

}  // namespace

CSkinDialog::CSkinDialog(int dialogId, int style, uint32_t captionButtons, QWidget* parent)
    : QDialog(parent), dialogId_(dialogId), style_(style), captionButtons_(captionButtons),
      scale_(skinScaleFor(parent)), draggable_(draggableByDefault(style))
{
    setObjectName(QStringLiteral("dialog-%1").arg(dialogId));
    Qt::WindowFlags flags = windowFlags() | Qt::FramelessWindowHint;
    flags &= ~Qt::WindowContextHelpButtonHint;
    if (captionButtons & kCaptionMinimize)
        flags |= Qt::WindowMinimizeButtonHint | Qt::WindowSystemMenuHint;  // the taskbar can minimise it
    setWindowFlags(flags);
    // Only the login style loads the wave banner, chosen by the density class of the dialog's
    // scale; other styles leave it null.
    if (style == kStyleLogin)
        waveBanner_ = skinLooseImage(QString::fromStdString(waveBannerFileName(scale_.density())));
    // Needs scale_ and captionButtons_ to be set first. The first placement uses the dialog's
    // current width, and resizeEvent places the buttons again at the real size.
    createCaptionButtons();
}

QRect CSkinDialog::dialogRect(int x, int y, int width, int height) const
{
    const double sx = scale_.x / scale_.dpr;
    const double sy = scale_.y / scale_.dpr;
    const int left = dialogUnitsToPixelsX(x, sx);
    const int top = dialogUnitsToPixelsY(y, sy);
    // Both edges are converted and then subtracted, so rectangles that meet in dialog units also
    // meet in pixels. For example, x 10 and width 20 at factor 1 give left 15 and width 45 - 15 =
    // 30.
    return QRect(left, top, dialogUnitsToPixelsX(x + width, sx) - left, dialogUnitsToPixelsY(y + height, sy) - top);
}

QSize CSkinDialog::dialogSize(int width, int height) const { return dialogRect(0, 0, width, height).size(); }

void CSkinDialog::createCaptionButtons()
{
    const int density = scale_.density();
    for (uint32_t bit : kCaptionBits) {
        if (!(captionButtons_ & bit))
            continue;
        const auto spec = captionButtonSpec(bit, density);
        auto* button = new CImageButton(this, spec->command);
        button->setObjectName(QStringLiteral("caption-%1").arg(bit));
        button->setFocusPolicy(Qt::NoFocus);
        button->setAccessibleName(accessibleCaptionName(spec->command));
        for (int icon : spec->icons)
            button->AddIcon(icon);
        connect(button, &QPushButton::clicked, this, [this, command = spec->command] { onCommand(command); });
        captionButtonsByBit_.insert(bit, button);
    }
    placeCaptionButtons();
}

void CSkinDialog::placeCaptionButtons()
{
    // The layout rules work in device pixels, so the logical width is multiplied by the device
    // pixel ratio and each result is divided back. For example, width 400 at ratio 2 is laid out
    // in 800.
    const int deviceWidth = static_cast<int>(std::lround(width() * scale_.dpr));
    for (const auto& place : layoutCaptionButtons(captionButtons_, style_, deviceWidth, scale_.metrics())) {
        CImageButton* button = captionButton(place.spec.bit);
        if (!button)
            continue;
        const auto toLogical = [this](int pixels) { return static_cast<int>(std::lround(pixels / scale_.dpr)); };
        button->setGeometry(toLogical(place.x), toLogical(place.y), toLogical(place.side), toLogical(place.side));
    }
}

void CSkinDialog::setCaptionIcon(const QImage& icon)
{
    captionIcon_ = icon;
    update();
}

void CSkinDialog::onCommand(int command)
{
    // Emitted first, so listeners see cancel before reject() closes the dialog; about has no
    // built-in action beyond the signal.
    emit commandTriggered(command);
    if (command == kCommandCancel)
        reject();
    else if (command == kCommandMinimize)
        showMinimized();
}

void CSkinDialog::paintBackgroundExtras(QPainter&, QSize) {}

void CSkinDialog::invalidateBackground()
{
    backgroundDirty_ = true;
    update();
}

void CSkinDialog::paintBackground(QPainter& painter, QSize size)
{
    const QRect all(QPoint(0, 0), size);
    switch (style_) {
    case kStyleMain:
        painter.fillRect(all, skinColor(palette::kLightBackground));
        painter.fillRect(QRect(0, 0, px(171), size.height()), skinColor(palette::kBrandBlue));
        break;
    case kStyleLogin:
        painter.fillRect(all, skinColor(palette::kLightBackground));
        drawImageScaled(painter, QRectF(0, 0, size.width(), py(101)), waveBanner_);
        break;
    default:
        painter.fillRect(all, skinColor(palette::kWhite));
        break;
    }
    // Extras are drawn after the style fill and before the outline, so the outline stays on top of
    // them.
    paintBackgroundExtras(painter, size);
    const QRegion outline = roundRectRegion(size, std::max(1, px(6)), std::max(1, py(6)));
    fillRegion(painter, regionFrame(outline), skinColor(palette::kOutline));
}

void CSkinDialog::paintEvent(QPaintEvent*)
{
    // The background is painted once per size into the off-screen surface
    // and only copied on later paints.
    if (background_.ensure(size(), devicePixelRatioF()) || backgroundDirty_) {
        // The dirty flag is cleared even when the surface is invalid, so nothing is repainted
        // until the next surface change or invalidation.
        if (background_.isValid()) {
            background_.pixmap().fill(Qt::transparent);
            QPainter surface(&background_.pixmap());
            paintBackground(surface, size());
        }
        backgroundDirty_ = false;
    }
    QPainter painter(this);
    if (background_.isValid())
        painter.drawPixmap(0, 0, background_.pixmap());
    // The icon is not cached with the background, which is why setCaptionIcon only needs update().
    // Its rectangle is in device pixels and is scaled by 1/dpr.
    if ((captionButtons_ & kCaptionIcon) && !captionIcon_.isNull()) {
        if (const auto place = captionIconRect(style_, scale_.metrics())) {
            const double k = 1.0 / scale_.dpr;
            drawImageScaled(painter, QRectF(place->x * k, place->y * k, place->width * k, place->height * k),
                            captionIcon_);
        }
    }
}

void CSkinDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    placeCaptionButtons();
    // Only top-level windows are clipped; the mask uses the same radii as the painted outline, so
    // the clip and the frame stay in step.
    if (isWindow())
        setMask(roundRectRegion(size(), std::max(1, px(6)), std::max(1, py(6))));
}

void CSkinDialog::mousePressEvent(QMouseEvent* event)
{
    // A press on the body (not on a control) moves the window.
    if (draggable_ && isWindow() && event->button() == Qt::LeftButton) {
        // The platform's own move is tried first; the manual drag through dragOffset_ starts only
        // when it is refused.
        if (windowHandle() && windowHandle()->startSystemMove()) {
            event->accept();
            return;
        }
        dragging_ = true;
        // Holds the cursor's offset from the frame's top-left, so mouseMoveEvent keeps that same
        // point of the frame under the cursor.
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
        event->accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

void CSkinDialog::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - dragOffset_);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void CSkinDialog::mouseReleaseEvent(QMouseEvent* event)
{
    if (dragging_ && event->button() == Qt::LeftButton) {
        dragging_ = false;
        event->accept();
        return;
    }
    QDialog::mouseReleaseEvent(event);
}

}  // namespace vt::ui
