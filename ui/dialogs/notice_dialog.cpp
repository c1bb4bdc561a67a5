/*
 * Builds and lays out the modal notice dialog from a NoticePresenter's content: a centred title, a
 * read-only text with its bold and blue spans and fixed line height, and one default OK button.
 * The text's CR LF pairs are collapsed first, and the recorded counts shift each span so it still
 * covers the same characters. Every way the dialog ends passes through done(), which lets the
 * presenter record the notice as shown. handleNoticeResult pairs a result code with the last
 * stored notice and opens the dialog when the reaction asks for it.
 */
#include "ui/dialogs/notice_dialog.h"

#include <QTextBlock>
#include <QTextCursor>
#include <vector>

#include "ui/dialogs/dialog_controls.h"
#include "ui/dialogs/dialog_texts.h"
#include "ui/dialogs/notice_presenter.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/rich_edit_hide_cursor.h"
#include "ui/widgets/skin_palette.h"

namespace vt::ui {

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 280;
constexpr int kMargin = 24;
constexpr int kButtonWidth = 110;
constexpr int kButtonHeight = 32;
constexpr uint32_t kNoticeBlue = 0x0095DA;  // RGB(0, 149, 218)
constexpr double kTwipsPerPoint = 20.0;

// A document line ends in one character: CR LF pairs become LF, and the
// span positions (UTF-16 code units, as QString counts) move with them.
QString withoutCarriageReturns(const QString& text, std::vector<int>& removedBefore)
{
    QString out;
    // Sized one entry more than the text's length so that the position just past the end can be
    // mapped too; for "a\r\nb" the entries become 0, 0, 1, 1, 1, and "b" moves from position 3 to
    // 2.
    removedBefore.assign(static_cast<size_t>(text.size()) + 1, 0);
    int removed = 0;
    for (int i = 0; i < text.size(); ++i) {
        removedBefore[static_cast<size_t>(i)] = removed;
        // Only a CR directly followed by LF is dropped; a lone CR stays in the text.
        if (text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            ++removed;
        else
            out += text[i];
    }
    removedBefore.back() = removed;
    return out;
}

void formatSpan(QTextDocument* document, const TextSpan& span, const std::vector<int>& removedBefore,
                const QTextCharFormat& format)
{
    // An empty span, or one whose end lies past the text's end, is left unformatted; the end
    // itself may equal the text's length.
    if (span.empty() || span.start + span.length >= removedBefore.size())
        return;
    const auto at = [&](size_t position) { return static_cast<int>(position) - removedBefore[position]; };
    QTextCursor cursor(document);
    cursor.setPosition(at(span.start));
    cursor.setPosition(at(span.start + span.length), QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(format);
}

}  // namespace

CDlgOrchUpgradeNotice::CDlgOrchUpgradeNotice(const OrchNotice& notice, int flag, QWidget* parent)
    : CSkinDialog(kDialogId, kStylePrompt, kCaptionClose | kCaptionIcon, parent),
      presenter_(std::make_unique<NoticePresenter>(notice, flag))
{
    installDialogAccessibility();
    const NoticeDialogContent& content = presenter_->content();
    setWindowTitle(qs(content.title));
    setFont(dialogFont(this, 14, 17));
    addLabel(this, kTitleId, content.title, dialogFont(this, 16, 19, true), palette::kText, Qt::AlignHCenter);

    text_ = addNote(this, kTextId, NumberedText(kStrNoticeName));
    std::vector<int> removedBefore;
    text_->setPlainText(withoutCarriageReturns(qs(content.text), removedBefore));
    QTextDocument* document = text_->document();
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    formatSpan(document, content.bold, removedBefore, bold);
    QTextCharFormat blue;
    blue.setForeground(skinColor(kNoticeBlue));
    formatSpan(document, content.blue, removedBefore, blue);
    // Exact line spacing in twips (1/20 point), as points × the scale.
    QTextBlockFormat spacing;
    // For 300 twips: 300 / 20 = 15 points, then × 96 / 72 = 20 pixels, then times yScale().
    spacing.setLineHeight(content.lineSpacingTwips / kTwipsPerPoint * 96.0 / 72.0 * yScale(),
                          QTextBlockFormat::FixedHeight);
    QTextCursor all(document);
    all.select(QTextCursor::Document);
    all.mergeBlockFormat(spacing);

    ok_ = addCommandButton(this, kCommandOk, presenter_->okText(), ButtonLook::Primary,
                           [this](int id) { onCommand(id); });
    ok_->setDefault(true);
    ok_->setFocus();
    setFixedSize(px(kWidth), py(kHeight));
    layoutControls();
}

CDlgOrchUpgradeNotice::~CDlgOrchUpgradeNotice() = default;

void CDlgOrchUpgradeNotice::onCommand(int command)
{
    if (command == kCommandOk) {
        accept();
        return;
    }
    CSkinDialog::onCommand(command);
}

void CDlgOrchUpgradeNotice::done(int result)
{
    presenter_->close();  // however it ends, the notice has been shown
    CSkinDialog::done(result);
}

void CDlgOrchUpgradeNotice::resizeEvent(QResizeEvent* event)
{
    CSkinDialog::resizeEvent(event);
    // Re-run on each resize because every geometry depends on the dialog's current width and
    // height.
    layoutControls();
}

void CDlgOrchUpgradeNotice::layoutControls()
{
    const int left = px(kMargin);
    const int width = this->width() - 2 * left;
    if (QWidget* title = controlOf<QWidget>(this, kTitleId))
        title->setGeometry(left, py(30), width, py(28));
    // The button sits one margin above the bottom, and the text fills the space from 66 down to 12
    // above the button; if px and py leave values unchanged, the button top is 280 − 24 − 32 =
    // 224, the text height is 146 and the button's left edge is 145.
    const int buttonTop = height() - py(kMargin) - py(kButtonHeight);
    if (text_)
        text_->setGeometry(left, py(66), width, buttonTop - py(12) - py(66));
    if (ok_)
        ok_->setGeometry((this->width() - px(kButtonWidth)) / 2, buttonTop, px(kButtonWidth), py(kButtonHeight));
}

void showNoticeDialog(QWidget* owner, const OrchNotice& notice, int flag)
{
    CDlgOrchUpgradeNotice dialog(notice, flag, owner);
    execOverOwner(dialog, owner);
}

QString handleNoticeResult(QWidget* owner, int64_t code)
{
    // The notice comes from the last one stored, not from the code, so the reaction rule and the
    // dialog both see the same notice.
    const OrchNotice notice = LastNotice();
    const NoticeReaction reaction = noticeReaction(code, notice);
    if (reaction.showDialog)
        showNoticeDialog(owner, notice, reaction.flag);
    return qs(reaction.promptText);
}

}  // namespace vt::ui
