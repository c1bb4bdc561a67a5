// The account pages hosted by the login window.
#include <QWidget>

#include "auth/login_state.h"
#include "ui/account/change_pass_page.h"
#include "ui/account/forget_password_page.h"
#include "ui/login/login_pages.h"

namespace vt::ui {

namespace {

// Both pages are created once on the window and hidden; show() makes at most one of them visible
// at a time.
class AccountPages final : public LoginPages {
public:
    AccountPages(QWidget* window, Hooks hooks)
        : hooks_(std::move(hooks)), changePass_(new CDlgSubChangePass(window)),
          forget_(new CDlgSubForgetPassword(window))
    {
        changePass_->hide();
        forget_->hide();
        // The hook is copied into the returned lambda and tested at call time, so an empty hook is
        // skipped rather than throwing std::bad_function_call.
        const auto relay = [](const std::function<void()>& hook) {
            return [hook] {
                if (hook)
                    hook();
            };
        };
        // The window is the context object of each connection, so Qt drops the connections when
        // the window is destroyed.
        QObject::connect(changePass_, &CDlgSubChangePass::backToLogin, window, relay(hooks_.backToLogin));
        QObject::connect(changePass_, &CDlgSubChangePass::passwordChanged, window, relay(hooks_.passwordChanged));
        QObject::connect(forget_, &CDlgSubForgetPassword::backToLogin, window, relay(hooks_.backToLogin));
        QObject::connect(forget_, &CDlgSubForgetPassword::passwordReset, window, relay(hooks_.passwordReset));
        QObject::connect(forget_, &CDlgSubForgetPassword::noticeRequested, window, relay(hooks_.noticeRequested));
        // Unlike relay, this reads hooks_ through this at call time rather than copying the hook
        // when connecting.
        const auto prompt = [this](const QString& text, int kind) {
            if (hooks_.prompt)
                hooks_.prompt(text, kind);
        };
        QObject::connect(changePass_, &CDlgSubChangePass::promptRequested, window, prompt);
        QObject::connect(forget_, &CDlgSubForgetPassword::promptRequested, window, prompt);
        QObject::connect(changePass_, &CDlgSubChangePass::promptCloseRequested, window, relay(hooks_.closePrompt));
        QObject::connect(forget_, &CDlgSubForgetPassword::promptCloseRequested, window, relay(hooks_.closePrompt));
    }

    bool has(int32_t view) const override { return view == kViewForgotPassword || view == kViewChangePassword; }

    void show(int32_t view, const Start& start) override
    {
        // Both pages are hidden first; a view other than 7 or 10 leaves them both hidden.
        hideAll();
        if (view == kViewChangePassword) {
            // The password-change page starts from the customer and orchestrator address of the
            // login that asked for it.
            changePass_->start(start.customerId, start.authUrl);
            changePass_->show();
            changePass_->raise();
        } else if (view == kViewForgotPassword) {
            // The reset page starts from the texts of the customer and user boxes.
            forget_->start(start.customerText, start.userName);
            forget_->show();
            forget_->raise();
        }
    }

    void hideAll() override
    {
        changePass_->hide();
        forget_->hide();
    }

    void resetAll() override
    {
        // Each page is reset before being hidden, as the window's close needs.
        changePass_->reset();
        forget_->reset();
        hideAll();
    }

    // Both pages get the same area, so switching between them needs no new placing.
    void place(const QRect& area) override
    {
        changePass_->setGeometry(area);
        forget_->setGeometry(area);
    }

private:
    Hooks hooks_;
    CDlgSubChangePass* changePass_;
    CDlgSubForgetPassword* forget_;
};

}  // namespace

// login_pages_absent.cpp defines this same function, so a build links only one of the two files.
std::unique_ptr<LoginPages> LoginPages::create(QWidget* window, Hooks hooks)
{
    return std::make_unique<AccountPages>(window, std::move(hooks));
}

}  // namespace vt::ui
