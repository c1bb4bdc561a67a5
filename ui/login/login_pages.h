// The sub-pages the login window hosts: the forgotten-password reset (view
// 7) and the forced password change (view 10), from the account pages'
// library when the build has it. Without it every page is missing and the
// window reports its view as not implemented. (The authenticator binding
// page of view 4 comes with the authenticator work.)
//
// Threads: GUI thread only.
#pragma once

#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace vt::ui {

class LoginPages {
public:
    // What a page asks of the window.
    struct Hooks {
        std::function<void()> backToLogin;
        std::function<void()> passwordChanged;  // view 10: changed, sign in with the new one
        std::function<void()> passwordReset;    // view 7: reset, sign in with the new one
        std::function<void()> noticeRequested;  // view 7: a 502 answered by a notice
        std::function<void(const QString& text, int kind)> prompt;
        std::function<void()> closePrompt;
    };
    // What a page starts with.
    struct Start {
        std::string customerId, authUrl;  // of the login that asked (view 10)
        QString customerText, userName;   // the boxes (view 7)
    };

    static std::unique_ptr<LoginPages> create(QWidget* window, Hooks hooks);
    virtual ~LoginPages() = default;

    virtual bool has(int32_t view) const = 0;
    // Starts the page of `view` and shows it; the others are hidden.
    virtual void show(int32_t view, const Start& start) = 0;
    virtual void hideAll() = 0;
    // Closing the window: every page emptied and hidden.
    virtual void resetAll() = 0;
    virtual void place(const QRect& area) = 0;
};

}  // namespace vt::ui
