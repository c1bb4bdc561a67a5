/*
 * Decides which controls an upgrade offer shows and which commands end its dialog, and saves the
 * "later" or skip choice as it records the result.
 */
#include "ui/dialogs/upgrade_presenter.h"

#include "ui/dialogs/dialog_texts.h"

namespace vt::ui {

bool UpgradeView::shows(int controlId) const
{
    // The release note belongs to both layouts; every other listed control belongs to exactly one
    // layout, and unknown numbers are hidden.
    switch (controlId) {
    case kUpgradeNote:
        return true;
    case kUpgradeOk:
    case kUpgradeLaterButton:
    case kUpgradeSkipButton:
    case kUpgradeCaption:
    case kUpgradePicture:
        return !forced;
    case kUpgradeForceOk:
    case kUpgradeWarning:
    case kUpgradeForceHeading:
    case kUpgradeForceText:
        return forced;
    default:
        return false;
    }
}

UpgradePresenter::UpgradePresenter(UpgradeInfo info) : info_(std::move(info))
{
    view_.forced = info_.force;
    view_.caption = NumberedText(kStrNewVersion);
    view_.releaseNote = info_.releaseNote;
    view_.accept = NumberedText(kStrUpgradeNow);
    view_.later = NumberedText(kStrLater);
    view_.skip = NumberedText(kStrSkipVersion);
    view_.forceHeading = NumberedText(kStrUpgradeRequired);
    view_.forceText = NumberedText(info_.fromMainWindow ? 1476 : 1475);
}

int UpgradePresenter::choose(int command)
{
    if (command == kUpgradeOk || command == kUpgradeForceOk) {
        // A click on the accept button of the other layout is ignored and returns 0, so the dialog
        // stays open.
        if (!view_.shows(command))
            return 0;
        result_ = kUpgradeAccept;
    } else if (command == kUpgradeLaterButton) {
        // This is reached on forced offers too, from Escape or close, so a forced offer can still
        // end with kUpgradeLater.
        save_ = SaveUpgradeLater(info_);  // saves nothing when forced
        result_ = kUpgradeLater;
    } else if (command == kUpgradeSkipButton && !view_.forced) {
        save_ = SaveSkipVersion(info_);
        result_ = kUpgradeSkip;
    } else {
        return 0;
    }
    return result_;
}

}  // namespace vt::ui
