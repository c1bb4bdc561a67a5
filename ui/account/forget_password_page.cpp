/*
 * Builds the two-step forgotten-password page from skin widgets and wires it to
 * ForgetPasswordPresenter, which holds all the decisions. ForgetPasswordParts is the presenter's
 * view: it turns the presenter's calls into widget changes and page signals. It also owns the
 * PageWorkers that run each request, and its makeWorkers gives the presenter one starter per
 * request kind. The constructor lays out both steps in a stacked widget and forwards clicks, ticks
 * and timer timeouts to the presenter. It also routes the four worker message ids to
 * presenter.onMessage. start, reset and busy only delegate.
 */
#include "ui/account/forget_password_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "account/account_messages.h"
#include "core/host_facts.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "ui/account/account_text.h"
#include "ui/account/forget_password_presenter.h"
#include "ui/account/page_workers.h"
#include "ui/account/password_reset_ok.h"
#include "ui/prompts/prompt_dialog.h"
#include "ui/widgets/custom_checkbox.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/image_edit.h"
#include "ui/widgets/rotate_static.h"
#include "ui/widgets/skin_images.h"
#include "ui/widgets/skin_metrics.h"
#include "ui/widgets/skin_scale.h"
#include "updates/notices.h"

namespace vt::ui {

namespace {

// Numbers of account texts read through accountText; each is used as a placeholder, accessible
// name, caption or title below.
constexpr uint32_t kStrCustomerId = 163;
constexpr uint32_t kStrUserName = 164;
constexpr uint32_t kStrBack = 1333;
constexpr uint32_t kStrVerification = 7007;
constexpr uint32_t kStrCaptcha = 7008;
constexpr uint32_t kStrSubmit = 7009;
constexpr uint32_t kStrResetTitle = 7010;
constexpr uint32_t kStrUseEmail = 7011;
constexpr uint32_t kStrCode = 7013;
constexpr uint32_t kStrShowPassword = 7014;
constexpr uint32_t kStrRefresh = 7015;
constexpr uint32_t kStrNew = 7004;
constexpr uint32_t kStrConfirmBox = 7005;
constexpr uint32_t kStrConfirm = 7006;
constexpr uint32_t kStrPhone = 7020;
constexpr uint32_t kStrMailbox = 7021;
constexpr uint32_t kStrSendCode = 1406;
// Mask character of the password boxes; addRevealToggle swaps it for a null QChar while "show
// password" is ticked and puts it back when unticked.
const QChar kPasswordChar(0x25CF);

// Converts an account text number into a QString for the widgets.
QString qtext(uint32_t number) { return QString::fromStdString(accountText(number)); }

// Replaces every "%s" in the text with value; setContacts uses it to put the phone number or
// mailbox into its label.
QString qformat(uint32_t number, const std::string& value)
{
    return qtext(number).replace("%s", QString::fromStdString(value));
}

}  // namespace

// The widget pointers below stay null until the page constructor sets them, so the presenter must
// not call any view method before that constructor has built both steps.
struct ForgetPasswordParts final : ForgetPasswordView {
    // Members are built in declaration order, so workers exists before presenter is built.
    // makeWorkers only captures this; its lambdas touch workers later, when the presenter calls
    // them.
    explicit ForgetPasswordParts(CDlgSubForgetPassword& page) : page(page), presenter(*this, makeWorkers()) {}

    // Builds one starter per request kind. Each moves its argument into a worker function that
    // calls the matching request routine with the page's message target. The starter returns
    // workers.start's result, which the presenter's startWorker reads as whether a thread started.
    ForgetPasswordWorkers makeWorkers()
    {
        ForgetPasswordWorkers made;
        made.step1 = [this](ResetAccount account) {
            // The account is moved into the worker's own lambda, so the thread works on its own
            // copy and never reads the presenter's fields.
            return workers.start("reset-step1", [account = std::move(account)](platform::MessageTarget* target) {
                return RunResetStep1(target, account);
            });
        };
        made.captcha = [this](std::string customer, std::string token) {
            return workers.start("reset-captcha", [customer, token](platform::MessageTarget* target) {
                return RequestCaptchaForCustomer(target, customer, token);
            });
        };
        made.sendCode = [this](ResetCodeRequest request) {
            return workers.start("reset-code", [request = std::move(request)](platform::MessageTarget* target) {
                return SendResetCode(target, request);
            });
        };
        made.submit = [this](ResetSubmit submit) {
            return workers.start("reset-submit", [submit = std::move(submit)](platform::MessageTarget* target) {
                return SubmitPasswordReset(target, submit);
            });
        };
        // The notice worker passes the caller's message id and kResetNoticeAnswer to the query.
        // Its answer comes back to the presenter's noticeCode, which then shows the notice or the
        // "notice over" prompt.
        made.notice = [this](std::string customer, uint32_t message) {
            return workers.start("reset-notice", [customer, message](platform::MessageTarget* target) {
                // The query's own worker reports to the target; this one waits for it.
                auto query = StartNoticeQuery(customer, HostFacts::GetSerial(), target, message, kResetNoticeAnswer);
                // When StartNoticeQuery yields nothing there is nothing to wait for, and the
                // worker ends at once with 0.
                if (query)
                    query->wait(platform::kInfinite);
                return 0u;
            });
        };
        return made;
    }

    void showStep(int step) override
    {
        const bool codeStep = step == 2;
        // The page keeps the focus rather than a box of the new step: a
        // focused box hides its placeholder, which names it.
        if (QWidget* focused = page.focusWidget(); focused && focused != &page)
            page.setFocus(Qt::OtherFocusReason);
        // Step 2 is index 1 of the stacked widget; any other step number shows the first page.
        steps->setCurrentIndex(codeStep ? 1 : 0);
        title->setText(qtext(codeStep ? kStrResetTitle : kStrVerification));
    }
    void fillAccount(const std::string& customerId, const std::string& userName) override
    {
        customerBox->setText(QString::fromStdString(customerId));
        userBox->setText(QString::fromStdString(userName));
    }
    // Only the contact line and send button of the chosen channel are visible, and the use-email
    // row appears only when both channels are offered.
    void setContacts(const std::string& phone, const std::string& mailbox, bool useEmailOffered,
                     ResetChannel channel) override
    {
        const bool byPhone = channel == ResetChannel::Phone;
        phoneLabel->setText(qformat(kStrPhone, phone));
        mailLabel->setText(qformat(kStrMailbox, mailbox));
        phoneLabel->setVisible(byPhone);
        mailLabel->setVisible(!byPhone);
        sendPhone->setVisible(byPhone);
        sendMail->setVisible(!byPhone);
        useEmailRow->setVisible(useEmailOffered);
        // Blocking signals keeps setChecked from emitting toggled, which would call
        // presenter.onUseEmail and re-enter setContacts.
        const QSignalBlocker quiet(useEmail);
        useEmail->setChecked(!byPhone);
    }
    void setSubmitEnabled(bool enabled) override { setPrimaryEnabled(submit, enabled); }
    void setConfirmEnabled(bool enabled) override { setPrimaryEnabled(confirm, enabled); }
    // Decodes the bytes as a PNG. A failed decode returns false and keeps the old picture, and the
    // presenter then offers the refresh button.
    bool showCaptcha(const std::string& png) override
    {
        QImage image;
        if (!image.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG"))
            return false;
        captchaImage->setPixmap(QPixmap::fromImage(image));
        return true;
    }
    // Waiting starts the spinner and hides refresh; any other mark stops the spinner and shows
    // refresh, so None and Refresh look alike here.
    void setCaptchaMark(CaptchaMark mark) override
    {
        if (mark == CaptchaMark::Waiting)
            waiting->start(180);
        else
            waiting->stop();
        waiting->setVisible(mark == CaptchaMark::Waiting);
        refresh->setVisible(mark != CaptchaMark::Waiting);
    }
    // During a countdown the caption carries the seconds left, while the accessible name stays the
    // plain send-code text.
    void setSendCode(ResetChannel channel, bool enabled, const std::string& caption) override
    {
        CImageButton* button = channel == ResetChannel::Phone ? sendPhone : sendMail;
        button->setEnabled(enabled);
        button->setText(QString::fromStdString(caption));
        button->setAccessibleName(qtext(kStrSendCode));
    }
    // The timer's interval is set once in the constructor, and start and stop only switch the
    // ticking on or off.
    void setCountdownRunning(ResetChannel channel, bool running) override
    {
        QTimer* timer = channel == ResetChannel::Phone ? phoneTimer : mailTimer;
        if (running)
            timer->start();
        else
            timer->stop();
    }
    // The customer ID box is left out, so it keeps its text after a reset or a return to step 1.
    void clearFields() override
    {
        for (CImageEdit* box : {userBox, captchaBox, codeBox, newBox, confirmBox})
            box->clear();
    }
    void prompt(const std::string& text, int kind) override
    {
        emit page.promptRequested(QString::fromStdString(text), kind);
    }
    void closePrompt() override { emit page.promptCloseRequested(); }
    // The presenter passes 0 after a successful submit and 1 for code 422 of the phone code
    // request; it calls reset and leave after this returns.
    void showResetDone(int flag) override
    {
        CDlgPasswordResetOk done(flag, page.window());
        execOverOwner(done, page.window());
    }
    void showNotice() override { emit page.noticeRequested(); }
    void leave(bool reset) override
    {
        if (reset)
            emit page.passwordReset();
        else
            emit page.backToLogin();
    }

    CDlgSubForgetPassword& page;
    // Runs each request on its own thread and hands the worker's messages to the handlers
    // registered with on; the page's busy() reads it.
    PageWorkers workers;
    QStackedWidget* steps = nullptr;
    CImageEdit* customerBox = nullptr;
    CImageEdit* userBox = nullptr;
    CImageEdit* captchaBox = nullptr;
    QLabel* captchaImage = nullptr;
    CImageButton* refresh = nullptr;
    CRotateStatic* waiting = nullptr;
    CImageButton* submit = nullptr;
    QLabel* phoneLabel = nullptr;
    QLabel* mailLabel = nullptr;
    QLabel* title = nullptr;
    CCustomCheckbox* useEmail = nullptr;
    // Holds the use-email tick and its words, so setContacts hides or shows them together.
    QWidget* useEmailRow = nullptr;
    CImageEdit* codeBox = nullptr;
    CImageButton* sendPhone = nullptr;
    CImageButton* sendMail = nullptr;
    CImageEdit* newBox = nullptr;
    CImageEdit* confirmBox = nullptr;
    CImageButton* confirm = nullptr;
    // Tick every second while the matching send-code countdown runs; each timeout goes to
    // presenter.onCountdownTick.
    QTimer* phoneTimer = nullptr;
    QTimer* mailTimer = nullptr;
    // Declared last, so it is built after workers and destroyed before every other member.
    ForgetPasswordPresenter presenter;
};

namespace {

// Unscaled pixel constants of the page. The login window places the page
// in its form column; the back arrow sits where the window's own back arrow
// of the password views does (22 below the page's top).
constexpr int kHeaderTop = 22;
constexpr int kArrowSide = 20;
// Height of input boxes and of secondary buttons; primary buttons use kButtonHeight.
constexpr int kBoxHeight = 30;
constexpr int kButtonHeight = 34;
constexpr int kTickSide = 14;
constexpr int kTickRowHeight = 18;

// The text number gives both the placeholder and the accessible name. The placeholder is the box's
// only visible label, which is why the page keeps the focus off the boxes.
CImageEdit* makeBox(QWidget* parent, uint32_t number, bool password, const SkinScale& scale)
{
    auto* box = new CImageEdit(parent);
    box->setPlaceholder(qtext(number));
    box->setAccessibleName(qtext(number));
    if (password)
        box->setPasswordChar(kPasswordChar);
    box->setLeftPadding(scale.px(6));
    box->setFixedHeight(scale.py(kBoxHeight));
    return box;
}

CImageButton* makeButton(QWidget* parent, uint32_t number, ButtonLook look, const SkinScale& scale)
{
    auto* button = new CImageButton(qtext(number), parent);
    button->setAccessibleName(qtext(number));
    // Primary buttons are kButtonHeight tall; every other look matches the box height so it lines
    // up beside a box.
    button->setFixedHeight(scale.py(look == ButtonLook::Primary ? kButtonHeight : kBoxHeight));
    styleButton(button, look, scale);
    return button;
}

// The words beside a tick box; a click on them is a click on the box.
class TickLabel final : public QLabel {
public:
    TickLabel(const QString& text, CCustomCheckbox* box, QWidget* parent) : QLabel(text, parent), box_(box)
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Only a left-button release inside the label clicks the box, and only while the box is
        // enabled; releasing after dragging off the words does nothing.
        if (event->button() == Qt::LeftButton && box_->isEnabled() && rect().contains(event->position().toPoint()))
            box_->click();
        // The base handler still runs, whether or not the box was clicked.
        QLabel::mouseReleaseEvent(event);
    }

private:
    CCustomCheckbox* box_;
};

// A skin tick box with its words, in a row of `layout`.
CCustomCheckbox* addTick(QWidget* parent, QBoxLayout* layout, uint32_t number, const SkinScale& scale)
{
    auto* box = new CCustomCheckbox(parent);
    box->setText(qtext(number));
    box->setAccessibleName(qtext(number));
    box->setFixedSize(scale.px(kTickSide), scale.py(kTickSide));
    layout->addWidget(box, 0, Qt::AlignVCenter);
    layout->addSpacing(scale.px(6));
    layout->addWidget(new TickLabel(qtext(number), box, parent), 0, Qt::AlignVCenter);
    return box;
}

// "Show password" under a password box.
void addRevealToggle(QWidget* parent, QBoxLayout* layout, CImageEdit* box, const SkinScale& scale)
{
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    CCustomCheckbox* toggle = addTick(parent, row, kStrShowPassword, scale);
    row->addStretch(1);
    auto* holder = new QWidget(parent);
    // A fixed-height holder keeps the tick row from growing when the step has spare height.
    holder->setFixedHeight(scale.py(kTickRowHeight));
    holder->setLayout(row);
    layout->addWidget(holder);
    // Ticking passes a null QChar to the box and unticking restores kPasswordChar. Each toggle is
    // tied to its own box, so the two password boxes are revealed separately.
    QObject::connect(toggle, &QAbstractButton::toggled, box,
                     [box](bool shown) { box->setPasswordChar(shown ? QChar() : kPasswordChar); });
}

// Step pages have no margins or spacing; each gap is an explicit addSpacing in scaled pixels.
QVBoxLayout* stepLayout(QWidget* step)
{
    auto* layout = new QVBoxLayout(step);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

}  // namespace

CDlgSubForgetPassword::CDlgSubForgetPassword(QWidget* parent)
    : QWidget(parent), parts_(std::make_unique<ForgetPasswordParts>(*this))
{
    // Every widget pointer of parts is set here before the presenter's reset runs at the end.
    ForgetPasswordParts& p = *parts_;
    setAccessibleName(qtext(kStrResetTitle));
    const SkinScale scale = skinScaleFor(this);
    auto* outer = new QVBoxLayout(this);
    // The top margin places the back arrow kHeaderTop scaled pixels below the page's top.
    outer->setContentsMargins(0, scale.py(kHeaderTop), 0, scale.py(4));
    outer->setSpacing(0);

    // The back arrow (the login window's own arrow) and the step's title.
    auto* header = new QHBoxLayout();
    header->setSpacing(0);
    auto* back = new CImageButton(this);
    back->setAccessibleName(qtext(kStrBack));
    back->setToolTip(qtext(kStrBack));
    back->setFixedSize(scale.px(kArrowSide), scale.py(kArrowSide));
    back->replaceStateImage(
        loadSkinImage(QString::fromStdString(densityFileName("icons/back.png", scale.density()))));
    const QColor transparent(255, 0, 255);
    back->setStateColors(transparent, transparent, transparent, transparent);
    back->setHandCursor(true);
    header->addWidget(back);
    header->addSpacing(scale.px(8));
    p.title = new QLabel(qtext(kStrVerification), this);
    QFont bold = p.title->font();
    bold.setBold(true);
    p.title->setFont(bold);
    header->addWidget(p.title, 1);
    outer->addLayout(header);
    outer->addSpacing(scale.py(8));
    // Back goes through the presenter, which closes the prompt before the page emits backToLogin.
    connect(back, &QPushButton::clicked, this, [this] { parts_->presenter.onBack(); });

    p.steps = new QStackedWidget(this);
    outer->addWidget(p.steps, 1);

    // Step 1: who the account is.
    auto* first = new QWidget(p.steps);
    auto* one = stepLayout(first);
    p.customerBox = makeBox(first, kStrCustomerId, false, scale);
    one->addWidget(p.customerBox);
    one->addSpacing(scale.py(8));
    p.userBox = makeBox(first, kStrUserName, false, scale);
    one->addWidget(p.userBox);
    one->addSpacing(scale.py(8));
    auto* captchaRow = new QHBoxLayout();
    captchaRow->setSpacing(scale.px(6));
    p.captchaBox = makeBox(first, kStrCaptcha, false, scale);
    captchaRow->addWidget(p.captchaBox, 1);
    p.captchaImage = new QLabel(first);
    p.captchaImage->setAccessibleName(qtext(kStrCaptcha));
    // The picture is stretched to 90 by box height whatever size the PNG has.
    p.captchaImage->setFixedSize(scale.px(90), scale.py(kBoxHeight));
    p.captchaImage->setScaledContents(true);
    captchaRow->addWidget(p.captchaImage);
    p.waiting = new CRotateStatic(first);
    p.waiting->setImageFile(QString::fromStdString(densityFileName("waiting.png", scale.density())));
    p.waiting->setAccessibleName(qtext(kStrCaptcha));
    p.waiting->setFixedSize(scale.px(22), scale.py(22));
    // Hidden until the presenter sets the Waiting mark.
    p.waiting->hide();
    captchaRow->addWidget(p.waiting);
    p.refresh = new CImageButton(first);
    p.refresh->addStateImage(skinLooseImage(QString::fromStdString(densityFileName("refresh.png", scale.density()))));
    p.refresh->setAccessibleName(qtext(kStrRefresh));
    p.refresh->setToolTip(qtext(kStrRefresh));
    p.refresh->setFixedSize(scale.px(22), scale.py(22));
    captchaRow->addWidget(p.refresh);
    one->addLayout(captchaRow);
    one->addSpacing(scale.py(12));
    p.submit = makeButton(first, kStrSubmit, ButtonLook::Primary, scale);
    one->addWidget(p.submit);
    one->addStretch(1);
    p.steps->addWidget(first);
    // Submit reads all three step-1 boxes at click time. The presenter trims them and checks the
    // customer ID and user name before starting the step-1 worker.
    connect(p.submit, &QPushButton::clicked, this, [this] {
        parts_->presenter.onSubmit(parts_->customerBox->text().toStdString(), parts_->userBox->text().toStdString(),
                                   parts_->captchaBox->text().toStdString());
    });
    // Refresh needs only the customer ID; the presenter prompts and starts nothing when it is
    // empty.
    connect(p.refresh, &QPushButton::clicked, this,
            [this] { parts_->presenter.onRefreshCaptcha(parts_->customerBox->text().toStdString()); });

    // Step 2: the code and the new password.
    auto* second = new QWidget(p.steps);
    auto* two = stepLayout(second);
    auto* contactRow = new QHBoxLayout();
    contactRow->setSpacing(0);
    p.phoneLabel = new QLabel(second);
    p.mailLabel = new QLabel(second);
    contactRow->addWidget(p.phoneLabel, 1);
    contactRow->addWidget(p.mailLabel, 1);
    auto* useEmailRow = new QHBoxLayout();
    useEmailRow->setContentsMargins(0, 0, 0, 0);
    useEmailRow->setSpacing(0);
    p.useEmail = addTick(second, useEmailRow, kStrUseEmail, scale);
    p.useEmailRow = new QWidget(second);
    p.useEmailRow->setLayout(useEmailRow);
    contactRow->addWidget(p.useEmailRow);
    auto* contacts = new QWidget(second);
    contacts->setFixedHeight(scale.py(20));
    contacts->setLayout(contactRow);
    contactRow->setContentsMargins(0, 0, 0, 0);
    two->addWidget(contacts);
    two->addSpacing(scale.py(6));
    // The presenter ignores the tick unless both channels are offered.
    connect(p.useEmail, &QAbstractButton::toggled, this, [this](bool on) { parts_->presenter.onUseEmail(on); });
    auto* codeRow = new QHBoxLayout();
    codeRow->setSpacing(scale.px(8));
    p.codeBox = makeBox(second, kStrCode, false, scale);
    // At most six characters can be typed, and onConfirm further requires exactly six digits.
    p.codeBox->setMaxLength(6);
    codeRow->addWidget(p.codeBox, 1);
    p.sendPhone = makeButton(second, kStrSendCode, ButtonLook::Secondary, scale);
    p.sendMail = makeButton(second, kStrSendCode, ButtonLook::Secondary, scale);
    // Both send buttons share the row; setContacts hides the one of the other channel, and a
    // hidden widget takes no room in the layout.
    for (CImageButton* send : {p.sendPhone, p.sendMail}) {
        send->setMinimumWidth(scale.px(96));
        codeRow->addWidget(send);
    }
    two->addLayout(codeRow);
    two->addSpacing(scale.py(8));
    connect(p.sendPhone, &QPushButton::clicked, this, [this] { parts_->presenter.onSendCode(ResetChannel::Phone); });
    connect(p.sendMail, &QPushButton::clicked, this, [this] { parts_->presenter.onSendCode(ResetChannel::Mailbox); });
    p.newBox = makeBox(second, kStrNew, true, scale);
    two->addWidget(p.newBox);
    two->addSpacing(scale.py(4));
    addRevealToggle(second, two, p.newBox, scale);
    two->addSpacing(scale.py(6));
    p.confirmBox = makeBox(second, kStrConfirmBox, true, scale);
    two->addWidget(p.confirmBox);
    two->addSpacing(scale.py(4));
    addRevealToggle(second, two, p.confirmBox, scale);
    two->addSpacing(scale.py(10));
    p.confirm = makeButton(second, kStrConfirm, ButtonLook::Primary, scale);
    two->addWidget(p.confirm);
    two->addStretch(1);
    p.steps->addWidget(second);
    // Confirm reads the code and both password boxes at click time; the presenter checks them only
    // while on step 2.
    connect(p.confirm, &QPushButton::clicked, this, [this] {
        parts_->presenter.onConfirm(parts_->codeBox->text().toStdString(), parts_->newBox->text().toStdString(),
                                    parts_->confirmBox->text().toStdString());
    });

    // Timers 1000 and 1001: the countdowns of "Send Code".
    p.phoneTimer = new QTimer(this);
    p.mailTimer = new QTimer(this);
    for (QTimer* timer : {p.phoneTimer, p.mailTimer})
        timer->setInterval(1000);
    connect(p.phoneTimer, &QTimer::timeout, this, [this] { parts_->presenter.onCountdownTick(ResetChannel::Phone); });
    connect(p.mailTimer, &QTimer::timeout, this, [this] { parts_->presenter.onCountdownTick(ResetChannel::Mailbox); });

    // The step and CAPTCHA answer, the reset result and the phone and mail code answers all go to
    // presenter.onMessage, which dispatches on the message id.
    for (const uint32_t id : {kResetStepMsg, kResetResultMsg, kResetPhoneCodeMsg, kResetMailCodeMsg})
        p.workers.on(id, [this](platform::Message& message) { parts_->presenter.onMessage(message); });
    // reset shows step 1 with cleared fields and both buttons enabled. The empty phone layout then
    // shows only the phone line and button, with the use-email row hidden, until a step-1 answer
    // fills it.
    p.presenter.reset();
    p.setContacts({}, {}, false, ResetChannel::Phone);
}

CDlgSubForgetPassword::~CDlgSubForgetPassword() = default;

// presenter.start resets the page and then fills the customer ID and user name boxes.
void CDlgSubForgetPassword::start(const QString& customerId, const QString& userName)
{
    parts_->presenter.start(customerId.toStdString(), userName.toStdString());
    // The page holds the focus (a focused box would hide its placeholder);
    // Tab or a click takes the user into the boxes.
    setFocus(Qt::OtherFocusReason);
}

void CDlgSubForgetPassword::reset() { parts_->presenter.reset(); }

// Reports running workers, so it stays true until the last request's thread ends, whatever step is
// shown.
bool CDlgSubForgetPassword::busy() const { return parts_->workers.busy(); }

ForgetPasswordPresenter& CDlgSubForgetPassword::presenter() { return parts_->presenter; }

}  // namespace vt::ui
