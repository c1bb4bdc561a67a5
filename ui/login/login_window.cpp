/*
 * Runs the login dialog: it builds the controls, passes button commands, box notifications, timer
 * ticks and login-worker messages to a LoginPresenter, and implements the LoginWindowPort through
 * which that presenter sets box text, ticks, prompts, timers, sub-pages and modal dialogs. The
 * constructor builds things in a fixed order: controls, then the upgrade handover, the presenter,
 * the hosted pages and the bind page, and only then the connections and the first layout. The
 * presenter is initialised once, on the first show. Messages from worker threads arrive through a
 * shared QtMessageTarget. Closing goes through the presenter's onClose until endDialog sets
 * ending_, after which reject really closes.
 */
#include "ui/login/login_window.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include "core/client_log.h"
#include "core/settings_store.h"
#include "ui/dialogs/notice_dialog.h"
#include "ui/dialogs/otp_bind_page.h"
#include "ui/dialogs/otp_recover_dialog.h"
#include "ui/dialogs/phone_auth_dialog.h"
#include "ui/dialogs/privacy_dialog.h"
#include "ui/dialogs/upgrade_handover.h"
#include "ui/login/login_pages.h"
#include "ui/login/login_presenter.h"
#include "ui/login/sub_team.h"
#include "ui/prompts/device_bind_show.h"
#include "ui/prompts/fix_auto.h"
#include "ui/prompts/prompt_dialog.h"
#include "ui/prompts/prompt_rules.h"
#include "ui/prompts/version_low.h"
#include "ui/shell/single_instance.h"
#include "ui/widgets/custom_checkbox.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/image_edit.h"
#include "ui/widgets/rotate_static.h"
#include "updates/upgrade_check.h"

namespace vt::ui {


// Differs from the full constructor only in passing LoginServices::real() as the service set.
CLoginDlg::CLoginDlg(SingleInstance& instance, RelaunchSwitches relaunch, QWidget* parent)
    : CLoginDlg(instance, std::move(relaunch), LoginServices::real(), parent)
{
}

CLoginDlg::CLoginDlg(SingleInstance& instance, RelaunchSwitches relaunch, LoginServices services, QWidget* parent)
    : CSkinDialog(kDialogId, kStyleLogin, kCaptionCloseLight | kCaptionIcon, parent), instance_(instance),
      relaunch_(std::move(relaunch)), topPrompt_(this, TopPromptHost::kOwnerLogin),
      messages_(new QtMessageTarget, [](QtMessageTarget* target) {
          // The deleter runs on whichever thread drops the last shared owner, and that can be a
          // worker. The target is deleted directly only on its own thread; from any other thread,
          // deleteLater queues the deletion to the thread the target lives on.
          if (QThread::currentThread() == target->thread())
              delete target;
          else
              target->deleteLater();
      })
{
    setWindowTitle(QStringLiteral("DADODIRIV"));
    setAccessibleName(QStringLiteral("DADODIRIV"));
    // The size is in dialog units (400 by 231) and dialogSize scales it. At this point no controls
    // exist yet, which is why resizeEvent checks presenter_ before laying out.
    resize(dialogSize(400, 231));
    ClientLog::writeFormatDebug("XScale=%f,YScale=%f", xScale(), yScale());
    if (CImageButton* close = captionButton(kCaptionCloseLight))
        close->setAccessibleName(QStringLiteral("Close"));
    // Must run before the presenter, the hooks and connectControls, because all of them use the
    // control pointers it fills.
    createControls();
    handover_ = new CUpgradeHandover(this);
    LoginWindowPort& port = *this;
    // The presenter gets this window as its port. The hooks and connections below look up
    // presenter_ only when they fire, so it has to exist before any of them can run.
    presenter_ = std::make_unique<LoginPresenter>(port, std::move(services));
    LoginPages::Hooks hooks;
    hooks.backToLogin = [this] { presenter_->onSubPageBack(); };
    hooks.passwordChanged = [this] { presenter_->onSubPagePasswordDone(); };
    hooks.passwordReset = [this] { presenter_->onSubPagePasswordDone(); };
    hooks.noticeRequested = [this] { presenter_->onSubPageNotice(); };
    hooks.prompt = [this](const QString& shown, int kind) { showPrompt(shown.toStdString(), kind); };
    hooks.closePrompt = [this] { closePrompt(); };
    // pages_ can be null; later code checks it before each use.
    pages_ = LoginPages::create(this, std::move(hooks));
    // Kept hidden until showPages starts it for kViewOtpBind.
    otpBind_ = new CDlgSubOtpBind(this);
    otpBind_->hide();
    connect(otpBind_, &CDlgSubOtpBind::backRequested, this, [this] { presenter_->onBindBack(); });
    connect(otpBind_, &CDlgSubOtpBind::nextRequested, this, [this] { presenter_->onBindNext(); });
    connect(otpBind_, &CDlgSubOtpBind::promptRequested, this,
            [this](const QString& shown, int kind) { showPrompt(shown.toStdString(), kind); });
    // Once the installer has started, the window ends as rejected. endDialog also cancels any
    // download and stops every timer.
    connect(handover_, &CUpgradeHandover::installerStarted, this, [this] { endDialog(false); });
    connect(handover_, &CUpgradeHandover::installerFailed, this,
            [this](const QString& message) { showPrompt(message.toStdString(), kPromptError); });
    connectControls();
    connectMessages();
    // This is the first real layout. The resize earlier in the constructor ran before the controls
    // existed and was skipped.
    layoutControls();
}

CLoginDlg::~CLoginDlg()
{
    // A worker still delivering keeps the target, never the window: its
    // handlers go, and the presenter (which detaches the worker's relay).
    for (uint32_t id : {kLoginResultMsg, kDirectoryResultMsg, kSmsStepMsg, kAuthenticatorStepMsg,
                        kForgetPasswordLinkMsg, kMsgUpgradeResult})
        messages_->off(id);
    // The presenter is reset explicitly so it goes before the controls, pages and timers that the
    // implicit member destruction removes afterwards.
    presenter_.reset();
}

void CLoginDlg::connectControls()
{
    // Each button forwards its own command number (the map key, captured by value) to runCommand.
    for (auto it = buttons_.begin(); it != buttons_.end(); ++it)
        connect(it.value(), &QPushButton::clicked, this, [this, command = it.key()] { runCommand(command); });
    connect(remember_, &QAbstractButton::clicked, this, [this] { presenter_->onRememberToggled(); });
    connect(autoLogin_, &QAbstractButton::clicked, this, [this] { presenter_->onAutoLoginToggled(); });
    connect(team_, &CDlgSubTeam::chosen, this, [this](int index) { presenter_->onOrganisationChosen(index); });
    // All text and digit boxes share this mapping from notification code to presenter call. Any
    // other code is ignored.
    const auto notifications = [this](int message, int first, int second) {
        if (message == kMsgEditChanged)
            presenter_->onEditChanged();
        else if (message == kMsgPasswordChanged)
            presenter_->onPasswordChanged();
        else if (message == kMsgEditState)
            presenter_->onEditState(first, second);
    };
    // The connection is queued, so the presenter runs from the event loop after the box's emitting
    // call has returned, not in the middle of it.
    for (CImageEdit* box : {customer_, user_, password_})
        connect(box, &CImageEdit::notify, this, notifications, Qt::QueuedConnection);
    for (CImageEdit* digit : digits_) {
        connect(digit, &CImageEdit::notify, this, notifications, Qt::QueuedConnection);
        // The filter lets a paste into any digit box fill all the digit boxes (see eventFilter).
        digit->installEventFilter(this);
    }
}

void CLoginDlg::connectMessages()
{
    // Returns the text only when the payload holds a std::string; any other payload type, or an
    // empty one, gives nullopt.
    const auto textOf = [](const platform::Message& message) -> std::optional<std::string> {
        if (const auto* text = std::any_cast<std::string>(&message.payload))
            return *text;
        return std::nullopt;
    };
    messages_->on(kLoginResultMsg, [this, textOf](platform::Message& message) {
        // wparam carries the result code. The payload may be text or an int64_t; when it is not an
        // int64_t the number passed on is 0.
        const auto* number = std::any_cast<int64_t>(&message.payload);
        presenter_->onLoginResult(static_cast<uint32_t>(message.wparam), textOf(message), number ? *number : 0);
    });
    messages_->on(kDirectoryResultMsg, [this, textOf](platform::Message& message) {
        presenter_->onDirectoryResult(static_cast<uint32_t>(message.wparam), textOf(message));
    });
    messages_->on(kSmsStepMsg, [this, textOf](platform::Message& message) { presenter_->onSmsStep(textOf(message)); });
    messages_->on(kAuthenticatorStepMsg, [this](platform::Message&) { presenter_->onAuthenticatorStep(); });
    messages_->on(kForgetPasswordLinkMsg, [this](platform::Message&) { presenter_->onForgetLinkChanged(); });
    messages_->on(kMsgUpgradeResult, [this](platform::Message& message) { onUpgradeOffer(message); });
}

void CLoginDlg::onUpgradeOffer(platform::Message& message)
{
    // Sent by the login worker, which waits for the answer in the offer.
    const auto* offer = std::any_cast<UpgradeOffer>(&message.payload);
    // offer is null if the payload is not an UpgradeOffer, and it is handed over as it is. The
    // callback lets the handover stop the slow-login timer.
    const CUpgradeHandover::Answer answer =
        handover_->handleUpgradeOffer(offer, [this] { stopTimer(kTimerLoginSlow); });
    // When the installer timer fires, it reaches the presenter as onTimer(kTimerInstaller), like
    // every other timer.
    if (answer.startInstallerTimer)
        startTimer(kTimerInstaller, CUpgradeHandover::kInstallerDelayMs);
    if (!answer.message.isEmpty())
        showPrompt(answer.message.toStdString(), kPromptError);
}

// ---------------------------------------------------------------- commands

void CLoginDlg::runCommand(int command)
{
    // A command with no case here falls to default and does nothing.
    switch (command) {
    case kCmdContinue:
        presenter_->onContinue();
        break;
    case kCmdLogin:
        presenter_->onLogin();
        break;
    case kCmdSwitch:
        presenter_->onSwitch();
        break;
    case kCmdBack:
        presenter_->onBack();
        break;
    case kCmdDigitBack:
        presenter_->onDigitBack();
        break;
    case kCmdOrganisationBack:
        presenter_->onOrganisationBack();
        break;
    case kCmdSso:
        presenter_->onSso();
        break;
    case kCmdDingTalk:
        presenter_->onDingTalk();
        break;
    case kCmdVerify:
        presenter_->onVerify();
        break;
    case kCmdLostPhone:
        presenter_->onLostPhone();
        break;
    case kCmdForgot:
        presenter_->onForgotPassword();
        break;
    case kCmdClose:
        presenter_->onClose();
        break;
    default:
        break;
    }
}

void CLoginDlg::onCommand(int command)
{
    // commandTriggered is emitted for every command, before it is handled. Close goes to the
    // presenter and never reaches the base class.
    emit commandTriggered(command);
    if (command == kCmdClose)
        presenter_->onClose();
    else
        CSkinDialog::onCommand(command);
}

// Until endDialog has set ending_, every close attempt asks the presenter, which ends the window
// through endDialog if it agrees. endDialog itself calls the base reject directly.
void CLoginDlg::reject()
{
    // Escape and the window manager's close take the close path.
    if (ending_)
        CSkinDialog::reject();
    else
        presenter_->onClose();
}

void CLoginDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter: the default button of the view.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter triggers Continue in the customer view, Verify in the code views and Login in the
        // password views. In any other view Enter is swallowed, so the default Login button is not
        // pressed behind a hosted page or the list.
        const int32_t view = presenter_->view();
        if (view == kViewCustomer)
            runCommand(kCmdContinue);
        else if (view == kViewOtpCode || view == kViewOtpCodeAfterBind)
            runCommand(kCmdVerify);
        else if (view == kViewPassword || view == kViewPasswordWithOuter)
            runCommand(kCmdLogin);
        return;
    }
    // A key typed while the window itself holds the focus (a view shown
    // with its first box empty) goes to that box.
    if (focusWidget() == this && !event->text().isEmpty() && event->text().at(0).isPrint()) {
        CImageEdit* box = firstBox(presenter_->view());
        if (box && box->isVisible() && box->isEnabled()) {
            box->setFocus(Qt::OtherFocusReason);
            QCoreApplication::sendEvent(box, event);
            return;
        }
    }
    CSkinDialog::keyPressEvent(event);
}

void CLoginDlg::onActivationMessage()
{
    show();
    // Only the minimised bit is cleared; other window states such as maximised stay as they were.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

bool CLoginDlg::machineWideAllowed()
{
    // Returns true at once when the machine-wide hold succeeds; otherwise it shows the prompt and
    // refuses.
    if (instance_.holdMachineWide())
        return true;
    topPrompt_.show(1089u, kPromptError);
    return false;
}

void CLoginDlg::showEvent(QShowEvent* event)
{
    CSkinDialog::showEvent(event);
    // Runs the initialisation on the first show only. The flag is set before initialise(), so a
    // render during it already counts as initialised.
    if (!initialised_) {
        initialised_ = true;
        initialise();
    }
}

void CLoginDlg::resizeEvent(QResizeEvent* event)
{
    CSkinDialog::resizeEvent(event);
    // resize() in the constructor reaches this before the controls and presenter exist; the check
    // skips layout until they do.
    if (presenter_)
        layoutControls();
    topPrompt_.recentre();
}

void CLoginDlg::initialise()
{
    // Settings are upgraded before presenter_->initialise reads them. The focus is set last, once
    // the presenter has chosen the starting view.
    ClientLog::trimOldLines();
    settings().upgradeLegacyValues();
    presenter_->initialise(relaunch_);
    focusFirstBox(presenter_->view());
}

CImageEdit* CLoginDlg::firstBox(int32_t view) const
{
    if (view == kViewCustomer)
        return customer_;
    // In the password views typing starts in the user box when it is empty. With a remembered user
    // name already filled, it starts in the password box.
    if (view == kViewPassword || view == kViewPasswordWithOuter)
        return user_->text().isEmpty() ? user_ : password_;
    if (view == kViewOtpCode || view == kViewOtpCodeAfterBind)
        return digits_[0];
    return nullptr;
}

void CLoginDlg::focusFirstBox(int32_t view)
{
    // Typing goes on where the new view asks for input. A box that would
    // show its placeholder does not take the focus (a focused box hides
    // it, and the placeholder is all that says what the box is for): the
    // window holds the focus and hands the first typed key to that box.
    CImageEdit* box = firstBox(view);
    if (!box) {
        // A hosted page: the focus the hidden form's box passed on must not
        // sit in one of the page's empty boxes either.
        const auto* passed = qobject_cast<CImageEdit*>(focusWidget());
        // This applies only when the widget holding the focus is a CImageEdit that is empty and
        // has a placeholder.
        if (passed && passed->text().isEmpty() && !passed->placeholder().isEmpty())
            setFocus(Qt::OtherFocusReason);
        return;
    }
    // A box with no placeholder, or one that already has text, loses nothing by being focused, so
    // it takes the focus directly.
    if (box->placeholder().isEmpty() || !box->text().isEmpty())
        box->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------- the port

CImageEdit* CLoginDlg::box(LoginBox which) const
{
    // An enum value without a case returns null. boxText and setBoxText dereference the result
    // without checking.
    switch (which) {
    case kBoxCustomer:
        return customer_;
    case kBoxUser:
        return user_;
    case kBoxPassword:
        return password_;
    }
    return nullptr;
}

CCustomCheckbox* CLoginDlg::tick(LoginTick which) const
{
    switch (which) {
    case kTickAutoLogin:
        return autoLogin_;
    case kTickOuterAutoLogin:
        return outerAuto_;
    case kTickRemember:
        return remember_;
    }
    return nullptr;
}

std::string CLoginDlg::boxText(LoginBox which) const { return box(which)->text().toStdString(); }

void CLoginDlg::setBoxText(LoginBox which, const std::string& value)
{
    CImageEdit* edit = box(which);
    // While the blocker lives, the box emits no signals, so text set by the presenter does not
    // come back to it as a notify.
    const QSignalBlocker blocker(edit);
    edit->setText(QString::fromStdString(value));
    edit->update();
}

std::string CLoginDlg::digitText(int index) const { return digitBox(index)->text().toStdString(); }

void CLoginDlg::setDigitText(int index, const std::string& value)
{
    CImageEdit* digit = digitBox(index);
    const QSignalBlocker blocker(digit);
    digit->setText(QString::fromStdString(value));
    digit->update();
}

void CLoginDlg::clearDigits()
{
    // Goes through setDigitText, so each cleared box is also signal-blocked.
    for (int i = 0; i < kDigitCount; ++i)
        setDigitText(i, "");
}

// digitBox uses at(), so an index outside the digit array throws std::out_of_range.
void CLoginDlg::focusDigit(int index) { digitBox(index)->setFocus(); }

bool CLoginDlg::ticked(LoginTick which) const { return tick(which)->isChecked(); }

void CLoginDlg::setTicked(LoginTick which, bool on)
{
    tick(which)->setChecked(on);
}

void CLoginDlg::showPrompt(const std::string& message, int kind)
{
    const QString shown = QString::fromStdString(message);
    // The accessible name and description are set only when the top prompt returns the prompt it
    // shows.
    if (CDlgTopPrompt* prompt = topPrompt_.show(shown, kind)) {
        prompt->setAccessibleName(shown);
        prompt->setAccessibleDescription(shown);
    }
}

void CLoginDlg::closePrompt() { topPrompt_.close(); }

void CLoginDlg::startTimer(int id, int periodMs)
{
    // Creates at most one QTimer per id, on first use, and reuses it afterwards. start() restarts
    // it with the new period, and it repeats until stopTimer is called.
    QTimer*& timer = timers_[id];
    if (!timer) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, id] { presenter_->onTimer(id); });
    }
    timer->start(periodMs);
}

void CLoginDlg::stopTimer(int id)
{
    // value() does not insert, so stopping an id that was never started does nothing.
    if (QTimer* timer = timers_.value(id, nullptr))
        timer->stop();
}

void CLoginDlg::endDialog(bool ok)
{
    // ending_ is set first, so any reject() that follows closes the window instead of asking the
    // presenter again. All timers are stopped, so no onTimer reaches the presenter after the end.
    ending_ = true;
    handover_->cancelDownload();  // an installer download still running stops
    for (QTimer* timer : timers_)
        timer->stop();
    if (ok)
        accept();
    else
        CSkinDialog::reject();
}

void CLoginDlg::closeSubPages()
{
    // Clears the list's waiting state and resets and hides the bind page and every hosted page.
    team_->setWaiting(false);
    otpBind_->reset();
    otpBind_->hide();
    if (pages_)
        pages_->resetAll();
}

void CLoginDlg::bringToFront()
{
    showNormal();
    // Briefly on top through the native window: QWidget::setWindowFlag on a
    // shown dialog hides it, and hiding a dialog in exec() ends its loop
    // (the login window would close as rejected while the sign-on goes on).
    if (QWindow* native = windowHandle()) {
        const Qt::WindowFlags flags = native->flags();
        // Setting the flag and restoring it at once on the native window brings it to the top
        // without changing its flags for good.
        native->setFlags(flags | Qt::WindowStaysOnTopHint);
        native->setFlags(flags);
    }
    raise();
    activateWindow();
}

RepairAnswer CLoginDlg::offerRepair(uint32_t code)
{
    CDlgFixAuto prompt(CDlgFixAuto::kCodeTls, this);
    (void)code;  // the TLS form of the prompt serves every code of the offer
    RepairAnswer answer;
    // The prompt runs modally over this window. Whether it was accepted and whether a repair was
    // done are reported separately.
    answer.accepted = execOverOwner(prompt, this) == QDialog::Accepted;
    answer.repaired = prompt.repairDone();
    return answer;
}

void CLoginDlg::showDeviceBinding(const std::string& account, const std::string& deviceId)
{
    CDlgDeviceBindShow prompt(QString::fromStdString(account), QString::fromStdString(deviceId), this);
    execOverOwner(prompt, this);
}

void CLoginDlg::showVersionLow(const std::string& message)
{
    CDlgVersionLow prompt(QString::fromStdString(message), this);
    execOverOwner(prompt, this);
}

PrivacyOutcome CLoginDlg::runPrivacyDialog(const std::string& latestVersion)
{
    const PrivacyAnswer answer = showPrivacyDialog(this, latestVersion);
    PrivacyOutcome outcome;
    outcome.accepted = answer.accepted;
    outcome.saved = answer.saved;
    outcome.saveError = answer.saveError;
    // Focus goes to Continue only when the answer was saved and the customer view is still
    // showing.
    if (answer.saved && presenter_->view() == kViewCustomer)
        buttons_.value(kCmdContinue)->setFocus();
    return outcome;
}

SmsDialogOutcome CLoginDlg::runSmsDialog(const SmsVerification& input)
{
    PhoneAuthOwner hooks;
    // The SMS dialog shows its prompts in this window's top prompt and clears the password box
    // through this window.
    hooks.prompt = [this](const std::string& text, int kind) { showPrompt(text, kind); };
    hooks.clearPassword = [this] { setBoxText(kBoxPassword, ""); };
    const PhoneAuthAnswer answer = showPhoneAuthDialog(this, input, std::move(hooks));
    return SmsDialogOutcome{answer.ok, answer.deviceBinding, answer.bindAccountName};
}

std::string CLoginDlg::runNoticeDialog(int64_t code) { return handleNoticeResult(this, code).toStdString(); }

std::string CLoginDlg::forcedUpgrade()
{
    // The offer of this login's upgrade check, handed over as a forced one.
    const std::optional<UpgradeInfo> last = LastUpgradeResult();
    // Returns an empty string when this login has no upgrade result.
    if (!last)
        return {};
    UpgradeOffer offer;
    offer.info = *last;
    offer.info.force = true;
    // Unlike onUpgradeOffer, this call passes no callback to stop the slow-login timer. The
    // returned message is empty when there is nothing to show.
    const CUpgradeHandover::Answer answer = handover_->handleUpgradeOffer(&offer);
    if (answer.startInstallerTimer)
        startTimer(kTimerInstaller, CUpgradeHandover::kInstallerDelayMs);
    return answer.message.toStdString();
}

void CLoginDlg::startInstaller() { handover_->startInstaller(); }

bool CLoginDlg::hasSubPage(int32_t view) const
{
    // The bind page counts only for kViewOtpBind. Every other view is checked against the hosted
    // pages, if there are any.
    return (view == kViewOtpBind && otpBind_) || (pages_ && pages_->has(view));
}

bool CLoginDlg::runOtpRecovery(const std::string& authUrl, const std::string& otpMiddleToken,
                               const std::string& customerId)
{
    CDlgOtpRecover dialog(authUrl, otpMiddleToken, customerId,
                          [this](const QString& shown, int kind) { showPrompt(shown.toStdString(), kind); }, this);
    return execOverOwner(dialog, this) == QDialog::Accepted;
}

bool CLoginDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Only a Paste key press in a digit box is handled here, and it is consumed only when
    // pasteDigits accepted the clipboard.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste) &&
        std::find(digits_.begin(), digits_.end(), watched) != digits_.end() && pasteDigits())
        return true;
    return CSkinDialog::eventFilter(watched, event);
}

bool CLoginDlg::pasteDigits()
{
    // An empty result means the clipboard text is not a code.
    const std::string code = SixDigitsFromPaste(QGuiApplication::clipboard()->text().toStdString());
    if (code.empty())
        return false;  // anything else pastes as the box allows (one character)
    for (int i = 0; i < kDigitCount; ++i)
        setDigitText(i, code.substr(static_cast<size_t>(i), 1));
    focusDigit(kDigitCount - 1);
    // setDigitText blocked every notify, so the presenter is told here that the last box now has
    // text.
    presenter_->onEditState(kDigitBoxes[kDigitCount - 1], kEditHasText);
    return true;
}

void CLoginDlg::showPages(int32_t view)
{
    if (view == kViewOtpBind) {
        const LoginState& state = loginState();
        // The bind page restarts with the current account name, key and customer id each time the
        // view becomes kViewOtpBind.
        otpBind_->start(state.bindAccountName.get(), state.otpKey.get(), presenter_->context().customerIdText);
        otpBind_->show();
        otpBind_->raise();
    } else {
        otpBind_->hide();
    }
    if (!pages_)
        return;
    if (!pages_->has(view)) {
        // A view that is not a hosted page hides all of the pages.
        pages_->hideAll();
        return;
    }
    const LoginContext& context = presenter_->context();
    LoginPages::Start start;
    start.customerId = context.customerId;
    start.authUrl = context.authUrl;
    // The customer and user texts are passed trimmed of surrounding whitespace.
    start.customerText = customer_->text().trimmed();
    start.userName = user_->text().trimmed();
    pages_->show(view, start);
}

}  // namespace vt::ui
