// CDlgPhoneAuth: the SMS verification the login window opens when a login
// asks for a code sent to the account's phone (dialog 305). White skinned
// dialog with its title, the masked phone number, the code box, "Send"
// (counts 60 seconds down after each send) and "O K". It sends the first
// code as it opens; its two workers report through its own messages 1035
// and 1036. Texts go to the login window's top prompt.
//
// Threads: GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "auth/sms_verification.h"
#include "ui/dialogs/phone_auth_presenter.h"
#include "ui/widgets/skin_dialog.h"

class QTimer;

namespace vt::ui {

class CImageButton;
class CImageEdit;
class PageWorkers;

// What the dialog does in the login window.
struct PhoneAuthOwner {
    std::function<void(const std::string& text, int kind)> prompt;
    std::function<void()> clearPassword;
};

struct PhoneAuthAnswer {
    bool ok = false;             // closed by a code login that ended the step
    bool deviceBinding = false;  // ... refused because the device must be bound
    std::string bindAccountName;
};

// Shows the dialog modally over `owner` until the step ends or the user
// closes it.
PhoneAuthAnswer showPhoneAuthDialog(QWidget* owner, const SmsVerification& input, PhoneAuthOwner hooks);

class CDlgPhoneAuth final : public CSkinDialog, private PhoneAuthPort {
    Q_OBJECT
public:
    static constexpr int kDialogId = 305;

    CDlgPhoneAuth(const SmsVerification& input, PhoneAuthOwner hooks, QWidget* parent = nullptr);
    ~CDlgPhoneAuth() override;

    const PhoneAuthPresenter& presenter() const { return *presenter_; }
    PhoneAuthAnswer answer() const;
    CImageButton* button(int command) const;
    CImageEdit* codeBox() const { return code_; }

protected:
    void onCommand(int command) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // PhoneAuthPort
    void render(const PhoneAuthView& view) override;
    void showOwnerPrompt(const std::string& text, int kind) override;
    void clearOwnerPassword() override;
    void startCountdown() override;
    void stopCountdown() override;
    bool startSend(const SmsVerification& input, const std::string& authUrl, const std::string& body) override;
    bool startCodeLogin(const SmsVerification& input, const std::string& code, const std::string& authUrl) override;
    void close(bool ok) override;

    void layoutControls();

    PhoneAuthOwner hooks_;
    // Set when the dialog goes: a status poll in progress ends.
    std::shared_ptr<platform::Event> stopPoll_;
    std::unique_ptr<PageWorkers> workers_;
    std::unique_ptr<PhoneAuthPresenter> presenter_;
    CImageEdit* code_ = nullptr;
    QTimer* countdown_ = nullptr;
    bool started_ = false;
    bool ok_ = false;
};

}  // namespace vt::ui
