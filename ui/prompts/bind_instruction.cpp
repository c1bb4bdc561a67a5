/*
 * Builds the authenticator-binding prompt: a bold title and a text in the skin's text colour, with
 * only the close and icon caption items. The constructor calls layoutContent once both texts
 * exist.
 */
#include "ui/prompts/bind_instruction.h"

#include "ui/prompts/prompt_rules.h"
#include "ui/widgets/skin_palette.h"
#include "ui/widgets/vcenter_static.h"

namespace vt::ui {

CDlgBindInstruction::CDlgBindInstruction(QWidget* parent)
    : CPromptDialog(kDialogId, 266, 117, kCaptionClose | kCaptionIcon, parent)
{
    CVCenterStatic* title = addText(kTitleId, QString::fromStdString(promptString(1324)));
    QFont bold = font();
    bold.setBold(true);
    title->setFont(bold);
    addText(kTextId, QString::fromStdString(promptString(1325)))->setTextColor(skinColor(palette::kText));
    layoutContent();
}

void CDlgBindInstruction::layoutContent()
{
    const QRect area = contentRect();
    // The title sits 10 scaled units from the top and 24 short of the content width, while the
    // text takes the whole content rectangle.
    const int titleHeight = py(26);
    // The null checks let layout run even when no control with that id was added.
    if (CVCenterStatic* title = textControl(kTitleId))
        title->setGeometry(area.left(), py(10), area.width() - px(24), titleHeight);
    if (CVCenterStatic* text = textControl(kTextId))
        text->setGeometry(area.left(), area.top(), area.width(), area.height());
}

}  // namespace vt::ui
