/*
 * Builds the switch-account prompt: a bold title and a body text from the string table, plus a
 * primary and a secondary button. The texts are then placed in the content area.
 */
#include "ui/settings/switch_account.h"

#include <QFont>

#include "core/string_table.h"
#include "ui/widgets/vcenter_static.h"

namespace vt::ui {

namespace {

QString qtext(uint32_t number) { return QString::fromStdString(NumberedText(number)); }

}  // namespace

CCDlgSwitchAccount::CCDlgSwitchAccount(QWidget* parent) : CPromptDialog(kDialogId, 166, 93, kCaptionClose, parent)
{
    setAccessibleName(qtext(1245));
    CVCenterStatic* title = addText(kTitleId, qtext(1245));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    addText(kBodyId, qtext(1246));
    addButton(kCommandOk, qtext(354), ButtonLook::Primary);
    addButton(2, qtext(355), ButtonLook::Secondary);
    // Runs once the controls exist. layoutContent finds each text by id and skips any that is
    // absent.
    layoutContent();
}

void CCDlgSwitchAccount::layoutContent()
{
    const QRect area = contentRect();
    const int titleHeight = py(28);
    if (CVCenterStatic* title = textControl(kTitleId))
        title->setGeometry(area.left(), area.top(), area.width(), titleHeight);
    if (CVCenterStatic* body = textControl(kBodyId))
        body->setGeometry(area.left(), area.top() + titleHeight, area.width(), area.height() - titleHeight);
}

}  // namespace vt::ui
