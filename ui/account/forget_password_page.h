// CDlgSubForgetPassword: page 7 of the login window (dialog 545), the reset
// of a forgotten password without signing in. Step 1 identifies the account
// (customer ID, user name, a picture CAPTCHA) and asks the orchestrator for
// the reset channels; step 2 sends a verification code by phone or mailbox
// and submits the new password with it. Every request runs on a worker and
// reports to the page through its own message target (messages 1048, 1049,
// 1053, 1054).
//
// The login window creates the page once as its child, places it
// (setGeometry) and shows it for view 7 after calling start(); it hides it
// again when the page asks to leave. The page never touches the login
// window: it asks through its signals.
//
// Threads: every member runs on the GUI thread.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>

namespace vt::ui {

class ForgetPasswordPresenter;
struct ForgetPasswordParts;

class CDlgSubForgetPassword final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDialogId = 545;

    explicit CDlgSubForgetPassword(QWidget* parent);
    ~CDlgSubForgetPassword() override;

    // The page is about to be shown: step 1, with the customer ID and user
    // name boxes filled with the given texts (empty texts leave them empty).
    void start(const QString& customerId = {}, const QString& userName = {});
    // Clears the page: both steps' fields, the countdowns, step 1. The
    // CAPTCHA token is kept while the page lives.
    void reset();
    // A request of the page is running.
    bool busy() const;

    ForgetPasswordPresenter& presenter();

signals:
    // The back arrow: return to the login form.
    void backToLogin();
    // The password was reset (or the orchestrator says it already was):
    // the confirmation dialog was shown and the page cleared. The window
    // empties its password box and returns to the login form.
    void passwordReset();
    // The orchestrator is in maintenance (a 502 answered by a notice): the
    // window shows the notice dialog with flag 1 over its overlay and
    // stores the note id, as it does for its own 502.
    void noticeRequested();
    // Texts for the login window's top prompt (kind 0 error, 1 success,
    // 2 warning, 3 plain), and the request to close it.
    void promptRequested(const QString& text, int kind);
    void promptCloseRequested();

private:
    std::unique_ptr<ForgetPasswordParts> parts_;
};

}  // namespace vt::ui
