// Screenshots of the prompt dialogs. Each prompt dialog adds one entry here,
// made the way its owner window makes it, for example:
//
//   shots.push_back({"prompt-327-stop", [](const ShotContext&) {
//       return std::make_unique<CDlgStopPrompt>(CDlgStopPrompt::kFormStop);
//   }});
//
// The prompts' library is linked into veltrane-screenshots when it exists
// (see CMakeLists.txt), so nothing else needs to change.
#include "tools/screenshots/shot_list.h"

#include <QPalette>

#include "ui/prompts/bind_instruction.h"
#include "ui/prompts/change_pass_sure.h"
#include "ui/prompts/check_result.h"
#include "ui/prompts/device_bind_show.h"
#include "ui/prompts/fix_auto.h"
#include "ui/prompts/stop_prompt.h"
#include "ui/prompts/top_prompt.h"
#include "ui/prompts/version_low.h"
#include "ui/settings/network_bar.h"
#include "ui/settings/switch_account.h"
#include "ui/widgets/skin_palette.h"
#include "ui/widgets/skin_scale.h"

namespace vt::shots {

namespace {

using namespace vt::ui;

// A stand-in owner (light, the main window's size) with a top prompt or the
// check result inside it, as the windows show them.
std::unique_ptr<QWidget> ownerWith(const std::function<void(QWidget*)>& fill)
{
    // Fill the owner's background with the light skin colour: setting the palette alone would not
    // paint it without setAutoFillBackground. The size, 600 by 150, goes through the skin scale
    // (px for widths, py for heights), and fill runs last, so whatever it adds finds the owner
    // already coloured and at its final size.
    auto owner = std::make_unique<QWidget>();
    QPalette palette = owner->palette();
    palette.setColor(QPalette::Window, skinColor(palette::kLightBackground));
    owner->setPalette(palette);
    owner->setAutoFillBackground(true);
    const SkinScale scale = skinScaleFor(nullptr);
    owner->resize(scale.px(600), scale.py(150));
    fill(owner.get());
    return owner;
}

// Adds a top prompt shot. text and kind are copied into the factory so that each shot builds a
// fresh owner. The inner lambda's [&] capture is sound only because ownerWith calls fill before it
// returns. The prompt is created with new and parented to the owner, so Qt deletes it with the
// owner.
void addTopPrompt(ShotList& shots, const QString& name, const QString& text, int kind)
{
    shots.push_back({name, [text, kind](const ShotContext&) {
                         return ownerWith([&](QWidget* owner) {
                             auto* prompt = new CDlgTopPrompt(owner, text, kind, TopPromptHost::kOwnerMain);
                             prompt->show();
                         });
                     }});
}

}  // namespace

// Each entry is a name plus a factory that builds the widget when the shot is taken; entries run
// in the order they are pushed here. The four top prompts differ only in text and kind, and the
// warning gets a long message on purpose.
void addPromptShots(ShotList& shots)
{
    addTopPrompt(shots, QStringLiteral("prompt-406-top-error"), QStringLiteral("Failed to connect to the server"),
                 kPromptError);
    addTopPrompt(shots, QStringLiteral("prompt-406-top-success"), QStringLiteral("Connected"), kPromptSuccess);
    addTopPrompt(shots, QStringLiteral("prompt-406-top-warning"),
                 QStringLiteral("The link is unstable; Veltrane keeps trying to reach the gateway of your "
                                "organisation and will reconnect by itself"),
                 kPromptWarning);
    addTopPrompt(shots, QStringLiteral("prompt-406-top-plain"), QStringLiteral("Copied"), kPromptPlain);
    // The stop prompt in both of its forms, stop and quit, built the same way apart from the form
    // constant.
    shots.push_back({QStringLiteral("prompt-327-stop"), [](const ShotContext&) {
                         return std::make_unique<CDlgStopPrompt>(CDlgStopPrompt::kFormStop);
                     }});
    shots.push_back({QStringLiteral("prompt-327-quit"), [](const ShotContext&) {
                         return std::make_unique<CDlgStopPrompt>(CDlgStopPrompt::kFormQuit);
                     }});
    // One fix prompt is chosen by a named code, the other by a bare number that is passed on as it
    // stands.
    shots.push_back({QStringLiteral("prompt-422-fix-tls"), [](const ShotContext&) {
                         return std::make_unique<CDlgFixAuto>(CDlgFixAuto::kCodeTls);
                     }});
    shots.push_back({QStringLiteral("prompt-422-fix-1062"), [](const ShotContext&) {
                         return std::make_unique<CDlgFixAuto>(1062);
                     }});
    // The check result is shown inside a sized, light owner rather than on its own; its first
    // argument is passed through unchanged.
    shots.push_back({QStringLiteral("prompt-329-check-result"), [](const ShotContext&) {
                         return ownerWith([](QWidget* owner) { (new CCheckResultDlg(0x1, owner))->show(); });
                     }});
    shots.push_back({QStringLiteral("prompt-532-bind-instruction"), [](const ShotContext&) {
                         return std::make_unique<CDlgBindInstruction>();
                     }});
    // The device-bind prompt gets a sample mail address and a sample device identifier to display.
    shots.push_back({QStringLiteral("prompt-528-device-bind"), [](const ShotContext&) {
                         return std::make_unique<CDlgDeviceBindShow>(QStringLiteral("alice@example.com"),
                                                                     QStringLiteral("4C4C4544-0037-3510-8052-B4C04F4E3732"));
                     }});
    shots.push_back({QStringLiteral("prompt-567-version-low"), [](const ShotContext&) {
                         return std::make_unique<CDlgVersionLow>(
                             QStringLiteral("This version of the client is no longer supported. Please install the "
                                            "latest version."));
                     }});
    shots.push_back({QStringLiteral("prompt-486-password-changed"), [](const ShotContext&) {
                         return std::make_unique<CDlgChangePassSure>();
                     }});
    shots.push_back({QStringLiteral("prompt-484-switch-account"), [](const ShotContext&) {
                         return std::make_unique<CCDlgSwitchAccount>();
                     }});
    // The network-problem bar is built bare, with no owner.
    shots.push_back({QStringLiteral("bar-1105-network-problem"), [](const ShotContext&) {
                         return std::make_unique<CDlgToolbar>();
                     }});
}

}  // namespace vt::shots
