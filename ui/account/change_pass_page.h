// CDlgSubChangePass: page 10 of the login window, the password change the
// orchestrator demands before the user may connect. The login that asked
// for it has already fetched the organisation's password rules
// (account/password_rules.h); the page checks the new password against them
// while the user types and sends the change on a worker of its own.
//
// The login window creates the page once as its child, places it
// (setGeometry) and shows it for view 10 after calling start(); it hides it
// again when the page asks to leave. The page never touches the login
// window: it asks through its signals.
//
// Threads: every member runs on the GUI thread; the worker's result comes
// back through the page's own message target (message 1057).
#pragma once

#include <QString>
#include <QWidget>
#include <memory>
#include <string>

namespace vt::ui {

class ChangePassPresenter;
struct ChangePassParts;

class CDlgSubChangePass final : public QWidget {
    Q_OBJECT
public:
    explicit CDlgSubChangePass(QWidget* parent);
    ~CDlgSubChangePass() override;

    // The page is about to be shown: empty fields, the rules of the last
    // rules request, the submit button in its disabled look. `customerId`
    // (numeric) and `authUrl` are those of the login that asked for the
    // change; empty texts fall back to the stored "CustomerId" and "AuthUrl".
    void start(const std::string& customerId, const std::string& authUrl);
    // Empties the three fields and the message (closing the window, leaving
    // the view). A change still running reports to the page all the same.
    void reset();
    // A change request is running.
    bool busy() const;

    ChangePassPresenter& presenter();

signals:
    // The password was changed: the stored "Password" and "AuthToken" are
    // empty and the confirmation dialog was shown. The window returns to
    // the login page, where the user signs in with the new password.
    void passwordChanged();
    // Leave to the login page without a change (the token was refused, or
    // the back arrow).
    void backToLogin();
    // Texts for the login window's top prompt (kind 0 error, 1 success,
    // 2 warning, 3 plain), and the request to close it.
    void promptRequested(const QString& text, int kind);
    void promptCloseRequested();

private:
    std::unique_ptr<ChangePassParts> parts_;
};

}  // namespace vt::ui
