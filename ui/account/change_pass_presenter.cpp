/*
 * Checks the three password fields against the rules fetched at start and sends the change through
 * the starter it was given. Every field change or state change runs evaluate, which sets the rule
 * message and whether submit is enabled; busy_ is set while a change runs, and onResult clears it
 * and decides whether to leave.
 */
#include "ui/account/change_pass_presenter.h"

#include <openssl/crypto.h>

#include "account/account_messages.h"
#include "core/client_log.h"
#include "core/settings_store.h"
#include "ui/account/account_text.h"

namespace vt::ui {

namespace {

void wipe(std::string& secret)
{
    // Overwrites the bytes before clearing, since clear keeps the buffer and would leave the
    // secret in memory.
    OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

}  // namespace

ChangePassPresenter::ChangePassPresenter(ChangePassView& view, ChangeStarter starter)
    : view_(view), starter_(std::move(starter))
{
}

void ChangePassPresenter::start(const std::string& customerId, const std::string& authUrl)
{
    customerId_ = customerId;
    authUrl_ = authUrl;
    rules_ = CurrentPasswordRules();
    reset();
}

void ChangePassPresenter::reset()
{
    wipe(old_);
    wipe(new_);
    wipe(confirm_);
    view_.clearFields();
    evaluate();
}

void ChangePassPresenter::onFieldsChanged(const std::string& oldPassword, const std::string& newPassword,
                                          const std::string& confirmation)
{
    old_ = oldPassword;
    new_ = newPassword;
    confirm_ = confirmation;
    evaluate();
}

void ChangePassPresenter::evaluate()
{
    const auto verdict = CheckNewPassword(rules_, new_, confirm_);
    // Nothing typed yet is not a mistake to point at.
    ruleMessage_ = !verdict || new_.empty() ? std::string()
                            : (verdict->stringNumber != 0 ? accountText(verdict->stringNumber) : verdict->text);
    view_.showRuleMessage(ruleMessage_);
    // Submit needs no request running, a new password the rules accept and all three fields
    // filled.
    submitEnabled_ = !busy_ && !verdict && !old_.empty() && !new_.empty() && !confirm_.empty();
    view_.setSubmitEnabled(submitEnabled_);
}

void ChangePassPresenter::onSubmit()
{
    if (!submitEnabled_)
        return;
    view_.closePrompt();
    busy_ = true;
    // Re-evaluating with busy_ set disables submit before the worker starts, so a second click is
    // ignored.
    evaluate();
    if (!starter_(PasswordChange{old_, new_, customerId_, authUrl_})) {
        busy_ = false;
        evaluate();
        view_.prompt(accountText(kStrWorkerNotStarted), 0);
    }
}

void ChangePassPresenter::onResult(int64_t code, const std::optional<std::string>& text)
{
    busy_ = false;
    if (code == 0) {
        // Automatic login must not reuse what the old password earned.
        settings().writeProtectedString("Password", "");
        settings().writeProtectedString("AuthToken", "");
        view_.showChangedDialog();
        reset();
        view_.leave(true);
        return;
    }
    if (code == 401) {
        reset();
        view_.prompt(accountText(kStrSessionEnded), 0);
        view_.leave(false);
        return;
    }
    std::string shown = text.value_or(std::string());
    // Without a server text, a known transport code gets its orchestrator text, and any other code
    // is formatted into the generic failure text.
    if (shown.empty()) {
        const uint32_t number = transportTextNumber(static_cast<uint32_t>(code), true);
        shown = number != 0 ? accountText(number) : accountTextWithCode(kStrCodeFailed, code);
    }
    ClientLog::write(shown, LogLevel::Error);
    view_.prompt(shown, 0);
    // The fields are kept after a failure, so evaluate re-enables submit for another try.
    evaluate();
}

}  // namespace vt::ui
