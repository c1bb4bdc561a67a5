/*
 * Builds the password-changed notice: one text and one primary OK button, with only the caption
 * icon and no close button.
 */
#include "ui/prompts/change_pass_sure.h"

#include "ui/prompts/prompt_rules.h"
#include "ui/widgets/vcenter_static.h"

namespace vt::ui {

CDlgChangePassSure::CDlgChangePassSure(QWidget* parent) : CPromptDialog(kDialogId, 151, 84, kCaptionIcon, parent)
{
    addText(kTextId, QString::fromStdString(promptString(1247)));
    addButton(kCommandOk, QString::fromStdString(promptString(576)), ButtonLook::Primary);
    layoutContent();
}

void CDlgChangePassSure::layoutContent()
{
    if (CVCenterStatic* text = textControl(kTextId)) {
        // The text keeps the content rectangle's sides and bottom but starts 20 scaled units from
        // the dialog's top.
        QRect area = contentRect();
        area.setTop(py(20));  // no caption buttons above the text
        text->setGeometry(area);
    }
}

}  // namespace vt::ui
