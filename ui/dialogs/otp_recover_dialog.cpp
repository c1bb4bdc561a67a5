/*
 * Recovers an authenticator from a typed recovery code, and shows recovery codes once so they can
 * be saved. CDlgOtpRecover checks the code and starts a worker thread that posts its result to a
 * message target. It disables its controls while the worker runs; on the result it either closes
 * with OK, or re-enables the controls and hands the text to the prompt callback. CDlgSaveOtpCode
 * lists the codes from a protected setting and copies them to the clipboard, and
 * showSaveOtpCodeDialog clears that setting after the dialog closes.
 */
#include "ui/dialogs/otp_recover_dialog.h"

#include <atomic>

#include "auth/otp_recovery.h"
#include "core/client_log.h"
#include "core/host_facts.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "platform/thread.h"
#include "ui/dialogs/otp_presenters.h"
#include "ui/dialogs/otp_texts.h"
#include "ui/prompts/prompt_rules.h"
#include "ui/shell/qt_message_target.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/image_edit.h"
#include "ui/widgets/skin_palette.h"
#include "ui/widgets/skin_scale.h"
#include "ui/widgets/vcenter_static.h"

namespace vt::ui {

namespace {

QString qtext(uint32_t number) { return QString::fromStdString(NumberedText(number)); }

}  // namespace

// ---------------------------------------------------------------- recovery

CDlgOtpRecover::CDlgOtpRecover(std::string authUrl, std::string otpMiddleToken, std::string customerId,
                               Prompt prompt, QWidget* parent)
    : CPromptDialog(kDialogId, 266, 120, kCaptionClose | kCaptionIcon, parent), authUrl_(std::move(authUrl)),
      otpMiddleToken_(std::move(otpMiddleToken)), customerId_(std::move(customerId)), prompt_(std::move(prompt)),
      target_(new QtMessageTarget(), [](QtMessageTarget* target) { target->deleteLater(); }),
      running_(std::make_shared<std::atomic<int>>(0))
{
    setWindowTitle(qtext(kStrRecoverTitle));
    setAccessibleName(qtext(kStrRecoverTitle));
    addText(kTextId, qtext(kStrRecoverText))->setTextColor(skinColor(palette::kText));
    edit_ = new CImageEdit(this, kEditId);
    edit_->setPlaceholder(qtext(kStrRecoveryCodeBox));
    edit_->setAccessibleName(qtext(kStrRecoveryCodeBox));
    edit_->setBackgroundColor(skinColor(palette::kWhite));
    edit_->setOutlineColor(skinColor(palette::kOutline));
    edit_->setFocusOutlineColor(skinColor(palette::kBrandBlue));
    edit_->setLeftPadding(px(6));
    addButton(kCommandOk, qtext(kStrOk), ButtonLook::Primary);
    addButton(kCommandCancel, qtext(kStrCancel), ButtonLook::Secondary);
    // Runs when the worker's result message reaches the target: wparam carries the result code,
    // and an optional string payload carries the server text. The target is shared with the worker
    // and deleted through deleteLater(), and the busy count is a shared atomic, so both stay alive
    // for as long as a worker holds them.
    target_->on(kOtpRecoverResultMsg, [this](platform::Message& message) {
        const auto* text = std::any_cast<std::string>(&message.payload);
        const RecoveryOutcome outcome = RecoveryResult(static_cast<uint32_t>(message.wparam),
                                                       text ? std::optional<std::string>(*text) : std::nullopt);
        // On success the dialog closes with OK, and the controls stay disabled.
        if (outcome.close) {
            accept();
            return;
        }
        // Any failure re-enables the code box and the buttons so that the user can try again.
        setControlsEnabled(true);
        if (prompt_)
            prompt_(QString::fromStdString(outcome.text), kPromptError);
    });
    layoutContent();
}

CDlgOtpRecover::~CDlgOtpRecover()
{
    // A result that arrives later is dropped with the handler.
    target_->off(kOtpRecoverResultMsg);
}

// The count is raised before a worker starts and lowered by the worker when it returns, so OK is
// ignored while a worker runs.
bool CDlgOtpRecover::busy() const { return running_->load() > 0; }

void CDlgOtpRecover::setControlsEnabled(bool enabled)
{
    edit_->setEnabled(enabled);
    for (int command : {kCommandOk, kCommandCancel})
        if (CImageButton* control = button(command))
            control->setEnabled(enabled);
}

void CDlgOtpRecover::onCommand(int command)
{
    // Every command other than OK goes straight to the base dialog, even while a worker runs.
    if (command != kCommandOk) {
        CPromptDialog::onCommand(command);
        return;
    }
    if (busy())
        return;
    const RecoverySubmit submit = SubmitRecoveryCode(edit_->text().toStdString());
    // A refused code only shows its text; nothing is started.
    if (!submit.start) {
        if (prompt_)
            prompt_(qtext(submit.refusal), kPromptError);
        return;
    }
    uint32_t error = 0;
    running_->fetch_add(1);
    auto worker = platform::threads().start(
        "otp-recovery",
        [target = target_, running = running_, authUrl = authUrl_, token = otpMiddleToken_,
         customerId = customerId_, code = submit.code] {
            const uint32_t result =
                RecoverAuthenticator(authUrl, token, code, customerId, HostFacts::GetSerial(), target.get());
            running->fetch_sub(1);
            return result;
        },
        error);
    // If the thread cannot start, the increment is undone so that busy() does not stay true.
    if (!worker) {
        running_->fetch_sub(1);
        ClientLog::writeFormatDebug("The recovery worker could not start, error code:%u", error);
        if (prompt_)
            prompt_(qtext(kStrStartFailed), kPromptError);
        return;
    }
    setControlsEnabled(false);  // the worker runs on by itself
}

void CDlgOtpRecover::layoutContent()
{
    const QRect area = contentRect();
    const int boxHeight = py(30);
    if (CVCenterStatic* text = textControl(kTextId))
        text->setGeometry(area.left(), area.top(), area.width(), area.height() - boxHeight - py(8));
    if (edit_)
        edit_->setGeometry(area.left(), area.bottom() - boxHeight, area.width(), boxHeight);
}

// ---------------------------------------------------------------- recovery codes

CDlgSaveOtpCode::CDlgSaveOtpCode(const std::string& codes, QWidget* parent)
    : CPromptDialog(kDialogId, 266, 150, kCaptionClose | kCaptionIcon, parent), codes_(codes)
{
    setAccessibleName(qtext(kStrSaveCodesTitle));
    CVCenterStatic* title = addText(kTitleId, qtext(kStrSaveCodesTitle));
    QFont bold = font();
    bold.setBold(true);
    title->setFont(bold);
    addText(kTextId, qtext(kStrSaveCodesText))->setTextColor(skinColor(palette::kText));
    addText(kListId, QString::fromStdString(RecoveryCodeList(codes_)))->setAlignment(Qt::AlignLeft);
    addButton(kCommandOk, qtext(kStrCopyCodes), ButtonLook::Primary);
    layoutContent();
}

void CDlgSaveOtpCode::onCommand(int command)
{
    if (command == kCommandOk) {
        // The clipboard gets the codes one per line, not the bulleted list that is shown.
        const ClipboardResult result = writer_(QString::fromStdString(RecoveryCodeClipboard(codes_)));
        if (!result.ok()) {
            logClipboardFailure(result);
            return;  // stays open: the codes can still be written down
        }
    }
    CPromptDialog::onCommand(command);
}

void CDlgSaveOtpCode::layoutContent()
{
    const QRect area = contentRect();
    const int titleHeight = py(24);
    const int textHeight = py(40);
    if (CVCenterStatic* title = textControl(kTitleId))
        title->setGeometry(area.left(), area.top(), area.width(), titleHeight);
    if (CVCenterStatic* text = textControl(kTextId))
        text->setGeometry(area.left(), area.top() + titleHeight, area.width(), textHeight);
    if (CVCenterStatic* list = textControl(kListId))
        list->setGeometry(area.left(), area.top() + titleHeight + textHeight, area.width(),
                          area.height() - titleHeight - textHeight);
}

bool showSaveOtpCodeDialog(QWidget* owner, const std::function<void(CDlgSaveOtpCode&)>& prepare)
{
    const std::string codes = settings().readProtectedString("OtpRecover");
    // Without stored codes, no dialog is shown and false is returned.
    if (codes.empty())
        return false;
    CDlgSaveOtpCode dialog(codes, owner);
    // The caller gets the dialog before it runs.
    if (prepare)
        prepare(dialog);
    execOverOwner(dialog, owner);
    // Shown once: the codes are not kept any longer.
    if (uint32_t error = 0; !settings().writeProtectedString("OtpRecover", "", &error))
        ClientLog::writeFormatDebug("Failed to save %s to registry, error code:%u", "OtpRecover", error);
    return true;
}

}  // namespace vt::ui
