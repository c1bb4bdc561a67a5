/*
 * Builds the too-old-client prompt from its text and one primary OK button, and sizes the text
 * control to the dialog's content area.
 */
#include "ui/prompts/version_low.h"

#include <QKeyEvent>

#include "ui/prompts/prompt_rules.h"
#include "ui/widgets/vcenter_static.h"

namespace vt::ui {

CDlgVersionLow::CDlgVersionLow(const QString& text, QWidget* parent)
    : CPromptDialog(kDialogId, 165, 81, kCaptionClose | kCaptionIcon, parent)
{
    addText(kTextId, text);
    addButton(kCommandOk, QString::fromStdString(promptString(1370)), ButtonLook::Primary);
    layoutContent();
}

void CDlgVersionLow::keyPressEvent(QKeyEvent* event)
{
    // Accepted and not passed on, so the base dialog never sees Escape; every other key still goes
    // to it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    CPromptDialog::keyPressEvent(event);
}

void CDlgVersionLow::layoutContent()
{
    if (CVCenterStatic* text = textControl(kTextId))
        text->setGeometry(contentRect());
}

}  // namespace vt::ui
