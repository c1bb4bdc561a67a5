/*
 * Provides the shared frame of the prompt dialogs and the two button looks. The constructor fixes
 * the font and size. Subclasses then add text controls and buttons, named "control-<number>", and
 * override layoutContent to place their text inside contentRect(). Every resize lays out the
 * buttons, then the content. execOverOwner shows the owner's dimming overlay for the length of a
 * modal run.
 */
#include "ui/prompts/prompt_dialog.h"

#include "core/string_table.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/layer_dlg.h"
#include "ui/widgets/skin_palette.h"
#include "ui/widgets/vcenter_static.h"

namespace vt::ui {

namespace {

// Unscaled pixel constants of the frame.
constexpr int kMarginX = 20;
constexpr int kTop = 30;  // below the caption buttons
constexpr int kBottom = 16;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 30;
constexpr int kButtonGap = 12;
constexpr int kTextFont = 14;
constexpr int kTextFontChinese = 17;

}  // namespace

void styleButton(CImageButton* button, ButtonLook look, const SkinScale& scale)
{
    if (look == ButtonLook::Primary) {
        const QColor blue = skinColor(palette::kBrandBlue);
        button->setStateColors(blue, blue, blue, skinColor(palette::kDisabledPrimary));
        button->setGradient(true, blue, blue);
        button->setRounded(true, scale.px(10));
        button->setOutlineColor(blue);
        button->setTextColor(Qt::white);
    } else {
        const QColor white = skinColor(palette::kWhite);
        button->setStateColors(white, skinColor(palette::kLightBackground), white, white);
        button->setRounded(true, scale.px(10));
        button->setOutlineColor(skinColor(palette::kOutline));
        button->setTextColor(skinColor(palette::kText));
    }
}

void setPrimaryEnabled(CImageButton* button, bool enabled)
{
    const QColor fill = skinColor(enabled ? palette::kBrandBlue : 0x7FCAEC);
    button->setGradient(true, fill, fill);
    button->setStateColors(fill, fill, fill, fill);
    button->setOutlineColor(enabled ? fill : skinColor(0xF0F4F8));
    button->setTextColor(Qt::white);
    // The hand cursor follows the state, and setEnabled last is what stops clicks on a disabled
    // button.
    button->setHandCursor(enabled);
    button->setEnabled(enabled);
}

CPromptDialog::CPromptDialog(int dialogId, int widthDlu, int heightDlu, uint32_t captionButtons, QWidget* parent)
    : CSkinDialog(dialogId, kStylePrompt, captionButtons, parent)
{
    // Chinese gets the larger 17-pixel text and other languages 14, both scaled by the skin.
    setFont(skinFont(this, uiLanguage() == kLangChinese ? kTextFontChinese : kTextFont, skinScale()));
    // The template units are converted by dialogSize, and the size is fixed so the prompt cannot
    // be resized.
    setFixedSize(dialogSize(widthDlu, heightDlu));
}

CImageButton* CPromptDialog::addButton(int command, const QString& text, ButtonLook look)
{
    auto* button = new CImageButton(text, this, command);
    // The same "control-<number>" naming that textControl searches by; button() itself matches on
    // the command id.
    button->setObjectName(QStringLiteral("control-%1").arg(command));
    button->setFont(font());
    styleButton(button, look, skinScale());
    // A click calls the virtual onCommand, so a subclass sees its own buttons' commands before the
    // frame.
    connect(button, &QPushButton::clicked, this, [this, command] { onCommand(command); });
    buttons_.push_back(button);
    // The row is laid out again on each add, so it is right whatever the button count.
    layoutButtons();
    return button;
}

CVCenterStatic* CPromptDialog::addText(int controlId, const QString& text)
{
    auto* label = new CVCenterStatic(this);
    label->setObjectName(QStringLiteral("control-%1").arg(controlId));
    label->setFont(font());
    label->setText(text);
    // The label is not listed; it lives as a child of the dialog, is found later by name, and is
    // positioned only by layoutContent.
    return label;
}

CImageButton* CPromptDialog::button(int command) const
{
    for (CImageButton* candidate : buttons_)
        if (candidate->commandId() == command)
            return candidate;
    return nullptr;
}

CVCenterStatic* CPromptDialog::textControl(int controlId) const
{
    // Matches by object name; a number with no control gives null.
    return findChild<CVCenterStatic*>(QStringLiteral("control-%1").arg(controlId));
}

QRect CPromptDialog::contentRect() const
{
    // With buttons, the area stops a button height plus a gap above the bottom margin. E.g. at
    // scale 1 in a 200-pixel-high dialog, the bottom is 200 - 16 - 42 = 142, so the area runs from
    // 30 to 142 and is 112 high.
    const int bottom = buttons_.empty() ? height() - py(kBottom) : height() - py(kBottom + kButtonHeight + kButtonGap);
    // The height stays at least 1, so a very small dialog still yields a valid rectangle.
    return QRect(px(kMarginX), py(kTop), width() - 2 * px(kMarginX), std::max(1, bottom - py(kTop)));
}

// The frame itself has no content to place.
void CPromptDialog::layoutContent() {}

void CPromptDialog::layoutButtons()
{
    // The first button added takes the rightmost slot, and each later one moves left by a width
    // plus a gap. E.g. at scale 1 and 300 wide, OK spans 200–280 and the next button 108–188.
    int right = width() - px(kMarginX);
    const int top = height() - py(kBottom) - py(kButtonHeight);
    for (CImageButton* button : buttons_) {
        button->setGeometry(right - px(kButtonWidth), top, px(kButtonWidth), py(kButtonHeight));
        right -= px(kButtonWidth) + px(kButtonGap);
    }
}

void CPromptDialog::onCommand(int command)
{
    if (command == kCommandOk) {
        // Only OK is handled here; cancel and any other command go to the skinned dialog.
        accept();
        return;
    }
    CSkinDialog::onCommand(command);
}

void CPromptDialog::resizeEvent(QResizeEvent* event)
{
    CSkinDialog::resizeEvent(event);
    // Both layouts read width() and height(), so every size change places the buttons and the
    // content again.
    layoutButtons();
    layoutContent();
}

int execOverOwner(QDialog& prompt, QWidget* owner)
{
    // Only a direct-child overlay of the owner is reused; the first run creates one, and later
    // runs show and hide the same overlay.
    CLayerDlg* overlay = owner ? owner->findChild<CLayerDlg*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (owner && !overlay)
        overlay = new CLayerDlg(owner);
    if (overlay)
        overlay->show();
    // Without an owner, the prompt runs with nothing dimmed.
    const int result = prompt.exec();
    if (overlay)
        overlay->hide();
    return result;
}

}  // namespace vt::ui
