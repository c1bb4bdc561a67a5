/*
 * Builds the top prompt strip and the host that owns it. The constructor takes the icon, text
 * colour and auto-close timer from promptKindLook. layoutOverOwner then breaks the text with
 * laidOutText, sizes the strip to it and centres it near the owner's top. TopPromptHost holds a
 * QPointer to the one strip it shows, closes the old strip before a new one and starts the timer
 * after show. A closed strip deletes itself, which clears the pointer.
 */
#include "ui/prompts/top_prompt.h"

#include <QFontMetrics>
#include <QLabel>
#include <QTimer>
#include <algorithm>

#include "core/string_table.h"
#include "ui/prompts/prompt_icons.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/vcenter_static.h"

namespace vt::ui {

namespace {

// Unscaled pixel constants of the strip.
constexpr int kMarginX = 12;
constexpr int kIconSide = 16;
constexpr int kGap = 8;
constexpr int kMinHeight = 36;
constexpr int kPaddingY = 8;
constexpr int kTopOffset = 10;

// `room`: the widest text the strip's area holds on one line.
QString laidOutText(const QString& text, const QFontMetrics& metrics, int ownerWidth, int room)
{
    const int wide = metrics.horizontalAdvance(text);
    // One line is kept while the text is at most two thirds of the owner's width and fits the
    // room; e.g. 300 pixels in a 400-wide owner exceeds 266 and is broken.
    if (wide * 3 <= ownerWidth * 2 && wide <= room)
        return text;
    // QString stores UTF-16, so its units map one to one onto the rule's string, and the returned
    // index is valid for left() and mid().
    const std::u16string units(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
    const auto split = topPromptBreak(units);
    if (!split)
        return text;
    const auto at = static_cast<qsizetype>(*split);
    // The newline is inserted, not substituted, so the blank or comma stays at the end of the
    // first line.
    return text.left(at) + QLatin1Char('\n') + text.mid(at);
}

}  // namespace

CDlgTopPrompt::CDlgTopPrompt(QWidget* owner, const QString& text, int kind, int ownerKind)
    : CSkinDialog(kDialogId, kStylePrompt, kCaptionCloseSmall | kCaptionIcon, owner), text_(text), kind_(kind),
      ownerKind_(ownerKind)
{
    // A strip inside its owner rather than a window of its own.
    setWindowFlags(Qt::Widget);
    // Deleting on close is what empties the host's QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("top-prompt"));

    const PromptKindLook look = promptKindLook(kind);
    setFont(skinFont(this, uiLanguage() == kLangChinese ? 17 : 14, skinScale()));

    picture_ = new QLabel(this);
    picture_->setObjectName(QStringLiteral("control-%1").arg(kPictureId));
    if (look.icon) {
        // Only kinds with an icon get here, so after error and success the remaining kind is
        // warning.
        const PromptIcon icon = kind == kPromptError     ? PromptIcon::Error
                                : kind == kPromptSuccess ? PromptIcon::Success
                                                         : PromptIcon::Warning;
        picture_->setPixmap(QPixmap::fromImage(promptIcon(icon, px(kIconSide), skinScale())));
    } else {
        // A hidden picture makes hasIcon() false, and the layout then gives the icon's space to
        // the text.
        picture_->hide();
    }

    label_ = new CVCenterStatic(this);
    label_->setObjectName(QStringLiteral("control-%1").arg(kTextId));
    label_->setFont(font());
    label_->setTextColor(skinColor(look.textColor));
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Screen readers get the text as written, not its line break.
    label_->setAccessibleName(text);

    if (look.closesByItself) {
        autoClose_ = new QTimer(this);
        autoClose_->setObjectName(QStringLiteral("timer-%1").arg(kTopPromptTimer));
        autoClose_->setSingleShot(true);
        autoClose_->setInterval(kTopPromptAutoCloseMs);
        // Closing deletes the strip, and the timer, as its child, goes with it.
        connect(autoClose_, &QTimer::timeout, this, &QWidget::close);
    }
    layoutOverOwner();
}

QString CDlgTopPrompt::shownText() const { return label_->text(); }

QColor CDlgTopPrompt::textColor() const { return skinColor(promptKindLook(kind_).textColor); }

bool CDlgTopPrompt::hasIcon() const { return !picture_->isHidden(); }

void CDlgTopPrompt::layoutOverOwner()
{
    QWidget* owner = parentWidget();
    // A maximized owner is measured by its normal width for the two-thirds rule, so maximizing
    // does not move the break; the width limit below uses the current width.
    const int ownerWidth = owner ? (owner->isMaximized() ? owner->normalGeometry().width() : owner->width())
                                 : px(400);
    const QFontMetrics metrics(font());
    CImageButton* closeButton = captionButton(kCaptionCloseSmall);
    // Without a small close button, 9 pixels are assumed, with a gap on each side.
    const int closeArea = (closeButton ? closeButton->width() : px(9)) + 2 * px(kGap);
    const int iconArea = hasIcon() ? px(kIconSide) + px(kGap) : 0;
    const int fixed = px(kMarginX) + iconArea + closeArea;
    // Never wider than the owner, nor over what its sides keep clear: a
    // text without a break point wraps inside the strip.
    const int side = std::max(px(kTopOffset), sideClearance_);
    // E.g. an 800-wide owner with no clearance at scale 1 allows 800 - 2 * 10 = 780; the floor of
    // fixed + 1 leaves at least one pixel for text.
    const int widest = owner ? std::max(fixed + 1, owner->width() - 2 * side) : 1 << 20;
    // The room is the widest strip less its fixed parts and one spare pixel.
    const QString lines = laidOutText(text_, metrics, ownerWidth, widest - fixed - 1);
    label_->setText(lines);

    int textWidth = 0;
    for (const QString& line : lines.split(QLatin1Char('\n')))
        textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
    // The width is the longest line plus the fixed parts plus one, capped at the widest strip;
    // past that cap, an unbroken text wraps.
    const int stripWidth = std::min(fixed + textWidth + 1, widest);
    const int labelWidth = std::max(1, stripWidth - fixed);
    const QRect textBox =
        metrics.boundingRect(QRect(0, 0, labelWidth, 1 << 20), Qt::AlignLeft | Qt::TextWordWrap, lines);
    // The height follows the wrapped text plus padding above and below, never under the minimum;
    // e.g. two 20-pixel lines give 40 + 16 = 56.
    const int stripHeight = std::max(py(kMinHeight), textBox.height() + 2 * py(kPaddingY));

    resize(stripWidth, stripHeight);
    picture_->setGeometry(px(kMarginX), (stripHeight - px(kIconSide)) / 2, px(kIconSide), px(kIconSide));
    label_->setGeometry(px(kMarginX) + iconArea, 0, labelWidth, stripHeight);
    if (owner)
        move((owner->width() - stripWidth) / 2, py(kTopOffset));
}

void CDlgTopPrompt::setSideClearance(int pixels)
{
    // Negative values count as 0, and the strip is laid out again at once.
    sideClearance_ = std::max(0, pixels);
    layoutOverOwner();
}

void CDlgTopPrompt::onCommand(int command)
{
    // Cancel closes and so deletes the strip; other commands go to the skinned dialog.
    if (command == kCommandCancel) {
        close();
        return;
    }
    CSkinDialog::onCommand(command);
}

CDlgTopPrompt* TopPromptHost::show(const QString& text, int kind)
{
    // Each host has at most one strip: the old one closes before the new one is built.
    close();
    auto* prompt = new CDlgTopPrompt(owner_, text, kind, ownerKind_);
    // A new strip starts with no clearance, so only a positive value needs the call.
    if (sideClearance_ > 0)
        prompt->setSideClearance(sideClearance_);
    prompt_ = prompt;
    prompt->show();
    prompt->raise();
    // The timer starts only after show, so the 4 seconds count from when the strip appears.
    if (QTimer* timer = prompt->autoCloseTimer())
        timer->start();
    return prompt;
}

CDlgTopPrompt* TopPromptHost::show(uint32_t stringNumber, int kind)
{
    const auto text = numberedText(stringNumber);
    // A number without a text returns before close(), so the open strip stays.
    if (!text)
        return nullptr;
    return show(QString::fromStdString(*text), kind);
}

void TopPromptHost::close()
{
    if (CDlgTopPrompt* prompt = current()) {
        // Clearing the pointer first makes current() null at once, even while the close runs.
        prompt_.clear();
        prompt->close();
    }
}

void TopPromptHost::setSideClearance(int pixels)
{
    sideClearance_ = pixels;
    // The value is stored even with no strip open, so later strips get it too.
    if (CDlgTopPrompt* prompt = current())
        prompt->setSideClearance(pixels);
}

void TopPromptHost::recentre()
{
    // With no visible strip this does nothing; owners call it when they are resized.
    if (CDlgTopPrompt* prompt = current())
        prompt->layoutOverOwner();
}

}  // namespace vt::ui
