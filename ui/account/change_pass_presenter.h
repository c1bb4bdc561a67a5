// The forced password change page without widgets: the rules check while
// the user types, the submit, and what each result of the change does.
// The page (change_pass_page.cpp) renders it and forwards input and the
// worker's message 1057.
//
// Threads: GUI thread only; the change runs on a worker that the starter
// given at construction makes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "account/password_change.h"
#include "account/password_rules.h"

namespace vt::ui {

// What the presenter asks of its page.
class ChangePassView {
public:
    virtual ~ChangePassView() = default;
    // The rule message under the fields ("" hides it).
    virtual void showRuleMessage(const std::string& text) = 0;
    virtual void setSubmitEnabled(bool enabled) = 0;
    virtual void clearFields() = 0;
    // The login window's top prompt (kind 0 error, 1 success).
    virtual void prompt(const std::string& text, int kind) = 0;
    virtual void closePrompt() = 0;
    // The password-reset-done dialog (548) over the overlay, modal.
    virtual void showChangedDialog() = 0;
    // Back to the login page: `changed` after a successful change.
    virtual void leave(bool changed) = 0;
};

// Starts the change on a worker; false when no thread could be started.
using ChangeStarter = std::function<bool(PasswordChange change)>;

class ChangePassPresenter {
public:
    static constexpr uint32_t kStrWorkerNotStarted = 1256;
    static constexpr uint32_t kStrSessionEnded = 221;
    static constexpr uint32_t kStrCodeFailed = 410;

    ChangePassPresenter(ChangePassView& view, ChangeStarter starter);

    // The page is shown: the rules of the last rules request, empty fields.
    void start(const std::string& customerId, const std::string& authUrl);
    void reset();

    // Any of the three fields changed.
    void onFieldsChanged(const std::string& oldPassword, const std::string& newPassword,
                         const std::string& confirmation);
    // The submit button: starts the change when the fields pass.
    void onSubmit();
    // Message 1057 of the worker.
    void onResult(int64_t code, const std::optional<std::string>& text);

    bool busy() const { return busy_; }
    bool submitEnabled() const { return submitEnabled_; }
    const std::string& ruleMessage() const { return ruleMessage_; }
    const PasswordRules& rules() const { return rules_; }

private:
    void evaluate();

    ChangePassView& view_;
    ChangeStarter starter_;
    PasswordRules rules_;
    std::string customerId_, authUrl_;
    std::string old_, new_, confirm_;
    std::string ruleMessage_;
    bool submitEnabled_ = false;
    bool busy_ = false;
};

}  // namespace vt::ui
