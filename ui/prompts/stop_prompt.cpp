/*
 * Builds the stop or quit question from its form: the text comes from stopPromptText, the OK and
 * cancel labels from numbered strings, and layoutContent gives the text the whole content area.
 * The dialog only reports the answer; the frame's onCommand closes it.
 */
#include "ui/prompts/stop_prompt.h"

#include "ui/prompts/prompt_rules.h"
#include "ui/widgets/vcenter_static.h"

namespace vt::ui {

CDlgStopPrompt::CDlgStopPrompt(int form, QWidget* parent)
    : CPromptDialog(kDialogId, 152, 77, kCaptionClose | kCaptionIcon, parent), form_(form)
{
    addText(kTextId, QString::fromStdString(stopPromptText(form)));
    addButton(kCommandOk, QString::fromStdString(promptString(354)), ButtonLook::Primary);
    addButton(kCommandCancel, QString::fromStdString(promptString(355)), ButtonLook::Secondary);
    layoutContent();
}

void CDlgStopPrompt::layoutContent()
{
    if (CVCenterStatic* text = textControl(kTextId))
        text->setGeometry(contentRect());
}

}  // namespace vt::ui
