/*
 * Builds the password-reset-done prompt: a title, one text chosen by the flag and an OK button,
 * with the text filling the content area.
 */
#include "ui/account/password_reset_ok.h"

#include "ui/account/account_text.h"
#include "ui/widgets/skin_metrics.h"
#include "ui/widgets/vcenter_static.h"

namespace vt::ui {

namespace {

constexpr uint32_t kStrTitle = 7016;
constexpr uint32_t kStrReset = 7017;
constexpr uint32_t kStrAlreadyReset = 7018;
constexpr uint32_t kStrOk = 576;

}  // namespace

CDlgPasswordResetOk::CDlgPasswordResetOk(int flag, QWidget* parent)
    : CPromptDialog(kDialogId, 151, 84, kCaptionClose | kCaptionIcon, parent)
{
    setWindowTitle(QString::fromStdString(accountText(kStrTitle)));
    setAccessibleName(windowTitle());
    // Only flag 1 picks the already-reset text; 0 and any other value show the just-reset text.
    addText(kTextId, QString::fromStdString(accountText(flag == 1 ? kStrAlreadyReset : kStrReset)));
    addButton(kCommandOk, QString::fromStdString(accountText(kStrOk)), ButtonLook::Primary);
    layoutContent();
}

void CDlgPasswordResetOk::layoutContent()
{
    // Skipped when no text control has that id.
    if (CVCenterStatic* text = textControl(kTextId))
        text->setGeometry(contentRect());
}

}  // namespace vt::ui
