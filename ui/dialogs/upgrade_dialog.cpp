/*
 * Builds the upgrade offer's window from an UpgradePresenter. The constructor creates every
 * control of both the normal and the forced layout, then hides those this offer does not show, and
 * layoutControls() places all of them at scaled positions on each resize. Clicks, Escape and the
 * desktop's close request all reach onCommand, where the presenter decides whether the command
 * ends the dialog and with which result; choice() reads that result and the save's outcome after
 * exec returns.
 */
#include "ui/dialogs/upgrade_dialog.h"

#include <QKeyEvent>
#include <QLabel>

#include "ui/dialogs/dialog_controls.h"
#include "ui/dialogs/dialog_texts.h"
#include "ui/prompts/prompt_icons.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/rich_edit_hide_cursor.h"
#include "ui/widgets/skin_images.h"
#include "ui/widgets/skin_palette.h"

namespace vt::ui {

namespace {

constexpr int kWidth = 420;
constexpr int kHeight = 320;
constexpr int kMargin = 24;
constexpr int kPictureSide = 40;
constexpr int kWarningSide = 24;
constexpr int kButtonHeight = 32;
constexpr int kButtonWidth = 100;
constexpr int kSkipWidth = 130;
constexpr int kButtonGap = 12;

}  // namespace

// A forced offer passes 0 instead of kCaptionClose, so its frame gets no close button.
CCheckUpgradeDlg::CCheckUpgradeDlg(const UpgradeInfo& info, QWidget* parent)
    : CSkinDialog(kDialogId, kStyleUpgrade, info.force ? 0 : kCaptionClose, parent),
      presenter_(std::make_unique<UpgradePresenter>(info))
{
    installDialogAccessibility();
    const UpgradeView& view = presenter_->view();
    setWindowTitle(qs(view.caption));
    setFont(dialogFont(this, 14, 17));
    const auto command = [this](int id) { onCommand(id); };

    // The brand mark, drawn at the largest density and scaled down.
    addPicture(this, kUpgradePicture, loadSkinImage(QStringLiteral("png/about-logo3x.png")),
               NumberedText(kStrNewVersionPicture));
    addLabel(this, kUpgradeCaption, view.caption, dialogFont(this, 18, 20, true), palette::kText);
    addPicture(this, kUpgradeWarning, promptIcon(PromptIcon::Warning, px(kWarningSide), skinScale()),
               NumberedText(kStrWarningName));
    addLabel(this, kUpgradeForceHeading, view.forceHeading, dialogFont(this, 16, 19, true), palette::kText);
    addLabel(this, kUpgradeForceText, view.forceText, font(), palette::kText);

    CRichEditHideCursor* note = addNote(this, kUpgradeNote, NumberedText(kStrReleaseNoteName));
    note->setPlainText(qs(view.releaseNote));

    addCommandButton(this, kUpgradeOk, view.accept, ButtonLook::Primary, command);
    addCommandButton(this, kUpgradeForceOk, view.accept, ButtonLook::Primary, command);
    addCommandButton(this, kUpgradeLaterButton, view.later, ButtonLook::Secondary, command);
    addCommandButton(this, kUpgradeSkipButton, view.skip, ButtonLook::Secondary, command);
    // Only one of the two accept buttons is visible, so the default and the focus go to the one
    // this offer shows.
    CImageButton* acceptButton = button(view.forced ? kUpgradeForceOk : kUpgradeOk);
    acceptButton->setDefault(true);
    acceptButton->setFocus();

    // Controls of both layouts exist in every dialog; view.shows() decides their visibility, so
    // layoutControls can place all of them without checking the mode.
    for (int id : {kUpgradeOk, kUpgradeLaterButton, kUpgradeForceOk, kUpgradeSkipButton, kUpgradeCaption,
                   kUpgradePicture, kUpgradeWarning, kUpgradeForceHeading, kUpgradeForceText, kUpgradeNote})
        control(id)->setVisible(view.shows(id));
    setFixedSize(px(kWidth), py(kHeight));
    layoutControls();
}

CCheckUpgradeDlg::~CCheckUpgradeDlg() = default;

UpgradeChoice CCheckUpgradeDlg::choice() const
{
    return UpgradeChoice{presenter_->result(), presenter_->save()};
}

QWidget* CCheckUpgradeDlg::control(int controlId) const { return controlOf<QWidget>(this, controlId); }

CImageButton* CCheckUpgradeDlg::button(int command) const { return controlOf<CImageButton>(this, command); }

void CCheckUpgradeDlg::onCommand(int command)
{
    // The caption's close button and Escape are "later" (command 2).
    if (const int result = presenter_->choose(command))
        done(result);
}

void CCheckUpgradeDlg::reject()
{
    // Closing therefore runs the "later" save; on a forced offer this also ends the dialog with
    // the later result, although no "later" button is shown.
    onCommand(kUpgradeLaterButton);
}

void CCheckUpgradeDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        onCommand(kUpgradeLaterButton);
        return;
    }
    CSkinDialog::keyPressEvent(event);
}

void CCheckUpgradeDlg::resizeEvent(QResizeEvent* event)
{
    CSkinDialog::resizeEvent(event);
    layoutControls();
}

void CCheckUpgradeDlg::layoutControls()
{
    const int left = px(kMargin);
    const int width = this->width() - 2 * left;
    const auto place = [this](int id, QRect rect) {
        if (QWidget* widget = control(id))
            widget->setGeometry(rect);
    };
    // All buttons share one row a margin above the bottom edge; the note fills the space from its
    // top down to 14 scaled units above that row.
    const int buttonTop = height() - py(kMargin) - py(kButtonHeight);
    // Normal offer: picture and caption, the note, skip at the left and
    // "later" and accept at the right.
    place(kUpgradePicture, QRect(left, py(28), px(kPictureSide), py(kPictureSide)));
    place(kUpgradeCaption, QRect(left + px(kPictureSide + 12), py(28), width - px(kPictureSide + 12), py(kPictureSide)));
    // Forced offer: the warning with its heading and explanation.
    place(kUpgradeWarning, QRect(left, py(28), px(kWarningSide), py(kWarningSide)));
    place(kUpgradeForceHeading, QRect(left + px(kWarningSide + 10), py(26), width - px(kWarningSide + 10), py(28)));
    place(kUpgradeForceText, QRect(left + px(kWarningSide + 10), py(54), width - px(kWarningSide + 10), py(40)));
    // The forced heading and text reach down to 94 (54 + 40), so the forced note starts lower than
    // the normal one, which follows the 40-high picture row at 28.
    const int noteTop = presenter_->view().forced ? py(100) : py(82);
    place(kUpgradeNote, QRect(left, noteTop, width, buttonTop - py(14) - noteTop));

    const int buttonWidth = px(kButtonWidth);
    // At scale 1 with width 420, left is 24 and width is 372: accept spans x 296 to 396 and
    // "later" spans 184 to 284, which leaves a gap of 12.
    place(kUpgradeOk, QRect(left + width - buttonWidth, buttonTop, buttonWidth, py(kButtonHeight)));
    place(kUpgradeLaterButton,
          QRect(left + width - 2 * buttonWidth - px(kButtonGap), buttonTop, buttonWidth, py(kButtonHeight)));
    place(kUpgradeSkipButton, QRect(left, buttonTop, px(kSkipWidth), py(kButtonHeight)));
    // The forced accept is centred on the full dialog width and takes the skip button's width.
    place(kUpgradeForceOk, QRect((this->width() - px(kSkipWidth)) / 2, buttonTop, px(kSkipWidth), py(kButtonHeight)));
}

UpgradeChoice showUpgradeDialog(QWidget* owner, const UpgradeInfo& info)
{
    // The dialog exists only for this call, so its choice is read after execOverOwner returns and
    // before it is destroyed.
    CCheckUpgradeDlg dialog(info, owner);
    execOverOwner(dialog, owner);
    return dialog.choice();
}

}  // namespace vt::ui
