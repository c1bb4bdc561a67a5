/*
 * Builds the repair offer for a problem code, with its text from repairOfferText and the Windows
 * 6.x variant chosen from the host facts. On OK with code 12031 the dialog turns TLS 1.2 on
 * through the given settings before the frame accepts; for other codes OK and cancel only go to
 * the frame.
 */
#include "ui/prompts/fix_auto.h"

#include "core/host_facts.h"
#include "ui/prompts/prompt_rules.h"
#include "ui/prompts/tls_repair.h"
#include "ui/widgets/vcenter_static.h"

namespace vt::ui {

CDlgFixAuto::CDlgFixAuto(uint32_t code, QWidget* parent, platform::InternetSettings& settings)
    : CPromptDialog(kDialogId, 172, 97, kCaptionClose | kCaptionIcon, parent), code_(code), settings_(settings)
{
    addText(kTextId, QString::fromStdString(repairOfferText(code, HostFacts::IsWindows6x())));
    addButton(kCommandOk, QString::fromStdString(promptString(354)), ButtonLook::Primary);
    addButton(kCommandCancel, QString::fromStdString(promptString(192)), ButtonLook::Secondary);
    layoutContent();
}

void CDlgFixAuto::onCommand(int command)
{
    // repairDone_ keeps enableTls12's answer, which is also false when the bit was already set;
    // cancel leaves it false.
    if (command == kCommandOk && code_ == kCodeTls)
        repairDone_ = enableTls12(settings_);
    CPromptDialog::onCommand(command);
}

void CDlgFixAuto::layoutContent()
{
    if (CVCenterStatic* text = textControl(kTextId))
        text->setGeometry(contentRect());
}

}  // namespace vt::ui
