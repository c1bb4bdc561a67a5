/*
 * The SMS verification dialog's widget side, which builds the title, phone number, code box,
 * "Send" and "O K" from the presenter's view and forwards clicks, timer ticks and the two worker
 * messages to the presenter. The dialog is also the presenter's PhoneAuthPort, so the presenter
 * drives it back through render, the owner hooks, the timer, the worker starts and close. The
 * first code goes out at the first show. The stop event is shared with the send worker so that a
 * poll ends once the dialog is gone.
 */
#include "ui/dialogs/phone_auth_dialog.h"

#include <QTimer>
#include <any>

#include "ui/account/page_workers.h"
#include "ui/dialogs/dialog_controls.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/image_edit.h"
#include "ui/widgets/skin_palette.h"
#include "ui/widgets/vcenter_static.h"

namespace vt::ui {

namespace {

// Unscaled pixel layout.
constexpr int kWidth = 360;
constexpr int kHeight = 230;
constexpr int kMargin = 30;
constexpr int kRow = 36;
constexpr int kSendWidth = 96;
constexpr int kGap = 10;

// Workers put their text in the payload as a std::string. Any other payload, an empty one
// included, gives nullopt, so the presenter gets no text.
std::optional<std::string> textOf(const platform::Message& message)
{
    if (const auto* text = std::any_cast<std::string>(&message.payload))
        return *text;
    return std::nullopt;
}

}  // namespace

// presenter_ is made in the body, after stopPoll_ and workers_ exist, because it keeps a reference
// to this dialog as its port.
CDlgPhoneAuth::CDlgPhoneAuth(const SmsVerification& input, PhoneAuthOwner hooks, QWidget* parent)
    : CSkinDialog(kDialogId, kStyleWhite, kCaptionClose, parent), hooks_(std::move(hooks)),
      stopPoll_(std::make_shared<platform::Event>(platform::Event::Reset::Manual)),
      workers_(std::make_unique<PageWorkers>())
{
    installDialogAccessibility();
    // The port is a private base, so the presenter reaches the dialog only through PhoneAuthPort's
    // methods.
    PhoneAuthPort& port = *this;
    presenter_ = std::make_unique<PhoneAuthPresenter>(port, input);
    const PhoneAuthView& view = presenter_->view();
    setWindowTitle(qs(view.title));
    setFont(dialogFont(this, 14, 17));
    addLabel(this, kPhoneAuthTitle, view.title, dialogFont(this, 18, 20, true), palette::kText, Qt::AlignHCenter);
    addLabel(this, kPhoneAuthNumber, view.phone, font(), palette::kText, Qt::AlignHCenter);

    code_ = new CImageEdit(this, kPhoneAuthCode);
    code_->setObjectName(QStringLiteral("control-%1").arg(kPhoneAuthCode));
    code_->setFont(font());
    code_->setPlaceholder(qs(view.placeholder));
    code_->setAccessibleName(qs(view.placeholder));
    code_->setMaxLength(32);
    code_->setLeftPadding(px(6));
    code_->setOutlineColor(skinColor(0xD4DFEB));
    code_->setFocusOutlineColor(skinColor(0x0095DA));
    code_->setCornerDiameter(px(4));

    // Both buttons send their ids through onCommand, the same path other commands take.
    const auto command = [this](int id) { onCommand(id); };
    CImageButton* send = addCommandButton(this, kPhoneAuthSend, view.send, ButtonLook::Secondary, command);
    // The caption counts the seconds down; the name stays.
    send->setAccessibleName(qs(view.send));
    CImageButton* ok = addCommandButton(this, kPhoneAuthOk, view.ok, ButtonLook::Primary, command);
    ok->setAccessibleName(qs(view.ok));
    ok->setDefault(true);

    // The timer only paces the ticks at one a second. The presenter keeps the seconds left and
    // decides when to stop.
    countdown_ = new QTimer(this);
    countdown_->setInterval(1000);
    connect(countdown_, &QTimer::timeout, this, [this] { presenter_->onCountdownTick(); });
    // Both messages carry their status or result code in wparam and an optional text. The
    // presenter handles them on the GUI thread.
    workers_->on(kSmsStatusMsg, [this](platform::Message& message) {
        presenter_->onSmsStatus(static_cast<uint32_t>(message.wparam), textOf(message));
    });
    workers_->on(kSmsLoginResultMsg, [this](platform::Message& message) {
        presenter_->onCodeLoginResult(static_cast<uint32_t>(message.wparam), textOf(message));
    });
    setFixedSize(px(kWidth), py(kHeight));
    layoutControls();
}

// A send worker holds its own share of the event, so setting it here still reaches a poll that
// runs after the dialog closes.
CDlgPhoneAuth::~CDlgPhoneAuth() { stopPoll_->set(); }

PhoneAuthAnswer CDlgPhoneAuth::answer() const
{
    // deviceBinding counts only after a successful close. A cancel returns ok false and
    // deviceBinding false, with whatever name the presenter holds.
    return PhoneAuthAnswer{ok_, ok_ && presenter_->deviceBinding(), presenter_->bindAccountName()};
}

CImageButton* CDlgPhoneAuth::button(int command) const { return controlOf<CImageButton>(this, command); }

void CDlgPhoneAuth::onCommand(int command)
{
    // A box that shows its placeholder holds the placeholder as text, so an empty string is passed
    // instead. Typed text is trimmed before the presenter checks it.
    if (command == kPhoneAuthSend)
        presenter_->onSend();
    else if (command == kPhoneAuthOk)
        presenter_->onOk(code_->isShowingPlaceholder() ? std::string() : code_->text().trimmed().toStdString());
    else
        CSkinDialog::onCommand(command);
}

// started_ makes the focus and the first send happen only on the first show. Later shows do not
// send another code.
void CDlgPhoneAuth::showEvent(QShowEvent* event)
{
    CSkinDialog::showEvent(event);
    if (!started_) {
        started_ = true;
        code_->setFocus();
        presenter_->start();
    }
}

void CDlgPhoneAuth::resizeEvent(QResizeEvent* event)
{
    CSkinDialog::resizeEvent(event);
    layoutControls();
}

// Worked example with scaling at 1: width 360 gives left 30 and content width 300. The code box is
// 300 - 96 - 10 = 194 wide, and Send sits at x 234, 96 wide, on the same row.
void CDlgPhoneAuth::layoutControls()
{
    const int left = px(kMargin);
    const int width = this->width() - 2 * left;
    if (QWidget* title = controlOf<QWidget>(this, kPhoneAuthTitle))
        title->setGeometry(left, py(24), width, py(30));
    if (QWidget* number = controlOf<QWidget>(this, kPhoneAuthNumber))
        number->setGeometry(left, py(60), width, py(24));
    const int codeTop = py(96);
    const int sendWidth = px(kSendWidth);
    code_->setGeometry(left, codeTop, width - sendWidth - px(kGap), py(kRow));
    if (QWidget* send = controlOf<QWidget>(this, kPhoneAuthSend))
        send->setGeometry(left + width - sendWidth, codeTop, sendWidth, py(kRow));
    if (QWidget* ok = controlOf<QWidget>(this, kPhoneAuthOk))
        ok->setGeometry(left, height() - py(kMargin) - py(kRow), width, py(kRow));
}

// Only the Send caption and its enabled state change after construction. The other texts stay as
// the constructor set them.
void CDlgPhoneAuth::render(const PhoneAuthView& view)
{
    if (CImageButton* send = button(kPhoneAuthSend)) {
        send->setText(qs(view.send));
        send->setEnabled(view.sendEnabled);
    }
}

// Either hook may be empty, and then the call does nothing.
void CDlgPhoneAuth::showOwnerPrompt(const std::string& text, int kind)
{
    if (hooks_.prompt)
        hooks_.prompt(text, kind);
}

void CDlgPhoneAuth::clearOwnerPassword()
{
    if (hooks_.clearPassword)
        hooks_.clearPassword();
}

void CDlgPhoneAuth::startCountdown() { countdown_->start(); }

void CDlgPhoneAuth::stopCountdown() { countdown_->stop(); }

bool CDlgPhoneAuth::startSend(const SmsVerification& input, const std::string& authUrl, const std::string& body)
{
    // The lambda copies the input, URL, body and shared stop event because the worker may outlive
    // this call. The code login gets no stop event.
    return workers_->start("SMS send", [input, authUrl, body, stop = stopPoll_](platform::MessageTarget* target) {
        return RunSmsSend(input, authUrl, body, *target, stop.get());
    });
}

bool CDlgPhoneAuth::startCodeLogin(const SmsVerification& input, const std::string& code, const std::string& authUrl)
{
    return workers_->start("SMS code login", [input, code, authUrl](platform::MessageTarget* target) {
        return RunSmsCodeLogin(input, code, authUrl, *target);
    });
}

// ok_ is set before accept or reject so that answer() sees it after the dialog returns. Stopping
// the timer keeps ticks from reaching the presenter after the close.
void CDlgPhoneAuth::close(bool ok)
{
    ok_ = ok;
    countdown_->stop();
    if (ok)
        accept();
    else
        reject();
}

// The dialog lives on this stack frame, and its answer is read after the modal run and before it
// is destroyed.
PhoneAuthAnswer showPhoneAuthDialog(QWidget* owner, const SmsVerification& input, PhoneAuthOwner hooks)
{
    CDlgPhoneAuth dialog(input, std::move(hooks), owner);
    execOverOwner(dialog, owner);
    return dialog.answer();
}

}  // namespace vt::ui
